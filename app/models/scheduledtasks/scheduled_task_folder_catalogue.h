#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/scheduledtasks/task_catalogue_runner.h"

class BackgroundProcessManager;

// The folders of the Task Scheduler library, as the folder collector script lists them:
// "/"-separated paths below the root ("" is the root), without leading or trailing "/".
class ScheduledTaskFolderCatalogue {
public:
    using Runner = std::function<QCoro::Task<CatalogueRun>(QStringList command)>;

    // The sorted folder paths; none when the collector could not be run or failed without
    // output. Only standard output names folders: error lines are logged.
    static QCoro::Task<std::optional<QStringList>> loadFolders(BackgroundProcessManager *processes = nullptr,
                                                               Runner run = {});
    // Normalised, empty ones dropped, exact duplicates dropped, sorted without regard to case.
    static QStringList parseOutputLines(const QStringList &lines);
    // Trimmed, backslashes as "/", leading "/" removed and one trailing "/"; "" for the root.
    static QString normaliseFolderPath(const QString &path);
    // The paths of first, then those of second, normalised, de-duplicated, sorted.
    static QStringList mergePaths(const std::optional<QStringList> &first, const QStringList &second);
};
