#include "powershell/formatting.h"

namespace winsim::ps {

QString psDisplay(const RegistryValue &value)
{
    switch (value.kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        return value.text;
    case ValueKind::DWord:
    case ValueKind::QWord:
        return QString::number(value.number);
    case ValueKind::MultiString:
        return QLatin1Char('{') + value.lines.join(QStringLiteral(", ")) + QLatin1Char('}');
    case ValueKind::Binary: {
        QStringList bytes;
        for (char b : value.bytes)
            bytes << QString::number(uchar(b));
        return QLatin1Char('{') + bytes.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

QStringList formatRegistryKeys(const QList<const RegistryKey *> &keys)
{
    QStringList lines;
    QString currentHive;
    for (const RegistryKey *k : keys) {
        const QString parent = Registry::longHiveName(Registry::parentPath(k->path));
        if (parent != currentHive) {
            currentHive = parent;
            lines << QString() << QStringLiteral("    Hive: ") + parent << QString() << QString();
            lines << QStringLiteral("Name").leftJustified(31) + QStringLiteral("Property");
            lines << QStringLiteral("----").leftJustified(31) + QStringLiteral("--------");
        }
        QStringList props;
        qsizetype width = 0;
        for (const RegistryValue &v : k->values)
            width = qMax(width, (v.name.isEmpty() ? QStringLiteral("(default)") : v.name).size());
        for (const RegistryValue &v : k->values)
            props << (v.name.isEmpty() ? QStringLiteral("(default)") : v.name).leftJustified(width) +
                         QStringLiteral(" : ") + psDisplay(v);
        const QString name = k->name().leftJustified(31);
        if (props.isEmpty()) {
            lines << name.trimmed();
            continue;
        }
        lines << name + props.first();
        for (qsizetype i = 1; i < props.size(); ++i)
            lines << QString(31, QLatin1Char(' ')) + props.at(i);
    }
    if (!lines.isEmpty())
        lines << QString();
    return lines;
}

QStringList formatPropertyList(const QList<QPair<QString, QString>> &properties)
{
    qsizetype width = 0;
    for (const auto &p : properties)
        width = qMax(width, p.first.size());
    QStringList lines{QString()};
    for (const auto &p : properties)
        lines << p.first.leftJustified(width) + QStringLiteral(" : ") + p.second;
    lines << QString();
    return lines;
}

QStringList formatServiceTable(const QList<Service> &services)
{
    QStringList lines{QString(), QStringLiteral("Status   Name               DisplayName"),
                      QStringLiteral("------   ----               -----------")};
    for (const Service &s : services) {
        QString name = s.name;
        if (name.size() > 18)
            name = name.left(15) + QStringLiteral("...");
        lines << s.statusWord().leftJustified(8) + QLatin1Char(' ') + name.leftJustified(18) + QLatin1Char(' ') +
                     s.displayName;
    }
    lines << QString();
    return lines;
}

QList<QPair<QString, QString>> registryItemProperties(const QString &canonicalKey)
{
    const QString provider = QStringLiteral("Microsoft.PowerShell.Core\\Registry::");
    const QString parent = Registry::parentPath(canonicalKey);
    return {
        {QStringLiteral("PSPath"), provider + Registry::longHiveName(canonicalKey)},
        {QStringLiteral("PSParentPath"), parent.isEmpty() ? QString() : provider + Registry::longHiveName(parent)},
        {QStringLiteral("PSChildName"), canonicalKey.section(QLatin1Char('\\'), -1)},
        {QStringLiteral("PSDrive"), canonicalKey.section(QLatin1Char('\\'), 0, 0)},
        {QStringLiteral("PSProvider"), QStringLiteral("Microsoft.PowerShell.Core\\Registry")},
    };
}

} // namespace winsim::ps
