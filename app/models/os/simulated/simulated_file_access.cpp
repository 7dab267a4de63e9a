#include "models/os/file_access.h"

#include <QRegularExpression>

#include "models/os/host_paths.h"

#ifndef Q_OS_WIN

#include <QFile>

#include <unistd.h>

#include "models/os/simulated/simulated_machine.h"

namespace os {
namespace {

QString windowsForm(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:([\\/]|$))"));
    return drive.match(path).hasMatch() ? path : toWindowsPath(path);
}

} // namespace

QString simulatedControlsFile()
{
    return simulated::machine().statePath(QStringLiteral("controls.json"));
}

// The protected paths as winsim's collectors and schtasks see them, read at every access.
bool isAccessDenied(const QString &path)
{
    const QString target = windowsForm(path);
    if (target.isEmpty())
        return false;
    const winsim::Controls controls = simulated::controls();
    return controls.isDenied(target, winsim::Machine::processElevated(controls));
}

bool linkFile(const QString &hostFile, const QString &hostLink)
{
    return ::link(QFile::encodeName(hostFile).constData(), QFile::encodeName(hostLink).constData()) == 0;
}

bool replaceFile(const QString &hostFile, const QString &hostTarget)
{
    return ::rename(QFile::encodeName(hostFile).constData(), QFile::encodeName(hostTarget).constData()) == 0;
}

} // namespace os

#endif
