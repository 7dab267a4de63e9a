#include "models/os/windows/win32_version_info.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace win32 {

std::optional<std::wstring> productVersionOf(const std::wstring &executablePath)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executablePath.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(executablePath.c_str(), 0, size, block.data()))
        return std::nullopt;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation *translations = nullptr;
    UINT translationsSize = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations),
                        &translationsSize) ||
        translationsSize < sizeof(Translation))
        return std::nullopt;

    wchar_t key[64];
    std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                  translations[0].codePage);
    wchar_t *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void **>(&value), &length) || !value || length == 0)
        return std::nullopt;
    std::wstring text(value, length);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace win32
