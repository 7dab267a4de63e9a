#pragma once

#include <QStringList>

#include <optional>

#include "controllers/base/base_controller.h"
#include "controllers/common/shared_load.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "services/log.h"

// The Scheduled Tasks page's controller. It caches the live tasks and the task-folder list and
// shares a load already under way, so the engine's warm-up at start, its reconciliation and a
// page opened meanwhile cause one collection.
class ScheduledTasksController : public BaseController {
    Q_OBJECT
public:
    using TaskList = std::vector<std::shared_ptr<ScheduledTaskEntity>>;
    using TableCallback = GuardedTableCallback<ScheduledTaskEntity>;

    using BaseController::BaseController;

    // The cached live tasks, else the load under way, else a new load; forced: always a new load.
    // None when no catalogue could be read. Errors propagate.
    QCoro::Task<std::optional<TaskList>> loadLiveTasks(bool forceRefresh = false);
    void warmLiveTasks();
    QCoro::Task<std::optional<QStringList>> loadApiFolderPaths(bool forceRefresh = false);
    void warmApiFolderPaths();

    // Keeps the page's callback, reloads the live tasks and hands them to it; on failure the
    // stored tasks stand in and the error propagates.
    QCoro::Task<> refreshTasks(QObject *page, TableCallback::Callback callback);

    const std::optional<TaskList> &cachedLiveTasks() const { return _liveTasks; }

private:
    QCoro::Task<std::optional<TaskList>> collectLive();
    QCoro::Task<std::optional<QStringList>> collectFolders();

    Log _log{QStringLiteral("ScheduledTasksController")};
    TableCallback _tableCallback;
    std::optional<TaskList> _liveTasks;
    SharedLoad<std::optional<TaskList>>::StatePtr _liveLoad;
    std::optional<QStringList> _folderPaths;
    bool _folderPathsLoaded = false;
    SharedLoad<std::optional<QStringList>>::StatePtr _folderLoad;
};
