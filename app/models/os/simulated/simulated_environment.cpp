#include "models/os/windows_environment.h"

#include <QHash>

#ifndef Q_OS_WIN

#include "machine/environment.h"

namespace os {
namespace {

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
        // The block the program started with on the simulated machine: winsim's, so the program
        // and the stand-in programs it starts agree on the profile and the system folders.
        static const QMap<QString, QString> defaults = winsim::environment::startupProcessVariables();
        if (auto d = defaults.find(key); d != defaults.end())
            value = *d;
    }
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

QString knownRoamingFolder()
{
    return overrides().knownRoamingFolder.value_or(winsim::environment::userProfile() +
                                                   QStringLiteral("\\AppData\\Roaming"));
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
