// The Windows actions on a service: start type, control and removal.
#include "models/services/service_entity.h"

#include "models/base/live_change.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/os_commands.h"
#include "services/log.h"

namespace {

const Log &actionLog()
{
    static const Log log(QStringLiteral("ServiceEntity"));
    return log;
}

const QString accessDenied = QStringLiteral("Access denied");

} // namespace

bool ServiceEntity::isAccessDeniedOutput(const QString &text)
{
    const QString lower = text.toLower();
    return text.contains(QLatin1String("PermissionDenied")) || lower.contains(QLatin1String("access is denied")) ||
           (text.contains(QLatin1String("OpenError")) && lower.contains(QLatin1String("cannot open"))) ||
           (lower.contains(QLatin1String("cannot open")) && lower.contains(QLatin1String("service")));
}

QString ServiceEntity::parseCommandOutput(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (kept.isEmpty())
        return live_change::success();
    const QString text = kept.join(QLatin1Char('\n'));
    if (isAccessDeniedOutput(text))
        return accessDenied;
    if (text.contains(QLatin1String("The operation was canceled by the user")))
        return consentRefusedAnswer;
    return text;
}

QCoro::Task<QString> ServiceEntity::updateStartType(QString startType)
{
    const QString requested = startType.trimmed();
    const bool delayed = requested.toLower() == QLatin1String("automatic (delayed start)");
    const QString typeToSet =
        delayed ? QStringLiteral("Automatic (Delayed Start)") : toSetServiceStartupType(requested);

    QString answer;
    for (const bool elevated : {false, true}) {
        const BuiltCommand command = OsCommands::buildServiceStartTypeCommand(name, typeToSet, elevated);
        if (!command.ok()) {
            actionLog().e(QStringLiteral("The start type of service '") + name + QStringLiteral("' cannot be set"),
                          command.error);
            co_return command.error;
        }
        const CommandResult result = co_await OsCommands::executeBuiltForResultAsync(command);
        answer = parseCommandOutput(result.lines);
        // No output is success only with exit code 0: a PowerShell that fails silently changed nothing.
        if (live_change::succeeded(answer) && !result.endedCleanly())
            answer = OsCommands::unfinishedRunText(QStringLiteral("The start type was not changed"), result);
        if (answer != accessDenied)
            break;
    }
    if (!live_change::succeeded(answer)) {
        actionLog().warning(QStringLiteral("Setting the start type of service '") + name + QStringLiteral("' to ") +
                                typeToSet + QStringLiteral(" failed"),
                            answer);
        co_return answer;
    }
    changeColumn(&ServiceEntity::startMode, toSetServiceStartupType(requested));
    changeColumn(&ServiceEntity::delayedAutoStart, delayed ? QStringLiteral("True") : QStringLiteral("False"));
    co_return live_change::success();
}

ServiceEntity::ControlTimeouts ServiceEntity::ControlTimeouts::standard()
{
    return {OsCommands::serviceControlTimeout(false), OsCommands::serviceControlTimeout(true)};
}

QCoro::Task<QString> ServiceEntity::control(QString action)
{
    return control(std::move(action), ControlTimeouts::standard());
}

QCoro::Task<QString> ServiceEntity::control(QString action, ControlTimeouts timeouts)
{
    // Copied before the first suspension: the entry may be replaced in its store meanwhile.
    const QString serviceName = name;
    QString answer;
    for (const bool elevated : {false, true}) {
        BuiltCommand command = OsCommands::buildServiceControlCommand(serviceName, action, elevated);
        if (!command.ok()) {
            actionLog().e(QStringLiteral("Service '") + serviceName + QStringLiteral("' cannot be controlled"),
                          command.error);
            co_return command.error;
        }
        AsyncCommandOptions options;
        options.timeout = elevated ? timeouts.elevated : timeouts.plain;
        options.timeoutMessage = OsCommands::serviceControlTimeoutMessage();
        const CommandResult result =
            co_await OsCommands::executeBuiltForResultAsync(std::move(command), std::move(options));
        answer = parseCommandOutput(result.lines);
        if (live_change::succeeded(answer) && !result.endedCleanly())
            answer = OsCommands::unfinishedRunText(
                QStringLiteral("The service action ") + action + QStringLiteral(" did not complete"), result);
        if (answer != accessDenied)
            break;
    }
    if (!live_change::succeeded(answer))
        actionLog().warning(action + QStringLiteral(" of service '") + serviceName + QStringLiteral("' failed"),
                            answer);
    co_return answer;
}

QCoro::Task<> ServiceEntity::remove()
{
    const BuiltCommand removal = OsCommands::buildRemoveServiceCommand(name);
    if (!removal.ok())
        throw ItemNotRemovedException(QStringLiteral("Service not removed: ") + removal.error);
    const QStringList output = co_await OsCommands::executeBuiltAsync(removal);

    // Only the listing says whether the service is gone: sc.exe may only have marked it for
    // deletion, and an elevated run reports little. A check that fails to run counts as
    // still listed.
    const CommandResult check =
        co_await OsCommands::executeBuiltForResultAsync(OsCommands::buildServiceByNameCommand(name));
    const QStringList &listed = check.lines;
    if (check.started && check.exitCode == 0 && listed.isEmpty())
        co_return;
    actionLog().warning(QStringLiteral("Service '") + name + QStringLiteral("' is still listed after its removal"),
                        listed.join(QLatin1Char('\n')));
    throw ItemNotRemovedException(QStringLiteral("Service not removed: ") + output.join(QLatin1Char('\n')));
}
