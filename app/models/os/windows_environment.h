#pragma once

#include <QString>
#include <optional>

namespace os {

// Environment variables as Windows gives them to the program: names are matched without
// regard to case and an empty value counts as unset (an empty %APPDATA% must never send
// the working folder to a drive root shared by all users).
std::optional<QString> windowsVariable(const QString &name);

// The user's roaming application-data folder from the known-folder API, or empty.
QString knownRoamingFolder();

// The simulated side's variables can be changed in-process (tests) ; std::nullopt unsets.
// On Windows these do nothing.
void setSimulatedVariable(const QString &name, const std::optional<QString> &value);
void resetSimulatedVariables();

} // namespace os
