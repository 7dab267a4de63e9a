#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

#include "models/os/os_commands.h"

// The schtasks.exe commands for one scheduled task: enable or disable, does it exist, delete.
class TaskSchedulerUtil {
public:
    // Runners the operations use; tests hand in their own. Empty: the real runners.
    using SyncRunner = std::function<CommandResult(const BuiltCommand &)>;
    using AsyncRunner = std::function<QCoro::Task<QStringList>(BuiltCommand)>;

    // The same rule as OsCommands::_quoteWindowsArgument.
    static QString _quoteWindowsArgument(const QString &argument);

    // Not elevated: PowerShell Start-Process of schtasks /change /TN <path> /enable|/disable in
    // the same console. Elevated: a script that starts it with the consent prompt, waits, and
    // answers "ERROR: ..." for a refused prompt or a non-zero exit code.
    static BuiltCommand buildTaskStatusCommand(const QString &taskPath, bool enable, bool elevated);
    // schtasks /query /tn <path>
    static BuiltCommand buildTaskExistsCommand(const QString &taskPath);
    // schtasks /delete /tn <path> /f
    static BuiltCommand buildTaskDeleteCommand(const QString &taskPath);
    // The same deletion started elevated from a PowerShell script; its exit code is schtasks'.
    static BuiltCommand buildElevatedTaskDeleteCommand(const QString &taskPath);

    // Runs the change, and once more elevated when the first output line is
    // "ERROR: Access is denied." or starts with "ERROR: The specified task name ".
    static QCoro::Task<QStringList> updateScheduledTaskStatus(QString taskPath, bool enable, AsyncRunner run = {});

    // Exit code 0 means it exists. Otherwise it counts as missing only when schtasks says it
    // cannot find it: access denied, or a query that could not run, counts as existing, so a
    // protected task is never taken as removed without being deleted.
    static bool taskExists(const QString &taskPath, const SyncRunner &run = {});
    static bool isMissingAnswer(const CommandResult &result);

    // Deletes the task, elevated when the plain deletion does not remove it; answers whether
    // it is gone afterwards.
    static bool removeScheduledTask(const QString &taskPath, const SyncRunner &run = {});
};
