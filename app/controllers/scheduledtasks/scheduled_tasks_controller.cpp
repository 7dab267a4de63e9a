#include "controllers/scheduledtasks/scheduled_tasks_controller.h"

#include <algorithm>
#include <array>
#include <set>

#include "controllers/common/central_event_processor.h"
#include "models/base/item_display_texts.h"
#include "models/base/live_change.h"
#include "models/exceptions/error_text.h"
#include "models/os/desktop_actions.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"
#include "services/detached_task.h"

namespace {

using TaskPtr = ScheduledTasksController::TaskPtr;
using TaskList = ScheduledTasksController::TaskList;

QString folderKey(const QString &path)
{
    return ScheduledTaskFolderCatalogue::normaliseFolderPath(path);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Live tasks and folders

LiveTaskCatalogue &ScheduledTasksController::catalogue() const
{
    return centralEventProcessor().liveTaskCatalogue();
}

QCoro::Task<std::optional<ScheduledTasksController::TaskList>>
ScheduledTasksController::loadLiveTasks(bool forceRefresh)
{
    return catalogue().loadLiveTasks(forceRefresh);
}

const std::optional<ScheduledTasksController::TaskList> &ScheduledTasksController::cachedLiveTasks() const
{
    return catalogue().cachedLiveTasks();
}

const QStringList &ScheduledTasksController::collectionMessages() const
{
    return catalogue().collectionMessages();
}

void ScheduledTasksController::clearFolderAccessCache()
{
    catalogue().clearFolderAccessCache();
}

void ScheduledTasksController::warmLiveTasks()
{
    detached::run(
        [](QPointer<ScheduledTasksController> self) -> QCoro::Task<> {
            if (self)
                co_await self->loadLiveTasks();
        }(this),
        _log, QStringLiteral("Warming the live tasks failed"));
}

QCoro::Task<std::optional<QStringList>> ScheduledTasksController::loadApiFolderPaths(bool forceRefresh)
{
    return catalogue().loadFolderPaths(forceRefresh);
}

void ScheduledTasksController::warmApiFolderPaths()
{
    detached::run(
        [](QPointer<ScheduledTasksController> self) -> QCoro::Task<> {
            if (self)
                co_await self->loadApiFolderPaths();
        }(this),
        _log, QStringLiteral("Warming the task folders failed"));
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
            _log.e(QStringLiteral("Failed to refresh scheduled tasks"), error_text::of(error));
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
    return catalogue().folderAccessFor(path);
}

bool ScheduledTasksController::folderHasCollectionAccessError(const QString &path) const
{
    return ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder(path, collectionMessages());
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

QCoro::Task<QString> ScheduledTasksController::changeEnabled(QPointer<ScheduledTasksController> self,
                                                             QPointer<CentralEventProcessor> engine,
                                                             std::shared_ptr<MonitoredSources> windows, TaskPtr task,
                                                             bool enabled)
{
    PendingChangeList::Hold hold = engineOf(engine).pendingScheduledTasks().hold(task);
    const QString result = co_await windows->setTaskEnabled(*task, enabled);
    if (!live_change::succeeded(result)) {
        if (self)
            self->_log.warning(QStringLiteral("Changing scheduled task '") + task->uri + QStringLiteral("' failed"),
                               result);
        co_return result;
    }
    // The store holds the new state before the task folder reports the change.
    co_await engineOf(engine).scheduledTaskStore().addUpdate(task);
    if (engine)
        engine->liveTaskCatalogue().replaceTwin(task);
    co_return result;
}

QCoro::Task<QString> ScheduledTasksController::setEnabled(TaskPtr task, bool enabled)
{
    return changeEnabled(this, guardedEngine(), windows(), std::move(task), enabled);
}

QCoro::Task<> ScheduledTasksController::removeLive(QPointer<CentralEventProcessor> engine,
                                                   std::shared_ptr<MonitoredSources> windows, TaskPtr task)
{
    PendingChangeList::Hold hold = engineOf(engine).pendingScheduledTasks().hold(task);
    co_await windows->removeFromWindows(*task);
    // Gone from the cached list as well, or the next visit would show it again.
    engineOf(engine).liveTaskCatalogue().dropTwin(*task);
    co_await engineOf(engine).scheduledTaskStore().deleteItem(task);
}

QCoro::Task<> ScheduledTasksController::removeTask(TaskPtr task)
{
    return removeLive(guardedEngine(), windows(), std::move(task));
}

QCoro::Task<> ScheduledTasksController::store(QPointer<CentralEventProcessor> engine, TaskPtr task)
{
    CentralEventProcessor &owner = engineOf(engine);
    owner.liveTaskCatalogue().replaceTwin(task);
    // A new task the user has not accepted is not in the record: a note or always-ignore set on
    // it from a page must not put it there, or it would never be alerted again.
    if (!owner.scheduledTaskStore().findEqual(*task))
        co_return;
    co_await owner.scheduledTaskStore().addUpdate(task);
}

QCoro::Task<> ScheduledTasksController::setUserNotes(TaskPtr task, QString text)
{
    task->userNote = std::move(text);
    return store(guardedEngine(), std::move(task));
}

QCoro::Task<> ScheduledTasksController::setAlwaysIgnore(TaskPtr task, bool flag)
{
    task->alwaysIgnore = flag;
    return store(guardedEngine(), std::move(task));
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
    const ScheduledTaskFolderAccess access = catalogue().probeFolderAccess(path);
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
