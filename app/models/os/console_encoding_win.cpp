// The Windows side of the console encoding: the console's code page and its decoding, from Win32.
#include "models/os/console_encoding.h"

#ifdef Q_OS_WIN

#include <string_view>

#include "models/os/windows/win32_console.h"

namespace os {

int consoleCodePage()
{
    return static_cast<int>(win32::consoleCodePage());
}

QString decodeConsoleText(const QByteArray &bytes)
{
    return QString::fromStdWString(win32::decodeCodePage(
        win32::consoleCodePage(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

} // namespace os

#endif
