#include "powershell/error_record.h"

#include "powershell/parser.h"

#include <QStringList>

namespace winsim::ps {

QString ellipsizedTarget(const QString &target)
{
    if (target.size() <= 40)
        return target;
    return target.left(15) + QStringLiteral("...") + target.right(15);
}

QString commandClassFor(const QString &cmdlet)
{
    QString name = cmdlet;
    name.remove(QLatin1Char('-'));
    return QStringLiteral("Microsoft.PowerShell.Commands.") + name + QStringLiteral("Command");
}

QString formatErrorRecord(const ErrorRecord &r, const ScriptAst *script, const QString &scriptName)
{
    QStringList lines;
    if (!r.command.isEmpty())
        lines << r.command + QStringLiteral(" : ") + r.message;
    if (script && r.start >= 0) {
        const int line = script->lineOf(r.start);
        const int column = script->columnOf(r.start);
        const QString text = script->lineText(line);
        lines << (scriptName.isEmpty() ? QStringLiteral("At line:%1 char:%2").arg(line).arg(column)
                                       : QStringLiteral("At %1:%2 char:%3").arg(scriptName).arg(line).arg(column));
        lines << QStringLiteral("+ ") + text;
        const qsizetype length = qMax<qsizetype>(1, qMin<qsizetype>(r.end - r.start, text.size() - (column - 1)));
        lines << QStringLiteral("+ ") + QString(column - 1, QLatin1Char(' ')) + QString(length, QLatin1Char('~'));
    }
    if (r.command.isEmpty())
        lines << r.message;
    const QString target = r.target.isEmpty() && r.targetType == QLatin1String("String")
                               ? QStringLiteral(":")
                               : ellipsizedTarget(r.target) + QLatin1Char(':') + r.targetType;
    lines << QStringLiteral("    + CategoryInfo          : %1: (%2) [%3], %4")
                 .arg(r.category, r.target.isEmpty() ? QStringLiteral(":") : target, r.command, r.reason);
    lines << QStringLiteral("    + FullyQualifiedErrorId : ") + r.errorId +
                 (r.commandClass.isEmpty() ? QString() : QLatin1Char(',') + r.commandClass);
    lines << QStringLiteral(" ");
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace winsim::ps
