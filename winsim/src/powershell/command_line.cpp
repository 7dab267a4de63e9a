#include "powershell/command_line.h"

namespace winsim::ps {
namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QStringList splitCommandLine(const QString &commandLine, bool programFirst)
{
    QStringList args;
    qsizetype i = 0;
    const qsizetype n = commandLine.size();
    if (programFirst) {
        QString program;
        bool quoted = false;
        for (; i < n; ++i) {
            const QChar c = commandLine.at(i);
            if (c == QLatin1Char('"')) {
                quoted = !quoted;
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            program += c;
        }
        args << program;
    }
    while (true) {
        while (i < n && isBlank(commandLine.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool quoted = false;
        while (i < n) {
            const QChar c = commandLine.at(i);
            if (c == QLatin1Char('\\')) {
                qsizetype count = 0;
                while (i < n && commandLine.at(i) == QLatin1Char('\\')) {
                    ++count;
                    ++i;
                }
                if (i < n && commandLine.at(i) == QLatin1Char('"')) {
                    arg += QString(count / 2, QLatin1Char('\\'));
                    if (count % 2 == 1) {
                        arg += QLatin1Char('"');
                        ++i;
                    }
                    // even: the quote is handled on the next turn as a delimiter
                } else {
                    arg += QString(count, QLatin1Char('\\'));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < n && commandLine.at(i + 1) == QLatin1Char('"')) {
                    arg += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            arg += c;
            ++i;
        }
        args << arg;
    }
    return args;
}

} // namespace winsim::ps
