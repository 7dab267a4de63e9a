#include "models/scheduledtasks/scheduled_task_folder_access.h"

#include <algorithm>
#include <iterator>

#include "models/os/file_access.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"
#include "models/settings/app_settings.h"

QString ScheduledTaskFolderAccessProbe::resolveAbsolutePath(const QString &folder)
{
    const QString root = AppSettings::scheduledTasksDirectory();
    const QString normal = ScheduledTaskFolderCatalogue::normaliseFolderPath(folder);
    if (normal.isEmpty())
        return root;
    QString path = root;
    for (const QString &part : normal.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path += QLatin1Char('\\') + part;
    return path;
}

ScheduledTaskFolderAccess ScheduledTaskFolderAccessProbe::probe(const QString &folder)
{
    const os::DirectoryListing listing = os::listDirectory(resolveAbsolutePath(folder));
    switch (listing.status) {
    case os::FileStatus::ok:
        return ScheduledTaskFolderAccess::readable;
    case os::FileStatus::accessDenied:
        return ScheduledTaskFolderAccess::accessDenied;
    case os::FileStatus::notFound:
    case os::FileStatus::failed:
        break;
    }
    const QString lower = listing.error.toLower();
    if (lower.contains(QLatin1String("access is denied")) || lower.contains(QLatin1String("permission denied")))
        return ScheduledTaskFolderAccess::accessDenied;
    return ScheduledTaskFolderAccess::missing;
}

namespace {

QString stripSlashes(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

bool ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder(const QString &folder,
                                                                             const QStringList &messages)
{
    const QString target = ScheduledTaskFolderCatalogue::normaliseFolderPath(folder).toLower();
    QString root = AppSettings::scheduledTasksDirectory();
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    root = root.toLower();

    static const QLatin1String deniedMarks[] = {QLatin1String("administrator access may be required"),
                                                QLatin1String("access is denied"), QLatin1String("access denied"),
                                                QLatin1String("permission denied")};
    static const QLatin1String taskMarks[] = {QLatin1String("could not read scheduled task "),
                                              QLatin1String("unable to read scheduled task "),
                                              QLatin1String("did not return ")};
    static const QLatin1String folderMarks[] = {QLatin1String("could not check task files in "),
                                                QLatin1String("unable to list scheduled tasks in the ")};
    const auto containsAny = [](const QString &text, const auto &marks) {
        return std::any_of(std::begin(marks), std::end(marks),
                           [&text](QLatin1String mark) { return text.contains(mark); });
    };

    for (const QString &message : messages) {
        const QString lower = message.toLower();
        if (!containsAny(lower, deniedMarks))
            continue;
        const qsizetype first = lower.indexOf(QLatin1Char('\''));
        const qsizetype last = lower.lastIndexOf(QLatin1Char('\''));
        if (first < 0 || last <= first)
            continue;
        QString quoted = lower.mid(first + 1, last - first - 1);
        quoted.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (quoted.startsWith(root + QLatin1Char('/')))
            quoted = quoted.mid(root.size() + 1);
        quoted = stripSlashes(quoted);

        if (containsAny(lower, taskMarks)) {
            const qsizetype slash = quoted.lastIndexOf(QLatin1Char('/'));
            const QString taskFolder = slash < 0 ? QString() : quoted.left(slash);
            if (taskFolder == target)
                return true;
        } else if (containsAny(lower, folderMarks)) {
            if (quoted == target)
                return true;
        }
    }
    return false;
}
