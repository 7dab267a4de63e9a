#include "models/os/windows/win32_files.h"

#include <windows.h>

namespace win32 {

bool createHardLink(const std::wstring &existing, const std::wstring &link)
{
    return CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != FALSE;
}

bool replaceFile(const std::wstring &file, const std::wstring &target)
{
    return MoveFileExW(file.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

} // namespace win32
