#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"

#include <QSet>

#include <algorithm>

#include "models/base/text_utils.h"
#include "models/exceptions/app_exception.h"
#include "models/os/os_commands.h"
#include "services/log.h"

namespace {

const Log &folderLog()
{
    static const Log log(QStringLiteral("ScheduledTaskFolderCatalogue"));
    return log;
}

QStringList lines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = text::trimmed(line);
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

QStringList sortedUnique(const QStringList &paths)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        unique << path;
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return unique;
}

} // namespace

QString ScheduledTaskFolderCatalogue::normaliseFolderPath(const QString &path)
{
    QString normal = text::trimmed(path);
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype start = 0;
    while (start < normal.size() && normal.at(start) == QLatin1Char('/'))
        ++start;
    normal = normal.mid(start);
    if (normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

QStringList ScheduledTaskFolderCatalogue::parseOutputLines(const QStringList &lines)
{
    QStringList paths;
    for (const QString &line : lines)
        paths << normaliseFolderPath(line);
    return sortedUnique(paths);
}

QStringList ScheduledTaskFolderCatalogue::mergePaths(const std::optional<QStringList> &first, const QStringList &second)
{
    QStringList paths;
    if (first) {
        for (const QString &path : *first)
            paths << normaliseFolderPath(path);
    }
    for (const QString &path : second)
        paths << normaliseFolderPath(path);
    return sortedUnique(paths);
}

QCoro::Task<std::optional<QStringList>> ScheduledTaskFolderCatalogue::loadFolders(BackgroundProcessManager *processes,
                                                                                  Runner run)
{
    try {
        const QStringList command = OsCommands::buildTaskFolderListingCommand();
        CatalogueRun result;
        if (run)
            result = co_await run(command);
        else
            result = co_await runCatalogue(command, processes);
        requireCatalogueOutput(result, QStringLiteral("Folder catalogue exited "));
        // An error line (a PowerShell error record, a warning) is no folder name.
        for (const QString &line : lines(result.error))
            folderLog().warning(QStringLiteral("The task folder collector reported: ") + line);
        QStringList folders = lines(result.output);
        // Cut short, whatever its exit code: the folders it names are not all of them.
        if (folders.isEmpty() || folders.constLast() != OsCommands::listingEnd)
            throw AppException(QStringLiteral("The task folder listing ended before its last line."));
        folders.removeLast();
        co_return parseOutputLines(folders);
    } catch (const std::exception &error) {
        folderLog().e(QStringLiteral("Failed to load scheduled task folder catalogue"), AppException::textOf(error));
    }
    co_return std::nullopt;
}
