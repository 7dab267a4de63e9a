#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/os/os_commands.h"

// The schtasks.exe commands for one scheduled task: enable or disable, does it exist, delete.
class TaskSchedulerUtil {
public:
    // Runners the operations use; tests hand in their own. Empty: the real runners.
    using ResultRunner = std::function<QCoro::Task<CommandResult>(BuiltCommand)>;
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
    static QCoro::Task<bool> taskExists(QString taskPath, ResultRunner run = {});
    static bool isMissingAnswer(const CommandResult &result);

    // Deletes the task, elevated when the plain deletion does not remove it; answers whether
    // it is gone afterwards.
    static QCoro::Task<bool> removeScheduledTask(QString taskPath, ResultRunner run = {});

    // --- the program's own task: start elevated and hidden at sign-in ---

    static QString elevatedLoginTaskName(); // "Quorvane_ElevatedStartup"
    static QString elevatedLoginTaskPath(); // as the task folder names it: "\Quorvane_ElevatedStartup"

    // Registers the task (replacing one of that name) through schtasks started with the
    // consent prompt. Never throws: false, with the reason logged, when no executable is
    // found, when a user without administrator rights could change the executable or its
    // folder (Windows would start whatever was put there with the highest rights and no
    // prompt), when consent is refused or schtasks fails.
    static QCoro::Task<bool> createElevatedLoginTask();
    // Why createElevatedLoginTask refuses before asking Windows, in the user's words: the
    // executable, or its folder, can be changed without administrator rights. None when it
    // would go ahead (or finds no executable, which it logs).
    static std::optional<QString> elevatedLoginTaskRefusal();
    // The deletion, elevated the same way; false when it fails or the task does not exist.
    static QCoro::Task<bool> deleteElevatedLoginTask();
    // schtasks /query, not elevated: exit code 0. Throws AppException when schtasks cannot be
    // started, since "no" would then be a guess.
    static QCoro::Task<bool> elevatedLoginTaskExists();

    // The program to register: the running executable when it is an existing ".exe", else the
    // first installed copy of <folder>\Quorvane\quorvane.exe under %ProgramFiles%,
    // %ProgramFiles(x86)%, %LocalAppData%\Programs and %AppData%\Local.
    static std::optional<QString> resolveLaunchCommand();
    static std::optional<QString> resolveLaunchCommand(const QString &runningExecutable);
    // schtasks /create /tn <name> /tr "\"<program>\" --show=false" /sc ONLOGON /rl HIGHEST /f,
    // started elevated.
    static BuiltCommand buildElevatedLoginTaskCreateCommand(const QString &launchCommand);
};
