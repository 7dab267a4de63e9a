#include "models/scheduledtasks/scheduled_task_entity.h"

#include <QHash>

#include "models/base/live_change.h"
#include "models/base/text_utils.h"
#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/file_access.h"
#include "models/scheduledtasks/scheduled_task_paths.h"
#include "models/scheduledtasks/scheduled_task_xml.h"
#include "models/settings/app_settings.h"

using namespace json_text;

namespace {

QString lastSegment(const QString &text, bool forwardSlashToo)
{
    QString path = text;
    if (forwardSlashToo)
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

void ScheduledTaskEntity::setUri(const QString &text)
{
    uri = text;
    name = lastSegment(text, false);
}

void ScheduledTaskEntity::setState(const QString &text)
{
    if (text == QLatin1String("true") || text.isEmpty())
        setStartupState(QStringLiteral("Enabled"));
    else if (text == QLatin1String("false"))
        setStartupState(QStringLiteral("Disabled"));
    else
        setStartupState(text);
}

QString ScheduledTaskEntity::getStatus() const
{
    if (!runState.isEmpty())
        return runState;
    if (startupState() == QLatin1String("Enabled"))
        return QStringLiteral("Ready");
    return startupState();
}

QStringList ScheduledTaskEntity::getRelativePath() const
{
    if (fullPath.isEmpty() && !uri.isEmpty()) {
        QString path = uri;
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QStringList segments = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (segments.size() < 2)
            return {};
        segments.removeLast();
        return segments;
    }
    QString path = fullPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString root = AppSettings::scheduledTasksDirectory();
    root.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype at = path.indexOf(root, 0, Qt::CaseInsensitive);
    if (at >= 0)
        path = path.mid(at + root.size());
    QStringList parts = path.split(QLatin1Char('\\'));
    if (parts.size() >= 2) {
        parts.removeFirst();
        parts.removeLast();
    }
    parts.removeAll(QString());
    return parts;
}

QString ScheduledTaskEntity::getPathString(bool forwardSlashes) const
{
    const QChar separator = forwardSlashes ? QLatin1Char('/') : QLatin1Char('\\');
    QString text;
    for (const QString &folder : getRelativePath())
        text += folder + separator;
    return text;
}

std::optional<QString> ScheduledTaskEntity::diskPathForTaskPath(const QString &taskPath)
{
    QString path = text::trimmed(taskPath);
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('\\'))
        ++start;
    path = path.mid(start);
    if (path.isEmpty())
        return std::nullopt;
    // The task path comes from outside (a task file, the catalogue's output): it may only name
    // a file below the task folder.
    return task_paths::joinUnder(AppSettings::scheduledTasksDirectory(), task_paths::sanitisedSegments(path));
}

std::shared_ptr<ScheduledTaskEntity> ScheduledTaskEntity::fromFile(const QString &windowsPath)
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->fullPath = windowsPath;
    try {
        task->parseXMLTaskFile(windowsPath);
        task->ensureIdentityFromFilePath(windowsPath);
    } catch (const std::exception &error) {
        const QString text = AppException::textOf(error);
        auto fresh = std::make_shared<ScheduledTaskEntity>();
        fresh->fullPath = windowsPath;
        fresh->name = lastSegment(windowsPath, true);
        fresh->ensureIdentityFromFilePath(windowsPath);
        fresh->setStartupState(text.contains(QLatin1String("Access is denied")) ? QStringLiteral("Access Denied")
                                                                                : QStringLiteral("Invalid"));
        return fresh;
    }
    return task;
}

void ScheduledTaskEntity::parseXMLTaskFile(const QString &windowsPath)
{
    const os::FileRead read = os::readFile(windowsPath);
    if (read.status == os::FileStatus::notFound)
        throw AppException(QStringLiteral("Scheduled Task file not found: ") + windowsPath);
    if (!read.ok())
        throw AppException(QStringLiteral("Could not read scheduled task file ") + windowsPath + QStringLiteral(": ") +
                           read.error);
    const std::optional<QString> xml = task_xml::decode(read.bytes);
    if (!xml)
        throw AppException(QStringLiteral("Scheduled task file is not valid UTF-8: ") + windowsPath);
    parseXmlString(*xml, windowsPath);
}

void ScheduledTaskEntity::parseXmlString(const QString &xml, const QString &path)
{
    const task_xml::Definition definition = task_xml::parse(xml);
    if (definition.hasExec) {
        command = definition.command;
        commandArguments = definition.arguments;
    }
    // The definition's own <URI> is text the task's author wrote: a task "\\Hostile\\Evil" may
    // claim "\\Hostile\\Victim". Identity and commands take the path the Task Scheduler reports
    // (the catalogue's path, or the file's place below the task folder), never this one.
    if (definition.hasRegistrationInfo) {
        author = definition.author;
        description = definition.description;
    }
    if (definition.hasSettings)
        setState(definition.enabled);
    else
        setStartupState(QStringLiteral("Invalid"));
    if (name.isEmpty() && !path.isEmpty())
        name = lastSegment(path, true);
}

void ScheduledTaskEntity::ensureIdentityFromFilePath(const QString &windowsPath)
{
    if (name.isEmpty())
        name = lastSegment(windowsPath, true);
    if (uri.isEmpty() && !fullPath.isEmpty()) {
        uri = QLatin1Char('\\') + getPathString(false) + name;
        if (name.isEmpty())
            name = lastSegment(uri, false);
    }
}

std::shared_ptr<ScheduledTaskEntity> ScheduledTaskEntity::fromApi(std::optional<int> state, const QString &path,
                                                                  const QString &xml, const FileExists &fileExists)
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->parseXmlString(xml, path);
    task->setUri(path);
    if (const auto disk = diskPathForTaskPath(path)) {
        const bool exists = fileExists ? fileExists(*disk) : os::isVisibleFile(*disk);
        if (exists)
            task->fullPath = *disk;
    }
    if (state == 4)
        task->runState = QStringLiteral("Running");
    else if (state == 2)
        task->runState = QStringLiteral("Queued");
    task->applicationPathName = task->getApplicationPathName();
    return task;
}

QString ScheduledTaskEntity::taskPathForCommands() const
{
    if (!uri.isEmpty())
        return uri;
    return getPathString(false) + name;
}

QCoro::Task<QString> ScheduledTaskEntity::updateLiveStatus(bool enable, TaskSchedulerUtil::ResultRunner run)
{
    const QStringList lines =
        co_await TaskSchedulerUtil::updateScheduledTaskStatus(taskPathForCommands(), enable, std::move(run));
    const QString answer = liveStatusAnswer(lines);
    if (live_change::succeeded(answer))
        setState(enable ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    co_return answer;
}

QCoro::Task<> ScheduledTaskEntity::remove()
{
    const TaskSchedulerUtil::ResultRunner run;
    co_await remove(run);
}

QCoro::Task<> ScheduledTaskEntity::remove(TaskSchedulerUtil::ResultRunner run)
{
    bool gone = false;
    try {
        const QString path = taskPathForCommands();
        if (!path.isEmpty())
            gone = co_await TaskSchedulerUtil::removeScheduledTask(path, std::move(run));
    } catch (const std::exception &error) {
        throw ItemNotRemovedException(AppException::textOf(error), error);
    }
    if (!gone)
        throw ItemNotRemovedException(
            QStringLiteral("Task could not be removed. Grant administrator access or verify the scheduled task.\n") +
            fullPath);
}

QString ScheduledTaskEntity::liveStatusAnswer(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line == QLatin1String("ERROR: Access is denied."))
            return QStringLiteral("Access denied");
        if (line.startsWith(QLatin1String("ERROR:")))
            return line;
    }
    // When PowerShell itself fails (Start-Process could not run schtasks), the output is its error
    // record, with no "ERROR:" line of schtasks; that is a failure, never "Success".
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("+ FullyQualifiedErrorId")) ||
            trimmed.startsWith(QLatin1String("+ CategoryInfo")))
            return QStringLiteral("ERROR: ") + lines.first().trimmed();
    }
    return live_change::success();
}

QString ScheduledTaskEntity::getApplicationPathName() const
{
    if (!command.isEmpty())
        return command + QLatin1Char(' ') + commandArguments;
    return uri;
}

void ScheduledTaskEntity::writeFields(json_text::FieldWriter &out) const
{
    writeBaseFields(out);
    out.text("fullPath", fullPath);
    out.text("fullName", fullName);
    out.text("uri", uri);
    out.text("command", command);
    out.text("commandArguments", commandArguments);
    out.text("author", author);
    out.text("nextRunTime", nextRunTime);
    out.text("lastRunTime", lastRunTime);
    out.text("lastModified", lastModified);
    out.text("description", description);
}

std::shared_ptr<ScheduledTaskEntity> ScheduledTaskEntity::fromJson(const Json &object)
{
    requireObject(object, "A scheduled task");
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->readBaseJson(object);
    task->fullPath = textOr(object, "fullPath");
    task->fullName = textOr(object, "fullName");
    task->uri = textOr(object, "uri", task->name);
    task->command = textOr(object, "command");
    task->commandArguments = textOr(object, "commandArguments");
    task->author = textOr(object, "author");
    task->nextRunTime = textOr(object, "nextRunTime");
    task->lastRunTime = textOr(object, "lastRunTime");
    task->lastModified = textOr(object, "lastModified");
    task->description = textOr(object, "description");
    return task;
}

bool ScheduledTaskEntity::equals(const BaseAppItem &other) const
{
    auto *task = dynamic_cast<const ScheduledTaskEntity *>(&other);
    if (!task)
        return false;
    if (!uri.isEmpty() && !task->uri.isEmpty())
        return uri == task->uri;
    return name == task->name && fullPath == task->fullPath;
}

std::optional<BaseAppItem::QueueIdentity> ScheduledTaskEntity::queueIdentity() const
{
    return QueueIdentity{QStringLiteral("task"), {uri, fullPath}};
}

std::optional<QString> ScheduledTaskEntity::explorerPath() const
{
    const QString path = fullPath.trimmed();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<BaseAppItem::ComparedField> ScheduledTaskEntity::comparedChange(const BaseAppItem &stored) const
{
    const auto *was = dynamic_cast<const ScheduledTaskEntity *>(&stored);
    if (!was)
        return std::nullopt;
    return ComparedField{QStringLiteral("Task State"), was->startupState(), startupState()};
}

std::size_t ScheduledTaskEntity::hashCode() const
{
    return qHash(name);
}
