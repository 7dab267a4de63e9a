#pragma once

#include <string>

namespace win32 {

// CreateHardLinkW: `link` becomes a second name of `existing` (NTFS; both on one volume).
bool createHardLink(const std::wstring &existing, const std::wstring &link);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING: `target` is replaced in one step (same volume).
bool replaceFile(const std::wstring &file, const std::wstring &target);

} // namespace win32
