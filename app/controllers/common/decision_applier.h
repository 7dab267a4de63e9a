#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "controllers/common/monitored_sources.h"
#include "controllers/common/source_records.h"
#include "models/common/notification_item.h"
#include "services/log.h"

class EnvironmentVariableEntity;
class ScheduledTaskEntity;
class ServiceEntity;
class StartupEntity;

// What the user's decision on an alert does: accept stores the change (a deletion leaves the
// store), reject undoes it in Windows (a new item is removed, a changed one is put back from its
// stored state), always ignore stores the item with its flag set. While the engine itself changes
// an item in Windows, the item is held in its source's pending-change list, so that a collection
// that sees the change halfway does not report it; a task revert leaves an entry that absorbs the
// task event of the revert.
class DecisionApplier : public QObject {
    Q_OBJECT
public:
    // A task revert's pending entry absorbs the task event of the revert, until this many
    // milliseconds have passed.
    DecisionApplier(SourceRecords &records, std::shared_ptr<MonitoredSources> sources, std::function<qint64()> clock,
                    qint64 taskRevertAbsorbMs, QObject *parent = nullptr);

    // "accept", "reject", "alwaysIgnore", "dismissed"; any other action is logged.
    QCoro::Task<> applyDecision(const QString &action, NotificationItem &record);

    void acceptEventChange(EventType event, const ItemPtr &item);
    QCoro::Task<> rejectEventChange(EventType event, ItemPtr item, ItemPtr stored);
    // Not awaited: the store saves on its own and a failure is logged.
    void addUpdateStoredSourceItem(const ItemPtr &item);
    void removeItemFromStore(const ItemPtr &item);

    // Deletes the item from Windows, then from its store.
    QCoro::Task<> removeItem(ItemPtr item);
    QCoro::Task<> revertStartupAppChange(EventType event, std::shared_ptr<StartupEntity> item,
                                         std::shared_ptr<StartupEntity> stored);
    QCoro::Task<> revertLiveServiceChange(std::shared_ptr<ServiceEntity> item, std::shared_ptr<ServiceEntity> stored);
    QCoro::Task<> revertEnvironmentChange(EventType event, std::shared_ptr<EnvironmentVariableEntity> variable);
    QCoro::Task<> revertLiveScheduledTaskChange(std::shared_ptr<ScheduledTaskEntity> item,
                                                std::shared_ptr<ScheduledTaskEntity> stored);

private:
    // A Store app's startup task cannot be removed: rejecting its creation disables it, as the
    // page does. False for any other entry.
    QCoro::Task<bool> disableRejectedStoreEntry(std::shared_ptr<StartupEntity> entry);
    PendingChangeList &pendingOf(SourceTypeEnum kind) { return _records.of(kind).pending; }

    Log _log{QStringLiteral("CentralEventProcessor")};
    SourceRecords &_records;
    std::shared_ptr<MonitoredSources> _sources;
    std::function<qint64()> _clock;
    qint64 _taskRevertAbsorbMs;
};
