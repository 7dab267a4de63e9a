/*
 * Carries out the decision made on an alert. Accepting or ignoring only updates the store of the
 * item's source, while rejecting first changes Windows through MonitoredSources and holds the item
 * in the source's pending changes meanwhile. The constructor puts the source-specific undo steps
 * into the shared SourceRecords, and rejectEventChange picks one by the item's type. A rejected
 * creation ends in removal from Windows and then from the store, except for a Store app, which is
 * disabled and kept; the other reverts leave the store alone.
 */
#include "controllers/common/decision_applier.h"

#include <QPointer>

#include <stdexcept>
#include <typeinfo>

#include "controllers/common/notification_action_bridge.h"
#include "models/base/live_change.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/error_text.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "services/detached_task.h"

using Bridge = NotificationActionBridge;

namespace {

// The item's own kind is fixed by its class (type()); the stored counterpart an alert window
// sent back may be missing or of another kind.
template <class Entity> std::shared_ptr<Entity> ofKind(const ItemPtr &item)
{
    // The cast is unchecked, so the caller must already have chosen the kind. The revert callbacks
    // meet this because rejectEventChange finds them by item->type().
    return std::static_pointer_cast<Entity>(item);
}

// Gives null for a missing or foreign counterpart, which lets the callers fall back on the alert's
// own item.
template <class Entity> std::shared_ptr<Entity> storedOfKind(const ItemPtr &stored, SourceTypeEnum kind)
{
    return stored && stored->type() == kind ? std::static_pointer_cast<Entity>(stored) : nullptr;
}

// The null test must come first, since typeid(*item) dereferences the pointer to find the dynamic
// class.
QString kindName(const ItemPtr &item)
{
    return item ? QString::fromLatin1(typeid(*item).name()) : QStringLiteral("null");
}

} // namespace

DecisionApplier::DecisionApplier(SourceRecords &records, std::shared_ptr<MonitoredSources> sources,
                                 std::function<qint64()> clock, qint64 taskRevertAbsorbMs, QObject *parent)
    : QObject(parent), _records(records), _sources(std::move(sources)), _clock(std::move(clock)),
      _taskRevertAbsorbMs(taskRevertAbsorbMs)
{
    // These lambdas capture this and live in records the applier does not own, so they must not be
    // called once it is gone. They are plain functions that pass shared pointers by value into
    // member coroutines, so the items stay alive across suspensions.
    _records.of(SourceTypeEnum::SCHEDULED_TASK).revert = [this](EventType, ItemPtr item, ItemPtr stored) {
        return revertLiveScheduledTaskChange(ofKind<ScheduledTaskEntity>(item),
                                             storedOfKind<ScheduledTaskEntity>(stored, SourceTypeEnum::SCHEDULED_TASK));
    };
    _records.of(SourceTypeEnum::service).revert = [this](EventType, ItemPtr item, ItemPtr stored) {
        return revertLiveServiceChange(ofKind<ServiceEntity>(item),
                                       storedOfKind<ServiceEntity>(stored, SourceTypeEnum::service));
    };
    _records.of(SourceTypeEnum::ENVIRONMENT_VARIABLE).revert = [this](EventType event, ItemPtr item, ItemPtr stored) {
        auto variable = storedOfKind<EnvironmentVariableEntity>(stored, SourceTypeEnum::ENVIRONMENT_VARIABLE);
        return revertEnvironmentChange(event, variable ? variable : ofKind<EnvironmentVariableEntity>(item));
    };
    // Without a stored counterpart the entry stands in for it, so revertStartupAppChange gets a
    // non-null stored entry, finds the command unchanged and only sets the enabled state.
    SourceRecord &startup = _records.of(SourceTypeEnum::STARTUP_APPLICATION);
    startup.revert = [this](EventType event, ItemPtr item, ItemPtr stored) {
        auto entry = ofKind<StartupEntity>(item);
        auto storedEntry = storedOfKind<StartupEntity>(stored, SourceTypeEnum::STARTUP_APPLICATION);
        return revertStartupAppChange(event, entry, storedEntry ? storedEntry : entry);
    };
    startup.rejectCreation = [this](ItemPtr item) { return disableRejectedStoreEntry(ofKind<StartupEntity>(item)); };
}

// Nothing of action or record is read after the co_await, because rejectEventChange takes its item
// pointers by value.
QCoro::Task<> DecisionApplier::applyDecision(const QString &action, NotificationItem &record)
{
    // Dismissing needs no store, so it still goes through when the source's store is unavailable.
    // The other three are refused before Windows or the store is touched.
    const bool changes = action == Bridge::Accept || action == Bridge::Reject || action == Bridge::AlwaysIgnore;
    const SourceRecord *source = _records.find(record.sourceType);
    if (changes && source && !source->available)
        throw std::runtime_error("the " + source->storeName.toStdString() +
                                 " store could not be loaded; nothing was changed");
    if (action == Bridge::Accept) {
        acceptEventChange(record.eventType, record.sourceItem);
    } else if (action == Bridge::Reject) {
        co_await rejectEventChange(record.eventType, record.sourceItem, record.storedItem);
    } else if (action == Bridge::AlwaysIgnore) {
        // Set before the store call, so that the item handed to storeItem already carries the
        // flag.
        record.sourceItem->alwaysIgnore = true;
        addUpdateStoredSourceItem(record.sourceItem);
    } else if (action == Bridge::Dismissed) {
        // The engine holds no pending change for an alert; a holder releases only its own.
    } else {
        _log.e(QStringLiteral("Unknown notification action: ") + action);
    }
}

// An accepted deletion drops the item from the store; a creation or a modification both store the
// item as the alert holds it.
void DecisionApplier::acceptEventChange(EventType event, const ItemPtr &item)
{
    if (event == EventType::ENTRY_DELETE)
        removeItemFromStore(item);
    else
        addUpdateStoredSourceItem(item);
}

// Returns without waiting for storeItem, so a storing failure goes to the log and does not reach
// whoever awaits the decision.
void DecisionApplier::addUpdateStoredSourceItem(const ItemPtr &item)
{
    SourceRecord *source = item ? _records.find(item->type()) : nullptr;
    if (!source) {
        _log.e(QStringLiteral("addUpdateStoredSourceItem() not supported for ") + kindName(item));
        return;
    }
    detached::run(source->storeItem(item), _log,
                  QStringLiteral("Storing the ") + source->itemNoun + QStringLiteral(" failed"));
}

void DecisionApplier::removeItemFromStore(const ItemPtr &item)
{
    SourceRecord *source = item ? _records.find(item->type()) : nullptr;
    if (!source) {
        _log.e(QStringLiteral("removeItemFromStore() not supported for ") + kindName(item));
        return;
    }
    detached::run(source->deleteItem(item), _log,
                  QStringLiteral("Deleting the ") + source->itemNoun + QStringLiteral(" failed"));
}

QCoro::Task<> DecisionApplier::removeItem(ItemPtr item)
{
    SourceRecord *source = item ? _records.find(item->type()) : nullptr;
    PendingChangeList *pending = source ? &source->pending : nullptr;
    // The guard, the sources and the log are locals of the coroutine, so the code after the
    // suspension can run without touching members of an applier destroyed meanwhile.
    QPointer<DecisionApplier> self(this);
    // The sources outlive the engine while the removal runs.
    const std::shared_ptr<MonitoredSources> sources = _sources;
    const Log log = _log;
    try {
        // Thrown inside the try block so that a null item is logged like any other failure, with
        // an empty name.
        if (!item)
            throw std::runtime_error("nothing to remove");
        // Held while Windows changes, so a collection that read it before sees it as changed.
        PendingChangeList::Hold hold = pending ? pending->hold(item) : PendingChangeList::Hold();
        co_await sources->removeFromWindows(*item);
        // Reached only when the removal did not throw, so a failed removal leaves the stored item
        // in place. The hold is still active here and ends with the try block.
        if (self)
            removeItemFromStore(item);
    } catch (const std::exception &error) {
        log.e(QStringLiteral("Failed to remove rejected item ") + (item ? item->name : QString()),
              error_text::of(error));
        // Rethrown after logging so that the awaiting caller learns that the rejection failed.
        throw;
    }
}

QCoro::Task<> DecisionApplier::rejectEventChange(EventType event, ItemPtr item, ItemPtr stored)
{
    if (!item)
        throw std::runtime_error("the alert names no item");
    SourceRecord *source = _records.find(item->type());
    if (event == EventType::ENTRY_CREATE) {
        // A false result means the hook did not handle the item, and the ordinary removal below
        // follows. For startup entries that is the case for everything but Store apps.
        if (source && source->rejectCreation) {
            QCoro::Task<bool> rejecting = source->rejectCreation(item);
            if (co_await rejecting)
                co_return;
        }
        co_await removeItem(item);
        co_return;
    }
    // An unsupported kind is logged and the task completes normally, so the caller sees no
    // exception.
    if (!source || !source->revert) {
        _log.e(QStringLiteral("rejectEventChange() not supported for ") + kindName(item));
        co_return;
    }
    co_await source->revert(event, item, stored);
}

QCoro::Task<bool> DecisionApplier::disableRejectedStoreEntry(std::shared_ptr<StartupEntity> entry)
{
    if (!entry->isStoreEntry())
        co_return false;
    QPointer<DecisionApplier> self(this);
    QString result;
    {
        // The inner block ends the hold as soon as the reply is in, before the reply is judged and
        // the entry stored.
        PendingChangeList::Hold hold = pendingOf(SourceTypeEnum::STARTUP_APPLICATION).hold(entry);
        result = co_await _sources->setStartupEnabled(*entry, false);
    }
    live_change::require(result);
    if (self)
        addUpdateStoredSourceItem(entry);
    co_return true;
}

QCoro::Task<> DecisionApplier::revertLiveScheduledTaskChange(std::shared_ptr<ScheduledTaskEntity> item,
                                                             std::shared_ptr<ScheduledTaskEntity> stored)
{
    // The target is the stored state, not the opposite of the live one: a task stored as "Enabled"
    // and now disabled gives true. Any other text, including a different case, gives false.
    const bool enable = (stored ? stored : item)->startupState() == QLatin1String("Enabled");
    QPointer<DecisionApplier> self(this);
    QString result;
    {
        PendingChangeList::Hold hold = pendingOf(SourceTypeEnum::SCHEDULED_TASK).hold(item);
        result = co_await _sources->setTaskEnabled(*item, enable);
    }
    live_change::require(result);
    // The folder event of this change comes after the watcher's quiet interval.
    if (self)
        pendingOf(SourceTypeEnum::SCHEDULED_TASK).absorbOnce(item, _clock() + _taskRevertAbsorbMs);
}

QCoro::Task<> DecisionApplier::revertLiveServiceChange(std::shared_ptr<ServiceEntity> item,
                                                       std::shared_ptr<ServiceEntity> stored)
{
    // Taken from the stored service when there is one, since the live item already has the changed
    // start type.
    const QString startType = (stored ? stored : item)->startupTypeToRestore();
    const std::shared_ptr<MonitoredSources> sources = _sources;
    QString result;
    {
        PendingChangeList::Hold hold = pendingOf(SourceTypeEnum::service).hold(item);
        result = co_await sources->setServiceStartType(*item, startType);
    }
    live_change::require(result);
}

QCoro::Task<> DecisionApplier::revertEnvironmentChange(EventType event,
                                                       std::shared_ptr<EnvironmentVariableEntity> variable)
{
    // The hold lasts until the coroutine ends. Unlike the other reverts there is no reply to check
    // here, so a failure can show only as an exception.
    PendingChangeList::Hold hold = pendingOf(SourceTypeEnum::ENVIRONMENT_VARIABLE).hold(variable);
    co_await _sources->applyEnvironmentReject(*variable, event);
}

QCoro::Task<> DecisionApplier::revertStartupAppChange(EventType event, std::shared_ptr<StartupEntity> item,
                                                      std::shared_ptr<StartupEntity> stored)
{
    // A deletion is only logged and completes normally, whereas any event other than a
    // modification throws below.
    if (event == EventType::ENTRY_DELETE) {
        _log.e(QStringLiteral("Rejecting a deleted startup entry is not supported"));
        co_return;
    }
    if (event != EventType::ENTRY_MODIFY)
        throw std::runtime_error("Not implemented");
    // A Run value's command is written back before its state; a startup-folder file or a
    // Store app gets its state back, and the reply says that its command could not be.
    const bool commandChanged = stored->command != item->command;
    QString result;
    {
        // The live item is held, while the calls below write the values of the stored one.
        PendingChangeList::Hold hold = pendingOf(SourceTypeEnum::STARTUP_APPLICATION).hold(item);
        if (commandChanged && stored->canRestoreCommand())
            result = co_await _sources->restoreStartupCommand(*stored);
        // An empty result means no command was written back, because it was unchanged or cannot be
        // restored. After a failed command restore the state is left alone, and that failure is
        // what require gets.
        if (result.isEmpty() || live_change::succeeded(result)) {
            const bool enable = stored->startupState() == QLatin1String("Enabled");
            result = co_await _sources->setStartupEnabled(*stored, enable);
        }
        // Runs last on purpose: its reply replaces the successful one from the state change. With
        // a changed command that cannot be restored, the state is set first and require then
        // judges the command's reply.
        if (live_change::succeeded(result) && commandChanged && !stored->canRestoreCommand())
            result = co_await _sources->restoreStartupCommand(*stored);
    }
    live_change::require(result);
}
