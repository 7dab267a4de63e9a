#pragma once

#include "controllers/common/monitored_sources.h"

class BackgroundProcessManager;

// The sources over Windows (on other builds over winsim, behind the runners): the three
// collectors, the listings' readers, task files and catalogues, and the items' own changes.
class SystemMonitoredSources : public MonitoredSources {
public:
    explicit SystemMonitoredSources(BackgroundProcessManager &processes) : _processes(processes) {}

    std::unique_ptr<SourceCollection> makeCollection(PolledSource source, MessageCallback onMessage) override;

    std::shared_ptr<StartupEntity> readStartupLine(const QString &line) override;
    std::shared_ptr<EnvironmentVariableEntity> readEnvironmentLine(const QString &line) override;
    std::shared_ptr<ServiceEntity> readServiceRecord(const QString &record) override;

    std::shared_ptr<ScheduledTaskEntity> readTaskFile(const QString &windowsPath) override;
    QCoro::Task<std::optional<TaskList>> collectLiveTasks() override;
    QCoro::Task<LiveTaskCollection> collectLiveTaskCollection() override;
    QCoro::Task<std::optional<QStringList>> loadTaskFolders() override;
    void copyTaskToStoredDirectory(ScheduledTaskStore &store, const ScheduledTaskEntity &task) override;

    void removeFromWindows(BaseAppItem &item) override;
    QCoro::Task<QString> setStartupEnabled(StartupEntity &entry, bool enabled) override;
    QString restoreStartupCommand(const StartupEntity &entry) override;
    QString setServiceStartType(ServiceEntity &service, const QString &startType) override;
    QCoro::Task<QString> setTaskEnabled(ScheduledTaskEntity &task, bool enabled) override;
    QCoro::Task<> applyEnvironmentReject(EnvironmentVariableEntity &variable, EventType event) override;

private:
    BackgroundProcessManager &_processes;
};
