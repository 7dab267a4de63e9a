#include "models/os/console_encoding.h"

#include "models/os/powershell_text.h"
#include "models/os/program_resolver.h"

namespace os {

OutputEncoding outputEncodingOf(const QStringList &command)
{
    if (command.isEmpty() || programKey(command.first()) != QLatin1String("powershell"))
        return OutputEncoding::ConsoleCodePage;
    // The program's own two shapes: "-Command <script>" and "-File <collector>" after the
    // switches; the first item that is no parameter (Start-Process) begins a command text.
    for (qsizetype i = 1; i < command.size(); ++i) {
        const QString &item = command.at(i);
        if (!item.startsWith(QLatin1Char('-')))
            break;
        if (item.compare(QLatin1String("-File"), Qt::CaseInsensitive) == 0)
            return OutputEncoding::Utf8;
        if (item.compare(QLatin1String("-Command"), Qt::CaseInsensitive) == 0) {
            return command.value(i + 1).startsWith(powershell::utf8OutputPrelude()) ? OutputEncoding::Utf8
                                                                                    : OutputEncoding::ConsoleCodePage;
        }
        if (item.compare(QLatin1String("-ExecutionPolicy"), Qt::CaseInsensitive) == 0)
            ++i; // its value
    }
    return OutputEncoding::ConsoleCodePage;
}

} // namespace os
