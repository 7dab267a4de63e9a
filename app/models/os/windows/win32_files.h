#pragma once

#include <string>

namespace win32 {

// CreateHardLinkW: `link` becomes a second name of `existing` (NTFS; both on one volume).
bool createHardLink(const std::wstring &existing, const std::wstring &link);

} // namespace win32
