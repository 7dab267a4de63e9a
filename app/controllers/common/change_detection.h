#pragma once

#include <QHash>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/common/pending_changes.h"
#include "controllers/common/store_index.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"

// What a collection's output does to a store: which items are new, changed, unchanged, skipped
// or gone, and the alert record for each reportable one. The engine queues the records.
namespace change_detection {

// The view one collection compares with: the source's pending changes as they are now, and the
// pending-list generation when the collection started, so that items the program changed after
// the collection read Windows are skipped rather than reported in their old state.
struct Context {
    const PendingChangeList &pending;
    qint64 nowMs = 0;
    quint64 startedAtGeneration = 0;

    bool skips(const ItemPtr &item) const
    {
        return pending.contains(*item, nowMs) || pending.changedSince(item, startedAtGeneration);
    }
};

struct Outcome {
    std::vector<NotificationItem> alerts;
    // Items the output held (header and unreadable lines left out).
    qsizetype keptItems = 0;
    // The store was in baseline mode: the kept items were stored without alerts.
    bool baseline = false;
    // Nothing usable came back outside baseline mode: no comparison was made.
    bool skippedEmpty = false;
};

template <class Entity> using LineReader = std::function<std::shared_ptr<Entity>(const QString &)>;

bool isStartupHeader(const QString &trimmedLine);
bool isEnvironmentHeader(const QString &trimmedLine);

Outcome compareStartup(StartupStore &store, const QStringList &lines, const LineReader<StartupEntity> &read,
                       const Context &context);
Outcome compareEnvironment(EnvironmentStore &store, const QStringList &lines,
                           const LineReader<EnvironmentVariableEntity> &read, const Context &context);

// One streamed service record against the store as it is at its arrival.
class ServiceComparison {
public:
    explicit ServiceComparison(ServiceStore &store) : _store(store) {}

    // Baseline mode: appends the service unless a stored service has its name. True when appended.
    bool appendBaseline(const std::shared_ptr<ServiceEntity> &live);
    std::optional<NotificationItem> compare(const std::shared_ptr<ServiceEntity> &live, const Context &context);

    // The stored counterpart of a live service: the one with the same name; else one with the same
    // name up to its per-user suffix, a stored instance before the template. Windows lists a
    // per-user template ("CDPUserSvc") beside its instance ("CDPUserSvc_4b2c1") with start types
    // of their own; comparing the one with the other would raise the same alert at every
    // collection, while an instance under a new suffix (a new sign-in) is still the same service.
    std::shared_ptr<ServiceEntity> findStored(const std::shared_ptr<ServiceEntity> &live);

private:
    void refreshIndexes(bool force = false);
    // Whether a service the indexes hold is still in the store at the place they saw it: a
    // decision replaces a record in place, which leaves the size and both ends as they were.
    bool stillStored(const std::shared_ptr<ServiceEntity> &service) const;
    std::shared_ptr<ServiceEntity> lookUp(const std::shared_ptr<ServiceEntity> &live) const;

    ServiceStore &_store;
    QHash<QString, std::shared_ptr<ServiceEntity>> _byName;
    // By the name without a per-user suffix: the first stored instance, else the first service.
    QHash<QString, std::shared_ptr<ServiceEntity>> _byIdentity;
    std::size_t _byNameSize = 0;
    std::shared_ptr<ServiceEntity> _byNameFront;
    std::shared_ptr<ServiceEntity> _byNameBack;
    QHash<const ServiceEntity *, std::size_t> _positions;
};

// The task-event rule. An absorbing pending entry for the task is consumed by this event.
std::optional<NotificationItem> compareTaskEvent(const ScheduledTaskStore &store, PendingChangeList &pending,
                                                 EventType event, const std::shared_ptr<ScheduledTaskEntity> &live,
                                                 qint64 nowMs, quint64 startedAtGeneration);

// The stored task for a live one: task equality, else the same uri, else the same file, both
// without regard to case.
std::shared_ptr<ScheduledTaskEntity> findStoredTask(const ScheduledTaskStore &store, const ScheduledTaskEntity &live);

QString startupModificationText(const StartupEntity &stored, const StartupEntity &live);

} // namespace change_detection
