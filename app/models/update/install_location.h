#pragma once

#include <QProcessEnvironment>
#include <QString>

// Only the copy installed as <Program Files>\Quorvane\quorvane.exe is offered the installer; any
// other copy (Program Files (x86), a user folder, a developer build) is told where to download.
class InstallLocation {
public:
    static bool isOfficialInstall(const QString &executablePath, const QProcessEnvironment &environment);
};
