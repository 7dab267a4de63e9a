#pragma once

#include <optional>
#include <string>

namespace win32 {

// The ProductVersion string of an executable's version resource, in the resource's first
// translation; nothing when the file has no version resource or no such string.
std::optional<std::wstring> productVersionOf(const std::wstring &executablePath);

} // namespace win32
