#include "controllers/scheduledtasks/scheduled_tasks_controller.h"

#include <algorithm>
#include <array>
#include <set>

#include "controllers/common/central_event_processor.h"
#include "models/common/item_display_texts.h"
#include "models/exceptions/app_exception.h"
#include "models/os/desktop_actions.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"

namespace {

using TaskPtr = ScheduledTasksController::TaskPtr;
using TaskList = ScheduledTasksController::TaskList;

bool succeeded(const QString &result)
{
    return result == QLatin1String("Success");
}

// A live task is a fresh object from Windows; what the user keeps on a task lives in the store.
void adoptStoredFields(const ScheduledTaskStore &store, const TaskList &live)
{
    for (const TaskPtr &task : live) {
        for (const TaskPtr &stored : store.items()) {
            if (stored == task || !stored->equals(*task))
                continue;
            task->userNote = stored->userNote;
            task->alwaysIgnore = stored->alwaysIgnore;
            task->firstDetected = stored->firstDetected;
            break;
        }
    }
}

QString folderKey(const QString &path)
{
    return ScheduledTaskFolderCatalogue::normaliseFolderPath(path);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Live tasks and folders

QCoro::Task<ScheduledTasksController::LiveLoad>
ScheduledTasksController::collectLive(QPointer<CentralEventProcessor> engine)
{
    MonitoredSources::LiveTaskCollection collection = co_await engineOf(engine).sources().collectLiveTaskCollection();
    LiveLoad load{std::move(collection.tasks), std::move(collection.messages)};
    if (load.tasks)
        adoptStoredFields(engineOf(engine).scheduledTaskStore(), *load.tasks);
    co_return load;
}

QCoro::Task<std::optional<ScheduledTasksController::TaskList>>
ScheduledTasksController::loadLiveTasks(bool forceRefresh)
{
    if (!forceRefresh) {
        // A copy: co_return of the member itself would move the cache out.
        if (_liveTasks)
            co_return std::optional<TaskList>(_liveTasks);
        if (_liveLoad) {
            const auto shared = _liveLoad;
            co_return (co_await SharedLoad<LiveLoad>::await(shared)).tasks;
        }
    }
    const quint64 sequence = ++_liveLoadsStarted;
    // The load keeps its own result and forgets itself, whoever awaits it.
    auto run = [](QPointer<ScheduledTasksController> self, QPointer<CentralEventProcessor> engine,
                  quint64 sequence) -> QCoro::Task<LiveLoad> {
        std::optional<LiveLoad> load;
        std::exception_ptr failure;
        try {
            load = co_await collectLive(engine);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            if (self->_liveLoad && self->_liveLoadSequence == sequence)
                self->_liveLoad.reset();
            if (load && sequence >= self->_liveLoadCached) {
                self->_liveLoadCached = sequence;
                if (load->tasks)
                    self->_liveTasks = load->tasks;
                self->_collectionMessages = load->messages;
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*load);
    };
    auto load = SharedLoad<LiveLoad>::start(run(this, guardedEngine(), sequence));
    if (!load->done) {
        _liveLoad = load;
        _liveLoadSequence = sequence;
    }
    co_return (co_await SharedLoad<LiveLoad>::await(load)).tasks;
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

QCoro::Task<std::optional<QStringList>> ScheduledTasksController::collectFolders(QPointer<CentralEventProcessor> engine)
{
    co_return co_await engineOf(engine).sources().loadTaskFolders();
}

QCoro::Task<std::optional<QStringList>> ScheduledTasksController::loadApiFolderPaths(bool forceRefresh)
{
    if (!forceRefresh) {
        if (_folderPathsLoaded)
            co_return std::optional<QStringList>(_folderPaths);
        if (_folderLoad) {
            const auto shared = _folderLoad;
            co_return co_await SharedLoad<std::optional<QStringList>>::await(shared);
        }
    } else {
        clearFolderAccessCache();
    }
    auto run = [](QPointer<ScheduledTasksController> self, QPointer<CentralEventProcessor> engine,
                  quint64 sequence) -> QCoro::Task<std::optional<QStringList>> {
        std::optional<QStringList> folders;
        std::exception_ptr failure;
        try {
            folders = co_await collectFolders(engine);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            if (self->_folderLoad && self->_folderLoadSequence == sequence)
                self->_folderLoad.reset();
            if (!failure) {
                self->_folderPaths = folders;
                self->_folderPathsLoaded = true;
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return folders;
    };
    const quint64 sequence = ++_folderLoadsStarted;
    auto load = SharedLoad<std::optional<QStringList>>::start(run(this, guardedEngine(), sequence));
    if (!load->done) {
        _folderLoad = load;
        _folderLoadSequence = sequence;
    }
    co_return co_await SharedLoad<std::optional<QStringList>>::await(load);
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
    clearFolderAccessCache();
    QPointer<ScheduledTasksController> self(this);
    const QPointer<CentralEventProcessor> engine = guardedEngine();
    std::optional<TaskList> tasks;
    try {
        tasks = co_await loadLiveTasks(true);
    } catch (const std::exception &error) {
        if (self) {
            _log.e(QStringLiteral("Failed to refresh scheduled tasks"), AppException::textOf(error));
            // The page waits on its callback: the stored tasks stand in for the live ones.
            _tableCallback.call(engine ? engine->scheduledTaskStore().items() : TaskList{});
        }
        throw;
    }
    if (self)
        _tableCallback.call(tasks.value_or(TaskList{}));
}

// ---------------------------------------------------------------------------------------------
// Folder access

ScheduledTaskFolderAccess ScheduledTasksController::folderAccessFor(const QString &path)
{
    const QString key = folderKey(path);
    const auto cached = _folderAccess.constFind(key);
    if (cached != _folderAccess.constEnd())
        return *cached;
    const ScheduledTaskFolderAccess access = ScheduledTaskFolderAccessProbe::probe(path);
    _folderAccess.insert(key, access);
    return access;
}

bool ScheduledTasksController::folderHasCollectionAccessError(const QString &path) const
{
    return ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder(path, _collectionMessages);
}

// ---------------------------------------------------------------------------------------------
// Filters

ScheduledTasksController::TaskList
ScheduledTasksController::getVisibleTasks(const QString &folderPath, const QString &search, const TaskList &tasks)
{
    const bool searching = !search.isEmpty() && search != QLatin1String("*");
    const QString needle = search.toUpper();
    const QString folder = folderKey(folderPath);
    TaskList visible;
    for (const TaskPtr &task : tasks) {
        if (searching) {
            const std::array fields{&task->name, &task->uri, &task->description, &task->fullPath, &task->command};
            const bool found = std::any_of(fields.begin(), fields.end(),
                                           [&](const QString *field) { return field->toUpper().contains(needle); });
            if (!found)
                continue;
        }
        // Only the tasks directly in the folder, not those of its sub-folders.
        if (folderKey(task->getPathString(true)) != folder)
            continue;
        visible.push_back(task);
    }
    return visible;
}

QStringList ScheduledTasksController::getFolderPaths(const TaskList &tasks)
{
    std::set<QString> folders;
    for (const TaskPtr &task : tasks) {
        QString folder = task->getPathString(true);
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty())
            folders.insert(folder);
    }
    return QStringList(folders.begin(), folders.end());
}

QStringList ScheduledTasksController::mergeFolderPaths(const std::optional<QStringList> &folders, const TaskList &tasks)
{
    return ScheduledTaskFolderCatalogue::mergePaths(folders, getFolderPaths(tasks));
}

// ---------------------------------------------------------------------------------------------
// Changes

void ScheduledTasksController::replaceCachedTwin(const TaskPtr &task)
{
    if (!_liveTasks)
        return;
    for (TaskPtr &cached : *_liveTasks) {
        if (cached != task && cached->equals(*task))
            cached = task;
    }
}

void ScheduledTasksController::dropCachedTwin(const ScheduledTaskEntity &task)
{
    if (_liveTasks)
        std::erase_if(*_liveTasks, [&task](const TaskPtr &cached) { return cached->equals(task); });
}

void ScheduledTasksController::updateCaches(const QPointer<ScheduledTasksController> &self,
                                            const QPointer<CentralEventProcessor> &engine,
                                            const std::function<void(ScheduledTasksController &)> &update)
{
    if (self)
        update(*self);
    // The Tasks page reads the engine's controller: a change made through a short-lived one (the
    // Everything page's) must reach that cache too.
    if (engine) {
        ScheduledTasksController *shared = engine->getScheduledTasksController();
        if (shared != self.data())
            update(*shared);
    }
}

QCoro::Task<QString> ScheduledTasksController::changeEnabled(QPointer<ScheduledTasksController> self,
                                                             QPointer<CentralEventProcessor> engine, TaskPtr task,
                                                             bool enabled)
{
    PendingChangeList::Hold hold = engineOf(engine).pendingScheduledTasks().hold(task);
    const QString result = co_await task->updateLiveStatus(enabled);
    if (!succeeded(result)) {
        if (self)
            self->_log.warning(QStringLiteral("Changing scheduled task '") + task->uri + QStringLiteral("' failed"),
                               result);
        co_return result;
    }
    // The store holds the new state before the task folder reports the change.
    co_await engineOf(engine).scheduledTaskStore().addUpdate(task);
    updateCaches(self, engine, [&task](ScheduledTasksController &controller) { controller.replaceCachedTwin(task); });
    co_return result;
}

QCoro::Task<QString> ScheduledTasksController::setEnabled(TaskPtr task, bool enabled)
{
    return changeEnabled(this, guardedEngine(), std::move(task), enabled);
}

QCoro::Task<> ScheduledTasksController::removeLive(QPointer<ScheduledTasksController> self,
                                                   QPointer<CentralEventProcessor> engine, TaskPtr task)
{
    PendingChangeList::Hold hold = engineOf(engine).pendingScheduledTasks().hold(task);
    task->remove();
    // Gone from the cached list as well, or the next visit would show it again.
    updateCaches(self, engine, [&task](ScheduledTasksController &controller) { controller.dropCachedTwin(*task); });
    co_await engineOf(engine).scheduledTaskStore().deleteItem(task);
}

QCoro::Task<> ScheduledTasksController::removeTask(TaskPtr task)
{
    return removeLive(this, guardedEngine(), std::move(task));
}

QCoro::Task<> ScheduledTasksController::store(QPointer<ScheduledTasksController> self,
                                              QPointer<CentralEventProcessor> engine, TaskPtr task)
{
    updateCaches(self, engine, [&task](ScheduledTasksController &controller) { controller.replaceCachedTwin(task); });
    co_await engineOf(engine).scheduledTaskStore().addUpdate(task);
}

QCoro::Task<> ScheduledTasksController::setUserNotes(TaskPtr task, QString text)
{
    task->userNote = std::move(text);
    return store(this, guardedEngine(), std::move(task));
}

QCoro::Task<> ScheduledTasksController::setAlwaysIgnore(TaskPtr task, bool flag)
{
    task->alwaysIgnore = flag;
    return store(this, guardedEngine(), std::move(task));
}

// ---------------------------------------------------------------------------------------------
// Shell actions

QCoro::Task<> ScheduledTasksController::openInExplorer(TaskPtr task)
{
    if (task->fullPath.isEmpty())
        throw os::DesktopActionError(noPathText);
    os::DesktopActions::openPathInExplorer(task->fullPath);
    co_return;
}

QCoro::Task<> ScheduledTasksController::openFilePathInExplorer(TaskPtr task)
{
    const std::optional<QString> program = item_texts::executablePathFromCommand(task->command);
    if (!program || program->isEmpty())
        throw os::DesktopActionError(noFilePathText);
    os::DesktopActions::openPathInExplorer(*program);
    co_return;
}

QCoro::Task<> ScheduledTasksController::openFolderInExplorer(QString path)
{
    // Probed now, not from the cache: the folder may have gone since the tree was loaded.
    const ScheduledTaskFolderAccess access = ScheduledTaskFolderAccessProbe::probe(path);
    _folderAccess.insert(folderKey(path), access);
    if (access == ScheduledTaskFolderAccess::missing)
        throw os::DesktopActionError(folderGoneText);
    os::DesktopActions::openFolderInExplorer(ScheduledTaskFolderAccessProbe::resolveAbsolutePath(path));
    co_return;
}

QCoro::Task<> ScheduledTasksController::openTaskScheduler()
{
    os::DesktopActions::openTaskSchedulerConsole();
    co_return;
}
