#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/base/shared_load.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_folder_access.h"
#include "models/scheduledtasks/scheduled_task_store.h"

// The live scheduled tasks and the task-folder list as Windows last reported them, shared by
// the engine and the Scheduled Tasks page. A load already under way is shared, so the engine's
// warm-up at start, its reconciliation and a page opened meanwhile cause one collection; and
// since no controller keeps a copy, a change made through any controller is seen by all.
class LiveTaskCatalogue : public QObject {
    Q_OBJECT
public:
    using TaskPtr = std::shared_ptr<ScheduledTaskEntity>;
    using TaskList = std::vector<TaskPtr>;

    struct LiveCollection {
        std::optional<TaskList> tasks; // none when no catalogue could be read
        QStringList messages;          // the errors the collection reported
        bool warned = false;           // the catalogue warned that some tasks need administrator rights
    };
    // How the tasks and folders are read from Windows.
    struct Readers {
        std::function<QCoro::Task<LiveCollection>()> collectLive;
        std::function<QCoro::Task<std::optional<QStringList>>()> loadFolders;
    };

    // The store lends each live task the note, always-ignore flag and first-detected time of its
    // stored twin; it outlives the catalogue.
    LiveTaskCatalogue(const ScheduledTaskStore &store, Readers readers, QObject *parent = nullptr);

    // The cached live tasks, else the load under way, else a new load; forced: always a new load.
    // None when no catalogue could be read. Errors propagate.
    QCoro::Task<std::optional<TaskList>> loadLiveTasks(bool forceRefresh = false);
    // The same load with what the collection reported beside its tasks.
    QCoro::Task<LiveCollection> loadLiveCollection(bool forceRefresh = false);
    // What the task store takes its baseline from: a live collection with its errors and its
    // warning, which tell a machine without tasks from a catalogue that could not be read. The
    // first baseline shares the load of the start; a baseline taken again reads Windows anew,
    // since the last read is the one that could not be trusted. Fails when no catalogue could
    // be read at all.
    ScheduledTaskStore::LiveTaskSource baselineSource();
    // The folder paths of the task library; a forced load clears the folder access cache. A
    // failed load propagates and keeps the previous list.
    QCoro::Task<std::optional<QStringList>> loadFolderPaths(bool forceRefresh = false);

    const std::optional<TaskList> &cachedLiveTasks() const { return _liveTasks; }
    const QStringList &collectionMessages() const { return _collectionMessages; }

    // A change made from a stored twin replaces the cached live task, so a later action on the
    // cached one cannot write an older note or state back; a removed task leaves the list.
    void replaceTwin(const TaskPtr &task);
    void dropTwin(const ScheduledTaskEntity &task);

    // Probed once per folder until the cache is cleared; probeFolderAccess probes anew.
    ScheduledTaskFolderAccess folderAccessFor(const QString &path);
    ScheduledTaskFolderAccess probeFolderAccess(const QString &path);
    void clearFolderAccessCache() { _folderAccess.clear(); }

private:
    static QCoro::Task<LiveCollection> runLiveLoad(QPointer<LiveTaskCatalogue> self, quint64 sequence);
    static QCoro::Task<std::optional<QStringList>> runFolderLoad(QPointer<LiveTaskCatalogue> self, quint64 sequence);

    const ScheduledTaskStore &_store;
    Readers _readers;
    std::optional<TaskList> _liveTasks;
    QStringList _collectionMessages;
    bool _collectionWarned = false;
    // The load under way and its number; loads are numbered as they start, so an older load
    // that ends late neither forgets the newer one nor replaces its cache.
    SharedLoad<LiveCollection>::StatePtr _liveLoad;
    quint64 _liveLoadSequence = 0;
    quint64 _liveLoadsStarted = 0;
    quint64 _liveLoadCached = 0;
    std::optional<QStringList> _folderPaths;
    bool _folderPathsLoaded = false;
    SharedLoad<std::optional<QStringList>>::StatePtr _folderLoad;
    quint64 _folderLoadSequence = 0;
    quint64 _folderLoadsStarted = 0;
    QMap<QString, ScheduledTaskFolderAccess> _folderAccess;
};
