#include "models/os/windows/win32_console.h"

#include <windows.h>

#include <climits>

namespace win32 {

unsigned consoleCodePage()
{
    // 0 when the process has no console.
    if (const UINT page = GetConsoleOutputCP())
        return page;
    return GetOEMCP();
}

std::wstring decodeCodePage(unsigned codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        bytes = bytes.substr(0, static_cast<size_t>(INT_MAX));
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        std::wstring latin1;
        latin1.reserve(bytes.size());
        for (const char c : bytes)
            latin1.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        return latin1;
    }
    std::wstring text(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), needed);
    return text;
}

} // namespace win32
