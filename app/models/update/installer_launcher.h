#pragma once

#include <QString>

#include <QCoro/QCoroTask>

struct InstallerLaunchResult {
    bool started = false;
    bool dryRun = false;
    QString message;
};

// Starts a downloaded, verified installer. `sha256` is the published digest: the launcher checks
// the file against it once more from the handle it holds while the shell starts it.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual QCoro::Task<InstallerLaunchResult> launch(QString file, QString sha256) = 0;
};

// Through the Windows shell ("open"), which shows the elevation prompt.
class ShellInstallerLauncher : public InstallerLauncher {
public:
    QCoro::Task<InstallerLaunchResult> launch(QString file, QString sha256) override;
};

// Test builds and non-Windows builds: starts nothing.
class DryRunInstallerLauncher : public InstallerLauncher {
public:
    QCoro::Task<InstallerLaunchResult> launch(QString file, QString sha256) override;
};
