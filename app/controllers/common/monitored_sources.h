#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/base/event_type.h"
#include "models/scheduledtasks/live_task_catalogue.h"
#include "models/os/ui_message.h"

class BaseAppItem;
class EnvironmentVariableEntity;
class ScheduledTaskEntity;
class ScheduledTaskStore;
class ServiceEntity;
class StartupEntity;

// The three polled sources.
enum class PolledSource { services, environment, startup };

// One running collection of a polled source; it lives until execute() has ended.
class SourceCollection {
public:
    virtual ~SourceCollection() = default;
    virtual QCoro::Task<bool> execute() = 0;
};

// What the engine asks of the sources and of Windows: collectors, the readers of their output,
// task files and catalogues, and every change the program makes to an item in Windows: the
// page controllers reach Windows through the engine's instance too, so a page's change and a
// reject's revert of the same item are one operation. The main instance hands the engine the
// Windows implementation; tests hand it their own.
class MonitoredSources {
public:
    using MessageCallback = std::function<void(const UIMessage &)>;
    using TaskList = std::vector<std::shared_ptr<ScheduledTaskEntity>>;

    virtual ~MonitoredSources() = default;

    // Makes the source's collector; it hands every output line and then its completion or error
    // to onMessage. Throws when the collector cannot be made.
    virtual std::unique_ptr<SourceCollection> makeCollection(PolledSource source, MessageCallback onMessage) = 0;

    // One collector line or record as an item; an item without identity when it cannot be read.
    virtual std::shared_ptr<StartupEntity> readStartupLine(const QString &line) = 0;
    virtual std::shared_ptr<EnvironmentVariableEntity> readEnvironmentLine(const QString &line) = 0;
    virtual std::shared_ptr<ServiceEntity> readServiceRecord(const QString &record) = 0;

    // The task file at a Windows path; its state reads "Access Denied" or "Invalid" when the
    // file could not be read.
    virtual std::shared_ptr<ScheduledTaskEntity> readTaskFile(const QString &windowsPath) = 0;
    // The live tasks; none when no catalogue could be read.
    virtual QCoro::Task<std::optional<TaskList>> collectLiveTasks() = 0;
    // One live collection with the errors it reported for the user (the tasks page marks the
    // folders they name); by default collectLiveTasks with no messages.
    using LiveTaskCollection = LiveTaskCatalogue::LiveCollection;
    virtual QCoro::Task<LiveTaskCollection> collectLiveTaskCollection()
    {
        LiveTaskCollection collection;
        collection.tasks = co_await collectLiveTasks();
        co_return collection;
    }
    // The folder paths of the Windows task library; none on failure.
    virtual QCoro::Task<std::optional<QStringList>> loadTaskFolders() = 0;
    // Keeps a copy of an accepted task's file beside the task store.
    virtual void copyTaskToStoredDirectory(ScheduledTaskStore &store, const ScheduledTaskEntity &task) = 0;

    // --- the changes made on Windows, by a page or by a reject alike
    // Those answering a text answer live_change's success text or Windows' answer as it came
    // (callers for whom that is a failure raise it with live_change::require); the others throw.

    // Deletes the item from Windows; throws ItemNotRemovedException when Windows refuses.
    virtual QCoro::Task<> removeFromWindows(BaseAppItem &item) = 0;
    virtual QCoro::Task<QString> setStartupEnabled(StartupEntity &entry, bool enabled) = 0;
    // Writes the entry's command back to Windows.
    virtual QCoro::Task<QString> restoreStartupCommand(const StartupEntity &entry) = 0;
    virtual QCoro::Task<QString> setServiceStartType(ServiceEntity &service, QString startType) = 0;
    // command: "Start-Service", "Stop-Service", "Suspend-Service", "Resume-Service" or
    // "Restart-Service"; the service's state is left to the caller.
    virtual QCoro::Task<QString> controlService(ServiceEntity &service, QString command) = 0;
    virtual QCoro::Task<QString> setTaskEnabled(ScheduledTaskEntity &task, bool enabled) = 0;
    // Creates or overwrites the variable as it is now; throws ItemNotRemovedException on failure.
    virtual QCoro::Task<> writeEnvironmentVariable(const EnvironmentVariableEntity &variable) = 0;
    // Deletes a created variable, or writes the given (stored) variable back; throws on failure.
    virtual QCoro::Task<> applyEnvironmentReject(EnvironmentVariableEntity &variable, EventType event) = 0;
};
