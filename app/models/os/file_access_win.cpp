#include "models/os/file_access.h"

#ifdef Q_OS_WIN

#include <QDir>

#include "models/os/windows/win32_files.h"

namespace os {

// The system refuses at the access itself, and the readers turn its "Access is denied." into
// the denied outcome.
bool isAccessDenied(const QString &)
{
    return false;
}

QString simulatedControlsFile()
{
    return {};
}

bool linkFile(const QString &hostFile, const QString &hostLink)
{
    return win32::createHardLink(QDir::toNativeSeparators(hostFile).toStdWString(),
                                 QDir::toNativeSeparators(hostLink).toStdWString());
}

bool replaceFile(const QString &hostFile, const QString &hostTarget)
{
    return win32::replaceFile(QDir::toNativeSeparators(hostFile).toStdWString(),
                              QDir::toNativeSeparators(hostTarget).toStdWString());
}

} // namespace os

#endif
