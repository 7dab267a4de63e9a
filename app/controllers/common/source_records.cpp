#include "controllers/common/source_records.h"

#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "services/user_preferences.h"

namespace {

template <class Store> std::unique_ptr<Store> makeStore(const QString &file)
{
    return file.isEmpty() ? std::make_unique<Store>() : std::make_unique<Store>(file);
}

// The store's typed addUpdate and deleteItem as the record's kind-blind ones; the item is of
// the record's kind (its type() is fixed by its class).
template <class Entity, class Store> SourceRecord::ItemTask storing(std::function<Store &()> store)
{
    return [store](ItemPtr item) { return store().addUpdate(std::static_pointer_cast<Entity>(std::move(item))); };
}

template <class Entity, class Store> SourceRecord::ItemTask deleting(std::function<Store &()> store)
{
    return [store](ItemPtr item) { return store().deleteItem(std::static_pointer_cast<Entity>(std::move(item))); };
}

// An accepted task keeps a copy of its file beside the store, once the store holds it.
QCoro::Task<> storeTask(ScheduledTaskStore *store, std::shared_ptr<MonitoredSources> sources,
                        std::shared_ptr<ScheduledTaskEntity> task, std::weak_ptr<int> alive)
{
    co_await store->addUpdate(task);
    if (!alive.expired())
        sources->copyTaskToStoredDirectory(*store, *task);
}

} // namespace

SourceRecords::SourceRecords(Files files, std::shared_ptr<MonitoredSources> sources)
    : _servicesStoreFile(files.services), _sources(std::move(sources)),
      _scheduledTaskStore(makeStore<ScheduledTaskStore>(files.scheduledTasks)), _serviceStore(makeServiceStore()),
      _environmentStore(makeStore<EnvironmentStore>(files.environment)),
      _startupStore(makeStore<StartupStore>(files.startup))
{
    for (SourceTypeEnum kind : {SourceTypeEnum::service, SourceTypeEnum::SCHEDULED_TASK,
                                SourceTypeEnum::ENVIRONMENT_VARIABLE, SourceTypeEnum::STARTUP_APPLICATION}) {
        _records[std::size_t(kind)] = std::make_unique<SourceRecord>();
        _records[std::size_t(kind)]->kind = kind;
    }
    const std::shared_ptr<MonitoredSources> reader = _sources;

    SourceRecord &services = of(SourceTypeEnum::service);
    services.storeName = QStringLiteral("services");
    services.itemNoun = QStringLiteral("service");
    services.polled = PolledSource::services;
    services.loadNotice = [this] { return _serviceStore->loadNotice(); };
    services.loadStore = [this] { return _serviceStore->load(); };
    const std::function<ServiceStore &()> serviceStore = [this]() -> ServiceStore & { return *_serviceStore; };
    services.storeItem = storing<ServiceEntity>(serviceStore);
    services.deleteItem = deleting<ServiceEntity>(serviceStore);
    services.pollSeconds = &UserPreferences::servicesPollSeconds;
    services.savePollSeconds = &UserPreferences::setServicesPollSeconds;
    services.monitorOn = &UserPreferences::monitorServices;
    services.saveMonitorOn = &UserPreferences::setMonitorServices;
    services.collectionFailedText = QStringLiteral("The collection of Windows Services failed");
    services.completionFailedLogText = QStringLiteral("Services collection failed: ");
    services.collectorErrorText = QStringLiteral("CentralEventProcessor instance error (services):");
    services.collectorErrorInline = false;
    services.completeBaseline = [this] { return _serviceStore->startupRefreshComplete(); };

    SourceRecord &tasks = of(SourceTypeEnum::SCHEDULED_TASK);
    tasks.storeName = QStringLiteral("scheduled tasks");
    tasks.itemNoun = QStringLiteral("scheduled task");
    tasks.loadNotice = [this] { return _scheduledTaskStore->loadNotice(); };
    // The baseline of a first run is the reconciliation's: waiting for it here held every
    // other store, and with them every source, behind a catalogue that may hang for minutes.
    tasks.loadStore = [this] { return _scheduledTaskStore->loadRecord(); };
    tasks.storeItem = [this](ItemPtr item) {
        return storeTask(_scheduledTaskStore.get(), _sources, std::static_pointer_cast<ScheduledTaskEntity>(item),
                         _alive);
    };
    tasks.deleteItem = deleting<ScheduledTaskEntity>(
        std::function<ScheduledTaskStore &()>([this]() -> ScheduledTaskStore & { return *_scheduledTaskStore; }));
    tasks.pollSeconds = &UserPreferences::scheduledTaskWatchSeconds;
    tasks.savePollSeconds = &UserPreferences::setScheduledTaskWatchSeconds;
    tasks.monitorOn = &UserPreferences::monitorScheduledTasks;
    tasks.saveMonitorOn = &UserPreferences::setMonitorScheduledTasks;

    SourceRecord &environment = of(SourceTypeEnum::ENVIRONMENT_VARIABLE);
    environment.storeName = QStringLiteral("environment");
    environment.itemNoun = QStringLiteral("environment variable");
    environment.polled = PolledSource::environment;
    environment.loadNotice = [this] { return _environmentStore->loadNotice(); };
    environment.loadStore = [this] { return _environmentStore->load(); };
    const std::function<EnvironmentStore &()> environmentStore = [this]() -> EnvironmentStore & {
        return *_environmentStore;
    };
    environment.storeItem = storing<EnvironmentVariableEntity>(environmentStore);
    environment.deleteItem = deleting<EnvironmentVariableEntity>(environmentStore);
    environment.pollSeconds = &UserPreferences::environmentPollSeconds;
    environment.savePollSeconds = &UserPreferences::setEnvironmentPollSeconds;
    environment.monitorOn = &UserPreferences::monitorEnvironment;
    environment.saveMonitorOn = &UserPreferences::setMonitorEnvironment;
    environment.collectionFailedText = QStringLiteral("The collection of Windows environment variables failed");
    environment.completionFailedLogText = QStringLiteral("Environment collection failed: ");
    environment.collectorErrorText = QStringLiteral("CentralEventProcessor instance error (env): ");
    environment.compareLines = [this, reader](const QStringList &lines, const change_detection::Context &context) {
        return change_detection::compareEnvironment(
            *_environmentStore, lines, [reader](const QString &line) { return reader->readEnvironmentLine(line); },
            context);
    };
    environment.completeBaseline = [this] { return _environmentStore->startupRefreshComplete(); };

    SourceRecord &startup = of(SourceTypeEnum::STARTUP_APPLICATION);
    startup.storeName = QStringLiteral("startup");
    startup.itemNoun = QStringLiteral("startup entry");
    startup.polled = PolledSource::startup;
    startup.loadNotice = [this] { return _startupStore->loadNotice(); };
    startup.loadStore = [this] { return _startupStore->load(); };
    const std::function<StartupStore &()> startupStore = [this]() -> StartupStore & { return *_startupStore; };
    startup.storeItem = storing<StartupEntity>(startupStore);
    startup.deleteItem = deleting<StartupEntity>(startupStore);
    startup.pollSeconds = &UserPreferences::startupPollSeconds;
    startup.savePollSeconds = &UserPreferences::setStartupPollSeconds;
    startup.monitorOn = &UserPreferences::monitorStartup;
    startup.saveMonitorOn = &UserPreferences::setMonitorStartup;
    startup.collectionFailedText = QStringLiteral("The collection of Windows startup applications failed");
    startup.completionFailedLogText = QStringLiteral("Startup collection failed: ");
    startup.collectorErrorText = QStringLiteral("CentralEventProcessor instance error (startup): ");
    startup.compareLines = [this, reader](const QStringList &lines, const change_detection::Context &context) {
        return change_detection::compareStartup(
            *_startupStore, lines, [reader](const QString &line) { return reader->readStartupLine(line); }, context);
    };
    startup.completeBaseline = [this] { return _startupStore->startupRefreshComplete(); };
}

SourceRecord *SourceRecords::find(SourceTypeEnum kind)
{
    const std::size_t i = std::size_t(kind);
    return i < _records.size() ? _records[i].get() : nullptr;
}

const SourceRecord *SourceRecords::find(SourceTypeEnum kind) const
{
    const std::size_t i = std::size_t(kind);
    return i < _records.size() ? _records[i].get() : nullptr;
}

std::shared_ptr<ServiceStore> SourceRecords::makeServiceStore() const
{
    return _servicesStoreFile.isEmpty() ? std::make_shared<ServiceStore>()
                                        : std::make_shared<ServiceStore>(_servicesStoreFile);
}
