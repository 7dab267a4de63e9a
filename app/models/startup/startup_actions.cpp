// The Windows actions on a startup entry: enable or disable, and remove.
#include "models/startup/startup_entity.h"

#include "models/base/csv_fields.h"
#include "models/base/live_change.h"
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

bool saysAlreadyGone(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toUpper().contains(QLatin1String("CANNOT FIND"));
}

// An elevated removal that only says the entry is gone has removed it.
bool elevatedRemovalFailed(const QStringList &lines)
{
    const QString upper = lines.join(QLatin1Char('\n')).toUpper();
    return upper.contains(QLatin1String("ACCESS IS DENIED")) ||
           (upper.contains(QLatin1String("ERROR")) && !saysAlreadyGone(lines));
}

QString silentFailureText(const CommandResult &result)
{
    return OsCommands::unfinishedRunText(QStringLiteral("The startup entry was not removed"), result);
}

} // namespace

// Runs the change as the entry requires, then once more elevated when Windows refuses it.
// "Success", "Access denied", or the "ERROR: " text of a command that cannot be built or
// that ended with a failing exit code but said nothing.
QCoro::Task<QString> StartupEntity::changeInWindows(std::function<BuiltCommand(bool elevated)> build,
                                                    QString what) const
{
    const bool elevatedFirst = requiresElevation();
    for (const bool elevated : {elevatedFirst, true}) {
        const BuiltCommand command = build(elevated);
        if (!command.ok()) {
            log().e(QStringLiteral("Startup entry '") + name + QStringLiteral("' cannot be changed"), command.error);
            co_return command.error;
        }
        const CommandResult result = co_await OsCommands::executeBuiltForResultAsync(command);
        const QStringList &lines = result.lines;
        const bool refused = refusedByWindows(lines);
        // A PowerShell that ends with an exit code but says nothing has not changed the entry.
        if (!refused && result.endedCleanly())
            co_return live_change::success();
        if (!refused) {
            const QString failure = OsCommands::unfinishedRunText(
                QStringLiteral("The startup entry's %1 was not changed").arg(what), result);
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

QCoro::Task<QString> StartupEntity::updateLiveStartupStatus(bool enable)
{
    // Named, not temporaries: GCC 12 destroys temporaries inside a co_await expression twice.
    std::function<BuiltCommand(bool)> build = [this, enable](bool elevated) {
        return OsCommands::buildSetStartupEnabledCommandLine(enable, identity, location, name, elevated, startupType);
    };
    const QString what = QStringLiteral("state");
    const QString result = co_await changeInWindows(std::move(build), what);
    if (live_change::succeeded(result))
        setStatus(enable);
    co_return result;
}

bool StartupEntity::canRestoreCommand() const
{
    return startupType == QLatin1String("Registry");
}

QCoro::Task<QString> StartupEntity::restoreLiveCommand() const
{
    // A startup-folder file's command is its shortcut's target, a Store task's the app's own
    // program: neither is written where the listing reads it.
    if (!canRestoreCommand())
        co_return OsCommands::errorText(QStringLiteral("The command of a startup-folder file or a Store app cannot "
                                                       "be restored; the changed command stays in Windows."));
    // The listing prints a command only as UTF-8 text, where a lone surrogate arrives as
    // U+FFFD: written back, that character would stand where the original unit stood.
    if (!csv::holdsNoReplacement(command))
        co_return OsCommands::errorText(QStringLiteral("The stored command holds a character that the listing could "
                                                       "not read exactly (shown as \uFFFD); it is not written back, "
                                                       "and the changed command stays in Windows."));
    std::function<BuiltCommand(bool)> build = [this](bool elevated) {
        return OsCommands::buildSetStartupCommandLine(location, name, command, elevated);
    };
    const QString what = QStringLiteral("command");
    co_return co_await changeInWindows(std::move(build), what);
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
        CommandResult result = co_await OsCommands::executeBuiltForResultAsync(command);
        if (!refusedByWindows(result.lines)) {
            // Silent success and a silent failure differ only in the exit code.
            if (result.endedCleanly())
                co_return;
            throw ItemNotRemovedException(silentFailureText(result));
        }
        // The consent prompt is asked at most once: an entry that already ran elevated is
        // judged by that run.
        if (!elevatedFirst) {
            command = OsCommands::buildRemoveStartupEntryCommandLine(location, name, true, startupType);
            if (!command.ok())
                throw ItemNotRemovedException(command.error);
            result = co_await OsCommands::executeBuiltForResultAsync(command);
        }
        if (elevatedRemovalFailed(result.lines))
            throw ItemNotRemovedException(result.lines.join(QLatin1Char('\n')));
        if (!result.endedCleanly() && !saysAlreadyGone(result.lines))
            throw ItemNotRemovedException(silentFailureText(result));
    } catch (const ItemNotRemovedException &) {
        throw;
    } catch (const std::exception &error) {
        throw ItemNotRemovedException(AppException::textOf(error), error);
    }
}
