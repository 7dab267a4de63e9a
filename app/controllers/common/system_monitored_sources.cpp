#include "controllers/common/system_monitored_sources.h"

#include "models/environmentvariables/environment_collector.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/background_process_manager.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"
#include "models/scheduledtasks/scheduled_task_list.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_entity.h"
#include "models/services/services_collector.h"
#include "models/startup/startup_collector.h"
#include "models/startup/startup_entity.h"

namespace {

template <class Collector> class CollectorRun : public SourceCollection {
public:
    CollectorRun(MonitoredSources::MessageCallback onMessage, BackgroundProcessManager &processes,
                 std::chrono::milliseconds timeout)
        : _collector(std::move(onMessage), processes)
    {
        _collector.setTimeout(timeout);
    }
    QCoro::Task<bool> execute() override { return _collector.execute(); }

private:
    Collector _collector;
};

} // namespace

std::unique_ptr<SourceCollection> SystemMonitoredSources::makeCollection(PolledSource source, MessageCallback onMessage)
{
    switch (source) {
    case PolledSource::services:
        return std::make_unique<CollectorRun<ServicesCollector>>(std::move(onMessage), _processes, _collectionTimeout);
    case PolledSource::environment:
        return std::make_unique<CollectorRun<EnvironmentCollector>>(std::move(onMessage), _processes,
                                                                    _collectionTimeout);
    case PolledSource::startup:
        break;
    }
    return std::make_unique<CollectorRun<StartupCollector>>(std::move(onMessage), _processes, _collectionTimeout);
}

std::shared_ptr<StartupEntity> SystemMonitoredSources::readStartupLine(const QString &line)
{
    return StartupEntity::fromCsv(line);
}

std::shared_ptr<EnvironmentVariableEntity> SystemMonitoredSources::readEnvironmentLine(const QString &line)
{
    return EnvironmentVariableEntity::fromCsv(line);
}

std::shared_ptr<ServiceEntity> SystemMonitoredSources::readServiceRecord(const QString &record)
{
    return ServiceEntity::fromCsv(record);
}

std::shared_ptr<ScheduledTaskEntity> SystemMonitoredSources::readTaskFile(const QString &windowsPath)
{
    return ScheduledTaskEntity::fromFile(windowsPath);
}

QCoro::Task<std::optional<MonitoredSources::TaskList>> SystemMonitoredSources::collectLiveTasks()
{
    LiveTaskCollection collection = co_await collectLiveTaskCollection();
    co_return collection.tasks;
}

QCoro::Task<MonitoredSources::LiveTaskCollection> SystemMonitoredSources::collectLiveTaskCollection()
{
    ScheduledTaskApiCatalogue::Options options;
    options.processes = &_processes;
    ScheduledTaskList list(std::move(options));
    co_await list.collectLiveTasks();
    LiveTaskCollection collection;
    collection.tasks = std::move(list.tasks);
    collection.messages = std::move(list.messages);
    collection.warned = list.warned;
    co_return collection;
}

QCoro::Task<std::optional<QStringList>> SystemMonitoredSources::loadTaskFolders()
{
    // Defaults bound by name: GCC 12 destroys a temporary argument inside co_await twice.
    const ScheduledTaskFolderCatalogue::Runner run;
    co_return co_await ScheduledTaskFolderCatalogue::loadFolders(&_processes, run);
}

void SystemMonitoredSources::copyTaskToStoredDirectory(ScheduledTaskStore &store, const ScheduledTaskEntity &task)
{
    store.copyTaskToStoredDirectory(task);
}

QCoro::Task<> SystemMonitoredSources::removeFromWindows(BaseAppItem &item)
{
    co_await item.remove();
}

QCoro::Task<QString> SystemMonitoredSources::setStartupEnabled(StartupEntity &entry, bool enabled)
{
    co_return co_await entry.updateLiveStartupStatus(enabled);
}

QCoro::Task<QString> SystemMonitoredSources::restoreStartupCommand(const StartupEntity &entry)
{
    co_return co_await entry.restoreLiveCommand();
}

QCoro::Task<QString> SystemMonitoredSources::setServiceStartType(ServiceEntity &service, QString startType)
{
    co_return co_await service.updateStartType(std::move(startType));
}

QCoro::Task<QString> SystemMonitoredSources::controlService(ServiceEntity &service, QString command)
{
    co_return co_await service.control(std::move(command));
}

QCoro::Task<QString> SystemMonitoredSources::setTaskEnabled(ScheduledTaskEntity &task, bool enabled)
{
    const TaskSchedulerUtil::ResultRunner run;
    co_return co_await task.updateLiveStatus(enabled, run);
}

QCoro::Task<> SystemMonitoredSources::writeEnvironmentVariable(const EnvironmentVariableEntity &variable)
{
    co_await variable.addUpdateWindowsVariable();
}

QCoro::Task<> SystemMonitoredSources::applyEnvironmentReject(EnvironmentVariableEntity &variable, EventType event)
{
    co_await variable.applyRejectToWindows(event);
}
