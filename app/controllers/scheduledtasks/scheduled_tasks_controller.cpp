#include "controllers/scheduledtasks/scheduled_tasks_controller.h"

#include <QPointer>

#include "controllers/common/central_event_processor.h"
#include "models/exceptions/app_exception.h"

QCoro::Task<std::optional<ScheduledTasksController::TaskList>> ScheduledTasksController::loadLiveTasks(bool forceRefresh)
{
    if (!forceRefresh) {
        if (_liveTasks)
            co_return _liveTasks;
        if (_liveLoad)
            co_return co_await SharedLoad<std::optional<TaskList>>::await(_liveLoad);
    }
    auto load = SharedLoad<std::optional<TaskList>>::start(collectLive());
    if (!load->done)
        _liveLoad = load;
    QPointer<ScheduledTasksController> self(this);
    std::optional<TaskList> tasks;
    try {
        tasks = co_await SharedLoad<std::optional<TaskList>>::await(load);
    } catch (...) {
        if (self && _liveLoad == load)
            _liveLoad.reset();
        throw;
    }
    if (self && _liveLoad == load)
        _liveLoad.reset();
    co_return tasks;
}

QCoro::Task<std::optional<ScheduledTasksController::TaskList>> ScheduledTasksController::collectLive()
{
    QPointer<ScheduledTasksController> self(this);
    auto tasks = co_await centralEventProcessor().sources().collectLiveTasks();
    if (self && tasks)
        _liveTasks = *tasks;
    co_return tasks;
}

void ScheduledTasksController::warmLiveTasks()
{
    [](QPointer<ScheduledTasksController> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->loadLiveTasks();
        } catch (const std::exception &error) {
            if (self)
                self->_log.e(QStringLiteral("Warming the live tasks failed"), AppException::textOf(error));
        }
    }(this);
}

QCoro::Task<std::optional<QStringList>> ScheduledTasksController::loadApiFolderPaths(bool forceRefresh)
{
    if (!forceRefresh) {
        if (_folderPathsLoaded)
            co_return _folderPaths;
        if (_folderLoad)
            co_return co_await SharedLoad<std::optional<QStringList>>::await(_folderLoad);
    }
    auto load = SharedLoad<std::optional<QStringList>>::start(collectFolders());
    if (!load->done)
        _folderLoad = load;
    QPointer<ScheduledTasksController> self(this);
    std::optional<QStringList> folders;
    try {
        folders = co_await SharedLoad<std::optional<QStringList>>::await(load);
    } catch (...) {
        if (self && _folderLoad == load)
            _folderLoad.reset();
        throw;
    }
    if (self && _folderLoad == load)
        _folderLoad.reset();
    co_return folders;
}

QCoro::Task<std::optional<QStringList>> ScheduledTasksController::collectFolders()
{
    QPointer<ScheduledTasksController> self(this);
    auto folders = co_await centralEventProcessor().sources().loadTaskFolders();
    if (self) {
        _folderPaths = folders;
        _folderPathsLoaded = true;
    }
    co_return folders;
}

void ScheduledTasksController::warmApiFolderPaths()
{
    [](QPointer<ScheduledTasksController> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->loadApiFolderPaths();
        } catch (const std::exception &error) {
            if (self)
                self->_log.e(QStringLiteral("Warming the task folders failed"), AppException::textOf(error));
        }
    }(this);
}

QCoro::Task<> ScheduledTasksController::refreshTasks(QObject *page, TableCallback::Callback callback)
{
    _tableCallback.set(page, std::move(callback));
    QPointer<ScheduledTasksController> self(this);
    std::optional<TaskList> tasks;
    QString failure;
    try {
        tasks = co_await loadLiveTasks(true);
    } catch (const std::exception &error) {
        failure = AppException::textOf(error);
        if (!self)
            throw;
        _log.e(QStringLiteral("Failed to refresh scheduled tasks"), failure);
        _tableCallback.call(centralEventProcessor().scheduledTaskStore().items());
        throw;
    }
    if (self)
        _tableCallback.call(tasks.value_or(TaskList{}));
}
