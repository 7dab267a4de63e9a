#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "controllers/common/change_detection.h"
#include "controllers/common/engine_timer.h"
#include "controllers/common/monitored_sources.h"
#include "controllers/common/pending_changes.h"
#include "models/base/source_type_enum.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"

class UserPreferences;

// One monitored source as the engine keeps it: its kind, its store seen without its kind, its
// pending-change list, its preferences, and for a polled source the timer, the collecting flag
// and the texts of a failed collection. The engine asks the record instead of switching on the
// source, so a step that is the same for every source is written once.
struct SourceRecord {
    using ItemTask = std::function<QCoro::Task<>(ItemPtr)>;
    // A reject of a change other than a creation: the item, its stored counterpart (may be null).
    using Revert = std::function<QCoro::Task<>(EventType, ItemPtr, ItemPtr)>;

    SourceTypeEnum kind;
    // "services", "scheduled tasks", "environment", "startup": in log lines and dialogs.
    QString storeName;
    // "service", "scheduled task", ...: in the log lines of a store change.
    QString itemNoun;
    std::optional<PolledSource> polled;

    PendingChangeList pending;
    // A store that could not be loaded takes its source out of this run.
    bool available = true;
    // Its "Fatal Error" dialog is open: a second failure is only logged.
    bool fatalErrorOpen = false;

    std::function<QCoro::Task<>()> loadStore;
    // What the store's last load must tell the user although it succeeded; empty otherwise.
    std::function<QString()> loadNotice;
    // addUpdate and deleteItem of the kind's store; the item is of the record's kind.
    ItemTask storeItem;
    ItemTask deleteItem;
    // Set by the decisions: how a rejected change of this kind is undone in Windows.
    Revert revert;
    // Set by the decisions when a rejected creation of this kind is not simply removed; answers
    // false when the item is to be removed after all.
    std::function<QCoro::Task<bool>(ItemPtr)> rejectCreation;

    // Preferences: the poll interval (the task watcher's quiet interval for tasks) and the monitor switch.
    int (UserPreferences::*pollSeconds)() const = nullptr;
    QCoro::Task<> (UserPreferences::*savePollSeconds)(int) = nullptr;
    bool (UserPreferences::*monitorOn)() const = nullptr;
    QCoro::Task<> (UserPreferences::*saveMonitorOn)(bool) = nullptr;

    // Polled sources only.
    std::unique_ptr<EngineTimer> pollTimer;
    bool collecting = false;
    // Only the latest collection clears the flag.
    quint64 collectionToken = 0;
    QString collectionFailedText;     // the "Fatal Error" dialog's message
    QString completionFailedLogText;  // before a failing completion's text
    QString collectorErrorText;       // when the collector cannot be made
    bool collectorErrorInline = true; // the error's text follows collectorErrorText in the message
    // Buffered sources (startup, environment): the comparison of a whole collection's lines and
    // the end of baseline mode. Services stream and are compared line by line instead.
    std::function<change_detection::Outcome(const QStringList &, const change_detection::Context &)> compareLines;
    std::function<QCoro::Task<>()> completeBaseline;
};

// The engine's four stores and the record of each source, in the order the stores load and the
// sources start: services, scheduled tasks, environment variables, startup programs.
class SourceRecords {
public:
    struct Files {
        QString startup, services, environment, scheduledTasks; // empty: the working folder's
    };

    SourceRecords(Files files, std::shared_ptr<MonitoredSources> sources);
    SourceRecords(const SourceRecords &) = delete;
    SourceRecords &operator=(const SourceRecords &) = delete;

    // Null for a kind the engine does not monitor.
    SourceRecord *find(SourceTypeEnum kind);
    const SourceRecord *find(SourceTypeEnum kind) const;
    SourceRecord &of(SourceTypeEnum kind) { return *find(kind); }
    SourceRecord &of(PolledSource source) { return of(kindOf(source)); }
    const SourceRecord &of(PolledSource source) const { return *find(kindOf(source)); }
    static SourceTypeEnum kindOf(PolledSource source) { return polledKinds[std::size_t(source)]; }

    auto begin() { return _records.begin(); }
    auto end() { return _records.end(); }
    static constexpr std::array<PolledSource, 3> polledSources{PolledSource::services, PolledSource::environment,
                                                               PolledSource::startup};

    StartupStore &startupStore() { return *_startupStore; }
    // Shared with the collections comparing against it: a baseline reload replaces it.
    const std::shared_ptr<ServiceStore> &serviceStore() const { return _serviceStore; }
    void replaceServiceStore(std::shared_ptr<ServiceStore> store) { _serviceStore = std::move(store); }
    // A fresh, unloaded service store on the same file.
    std::shared_ptr<ServiceStore> makeServiceStore() const;
    EnvironmentStore &environmentStore() { return *_environmentStore; }
    ScheduledTaskStore &scheduledTaskStore() { return *_scheduledTaskStore; }

private:
    static constexpr std::array<SourceTypeEnum, 3> polledKinds{
        SourceTypeEnum::service, SourceTypeEnum::ENVIRONMENT_VARIABLE, SourceTypeEnum::STARTUP_APPLICATION};

    QString _servicesStoreFile;
    std::shared_ptr<MonitoredSources> _sources;
    std::unique_ptr<ScheduledTaskStore> _scheduledTaskStore;
    std::shared_ptr<ServiceStore> _serviceStore;
    std::unique_ptr<EnvironmentStore> _environmentStore;
    std::unique_ptr<StartupStore> _startupStore;
    // Indexed by the kind's value: service, scheduled task, environment variable, startup.
    std::array<std::unique_ptr<SourceRecord>, 4> _records;
    // Outlived by the store changes still running when the engine goes.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
