#pragma once

#include "models/base/event_type.h"
#include "models/base/source_type_enum.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One change of one file in a watched folder, as the task-folder watcher hands it on.
class EventMessage {
public:
    EventMessage() = default;
    EventMessage(EventType eventType, QString affectedFilePath);

    EventType eventType() const { return _eventType; }

    // The changed file's full Windows path.
    QString affectedFilePath;
    // Set by the consumer before the event leaves its watcher; unset until then.
    std::optional<SourceTypeEnum> source;

    // "entryCreate C:\Windows\System32\Tasks\A": for logs and test diagnostics.
    QString toString() const;

    bool operator==(const EventMessage &other) const = default;

private:
    EventType _eventType = EventType::ENTRY_MODIFY;
};

Q_DECLARE_METATYPE(EventMessage)
