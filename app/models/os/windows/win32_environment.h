#pragma once

#include <optional>
#include <string>

namespace win32 {

// A process environment variable; names are matched without case by Windows itself.
// An empty value counts as unset.
std::optional<std::wstring> environmentVariable(const std::wstring &name);

// FOLDERID_RoamingAppData from the known-folder API, or empty.
std::wstring knownRoamingFolder();

// GetTempPathW's folder (%TMP%, %TEMP%, %USERPROFILE%, the Windows folder) without the
// trailing backslash, or empty.
std::wstring temporaryFolder();

} // namespace win32
