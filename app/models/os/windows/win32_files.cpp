#include "models/os/windows/win32_files.h"

#include <windows.h>

namespace win32 {

bool createHardLink(const std::wstring &existing, const std::wstring &link)
{
    return CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != FALSE;
}

} // namespace win32
