#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace os {

// How a Windows program writes its standard output and standard error to a pipe.
enum class OutputEncoding {
    Utf8,            // a PowerShell script that first set [Console]::OutputEncoding to UTF-8
    ConsoleCodePage, // everything else: the console's code page (the OEM code page by default)
};

// Read off the command itself, so what the runners decode is what the command line makes
// Windows write: Windows PowerShell running an inline script (-Command) that opens with
// powershell::utf8OutputPrelude(), or one of the program's collector scripts (-File), which
// set it on their first lines, writes UTF-8. schtasks, sc, and PowerShell without that
// statement (Start-Process of schtasks in the same console) write in the console's code page.
OutputEncoding outputEncodingOf(const QStringList &command);

// The console code page the program's children write in: on Windows GetConsoleOutputCP of the
// program's console, or GetOEMCP when it has none (a child then gets a console of its own in
// that code page); on the simulated machine its OEM code page.
int consoleCodePage();

// Bytes written in consoleCodePage(). Bytes the code page does not define become U+FFFD.
QString decodeConsoleText(const QByteArray &bytes);

} // namespace os
