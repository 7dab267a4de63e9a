#include "models/os/file_security.h"

#ifndef Q_OS_WIN

#include <QStringList>

#include "models/os/windows_environment.h"

namespace os {
namespace {

QString comparable(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.toLower();
}

} // namespace

UnelevatedWriteAccess unelevatedWriteAccess(const QString &path)
{
    const QString wanted = comparable(path);
    if (wanted.isEmpty())
        return UnelevatedWriteAccess::unknown;
    for (const QString &name :
         {QStringLiteral("ProgramFiles"), QStringLiteral("ProgramFiles(x86)"), QStringLiteral("SystemRoot")}) {
        const std::optional<QString> folder = windowsVariable(name);
        if (!folder)
            continue;
        const QString base = comparable(*folder);
        if (!base.isEmpty() && (wanted == base || wanted.startsWith(base + QLatin1Char('\\'))))
            return UnelevatedWriteAccess::denied;
    }
    return UnelevatedWriteAccess::allowed;
}

} // namespace os

#endif
