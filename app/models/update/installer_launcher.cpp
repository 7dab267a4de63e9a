#include "models/update/installer_launcher.h"

#include <QDir>

#include "models/os/installer_shell.h"
#include "models/update/update_errors.h"

QCoro::Task<InstallerLaunchResult> ShellInstallerLauncher::launch(QString file, QString sha256)
{
    const QString path = QDir::toNativeSeparators(file);
    const os::InstallerStart start = os::startVerifiedInstaller(path, sha256);
    if (!start.verified)
        throw UpdateVerificationException(QStringLiteral("the installer changed on disk before it was started"));
    if (start.code > 32)
        co_return InstallerLaunchResult{true, false, QStringLiteral("Started \"") + path + QLatin1Char('"')};
    co_return InstallerLaunchResult{
        false, false,
        QStringLiteral("Windows did not start the installer (code %1). It may have been cancelled at the permission "
                       "prompt.")
            .arg(start.code)};
}

QCoro::Task<InstallerLaunchResult> DryRunInstallerLauncher::launch(QString file, QString)
{
    co_return InstallerLaunchResult{
        false, true, QStringLiteral("Would run: \"") + QDir::toNativeSeparators(file) + QLatin1Char('"')};
}
