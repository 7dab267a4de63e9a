// The Windows actions on an environment variable: set, delete and the undo of a change.
#include "models/environmentvariables/environment_variable_entity.h"

#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/os_commands.h"

QCoro::Task<> EnvironmentVariableEntity::addUpdateWindowsVariable() const
{
    // An edit keeps the kind the variable has in Windows now.
    return writeToWindows(userMachineType, name, value, QString());
}

QCoro::Task<> EnvironmentVariableEntity::writeToWindows(QString scope, QString name, QString value, QString kind)
{
    BuiltCommand command = OsCommands::buildSetEnvironmentVariableCommand(scope, name, value, kind);
    const CommandResult result = co_await OsCommands::executeBuiltForResultAsync(std::move(command));
    const QString output = result.lines.join(QLatin1Char('\n'));
    if (!output.trimmed().isEmpty() && output.toUpper().contains(QLatin1String("ERROR")))
        throw ItemNotRemovedException(output);
    // The write is silent on success: a PowerShell that ends otherwise without a word (also the
    // elevated one, whose own output is not seen) has written nothing.
    if (!result.endedCleanly())
        throw ItemNotRemovedException(
            OsCommands::unfinishedRunText(QStringLiteral("The environment variable was not written"), result));
}

QCoro::Task<> EnvironmentVariableEntity::remove()
{
    try {
        BuiltCommand command = OsCommands::buildEnvironmentRemoveVariableCommandLine(userMachineType, name);
        const CommandResult result = co_await OsCommands::executeBuiltForResultAsync(std::move(command));
        const QString output = result.lines.join(QLatin1Char('\n'));
        const QString upper = output.toUpper();
        const bool alreadyGone = upper.contains(QLatin1String("UNABLE TO FIND"));
        if (upper.contains(QLatin1String("ERROR")) && !alreadyGone)
            throw ItemNotRemovedException(output);
        if (!result.endedCleanly() && !alreadyGone)
            throw ItemNotRemovedException(
                OsCommands::unfinishedRunText(QStringLiteral("The environment variable was not removed"), result));
        value.clear();
        applicationPathName.clear();
    } catch (const ItemNotRemovedException &) {
        throw;
    } catch (const std::exception &error) {
        throw ItemNotRemovedException(AppException::textOf(error), error);
    }
}

QCoro::Task<> EnvironmentVariableEntity::applyRejectToWindows(EventType eventType)
{
    if (eventType == EventType::ENTRY_CREATE) {
        co_await remove();
        co_return;
    }
    // Copies: the item may be gone by the time the command ends.
    co_await writeToWindows(userMachineType, name, value, valueKind);
}
