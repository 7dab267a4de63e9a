#include "models/os/installer_shell.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <stdexcept>

namespace os {

// Builds for the simulated Windows start no installer: they use the dry-run launcher.
InstallerStart startVerifiedInstaller(const QString &, const QString &)
{
    throw std::logic_error("This build cannot start an installer");
}

} // namespace os

#endif
