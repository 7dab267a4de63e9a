#pragma once

#include <QStringList>

#include <functional>

#include "models/base/item_store.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/settings/app_settings.h"

// The known scheduled tasks in "Scheduled Tasks.json", and the private copies of their task
// files in the Tasks folder beside it (the Task Scheduler's folder tree, each copy named after
// its task). It has no first-run mode of its own: without a usable record it takes a baseline
// of the live tasks when it loads.
class ScheduledTaskStore : public ItemStore<ScheduledTaskEntity> {
public:
    // One live collection for a baseline: the tasks in collection order, the errors the
    // catalogue reported and whether it warned.
    struct LiveTaskCollection {
        List tasks;
        QStringList messages;
        bool warned = false;
    };
    using LiveTaskSource = std::function<QCoro::Task<LiveTaskCollection>()>;
    // Answers the live tasks alone, for callers that know of no messages; an empty answer is
    // then never saved as the baseline.
    using LiveTaskCollector = std::function<QCoro::Task<List>()>;

    // The stored task files folder is the folder Tasks beside the store file.
    explicit ScheduledTaskStore(QString filePath = AppSettings::scheduledTasksStoreFile());

    // Without a source the baseline collects through ScheduledTaskList.
    void setLiveTaskSource(LiveTaskSource source) { _liveTasks = std::move(source); }
    void setLiveTaskCollector(LiveTaskCollector collector);

    // Reads the record; the baseline is pending when there was no file or only tasks without
    // a task path. A file holding [] stays empty; a broken one fails the load. The baseline is
    // not taken here, so that a catalogue that is slow to answer holds nothing else up.
    QCoro::Task<> loadRecord();
    // loadRecord, then the baseline when it is pending.
    QCoro::Task<> load();
    // Both change nothing while the baseline is pending: a record written then would stand as
    // the baseline, and every task missing from it would read as new.
    QCoro::Task<> addUpdate(EntityPtr task);
    QCoro::Task<> deleteItem(EntityPtr task);
    // Replaces the record with the live tasks, saves it and copies each task file. A collection
    // that found no task and reported only errors or warnings is not saved, so the baseline
    // stays pending (and the next start takes it again). Failures are logged, not passed on.
    QCoro::Task<> createScheduledTaskBaseLine();
    // No baseline yet: the last one taken was not saved (its collection could not vouch for an
    // empty list, or it failed), or one is being taken. The empty list is then no record of
    // Windows: nothing is compared with it, and task events and the reconciliation take the
    // baseline again instead (retakeBaseline).
    bool baselinePending() const { return _baselinePending; }
    // A baseline is being taken (the live list is awaited, or the record being saved).
    bool takingBaseline() const { return _takingBaseline; }
    // Takes the baseline when it is pending and no other take is under way.
    QCoro::Task<> retakeBaseline();

    // Copies the task's file (when it has one below the Windows task folder) to the stored
    // task files folder + the task's folders + its name, replacing an older copy. A file the
    // user may not read is skipped silently; other file failures are logged.
    void copyTaskToStoredDirectory(const ScheduledTaskEntity &task);

private:
    void forgetEmptyStoreFile() const;
    // True (and logged) while no baseline exists: the change is then not written.
    bool heldUntilBaseline(const ScheduledTaskEntity &task) const;

    LiveTaskSource _liveTasks;
    bool _baselinePending = false;
    bool _takingBaseline = false;
    QString _storedDirectory;
    Log _taskLog{QStringLiteral("ScheduledTaskStore")};
    // Expires with the store, for what resumes after the live list.
    std::shared_ptr<const bool> _lifetime = std::make_shared<const bool>(true);
};
