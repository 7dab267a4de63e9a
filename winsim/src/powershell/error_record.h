#pragma once

#include <QString>

namespace winsim::ps {

struct ScriptAst;

// The parts of a PowerShell error record as the console prints it:
//   <command> : <message>
//   At line:<l> char:<c>
//   + <the line>
//   + ~~~~~~~~~ (under the command)
//       + CategoryInfo          : <category>: (<target>:<targetType>) [<command>], <reason>
//       + FullyQualifiedErrorId : <errorId>,<commandClass>
struct ErrorRecord {
    QString command; // "Stop-Service"; empty for a parser error
    QString message;
    QString category; // ObjectNotFound, PermissionDenied, InvalidOperation, ...
    QString target;
    QString targetType = QStringLiteral("String");
    QString reason; // the exception's short type name
    QString errorId;
    QString commandClass; // Microsoft.PowerShell.Commands.StopServiceCommand
    qsizetype start = -1; // extent in the script; -1: none
    qsizetype end = -1;
};

// Long targets are shortened as PowerShell does: the first and last 15 characters around "...".
QString ellipsizedTarget(const QString &target);

// scriptName: the -File path ("At C:\x.ps1:3 char:5"), empty for a -Command script ("At line:").
QString formatErrorRecord(const ErrorRecord &record, const ScriptAst *script, const QString &scriptName = {});

// "Microsoft.PowerShell.Commands." + "StopService" + "Command" from "Stop-Service".
QString commandClassFor(const QString &cmdlet);

} // namespace winsim::ps
