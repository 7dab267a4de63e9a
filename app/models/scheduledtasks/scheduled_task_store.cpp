#include "models/scheduledtasks/scheduled_task_store.h"

QCoro::Task<> ScheduledTaskStore::load()
{
    bool baseline = false;
    try {
        std::vector<Json> elements = co_await loadFromFile();
        appendReadable(elements);
        const bool anyUri =
            std::any_of(_items.begin(), _items.end(), [](const EntityPtr &task) { return !task->uri.isEmpty(); });
        if (!_items.empty() && !anyUri) {
            _items.clear();
            baseline = true;
        }
    } catch (const FirstRunException &) {
        baseline = true;
    } catch (const std::exception &error) {
        const QString text = AppException::textOf(error);
        _taskLog.e(QStringLiteral("Error initialising ScheduledTaskStore: ") + text, text);
        throw;
    }
    if (baseline)
        co_await createScheduledTaskBaseLine();
}

QCoro::Task<> ScheduledTaskStore::addUpdate(EntityPtr task)
{
    if (!task)
        co_return;
    replaceOrAppend(task, indexOfEqual(*task));
    co_await save();
}

QCoro::Task<> ScheduledTaskStore::deleteItem(EntityPtr task)
{
    if (task)
        co_await deleteFirstEqual(*task);
}

QCoro::Task<> ScheduledTaskStore::createScheduledTaskBaseLine()
{
    try {
        if (!_collectLiveTasks) {
            _taskLog.warning(QStringLiteral("No live task source; the scheduled task record starts empty"));
            co_return;
        }
        List live = co_await _collectLiveTasks();
        _items = std::move(live);
        co_await save();
    } catch (const std::exception &error) {
        _taskLog.e(QStringLiteral("Creating scheduled task baseline failed"), AppException::textOf(error));
    }
}
