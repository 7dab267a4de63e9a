// On Windows the program's paths are the machine's paths.
#include "models/os/host_paths.h"

#ifdef Q_OS_WIN

#include <QDir>

namespace os {

QString simulatedRoot()
{
    return {};
}

QString toHostPath(const QString &windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.size() < 2 || !p.at(0).isLetter() || p.at(1) != QLatin1Char(':'))
        return {};
    return QDir::cleanPath(QDir::fromNativeSeparators(p));
}

QString toWindowsPath(const QString &hostPath)
{
    return QDir::toNativeSeparators(QDir::cleanPath(hostPath));
}

} // namespace os

#endif
