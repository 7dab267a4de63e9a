#pragma once

#include <QString>

#include <array>
#include <optional>

// The kind of a monitored item. The order is part of the stored form (index = position).
enum class SourceTypeEnum {
    service,
    SCHEDULED_TASK,
    ENVIRONMENT_VARIABLE,
    STARTUP_APPLICATION,
    INSTALLED_APP,
};

namespace source_type {

inline constexpr std::array<SourceTypeEnum, 5> all = {
    SourceTypeEnum::service, SourceTypeEnum::SCHEDULED_TASK, SourceTypeEnum::ENVIRONMENT_VARIABLE,
    SourceTypeEnum::STARTUP_APPLICATION, SourceTypeEnum::INSTALLED_APP};

// The value's own name, which is also its JSON text ("service", "SCHEDULED_TASK", ...).
inline QString toJsonText(SourceTypeEnum type)
{
    switch (type) {
    case SourceTypeEnum::service:
        return QStringLiteral("service");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("SCHEDULED_TASK");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("ENVIRONMENT_VARIABLE");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("STARTUP_APPLICATION");
    case SourceTypeEnum::INSTALLED_APP:
        return QStringLiteral("INSTALLED_APP");
    }
    return {};
}

// Exact, case-sensitive; nothing for any other text.
inline std::optional<SourceTypeEnum> fromJsonText(const QString &text)
{
    for (SourceTypeEnum type : all) {
        if (toJsonText(type) == text)
            return type;
    }
    return std::nullopt;
}

// "SourceTypeEnum.service": the form older files may carry in "type".
inline QString plainText(SourceTypeEnum type)
{
    return QStringLiteral("SourceTypeEnum.") + toJsonText(type);
}

// What an alert record stores as its type text.
inline QString typeLabel(SourceTypeEnum type)
{
    switch (type) {
    case SourceTypeEnum::service:
        return QStringLiteral("Service");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Scheduled Task");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Environment");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup App");
    case SourceTypeEnum::INSTALLED_APP:
        return QStringLiteral("Installed Application");
    }
    return {};
}

// The noun used in alert headlines ("New Environment Variable detected").
inline QString alertTitleNoun(SourceTypeEnum type)
{
    if (type == SourceTypeEnum::ENVIRONMENT_VARIABLE)
        return QStringLiteral("Environment Variable");
    return typeLabel(type);
}

} // namespace source_type
