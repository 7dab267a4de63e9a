#pragma once

#include <chrono>

#include "controllers/common/monitored_sources.h"
#include "models/os/command_wrapper_async_fx.h"

class BackgroundProcessManager;

// The sources over Windows (on other builds over winsim, behind the runners): the three
// collectors, the listings' readers, task files and catalogues, and the items' own changes.
class SystemMonitoredSources : public MonitoredSources {
public:
    explicit SystemMonitoredSources(BackgroundProcessManager &processes) : _processes(processes) {}

    // How long each collection made from now on may run before it is killed as a failure.
    void setCollectionTimeout(std::chrono::milliseconds limit) { _collectionTimeout = limit; }

    std::unique_ptr<SourceCollection> makeCollection(PolledSource source, MessageCallback onMessage) override;

    std::shared_ptr<StartupEntity> readStartupLine(const QString &line) override;
    std::shared_ptr<EnvironmentVariableEntity> readEnvironmentLine(const QString &line) override;
    std::shared_ptr<ServiceEntity> readServiceRecord(const QString &record) override;

    std::shared_ptr<ScheduledTaskEntity> readTaskFile(const QString &windowsPath) override;
    QCoro::Task<std::optional<TaskList>> collectLiveTasks() override;
    QCoro::Task<LiveTaskCollection> collectLiveTaskCollection() override;
    QCoro::Task<std::optional<QStringList>> loadTaskFolders() override;
    void copyTaskToStoredDirectory(ScheduledTaskStore &store, const ScheduledTaskEntity &task) override;

    QCoro::Task<> removeFromWindows(BaseAppItem &item) override;
    QCoro::Task<QString> setStartupEnabled(StartupEntity &entry, bool enabled) override;
    QCoro::Task<QString> restoreStartupCommand(const StartupEntity &entry) override;
    QCoro::Task<QString> setServiceStartType(ServiceEntity &service, QString startType) override;
    QCoro::Task<QString> controlService(ServiceEntity &service, QString command) override;
    QCoro::Task<QString> setTaskEnabled(ScheduledTaskEntity &task, bool enabled) override;
    QCoro::Task<> writeEnvironmentVariable(const EnvironmentVariableEntity &variable) override;
    QCoro::Task<> applyEnvironmentReject(EnvironmentVariableEntity &variable, EventType event) override;

private:
    BackgroundProcessManager &_processes;
    std::chrono::milliseconds _collectionTimeout = CommandWrapperAsyncFX::defaultTimeout;
};
