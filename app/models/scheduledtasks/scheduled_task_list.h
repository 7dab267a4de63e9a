#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

#include "models/scheduledtasks/scheduled_task_api_catalogue.h"

// One collection of the live tasks: the Task Scheduler catalogue, or when that cannot be used
// the task files under the Windows task folder.
class ScheduledTaskList {
public:
    using List = ScheduledTaskApiCatalogue::List;

    // The catalogue's options (its onError is replaced by the messages); tasksFolder is the
    // folder the fallback walks, by default the Windows task folder.
    explicit ScheduledTaskList(ScheduledTaskApiCatalogue::Options options = {}, QString tasksFolder = {});

    QStringList taskFiles; // the files the fallback walk found
    List tasks;            // the collected tasks
    QStringList messages;  // the errors the user is shown
    bool warned = false;   // the catalogue reported the administrator warning

    QCoro::Task<> collectLiveTasks();
    void collectTaskFiles();

private:
    ScheduledTaskApiCatalogue::Options _options;
    QString _tasksFolder;
};
