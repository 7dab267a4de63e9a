#include "models/os/task_scheduler_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <memory>

#include "models/exceptions/app_exception.h"
#include "models/os/file_access.h"
#include "models/os/file_security.h"
#include "models/os/powershell_text.h"
#include "models/os/windows_environment.h"
#include "services/log.h"

namespace {

const Log &taskLog()
{
    static const Log log(QStringLiteral("TaskSchedulerUtil"));
    return log;
}

QCoro::Task<CommandResult> runForResult(const TaskSchedulerUtil::ResultRunner &run, BuiltCommand command)
{
    if (run)
        return run(std::move(command));
    return OsCommands::executeBuiltForResultAsync(std::move(command));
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

QCoro::Task<bool> TaskSchedulerUtil::taskExists(QString taskPath, ResultRunner run)
{
    const CommandResult result = co_await runForResult(run, buildTaskExistsCommand(taskPath));
    co_return result.exitCode == 0 || !isMissingAnswer(result);
}

QCoro::Task<bool> TaskSchedulerUtil::removeScheduledTask(QString taskPath, ResultRunner run)
{
    if (!co_await taskExists(taskPath, run))
        co_return true;

    const CommandResult deletion = co_await runForResult(run, buildTaskDeleteCommand(taskPath));
    // No co_await inside && or ||: GCC 12 evaluates it even when the left side decides.
    if (deletion.started) {
        if (deletion.exitCode == 0) {
            const bool stays = co_await taskExists(taskPath, run);
            if (!stays)
                co_return true;
        }
    } else {
        taskLog().e(QStringLiteral("Failed to delete scheduled task '") + taskPath + QStringLiteral("'"),
                    deletion.lines.join(QLatin1Char('\n')));
    }

    const CommandResult elevated = co_await runForResult(run, buildElevatedTaskDeleteCommand(taskPath));
    if (!elevated.started) {
        taskLog().e(QStringLiteral("Elevated deletion of scheduled task '") + taskPath + QStringLiteral("' failed"),
                    elevated.lines.join(QLatin1Char('\n')));
        co_return false;
    }
    if (elevated.exitCode != 0)
        co_return false;
    const bool stays = co_await taskExists(taskPath, run);
    co_return !stays;
}

// ---------------------------------------------------------------------------------------
// The program's own sign-in task

namespace {

const QString loginTaskName = QStringLiteral("Quorvane_ElevatedStartup");

struct ProcessAnswer {
    bool started = false;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs to the end or its time-out, which leaves the consent prompt time to be answered.
QCoro::Task<ProcessAnswer> runToEnd(BuiltCommand command)
{
    ProcessAnswer answer;
    if (!command.ok()) {
        answer.standardError = command.error;
        co_return answer;
    }
    auto process = std::make_unique<QProcess>();
    if (const std::optional<QString> failure = OsCommands::startProcess(*process, command.argv)) {
        answer.standardError = *failure;
        co_return answer;
    }
    const std::chrono::milliseconds limit = OsCommands::defaultTimeout();
    if (!co_await qCoro(process.get()).waitForFinished(limit)) {
        process->kill();
        const std::chrono::milliseconds reapLimit(5000);
        co_await qCoro(process.get()).waitForFinished(reapLimit);
        answer.standardError = OsCommands::errorText(QStringLiteral("The operation timed out."));
        co_return answer;
    }
    answer.started = true;
    answer.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    answer.standardOutput = OsCommands::decodeOutput(process->readAllStandardOutput(), command.argv).trimmed();
    answer.standardError = OsCommands::decodeOutput(process->readAllStandardError(), command.argv).trimmed();
    co_return answer;
}

QCoro::Task<bool> runElevatedSchtasks(BuiltCommand command, QString action)
{
    const ProcessAnswer answer = co_await runToEnd(std::move(command));
    if (answer.started && answer.exitCode == 0)
        co_return true;
    taskLog().e(QStringLiteral("Scheduled task '") + loginTaskName + QStringLiteral("' failed to ") + action +
                QStringLiteral(" with exit code ") + QString::number(answer.exitCode) + QStringLiteral(". stdout: ") +
                answer.standardOutput + QStringLiteral(" stderr: ") + answer.standardError);
    co_return false;
}

BuiltCommand elevatedSchtasks(const QStringList &arguments)
{
    const QString joined = OsCommands::_quoteWindowsArguments(arguments);
    return OsCommands::buildPowershellCommand(
        CommandType::RUN_COMMAND,
        OsCommands::elevatedStartScript(OsCommands::schtasksPath(), powershell::singleQuoted(joined)));
}

QString parentFolder(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut > 0 ? path.left(cut) : QString();
}

// Why the task must not run this file, or none when it may.
std::optional<QString> unsafeLaunchReason(const QString &executable)
{
    const QString folder = parentFolder(executable);
    for (const QString &path : {executable, folder}) {
        switch (os::unelevatedWriteAccess(path)) {
        case os::UnelevatedWriteAccess::denied:
            continue;
        case os::UnelevatedWriteAccess::allowed:
            return QStringLiteral("'") + path +
                   QStringLiteral("' can be changed without administrator rights; install Quorvane in a protected "
                                  "folder such as Program Files");
        case os::UnelevatedWriteAccess::unknown:
            return QStringLiteral("Could not read the permissions of '") + path + QLatin1Char('\'');
        }
    }
    return std::nullopt;
}

} // namespace

QString TaskSchedulerUtil::elevatedLoginTaskName()
{
    return loginTaskName;
}

QString TaskSchedulerUtil::elevatedLoginTaskPath()
{
    return QLatin1Char('\\') + loginTaskName;
}

std::optional<QString> TaskSchedulerUtil::resolveLaunchCommand()
{
    return resolveLaunchCommand(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
}

std::optional<QString> TaskSchedulerUtil::resolveLaunchCommand(const QString &runningExecutable)
{
    try {
        if (!runningExecutable.isEmpty() && runningExecutable.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) &&
            os::isVisibleFile(runningExecutable))
            return runningExecutable;

        const QString installed = QStringLiteral("Quorvane\\quorvane.exe");
        auto below = [](const QString &variable, const QString &rest) -> std::optional<QString> {
            const std::optional<QString> folder = os::windowsVariable(variable);
            if (!folder)
                return std::nullopt;
            return *folder + QLatin1Char('\\') + rest;
        };
        for (const std::optional<QString> &candidate :
             {below(QStringLiteral("ProgramFiles"), installed), below(QStringLiteral("ProgramFiles(x86)"), installed),
              below(QStringLiteral("LocalAppData"), QStringLiteral("Programs\\") + installed),
              below(QStringLiteral("AppData"), QStringLiteral("Local\\") + installed)}) {
            if (candidate && os::isVisibleFile(*candidate))
                return candidate;
        }
        taskLog().e(QStringLiteral("Could not find Quorvane executable"));
    } catch (const std::exception &error) {
        taskLog().e(QStringLiteral("Failed to resolve launch command"), AppException::textOf(error));
    }
    return std::nullopt;
}

BuiltCommand TaskSchedulerUtil::buildElevatedLoginTaskCreateCommand(const QString &launchCommand)
{
    const QString run = QLatin1Char('"') + launchCommand + QStringLiteral("\" --show=false");
    return elevatedSchtasks({QStringLiteral("/create"), QStringLiteral("/tn"), loginTaskName, QStringLiteral("/tr"),
                             run, QStringLiteral("/sc"), QStringLiteral("ONLOGON"), QStringLiteral("/rl"),
                             QStringLiteral("HIGHEST"), QStringLiteral("/f")});
}

QCoro::Task<bool> TaskSchedulerUtil::createElevatedLoginTask()
{
    try {
        const std::optional<QString> launch = resolveLaunchCommand();
        if (!launch || launch->isEmpty()) {
            taskLog().e(QStringLiteral("Could not determine application launch command"));
            co_return false;
        }
        if (const std::optional<QString> reason = unsafeLaunchReason(*launch)) {
            taskLog().e(QStringLiteral("Refusing to create the elevated login task: ") + *reason);
            co_return false;
        }
        const QString action = QStringLiteral("create");
        co_return co_await runElevatedSchtasks(buildElevatedLoginTaskCreateCommand(*launch), action);
    } catch (const std::exception &error) {
        taskLog().e(QStringLiteral("createElevatedLoginTask failed"), AppException::textOf(error));
    }
    co_return false;
}

std::optional<QString> TaskSchedulerUtil::elevatedLoginTaskRefusal()
{
    const std::optional<QString> launch = resolveLaunchCommand();
    if (!launch || launch->isEmpty())
        return std::nullopt;
    return unsafeLaunchReason(*launch);
}

QCoro::Task<bool> TaskSchedulerUtil::deleteElevatedLoginTask()
{
    const QString action = QStringLiteral("delete");
    co_return co_await runElevatedSchtasks(buildElevatedTaskDeleteCommand(elevatedLoginTaskPath()), action);
}

QCoro::Task<bool> TaskSchedulerUtil::elevatedLoginTaskExists()
{
    const ProcessAnswer answer = co_await runToEnd(buildTaskExistsCommand(elevatedLoginTaskPath()));
    if (!answer.started)
        throw AppException(answer.standardError);
    co_return answer.exitCode == 0;
}
