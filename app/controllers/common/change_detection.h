#pragma once

#include <QHash>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/common/pending_changes.h"
#include "models/base/identity_index.h"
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
    // A record was refused (its texts disagree with their Base64 columns): the items it hides
    // were not reported removed.
    bool partial = false;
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
    // compare(read(record)), where the record is read whole only when it could say something:
    // a service stored under exactly the record's name that is ignored, or keeps its start
    // type, gives nothing whatever else the record holds. That is nearly every record of a
    // collection, and each would otherwise be 31 texts to read and throw away.
    using RecordReader = std::function<std::shared_ptr<ServiceEntity>(const QString &record)>;
    std::optional<NotificationItem> compareRecord(const QString &record, const Context &context,
                                                  const RecordReader &read);

    // The stored counterpart of a live service (ServiceStore::findCounterpart).
    std::shared_ptr<ServiceEntity> findStored(const std::shared_ptr<ServiceEntity> &live)
    {
        if (auto stored = _store.findNamed(live->name, _next))
            return stored;
        return _store.findCounterpart(*live);
    }

private:
    ServiceStore &_store;
    // Where the next service is looked for first: the listing keeps the store's order.
    std::size_t _next = 0;
};

// The task-event rule. An absorbing pending entry for the task is consumed by this event.
std::optional<NotificationItem> compareTaskEvent(const ScheduledTaskStore &store, PendingChangeList &pending,
                                                 EventType event, const std::shared_ptr<ScheduledTaskEntity> &live,
                                                 qint64 nowMs, quint64 startedAtGeneration);

// The stored task for a live one: task equality, else the same uri, else the same file, both
// without regard to case.
std::shared_ptr<ScheduledTaskEntity> findStoredTask(const ScheduledTaskStore &store, const ScheduledTaskEntity &live);

// findStoredTask for many live tasks against a store that does not change meanwhile: the same
// answers, each found without reading the store through. It refers to the store's items.
class StoredTaskFinder {
public:
    explicit StoredTaskFinder(const ScheduledTaskStore &store);
    std::shared_ptr<ScheduledTaskEntity> find(const ScheduledTaskEntity &live) const;

    // A hash of the text as a comparison without regard to case reads it (QString::compare
    // folds each code point on its own), so that texts that compare equal so hash alike.
    static std::size_t caseBlindHash(const QString &text);

private:
    struct ByUri {
        static std::size_t hash(const ScheduledTaskEntity &task) { return qHash(task.uri); }
        static bool equal(const ScheduledTaskEntity &a, const ScheduledTaskEntity &b) { return a.uri == b.uri; }
    };
    struct ByNameAndFile {
        static std::size_t hash(const ScheduledTaskEntity &task) { return qHashMulti(0, task.name, task.fullPath); }
        static bool equal(const ScheduledTaskEntity &a, const ScheduledTaskEntity &b)
        {
            return a.name == b.name && a.fullPath == b.fullPath;
        }
    };
    template <QString ScheduledTaskEntity::*text> struct CaseBlind {
        static std::size_t hash(const ScheduledTaskEntity &task) { return caseBlindHash(task.*text); }
        static bool equal(const ScheduledTaskEntity &a, const ScheduledTaskEntity &b)
        {
            return (a.*text).compare(b.*text, Qt::CaseInsensitive) == 0;
        }
    };
    template <class Key> using Index = IdentityIndex<ScheduledTaskEntity, Key>;

    const ScheduledTaskStore::List &_items;
    Index<ByUri> _byUri;                           // tasks with a uri
    Index<ByNameAndFile> _byNameAndFile;           // every task
    Index<ByNameAndFile> _withoutUriByNameAndFile; // tasks without a uri
    Index<CaseBlind<&ScheduledTaskEntity::uri>> _byCaseBlindUri;
    Index<CaseBlind<&ScheduledTaskEntity::fullPath>> _byCaseBlindFile;
};

// The live task list reconciled with the store: each task as a creation event, in list order.
std::vector<NotificationItem> reconcileLiveTasks(const ScheduledTaskStore &store, PendingChangeList &pending,
                                                 const std::vector<std::shared_ptr<ScheduledTaskEntity>> &live,
                                                 qint64 nowMs, quint64 startedAtGeneration);

QString startupModificationText(const StartupEntity &stored, const StartupEntity &live);

} // namespace change_detection
