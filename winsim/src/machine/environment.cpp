#include "machine/environment.h"

#include <QRegularExpression>

namespace winsim::environment {

QString userKey()
{
    return QStringLiteral("HKCU\\Environment");
}

QString machineKey()
{
    return QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
}

std::optional<QString> keyForScope(const QString &scope)
{
    if (scope.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)
        return userKey();
    if (scope.compare(QLatin1String("machine"), Qt::CaseInsensitive) == 0)
        return machineKey();
    return std::nullopt;
}

QString expand(const QString &text, const QMap<QString, QString> &variables)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const auto found = variables.constFind(m.captured(1).toUpper());
        out += found == variables.constEnd() ? m.captured(0) : *found;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString userProfile()
{
    return QStringLiteral("C:\\Users\\User");
}

QMap<QString, QString> volatileVariables()
{
    const QString profile = userProfile();
    return {
        {QStringLiteral("SYSTEMROOT"), QStringLiteral("C:\\Windows")},
        {QStringLiteral("SYSTEMDRIVE"), QStringLiteral("C:")},
        {QStringLiteral("USERPROFILE"), profile},
        {QStringLiteral("USERNAME"), QStringLiteral("User")},
        {QStringLiteral("USERDOMAIN"), QStringLiteral("SIMULATED-PC")},
        {QStringLiteral("HOMEDRIVE"), QStringLiteral("C:")},
        {QStringLiteral("HOMEPATH"), profile.mid(2)},
        {QStringLiteral("APPDATA"), profile + QStringLiteral("\\AppData\\Roaming")},
        {QStringLiteral("LOCALAPPDATA"), profile + QStringLiteral("\\AppData\\Local")},
        {QStringLiteral("PROGRAMDATA"), QStringLiteral("C:\\ProgramData")},
        {QStringLiteral("ALLUSERSPROFILE"), QStringLiteral("C:\\ProgramData")},
        {QStringLiteral("PUBLIC"), QStringLiteral("C:\\Users\\Public")},
        {QStringLiteral("PROGRAMFILES"), QStringLiteral("C:\\Program Files")},
        {QStringLiteral("PROGRAMFILES(X86)"), QStringLiteral("C:\\Program Files (x86)")},
        {QStringLiteral("PROGRAMW6432"), QStringLiteral("C:\\Program Files")},
        {QStringLiteral("COMMONPROGRAMFILES"), QStringLiteral("C:\\Program Files\\Common Files")},
        {QStringLiteral("COMPUTERNAME"), QStringLiteral("SIMULATED-PC")},
    };
}

QMap<QString, QString> startupProcessVariables()
{
    QMap<QString, QString> vars = volatileVariables();
    const QString temp = userProfile() + QStringLiteral("\\AppData\\Local\\Temp");
    vars.insert(QStringLiteral("TEMP"), temp);
    vars.insert(QStringLiteral("TMP"), temp);
    vars.insert(QStringLiteral("WINDIR"), vars.value(QStringLiteral("SYSTEMROOT")));
    return vars;
}

QMap<QString, QString> sessionVariables(const Registry &registry)
{
    QMap<QString, QString> vars = volatileVariables();
    auto addFrom = [&](const QString &keyPath, bool appendPath) {
        const RegistryKey *key = registry.key(keyPath);
        if (!key)
            return;
        for (const RegistryValue &v : key->values) {
            if (v.name.isEmpty() || (v.kind != ValueKind::String && v.kind != ValueKind::ExpandString))
                continue;
            const QString value = v.kind == ValueKind::ExpandString ? expand(v.text, vars) : v.text;
            const QString name = v.name.toUpper();
            if (appendPath && name == QLatin1String("PATH") && vars.contains(name)) {
                QString joined = vars.value(name);
                if (!joined.endsWith(QLatin1Char(';')))
                    joined += QLatin1Char(';');
                vars.insert(name, joined + value);
            } else {
                vars.insert(name, value);
            }
        }
    };
    addFrom(machineKey(), false);
    addFrom(userKey(), true);
    return vars;
}

} // namespace winsim::environment
