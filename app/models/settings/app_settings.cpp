#include "models/settings/app_settings.h"

#include "models/os/host_paths.h"
#include "models/os/windows_environment.h"

namespace {

QString inWorkingDirectory(const QString &name)
{
    const QString folder = AppSettings::workingDirectory();
    return folder.isEmpty() ? QString() : folder + name;
}

} // namespace

namespace {

// A folder of its own: not a drive root, not "\\" (the current drive's root), not relative,
// where the program's files would mix with others or land wherever the process was started.
bool isOwnFolder(const QString &path)
{
    QString trimmed = path.trimmed();
    while (trimmed.endsWith(QLatin1Char('\\')) || trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const bool drive = trimmed.size() > 3 && trimmed.at(0).isLetter() && trimmed.at(1) == QLatin1Char(':') &&
                       (trimmed.at(2) == QLatin1Char('\\') || trimmed.at(2) == QLatin1Char('/'));
    const bool share = trimmed.startsWith(QLatin1String("\\\\")) && trimmed.mid(2).contains(QLatin1Char('\\'));
    return drive || share;
}

} // namespace

QString AppSettings::applicationDataPath()
{
    if (auto appData = os::windowsVariable(QStringLiteral("APPDATA")); appData && isOwnFolder(*appData))
        return *appData;
    if (auto profile = os::windowsVariable(QStringLiteral("USERPROFILE")))
        return os::joinWindowsPath({*profile, QStringLiteral("AppData"), QStringLiteral("Roaming")});
    return os::knownRoamingFolder();
}

QString AppSettings::workingDirectory()
{
    const QString appData = applicationDataPath();
    if (appData.isEmpty())
        return {};
    return os::joinWindowsPath({appData, QStringLiteral("Quorvane")}) + QLatin1Char('\\');
}

QString AppSettings::startupStoreFile()
{
    return inWorkingDirectory(QStringLiteral("startup.json"));
}
QString AppSettings::servicesStoreFile()
{
    return inWorkingDirectory(QStringLiteral("Services.json"));
}
QString AppSettings::environmentStoreFile()
{
    return inWorkingDirectory(QStringLiteral("environment.json"));
}
QString AppSettings::scheduledTasksStoreFile()
{
    return inWorkingDirectory(QStringLiteral("Scheduled Tasks.json"));
}
QString AppSettings::scheduledStoreDirectory()
{
    return inWorkingDirectory(QStringLiteral("Tasks\\"));
}
QString AppSettings::preferencesFile()
{
    return inWorkingDirectory(QStringLiteral("preferences.json"));
}

QString AppSettings::logDirectory()
{
    return inWorkingDirectory(QStringLiteral("logs"));
}

QString AppSettings::scheduledTasksDirectory()
{
    const QString windir = os::windowsVariable(QStringLiteral("WINDIR")).value_or(QStringLiteral("C:\\Windows"));
    return os::joinWindowsPath({windir, QStringLiteral("System32"), QStringLiteral("Tasks")});
}
