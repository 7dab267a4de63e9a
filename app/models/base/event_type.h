#pragma once

#include <QString>

#include <array>
#include <optional>

// The kind of a change. ENTRY_RENAME is never produced by a source; it has texts only.
enum class EventType {
    ENTRY_MODIFY,
    ENTRY_CREATE,
    ENTRY_DELETE,
    ENTRY_RENAME,
};

namespace event_type {

inline constexpr std::array<EventType, 4> all = {EventType::ENTRY_MODIFY, EventType::ENTRY_CREATE,
                                                 EventType::ENTRY_DELETE, EventType::ENTRY_RENAME};

// The alert JSON text: "entryModify", "entryCreate", "entryDelete", "entryRename".
inline QString toJsonText(EventType type)
{
    switch (type) {
    case EventType::ENTRY_MODIFY:
        return QStringLiteral("entryModify");
    case EventType::ENTRY_CREATE:
        return QStringLiteral("entryCreate");
    case EventType::ENTRY_DELETE:
        return QStringLiteral("entryDelete");
    case EventType::ENTRY_RENAME:
        return QStringLiteral("entryRename");
    }
    return {};
}

// Exact, case-sensitive; nothing for any other text.
inline std::optional<EventType> fromJsonText(const QString &text)
{
    for (EventType type : all) {
        if (toJsonText(type) == text)
            return type;
    }
    return std::nullopt;
}

// The value name ("ENTRY_MODIFY").
inline QString valueName(EventType type)
{
    switch (type) {
    case EventType::ENTRY_MODIFY:
        return QStringLiteral("ENTRY_MODIFY");
    case EventType::ENTRY_CREATE:
        return QStringLiteral("ENTRY_CREATE");
    case EventType::ENTRY_DELETE:
        return QStringLiteral("ENTRY_DELETE");
    case EventType::ENTRY_RENAME:
        return QStringLiteral("ENTRY_RENAME");
    }
    return {};
}

// "EventType.ENTRY_MODIFY".
inline QString plainText(EventType type)
{
    return QStringLiteral("EventType.") + valueName(type);
}

} // namespace event_type
