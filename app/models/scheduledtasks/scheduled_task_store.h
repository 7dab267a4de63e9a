#pragma once

#include <functional>

#include "models/base/item_store.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/settings/app_settings.h"

// The known scheduled tasks in "Scheduled Tasks.json". It has no first-run mode of its own:
// without a usable record it takes a baseline of the live tasks when it loads.
class ScheduledTaskStore : public ItemStore<ScheduledTaskEntity> {
public:
    // Answers the live tasks for a baseline, in collection order.
    using LiveTaskCollector = std::function<QCoro::Task<List>()>;

    explicit ScheduledTaskStore(QString filePath = AppSettings::scheduledTasksStoreFile())
        : ItemStore(std::move(filePath))
    {
    }

    void setLiveTaskCollector(LiveTaskCollector collector) { _collectLiveTasks = std::move(collector); }

    // Reads the record; takes a baseline when there was no file, no decodable content, or
    // only tasks without a task path.
    QCoro::Task<> load();
    QCoro::Task<> addUpdate(EntityPtr task);
    QCoro::Task<> deleteItem(EntityPtr task);
    // Replaces the record with the live tasks and saves it. Failures are logged, not passed on.
    QCoro::Task<> createScheduledTaskBaseLine();

private:
    LiveTaskCollector _collectLiveTasks;
    Log _taskLog{QStringLiteral("ScheduledTaskStore")};
};
