#pragma once

#include <QString>
#include <optional>

namespace os {

// Environment variables as Windows gives them to the program: names are matched without
// regard to case and an empty value counts as unset (an empty %APPDATA% must never send
// the working folder to a drive root shared by all users).
std::optional<QString> windowsVariable(const QString &name);

// The user's roaming application-data folder from the known-folder API, or empty. It does
// not depend on %APPDATA% or %USERPROFILE%.
QString knownRoamingFolder();

// The temporary folder as Windows chooses it (%TMP%, else %TEMP%, else %USERPROFILE%, else
// the Windows folder), without a trailing backslash.
QString temporaryFolder();

// The simulated side's environment can be changed in-process (tests); std::nullopt unsets a
// variable, an empty known roaming folder stands for a failing known-folder API.
// On Windows these do nothing.
void setSimulatedVariable(const QString &name, const std::optional<QString> &value);
void setSimulatedKnownRoamingFolder(const QString &folder);
void resetSimulatedVariables();

} // namespace os
