#pragma once

#include <string>
#include <string_view>

namespace win32 {

// The code page console programs started by this process write in: the output code page of
// the process's console (GetConsoleOutputCP), or, for a process without a console, whose
// children each get a new console, the OEM code page (GetOEMCP).
unsigned consoleCodePage();

// The bytes as text of that code page (MultiByteToWideChar); bytes it does not define become
// U+FFFD or the code page's default character, never an error. An unknown code page gives
// the bytes one character each, as Latin-1.
std::wstring decodeCodePage(unsigned codePage, std::string_view bytes);

} // namespace win32
