#include "models/scheduledtasks/scheduled_task_list.h"

#include "models/exceptions/app_exception.h"
#include "models/os/file_access.h"
#include "models/scheduledtasks/scheduled_task_folder_access.h"
#include "models/settings/app_settings.h"
#include "services/log.h"

namespace {

const Log &listLog()
{
    static const Log log(QStringLiteral("ScheduledTaskList"));
    return log;
}

} // namespace

ScheduledTaskList::ScheduledTaskList(ScheduledTaskApiCatalogue::Options options, QString tasksFolder)
    : _options(std::move(options)), _tasksFolder(std::move(tasksFolder))
{
}

QCoro::Task<> ScheduledTaskList::collectLiveTasks()
{
    tasks.clear();
    messages.clear();
    warned = false;
    ScheduledTaskApiCatalogue::Options options = _options;
    const auto userWarning = _options.onWarning;
    options.onError = [this](const QString &text) { messages << text; };
    options.onWarning = [this, userWarning](const QString &text) {
        warned = true;
        if (userWarning)
            userWarning(text);
    };
    std::optional<List> live;
    bool failed = false;
    QString reason = os::accessDeniedText;
    try {
        live = co_await ScheduledTaskApiCatalogue::loadTasks(std::move(options));
    } catch (const std::exception &error) {
        reason = AppException::textOf(error);
        listLog().e(QStringLiteral("Schedule.Service task collect failed; falling back to filesystem walk"), reason);
        messages << ScheduledTaskApiCatalogue::fallbackMessage;
        failed = true;
    }
    if (!failed && live) {
        tasks = std::move(*live);
        co_return;
    }
    collectTaskFiles();
    // Neither the catalogue nor the task folder could be read: a failed collection, not a
    // machine without tasks, or a refresh would show an empty list as loaded.
    const bool folderUnreadable =
        _tasksFolder.isEmpty() ? ScheduledTaskFolderAccessProbe::probe(QString()) != ScheduledTaskFolderAccess::readable
                               : os::isAccessDenied(_tasksFolder) || !os::isDirectory(_tasksFolder);
    if (taskFiles.isEmpty() && folderUnreadable)
        throw AppException(QStringLiteral("The scheduled tasks could not be read: ") + reason);
}

void ScheduledTaskList::collectTaskFiles()
{
    tasks.clear();
    const QString folder = _tasksFolder.isEmpty() ? AppSettings::scheduledTasksDirectory() : _tasksFolder;
    taskFiles = os::allAccessibleFiles(folder);
    if (taskFiles.isEmpty()) {
        listLog().e(QStringLiteral("Warning: Check permissions on scheduled task folder: ") + folder);
        return;
    }
    tasks.reserve(std::size_t(taskFiles.size()));
    for (const QString &file : taskFiles)
        tasks.push_back(ScheduledTaskEntity::fromFile(file));
}
