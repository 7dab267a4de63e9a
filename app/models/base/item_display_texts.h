#pragma once

#include <QString>

#include <optional>

#include "models/base/event_type.h"

// The texts the alert window derives from an item for display: the program file inside a
// command line and an environment variable's change text. A service's program path lives
// with the service (models/services/service_entity.h), as it reads the service's fields.
namespace item_texts {

// The program file of a command line: %NAME% references expanded, leading quotes dropped,
// the shortest beginning that ends in a known program extension (exe, dll, ... msi) followed
// by quotes and then a blank or the end; else the first word when it holds a slash or a
// backslash, else the whole text. Nothing for a blank command.
std::optional<QString> executablePathFromCommand(const QString &command);

// The detail text of an environment alert. A new or deleted variable reads "NAME=value"
// ("(none)" when both are empty); a change lists the removed and added list segments, or reads
// "Changed from:" / "to:" for values that are not lists.
QString environmentValueDiff(const QString &value, EventType eventType, const std::optional<QString> &previousValue,
                             const QString &name);

} // namespace item_texts
