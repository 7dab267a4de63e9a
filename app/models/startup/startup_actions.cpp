// The Windows actions on a startup entry: enable or disable, and remove.
#include "models/startup/startup_entity.h"

#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/os_commands.h"
#include "services/log.h"

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("StartupEntity"));
    return instance;
}

bool refusedByWindows(const QStringList &lines)
{
    const QString upper = lines.join(QLatin1Char('\n')).toUpper();
    return upper.contains(QLatin1String("ERROR")) || upper.contains(QLatin1String("ACCESS IS DENIED"));
}

// An elevated removal that only says the entry is gone has removed it.
bool elevatedRemovalFailed(const QStringList &lines)
{
    const QString upper = lines.join(QLatin1Char('\n')).toUpper();
    return upper.contains(QLatin1String("ACCESS IS DENIED")) ||
           (upper.contains(QLatin1String("ERROR")) && !upper.contains(QLatin1String("CANNOT FIND")));
}

} // namespace

QCoro::Task<QString> StartupEntity::updateLiveStartupStatus(bool enable)
{
    const bool elevatedFirst = requiresElevation();
    for (const bool elevated : {elevatedFirst, true}) {
        const BuiltCommand command =
            OsCommands::buildSetStartupEnabledCommandLine(enable, identity, location, name, elevated, startupType);
        if (!command.ok()) {
            log().e(QStringLiteral("Startup entry '") + name + QStringLiteral("' cannot be changed"), command.error);
            co_return command.error;
        }
        const CommandResult result = co_await OsCommands::executeBuiltForResultAsync(command);
        const QStringList &lines = result.lines;
        const bool refused = refusedByWindows(lines);
        // A PowerShell that ends with an exit code but says nothing has not changed the entry.
        if (!refused && result.started && result.exitCode == 0) {
            setStatus(enable);
            co_return QStringLiteral("Success");
        }
        if (!refused) {
            const QString failure = OsCommands::errorText(
                QStringLiteral("The startup entry was not changed: PowerShell ended with exit code %1.")
                    .arg(result.exitCode));
            log().e(QStringLiteral("Startup entry '") + name + QStringLiteral("' was not changed"),
                    failure + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
            co_return failure;
        }
        log().warning(QStringLiteral("Windows refused to change startup entry '") + name + QStringLiteral("'"),
                      lines.join(QLatin1Char('\n')));
        // An entry that already ran elevated gets no second consent prompt.
        if (elevated)
            break;
    }
    co_return QStringLiteral("Access denied");
}

QCoro::Task<> StartupEntity::remove()
{
    if (startupType == QLatin1String("Store"))
        throw ItemNotRemovedException(QStringLiteral("Removing Store startup tasks is not supported"));
    try {
        const bool elevatedFirst = requiresElevation();
        BuiltCommand command =
            OsCommands::buildRemoveStartupEntryCommandLine(location, name, elevatedFirst, startupType);
        if (!command.ok())
            throw ItemNotRemovedException(command.error);
        QStringList lines = co_await OsCommands::executeBuiltAsync(command);
        if (!refusedByWindows(lines))
            co_return;
        // The consent prompt is asked at most once: an entry that already ran elevated is
        // judged by that run.
        if (!elevatedFirst) {
            command = OsCommands::buildRemoveStartupEntryCommandLine(location, name, true, startupType);
            if (!command.ok())
                throw ItemNotRemovedException(command.error);
            lines = co_await OsCommands::executeBuiltAsync(command);
        }
        if (elevatedRemovalFailed(lines))
            throw ItemNotRemovedException(lines.join(QLatin1Char('\n')));
    } catch (const ItemNotRemovedException &) {
        throw;
    } catch (const std::exception &error) {
        throw ItemNotRemovedException(AppException::textOf(error), error);
    }
}
