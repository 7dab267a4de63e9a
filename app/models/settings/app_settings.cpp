#include "models/settings/app_settings.h"

#include "models/os/host_paths.h"
#include "models/os/windows_environment.h"

QString AppSettings::applicationDataPath()
{
    if (auto appData = os::windowsVariable(QStringLiteral("APPDATA")))
        return *appData;
    if (auto profile = os::windowsVariable(QStringLiteral("USERPROFILE")))
        return os::joinWindowsPath({*profile, QStringLiteral("AppData"), QStringLiteral("Roaming")});
    return os::knownRoamingFolder();
}

QString AppSettings::workingDirectory()
{
    return os::joinWindowsPath({applicationDataPath(), QStringLiteral("Quorvane")}) + QLatin1Char('\\');
}

QString AppSettings::startupStoreFile() { return workingDirectory() + QStringLiteral("startup.json"); }
QString AppSettings::servicesStoreFile() { return workingDirectory() + QStringLiteral("Services.json"); }
QString AppSettings::environmentStoreFile() { return workingDirectory() + QStringLiteral("environment.json"); }
QString AppSettings::scheduledTasksStoreFile() { return workingDirectory() + QStringLiteral("Scheduled Tasks.json"); }
QString AppSettings::scheduledStoreDirectory() { return workingDirectory() + QStringLiteral("Tasks\\"); }

QString AppSettings::scheduledTasksDirectory()
{
    const QString windir = os::windowsVariable(QStringLiteral("WINDIR")).value_or(QStringLiteral("C:\\Windows"));
    return os::joinWindowsPath({windir, QStringLiteral("System32\\Tasks")});
}
