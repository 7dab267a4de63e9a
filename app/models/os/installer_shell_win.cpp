// The Windows side of the installer start.
#include "models/os/installer_shell.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "models/os/windows/win32_installer.h"

namespace os {

InstallerStart startVerifiedInstaller(const QString &path, const QString &sha256)
{
    const win32::InstallerLaunch launch = win32::launchVerifiedInstaller(path.toStdWString(), sha256.toStdString());
    return {launch.verified, launch.code};
}

} // namespace os

#endif
