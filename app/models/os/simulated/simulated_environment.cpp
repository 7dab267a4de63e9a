#include "models/os/windows_environment.h"

#include <QHash>

#ifndef Q_OS_WIN

namespace os {
namespace {

const QString simulatedProfile = QStringLiteral("C:\\Users\\User");

// The process environment of the simulated user's session.
QHash<QString, QString> defaultVariables()
{
    const QString profile = simulatedProfile;
    return {
        {QStringLiteral("USERPROFILE"), profile},
        {QStringLiteral("USERNAME"), QStringLiteral("User")},
        {QStringLiteral("APPDATA"), profile + QStringLiteral("\\AppData\\Roaming")},
        {QStringLiteral("LOCALAPPDATA"), profile + QStringLiteral("\\AppData\\Local")},
        {QStringLiteral("TEMP"), profile + QStringLiteral("\\AppData\\Local\\Temp")},
        {QStringLiteral("TMP"), profile + QStringLiteral("\\AppData\\Local\\Temp")},
        {QStringLiteral("WINDIR"), QStringLiteral("C:\\Windows")},
        {QStringLiteral("SYSTEMROOT"), QStringLiteral("C:\\Windows")},
        {QStringLiteral("SYSTEMDRIVE"), QStringLiteral("C:")},
        {QStringLiteral("PROGRAMDATA"), QStringLiteral("C:\\ProgramData")},
        {QStringLiteral("PROGRAMFILES"), QStringLiteral("C:\\Program Files")},
        {QStringLiteral("PROGRAMFILES(X86)"), QStringLiteral("C:\\Program Files (x86)")},
        {QStringLiteral("PROGRAMW6432"), QStringLiteral("C:\\Program Files")},
        {QStringLiteral("COMPUTERNAME"), QStringLiteral("SIMULATED-PC")},
    };
}

struct Overrides {
    QHash<QString, std::optional<QString>> values; // upper-cased names
    std::optional<QString> knownRoamingFolder;
};

Overrides &overrides()
{
    static Overrides o;
    return o;
}

QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 3 && (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))))
        path.chop(1);
    return path;
}

} // namespace

std::optional<QString> windowsVariable(const QString &name)
{
    const QString key = name.toUpper();
    std::optional<QString> value;
    const auto &o = overrides().values;
    if (auto it = o.find(key); it != o.end()) {
        value = *it;
    } else {
        static const QHash<QString, QString> defaults = defaultVariables();
        if (auto d = defaults.find(key); d != defaults.end())
            value = *d;
    }
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

QString knownRoamingFolder()
{
    return overrides().knownRoamingFolder.value_or(simulatedProfile + QStringLiteral("\\AppData\\Roaming"));
}

QString temporaryFolder()
{
    for (const char *name : {"TMP", "TEMP", "USERPROFILE"}) {
        if (auto value = windowsVariable(QLatin1String(name)))
            return withoutTrailingSeparators(*value);
    }
    return withoutTrailingSeparators(windowsVariable(QStringLiteral("WINDIR")).value_or(QStringLiteral("C:\\Windows")));
}

void setSimulatedVariable(const QString &name, const std::optional<QString> &value)
{
    overrides().values.insert(name.toUpper(), value);
}

void setSimulatedKnownRoamingFolder(const QString &folder)
{
    overrides().knownRoamingFolder = folder;
}

void resetSimulatedVariables()
{
    overrides() = Overrides{};
}

} // namespace os

#endif
