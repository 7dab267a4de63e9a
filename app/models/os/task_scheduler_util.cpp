#include "models/os/task_scheduler_util.h"

#include "models/os/powershell_text.h"
#include "services/log.h"

namespace {

const Log &taskLog()
{
    static const Log log(QStringLiteral("TaskSchedulerUtil"));
    return log;
}

CommandResult runSync(const TaskSchedulerUtil::SyncRunner &run, const BuiltCommand &command)
{
    return run ? run(command) : OsCommands::executeBuiltForResult(command);
}

QStringList changeArguments(const QString &taskPath, bool enable)
{
    return {QStringLiteral("/change"), QStringLiteral("/TN"), taskPath,
            enable ? QStringLiteral("/enable") : QStringLiteral("/disable")};
}

bool needsElevatedRetry(const QStringList &lines)
{
    if (lines.isEmpty())
        return false;
    const QString &first = lines.first();
    return first == QLatin1String("ERROR: Access is denied.") ||
           first.startsWith(QLatin1String("ERROR: The specified task name "));
}

// schtasks reads /tn as a pattern: "*" is every task on the computer, and the elevated retry
// would reach the system's own. Only one task's full path is ever passed.
std::optional<QString> refuseTaskPath(const QString &taskPath)
{
    // Every builder refuses a NUL in its own words.
    if (powershell::hasNul(taskPath))
        return std::nullopt;
    if (!taskPath.startsWith(QLatin1Char('\\')) || taskPath.endsWith(QLatin1Char('\\')))
        return QStringLiteral("A task path starts with '\\' and names a task, not a folder: ") + taskPath;
    for (const QChar c : taskPath) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?'))
            return QStringLiteral("A task path cannot contain '*' or '?': ") + taskPath;
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("A task path cannot contain control characters.");
    }
    return std::nullopt;
}

} // namespace

QString TaskSchedulerUtil::_quoteWindowsArgument(const QString &argument)
{
    return OsCommands::_quoteWindowsArgument(argument);
}

BuiltCommand TaskSchedulerUtil::buildTaskStatusCommand(const QString &taskPath, bool enable, bool elevated)
{
    if (const std::optional<QString> refusal = refuseTaskPath(taskPath))
        return BuiltCommand::refused(*refusal);
    const QString arguments = OsCommands::_quoteWindowsArguments(changeArguments(taskPath, enable));
    if (elevated) {
        // A script, since only -PassThru gives the exit code and a refused prompt must be
        // reported, never read as success.
        return OsCommands::buildPowershellCommand(
            CommandType::RUN_COMMAND,
            OsCommands::elevatedStartScript(OsCommands::schtasksPath(), powershell::singleQuoted(arguments)));
    }
    return OsCommands::buildPowershellCommand(CommandType::RUN_FILE, OsCommands::schtasksPath(),
                                              powershell::singleQuoted(arguments));
}

BuiltCommand TaskSchedulerUtil::buildTaskExistsCommand(const QString &taskPath)
{
    if (const std::optional<QString> refusal = refuseTaskPath(taskPath))
        return BuiltCommand::refused(*refusal);
    return BuiltCommand::of({OsCommands::schtasksPath(), QStringLiteral("/query"), QStringLiteral("/tn"), taskPath});
}

BuiltCommand TaskSchedulerUtil::buildTaskDeleteCommand(const QString &taskPath)
{
    if (const std::optional<QString> refusal = refuseTaskPath(taskPath))
        return BuiltCommand::refused(*refusal);
    return BuiltCommand::of(
        {OsCommands::schtasksPath(), QStringLiteral("/delete"), QStringLiteral("/tn"), taskPath, QStringLiteral("/f")});
}

BuiltCommand TaskSchedulerUtil::buildElevatedTaskDeleteCommand(const QString &taskPath)
{
    if (const std::optional<QString> refusal = refuseTaskPath(taskPath))
        return BuiltCommand::refused(*refusal);
    const QString arguments = OsCommands::_quoteWindowsArguments(
        {QStringLiteral("/delete"), QStringLiteral("/tn"), taskPath, QStringLiteral("/f")});
    return OsCommands::buildPowershellCommand(
        CommandType::RUN_COMMAND,
        OsCommands::elevatedStartScript(OsCommands::schtasksPath(), powershell::singleQuoted(arguments)));
}

QCoro::Task<QStringList> TaskSchedulerUtil::updateScheduledTaskStatus(QString taskPath, bool enable, AsyncRunner run)
{
    auto execute = [&run](BuiltCommand command) -> QCoro::Task<QStringList> {
        if (run)
            return run(std::move(command));
        return OsCommands::executeBuiltAsync(std::move(command));
    };
    const QStringList first = co_await execute(buildTaskStatusCommand(taskPath, enable, false));
    if (!needsElevatedRetry(first))
        co_return first;
    co_return co_await execute(buildTaskStatusCommand(taskPath, enable, true));
}

bool TaskSchedulerUtil::isMissingAnswer(const CommandResult &result)
{
    if (!result.started || result.exitCode == 0)
        return false;
    // schtasks' English texts: "The system cannot find the file specified." for /query,
    // "... does not exist in the system." for /change and /delete. Other languages fail
    // safe: the task counts as existing and its deletion is tried.
    for (const QString &line : result.lines) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String("cannot find")) || lower.contains(QLatin1String("cannot be found")) ||
            lower.contains(QLatin1String("does not exist")))
            return true;
    }
    return false;
}

bool TaskSchedulerUtil::taskExists(const QString &taskPath, const SyncRunner &run)
{
    const CommandResult result = runSync(run, buildTaskExistsCommand(taskPath));
    return result.exitCode == 0 || !isMissingAnswer(result);
}

bool TaskSchedulerUtil::removeScheduledTask(const QString &taskPath, const SyncRunner &run)
{
    if (!taskExists(taskPath, run))
        return true;

    const CommandResult deletion = runSync(run, buildTaskDeleteCommand(taskPath));
    if (deletion.started) {
        if (deletion.exitCode == 0 && !taskExists(taskPath, run))
            return true;
    } else {
        taskLog().e(QStringLiteral("Failed to delete scheduled task '") + taskPath + QStringLiteral("'"),
                    deletion.lines.join(QLatin1Char('\n')));
    }

    const CommandResult elevated = runSync(run, buildElevatedTaskDeleteCommand(taskPath));
    if (!elevated.started) {
        taskLog().e(QStringLiteral("Elevated deletion of scheduled task '") + taskPath + QStringLiteral("' failed"),
                    elevated.lines.join(QLatin1Char('\n')));
        return false;
    }
    return elevated.exitCode == 0 && !taskExists(taskPath, run);
}
