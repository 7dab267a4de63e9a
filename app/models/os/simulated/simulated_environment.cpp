#include "models/os/windows_environment.h"

#include <QHash>

#ifndef Q_OS_WIN

namespace os {
namespace {

// The process environment of the simulated user's session.
QHash<QString, QString> defaultVariables()
{
    const QString profile = QStringLiteral("C:\\Users\\User");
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
        {QStringLiteral("COMPUTERNAME"), QStringLiteral("SIMULATED-PC")},
    };
}

struct Overrides {
    QHash<QString, std::optional<QString>> values; // upper-cased names
};

Overrides &overrides()
{
    static Overrides o;
    return o;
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
    return QStringLiteral("C:\\Users\\User\\AppData\\Roaming");
}

void setSimulatedVariable(const QString &name, const std::optional<QString> &value)
{
    overrides().values.insert(name.toUpper(), value);
}

void resetSimulatedVariables()
{
    overrides().values.clear();
}

} // namespace os

#endif
