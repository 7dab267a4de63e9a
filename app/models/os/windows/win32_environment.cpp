#include "models/os/windows/win32_environment.h"

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <vector>

namespace win32 {

std::optional<std::wstring> environmentVariable(const std::wstring &name)
{
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::nullopt; // unset, or set to the empty text
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(n);
    }
}

std::wstring knownRoamingFolder()
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path)
        result = path;
    CoTaskMemFree(path);
    return result;
}

} // namespace win32
