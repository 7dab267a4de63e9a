#include "models/scheduledtasks/scheduled_task_store.h"

#include <QFile>
#include <QFileInfo>

#include "models/base/json_text.h"
#include "models/os/file_access.h"
#include "models/scheduledtasks/scheduled_task_list.h"
#include "models/scheduledtasks/scheduled_task_paths.h"

namespace {

QString folderBeside(const QString &filePath, const QString &name)
{
    const qsizetype slash = std::max(filePath.lastIndexOf(QLatin1Char('\\')), filePath.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return name;
    return filePath.left(slash + 1) + name;
}

} // namespace

ScheduledTaskStore::ScheduledTaskStore(QString filePath)
    : ItemStore(std::move(filePath)), _storedDirectory(folderBeside(this->filePath(), QStringLiteral("Tasks")))
{
}

void ScheduledTaskStore::setLiveTaskCollector(LiveTaskCollector collector)
{
    if (!collector) {
        _liveTasks = {};
        return;
    }
    _liveTasks = [collector = std::move(collector)]() -> QCoro::Task<LiveTaskCollection> {
        return [](LiveTaskCollector collect) -> QCoro::Task<LiveTaskCollection> {
            LiveTaskCollection live;
            live.tasks = co_await collect();
            // Without its messages an empty answer cannot be told from a catalogue that
            // only warned; Windows always has tasks, so it is taken as unvouched.
            live.warned = live.tasks.empty();
            co_return live;
        }(collector);
    };
}

void ScheduledTaskStore::forgetEmptyStoreFile() const
{
    const QString host = hostPath(filePath());
    if (QFileInfo(host).isFile() && QFileInfo(host).size() == 0)
        QFile::remove(host);
}

QCoro::Task<> ScheduledTaskStore::loadRecord()
{
    bool baseline = false;
    try {
        QCoro::Task<> loading = loadItems(QString());
        co_await loading;
        // A broken record fails the load instead: taking the live list in its place would
        // let every change made meanwhile in without a word.
        baseline = _firstRun;
        _firstRun = false;
        const bool anyUri =
            std::any_of(items().begin(), items().end(), [](const EntityPtr &task) { return !task->uri.isEmpty(); });
        if (!items().empty() && !anyUri) {
            resetItems({});
            baseline = true;
        }
    } catch (const std::exception &error) {
        const QString text = AppException::textOf(error);
        _taskLog.e(QStringLiteral("Error initialising ScheduledTaskStore: ") + text, text);
        throw;
    }
    _baselinePending = baseline;
    Q_EMIT changes().reset();
}

QCoro::Task<> ScheduledTaskStore::load()
{
    QCoro::Task<> loading = loadRecord();
    co_await loading;
    if (_baselinePending)
        co_await createScheduledTaskBaseLine();
}

QCoro::Task<> ScheduledTaskStore::retakeBaseline()
{
    if (_baselinePending && !_takingBaseline)
        co_await createScheduledTaskBaseLine();
}

bool ScheduledTaskStore::heldUntilBaseline(const ScheduledTaskEntity &task) const
{
    // Without a baseline a written record would stand as the baseline of the next start.
    if (_baselinePending)
        _taskLog.warning(QStringLiteral("The scheduled task record was not changed: its baseline is not taken yet"),
                         task.uri);
    return _baselinePending;
}

QCoro::Task<> ScheduledTaskStore::addUpdate(EntityPtr task)
{
    if (!task)
        co_return;
    if (heldUntilBaseline(*task))
        co_return;
    replaceOrAppend(task, indexOfEqual(*task));
    co_await save();
}

QCoro::Task<> ScheduledTaskStore::deleteItem(EntityPtr task)
{
    if (!task)
        co_return;
    if (heldUntilBaseline(*task))
        co_return;
    co_await deleteFirstEqual(*task);
}

QCoro::Task<> ScheduledTaskStore::createScheduledTaskBaseLine()
{
    // The live list takes a while; the store may be gone when it comes.
    const std::weak_ptr<const bool> alive = _lifetime;
    if (_takingBaseline)
        co_return;
    _baselinePending = true;
    _takingBaseline = true;
    // Cleared on every way out, unless the store is already gone.
    struct TakeEnds {
        ScheduledTaskStore *store;
        std::weak_ptr<const bool> alive;
        ~TakeEnds()
        {
            if (!alive.expired())
                store->_takingBaseline = false;
        }
    } takeEnds{this, alive};
    try {
        LiveTaskCollection live;
        if (_liveTasks) {
            std::exception_ptr failure;
            try {
                live = co_await _liveTasks();
            } catch (...) {
                failure = std::current_exception();
            }
            if (alive.expired())
                co_return;
            if (failure)
                std::rethrow_exception(failure);
        } else {
            ScheduledTaskApiCatalogue::Options options;
            options.storedFolder = _storedDirectory;
            ScheduledTaskList list(std::move(options));
            co_await list.collectLiveTasks();
            if (alive.expired())
                co_return;
            live.tasks = std::move(list.tasks);
            live.messages = std::move(list.messages);
            live.warned = list.warned;
        }
        if (live.tasks.empty() && (!live.messages.isEmpty() || live.warned)) {
            // An empty record would stand as the baseline from now on, and every task would
            // then read as new; not saving it keeps the baseline pending, to be taken again.
            _taskLog.warning(QStringLiteral("The scheduled task baseline was not saved: the task catalogue "
                                            "reported only errors or warnings"),
                             live.messages.join(QLatin1Char('\n')));
            resetItems({});
            forgetEmptyStoreFile();
            co_return;
        }
        resetItems(std::move(live.tasks));
        co_await save();
        if (alive.expired())
            co_return;
        _baselinePending = false;
        const os::FileOutcome made = os::makeDirectories(_storedDirectory);
        if (!made.ok())
            throw AppException(QStringLiteral("The stored task files folder cannot be created: ") + made.error);
        for (const EntityPtr &task : items())
            copyTaskToStoredDirectory(*task);
    } catch (const std::exception &error) {
        if (alive.expired())
            co_return;
        _taskLog.e(QStringLiteral("Creating scheduled task baseline failed"), AppException::textOf(error));
        // Nothing was read: the file made empty by the load is no record either.
        if (_baselinePending)
            forgetEmptyStoreFile();
    }
}

void ScheduledTaskStore::copyTaskToStoredDirectory(const ScheduledTaskEntity &task)
{
    const QString failed = QStringLiteral("Copying task to stored directory failed.");
    const auto location = task_paths::storedCopyLocation(_storedDirectory, task.getRelativePath(), task.name);
    if (!location) {
        _taskLog.e(failed, QStringLiteral("The task \"") + task.uri + QStringLiteral("\" names no file below ") +
                               _storedDirectory);
        return;
    }
    const os::FileOutcome made = os::makeDirectories(location->folder);
    if (made.status == os::FileStatus::accessDenied)
        return;
    if (!made.ok()) {
        _taskLog.e(failed, made.error);
        return;
    }
    if (task.fullPath.isEmpty() || !QFileInfo::exists(os::fileSystemPath(task.fullPath)))
        return;
    // Only task files are copied: a stored record naming some other file copies nothing.
    if (!task_paths::isAtOrBelow(task.fullPath, AppSettings::scheduledTasksDirectory())) {
        _taskLog.e(failed, QStringLiteral("Not a file below the task folder: ") + task.fullPath);
        return;
    }
    const os::FileOutcome copied = os::copyFile(task.fullPath, location->file);
    if (copied.status == os::FileStatus::accessDenied || copied.status == os::FileStatus::notFound)
        return;
    if (!copied.ok())
        _taskLog.e(failed, copied.error);
}
