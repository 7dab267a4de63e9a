#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/task_catalogue_runner.h"

class BackgroundProcessManager;

// The tasks as the Task Scheduler catalogue lists them: the collector script prints one JSON
// record per line, {"path", "state", "xml"} for a task or {"type": "error"|"warning", ...}.
class ScheduledTaskApiCatalogue {
public:
    using List = std::vector<std::shared_ptr<ScheduledTaskEntity>>;
    using TextCallback = std::function<void(const QString &)>;

    struct Options {
        ScheduledTaskEntity::FileExists fileExists; // default: the task file is visible
        TextCallback onError;                       // each error text for the user
        TextCallback onWarning;                     // the administrator warning
        // Replaces the process: takes the command, answers its output lines.
        std::function<QCoro::Task<QStringList>(QStringList command)> runCommand;
        BackgroundProcessManager *processes = nullptr;
        // Where the definitions of tasks without a visible file are kept; default the stored
        // task files folder.
        QString storedFolder;
    };

    static const QString fallbackMessage; // "Could not retrieve tasks ... will be used instead."
    static const QString administratorWarning;

    // The tasks, sorted by task path; none when no task was read and an error was reported or
    // there was no output at all, or when the collector failed. Throws only when the command
    // cannot be built.
    static QCoro::Task<std::optional<List>> loadTasks(Options options);
    static QCoro::Task<std::optional<List>> loadTasks();
    struct Parsed {
        List tasks;
        bool errorReported = false;
        bool warningReported = false; // loadTasks turns it into the administrator warning
        bool ended = false;           // the listing's {"type": "end"} record was read
    };
    // Reads the records; each line that cannot be used is logged and reported through onError.
    // A task without a visible file gets its definition copied beside the stored task files.
    static Parsed parseOutputLines(const QStringList &lines, const Options &options);

private:
    // parseOutputLines on the thread pool; onError is called on the caller's thread afterwards.
    static QCoro::Task<Parsed> parseOffThread(QStringList lines, Options options);
};
