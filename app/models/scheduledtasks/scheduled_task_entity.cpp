#include "models/scheduledtasks/scheduled_task_entity.h"

#include <QHash>

#include "models/common/json_text.h"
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
    QString path = taskPath.trimmed();
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('\\'))
        ++start;
    path = path.mid(start);
    if (path.isEmpty())
        return std::nullopt;
    return AppSettings::scheduledTasksDirectory() + QLatin1Char('\\') + path;
}

QString ScheduledTaskEntity::getApplicationPathName() const
{
    if (!command.isEmpty())
        return command + QLatin1Char(' ') + commandArguments;
    return uri;
}

BaseAppItem::Json ScheduledTaskEntity::toJson() const
{
    Json json = baseJson();
    json["fullPath"] = toStd(fullPath);
    json["fullName"] = toStd(fullName);
    json["uri"] = toStd(uri);
    json["command"] = toStd(command);
    json["commandArguments"] = toStd(commandArguments);
    json["author"] = toStd(author);
    json["nextRunTime"] = toStd(nextRunTime);
    json["lastRunTime"] = toStd(lastRunTime);
    json["lastModified"] = toStd(lastModified);
    json["description"] = toStd(description);
    return json;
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

std::size_t ScheduledTaskEntity::hashCode() const
{
    return qHash(name);
}
