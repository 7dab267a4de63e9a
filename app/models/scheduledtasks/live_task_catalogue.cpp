#include "models/scheduledtasks/live_task_catalogue.h"

#include <exception>
#include <stdexcept>

#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"

namespace {

using TaskPtr = LiveTaskCatalogue::TaskPtr;
using TaskList = LiveTaskCatalogue::TaskList;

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

// A free coroutine with its arguments by value: the source that starts it may be gone first.
QCoro::Task<ScheduledTaskStore::LiveTaskCollection> readBaseline(QPointer<LiveTaskCatalogue> catalogue, bool fresh)
{
    if (!catalogue)
        throw std::runtime_error("the task catalogue is gone");
    LiveTaskCatalogue::LiveCollection live = co_await catalogue->loadLiveCollection(fresh);
    if (!live.tasks)
        throw std::runtime_error("no task catalogue could be read");
    co_return ScheduledTaskStore::LiveTaskCollection{std::move(*live.tasks), std::move(live.messages), live.warned};
}

} // namespace

LiveTaskCatalogue::LiveTaskCatalogue(const ScheduledTaskStore &store, Readers readers, QObject *parent)
    : QObject(parent), _store(store), _readers(std::move(readers))
{
}

// The load keeps its own result and forgets itself, whoever awaits it; the catalogue may be gone
// by the time Windows answers.
QCoro::Task<LiveTaskCatalogue::LiveCollection> LiveTaskCatalogue::runLiveLoad(QPointer<LiveTaskCatalogue> self,
                                                                              quint64 sequence)
{
    std::optional<LiveCollection> load;
    std::exception_ptr failure;
    try {
        auto collecting = self->_readers.collectLive();
        load = co_await std::move(collecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (load && load->tasks)
            adoptStoredFields(self->_store, *load->tasks);
        if (self->_liveLoad && self->_liveLoadSequence == sequence)
            self->_liveLoad.reset();
        if (load && sequence >= self->_liveLoadCached) {
            self->_liveLoadCached = sequence;
            if (load->tasks)
                self->_liveTasks = load->tasks;
            self->_collectionMessages = load->messages;
            self->_collectionWarned = load->warned;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*load);
}

QCoro::Task<std::optional<LiveTaskCatalogue::TaskList>> LiveTaskCatalogue::loadLiveTasks(bool forceRefresh)
{
    co_return (co_await loadLiveCollection(forceRefresh)).tasks;
}

QCoro::Task<LiveTaskCatalogue::LiveCollection> LiveTaskCatalogue::loadLiveCollection(bool forceRefresh)
{
    if (!forceRefresh) {
        // Copies: co_return of the members themselves would move the cache out.
        if (_liveTasks)
            co_return LiveCollection{_liveTasks, _collectionMessages, _collectionWarned};
        if (_liveLoad) {
            const auto shared = _liveLoad;
            co_return co_await SharedLoad<LiveCollection>::await(shared);
        }
    }
    const quint64 sequence = ++_liveLoadsStarted;
    auto load = SharedLoad<LiveCollection>::start(runLiveLoad(this, sequence));
    if (!load->done) {
        _liveLoad = load;
        _liveLoadSequence = sequence;
    }
    co_return co_await SharedLoad<LiveCollection>::await(load);
}

ScheduledTaskStore::LiveTaskSource LiveTaskCatalogue::baselineSource()
{
    auto taken = std::make_shared<int>(0);
    return [catalogue = QPointer<LiveTaskCatalogue>(this), taken] {
        const bool fresh = (*taken)++ > 0;
        return readBaseline(catalogue, fresh);
    };
}

QCoro::Task<std::optional<QStringList>> LiveTaskCatalogue::runFolderLoad(QPointer<LiveTaskCatalogue> self,
                                                                         quint64 sequence)
{
    std::optional<QStringList> folders;
    std::exception_ptr failure;
    try {
        auto loading = self->_readers.loadFolders();
        folders = co_await std::move(loading);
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
}

QCoro::Task<std::optional<QStringList>> LiveTaskCatalogue::loadFolderPaths(bool forceRefresh)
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
    const quint64 sequence = ++_folderLoadsStarted;
    auto load = SharedLoad<std::optional<QStringList>>::start(runFolderLoad(this, sequence));
    if (!load->done) {
        _folderLoad = load;
        _folderLoadSequence = sequence;
    }
    co_return co_await SharedLoad<std::optional<QStringList>>::await(load);
}

void LiveTaskCatalogue::replaceTwin(const TaskPtr &task)
{
    if (!_liveTasks)
        return;
    for (TaskPtr &cached : *_liveTasks) {
        if (cached != task && cached->equals(*task))
            cached = task;
    }
}

void LiveTaskCatalogue::dropTwin(const ScheduledTaskEntity &task)
{
    if (_liveTasks)
        std::erase_if(*_liveTasks, [&task](const TaskPtr &cached) { return cached->equals(task); });
}

ScheduledTaskFolderAccess LiveTaskCatalogue::folderAccessFor(const QString &path)
{
    const QString key = folderKey(path);
    const auto cached = _folderAccess.constFind(key);
    if (cached != _folderAccess.constEnd())
        return *cached;
    return probeFolderAccess(path);
}

ScheduledTaskFolderAccess LiveTaskCatalogue::probeFolderAccess(const QString &path)
{
    const ScheduledTaskFolderAccess access = ScheduledTaskFolderAccessProbe::probe(path);
    _folderAccess.insert(folderKey(path), access);
    return access;
}
