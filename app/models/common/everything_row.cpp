#include "models/common/everything_row.h"

#include <stdexcept>

#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

namespace {

template <class Item> const Item &require(const std::shared_ptr<Item> &item)
{
    if (!item)
        throw std::invalid_argument("A row needs an item");
    return *item;
}

QString orWhenEmpty(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

EverythingRow EverythingRow::fromService(const std::shared_ptr<ServiceEntity> &item)
{
    const ServiceEntity &service = require(item);
    EverythingRow row;
    row.source = SourceTypeEnum::service;
    row.name = orWhenEmpty(service.displayName, service.name);
    row.detail = orWhenEmpty(service.pathName, service.applicationPathName);
    row.status = service.startMode.isEmpty() ? QString() : ServiceEntity::toSetServiceStartupType(service.startMode);
    row.notes = service.userNote;
    row.firstDetected = service.firstDetected.toText();
    row.selectionKey = selectionKeyForService(service);
    row.secondaryStatus = orWhenEmpty(service.state, service.serviceStatus);
    row.publisher = service.startName;
    row.searchText = service.name;
    return row;
}

EverythingRow EverythingRow::fromScheduledTask(const std::shared_ptr<ScheduledTaskEntity> &item)
{
    const ScheduledTaskEntity &task = require(item);
    EverythingRow row;
    row.source = SourceTypeEnum::SCHEDULED_TASK;
    row.name = task.name;
    row.detail = task.applicationPathName;
    row.status = task.getStatus();
    row.notes = task.userNote;
    row.firstDetected = task.firstDetected.toText();
    row.selectionKey = selectionKeyForScheduledTask(task);
    // The uri adds nothing to the search when it is the name itself.
    row.searchText = task.uri == task.name ? QString() : task.uri;
    return row;
}

EverythingRow EverythingRow::fromStartup(const std::shared_ptr<StartupEntity> &item)
{
    const StartupEntity &startup = require(item);
    EverythingRow row;
    row.source = SourceTypeEnum::STARTUP_APPLICATION;
    row.name = startup.name;
    row.detail = orWhenEmpty(startup.command, startup.location);
    row.status = startup.startupState();
    row.notes = startup.userNote;
    row.firstDetected = startup.firstDetected.toText();
    row.selectionKey = selectionKeyForStartup(startup);
    row.publisher = startup.publisher;
    row.searchText = startup.name;
    return row;
}

EverythingRow EverythingRow::fromEnvironment(const std::shared_ptr<EnvironmentVariableEntity> &item)
{
    const EnvironmentVariableEntity &variable = require(item);
    const QString &scope = variable.userMachineType;
    EverythingRow row;
    row.source = SourceTypeEnum::ENVIRONMENT_VARIABLE;
    row.name = variable.name;
    row.detail = scope.isEmpty() ? variable.value : scope + QStringLiteral(": ") + variable.value;
    row.status = orWhenEmpty(scope, variable.startupState());
    row.notes = variable.userNote;
    row.firstDetected = variable.firstDetected.toText();
    row.selectionKey = selectionKeyForEnvironment(variable);
    row.searchText = variable.name;
    return row;
}

QString EverythingRow::selectionKeyForService(const ServiceEntity &item)
{
    return item.name;
}

QString EverythingRow::selectionKeyForScheduledTask(const ScheduledTaskEntity &item)
{
    if (!item.fullPath.isEmpty())
        return item.fullPath;
    if (!item.uri.isEmpty())
        return item.uri;
    return item.name;
}

QString EverythingRow::selectionKeyForStartup(const StartupEntity &item)
{
    const QChar bar(u'|');
    return item.startupType + bar + item.location + bar + item.name + bar + item.identity;
}

QString EverythingRow::selectionKeyForEnvironment(const EnvironmentVariableEntity &item)
{
    return item.userMachineType + QChar(u'|') + item.name;
}

QString EverythingRow::statusLine() const
{
    if (!secondaryStatus.isEmpty() && !status.isEmpty() && status.compare(secondaryStatus, Qt::CaseInsensitive) != 0)
        return status + QStringLiteral(" \u2022 ") + secondaryStatus;
    return status;
}

bool EverythingRow::isActiveStatus() const
{
    const QString text = (status + QChar(u' ') + secondaryStatus).toLower();
    for (const char *word : {"enabled", "ready", "running", "automatic", "manual"}) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool EverythingRow::matches(const QString &query) const
{
    if (query.isEmpty())
        return true;
    for (const QString *field : {&name, &detail, &status, &notes, &searchText}) {
        if (field->toUpper().contains(query))
            return true;
    }
    return source_type::typeLabel(source).toUpper().contains(query);
}

bool EverythingRow::sameContentAs(const EverythingRow &other) const
{
    return source == other.source && name == other.name && detail == other.detail && status == other.status &&
           notes == other.notes && firstDetected == other.firstDetected && selectionKey == other.selectionKey &&
           secondaryStatus == other.secondaryStatus;
}

std::vector<EverythingRow> EverythingRow::filter(const QSet<SourceTypeEnum> &kinds, const QString &search,
                                                 const std::vector<EverythingRow> &rows)
{
    QString query = search.trimmed().toUpper();
    if (query == QLatin1String("*"))
        query.clear();
    std::vector<EverythingRow> kept;
    for (const EverythingRow &row : rows) {
        if (kinds.contains(row.source) && row.matches(query))
            kept.push_back(row);
    }
    return kept;
}
