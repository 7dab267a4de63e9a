#pragma once

#include <QStringList>

#include <functional>
#include <optional>

#include "controllers/base/base_controller.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/live_task_catalogue.h"
#include "models/scheduledtasks/scheduled_task_folder_access.h"
#include "services/log.h"

// The Scheduled Tasks page's controller. The live tasks, the task-folder list and the per-folder
// access cache are the engine's live-task catalogue, which it keeps none of its own, so a
// short-lived controller (the Everything page's) sees and makes the same state as the page's.
// It filters tasks by folder and search text, and changes, removes and opens tasks.
class ScheduledTasksController : public BaseController {
    Q_OBJECT
public:
    using TaskPtr = LiveTaskCatalogue::TaskPtr;
    using TaskList = LiveTaskCatalogue::TaskList;
    using TableCallback = GuardedTableCallback<ScheduledTaskEntity>;

    using BaseController::BaseController;

    // The cached live tasks, else the load under way, else a new load; forced: always a new load.
    // None when no catalogue could be read. Errors propagate. Each live task carries the note,
    // always-ignore flag and first-detected time of its stored twin.
    QCoro::Task<std::optional<TaskList>> loadLiveTasks(bool forceRefresh = false);
    void warmLiveTasks();
    // The folder paths of the task library; a forced load clears the folder access cache. A
    // failed load propagates and keeps the previous list.
    QCoro::Task<std::optional<QStringList>> loadApiFolderPaths(bool forceRefresh = false);
    void warmApiFolderPaths();

    // Keeps the page's callback, reloads the live tasks and hands them to it; on failure the
    // stored tasks stand in (so a page waiting on it is answered) and the error propagates.
    QCoro::Task<> refreshTasks(QObject *page, TableCallback::Callback callback);

    const std::optional<TaskList> &cachedLiveTasks() const;
    // The errors the last live collection reported.
    const QStringList &collectionMessages() const;

    void clearFolderAccessCache();
    // Probed once per folder until the cache is cleared.
    ScheduledTaskFolderAccess folderAccessFor(const QString &path);
    bool folderRequiresAdmin(const QString &path)
    {
        return folderAccessFor(path) == ScheduledTaskFolderAccess::accessDenied;
    }
    bool canOpenFolderInExplorer(const QString &path)
    {
        return folderAccessFor(path) != ScheduledTaskFolderAccess::missing;
    }
    // Whether the last live collection reported access denied for this folder or a task in it.
    bool folderHasCollectionAccessError(const QString &path) const;

    // The tasks directly in the folder (the root as "", "/" or "\") whose name, uri,
    // description, file or command contains the search text, without regard to case; "" and
    // "*" search for everything.
    static TaskList getVisibleTasks(const QString &folderPath, const QString &search, const TaskList &tasks);
    // The folders the tasks lie in, "/"-separated, without the root, sorted.
    static QStringList getFolderPaths(const TaskList &tasks);
    static QStringList mergeFolderPaths(const std::optional<QStringList> &folders, const TaskList &tasks);

    // "Success" once Windows and the store hold the new state; otherwise Windows' answer as it
    // is ("Access denied" or the command's error).
    QCoro::Task<QString> setEnabled(TaskPtr task, bool enabled);
    // Deletes the task from Windows, then from the store and the cached live tasks; a refused
    // removal propagates its ItemNotRemovedException.
    QCoro::Task<> removeTask(TaskPtr task);
    QCoro::Task<> setUserNotes(TaskPtr task, QString text);
    QCoro::Task<> setAlwaysIgnore(TaskPtr task, bool flag);

    static inline const QString noPathText = QStringLiteral("No path available for this task");
    static inline const QString noFilePathText = QStringLiteral("No file path available for this task");
    static inline const QString folderGoneText =
        QStringLiteral("The Task Scheduler folder no longer exists on disk. Refresh the folder tree.");
    // Shell actions fail with os::DesktopActionError carrying the text to show.
    QCoro::Task<> openInExplorer(TaskPtr task);
    QCoro::Task<> openFilePathInExplorer(TaskPtr task);
    QCoro::Task<> openFolderInExplorer(QString path);
    QCoro::Task<> openTaskScheduler();

private:
    static QCoro::Task<QString> changeEnabled(QPointer<ScheduledTasksController> self,
                                              QPointer<CentralEventProcessor> engine,
                                              std::shared_ptr<MonitoredSources> windows, TaskPtr task, bool enabled);
    static QCoro::Task<> removeLive(QPointer<CentralEventProcessor> engine, std::shared_ptr<MonitoredSources> windows,
                                    TaskPtr task);
    static QCoro::Task<> store(QPointer<CentralEventProcessor> engine, TaskPtr task);
    LiveTaskCatalogue &catalogue() const;

    Log _log{QStringLiteral("ScheduledTasksController")};
    TableCallback _tableCallback;
};
