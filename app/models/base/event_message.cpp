#include "models/base/event_message.h"

#include <utility>

EventMessage::EventMessage(EventType eventType, QString affectedFilePath)
    : affectedFilePath(std::move(affectedFilePath)), _eventType(eventType)
{
}

QString EventMessage::toString() const
{
    return event_type::toJsonText(_eventType) + QLatin1Char(' ') + affectedFilePath;
}
