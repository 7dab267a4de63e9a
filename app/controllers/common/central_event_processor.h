#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "controllers/common/alert_presenter.h"
#include "controllers/common/alert_queue.h"
#include "controllers/common/alert_window_frame.h"
#include "controllers/common/decision_applier.h"
#include "controllers/common/dialog_presenter.h"
#include "controllers/common/engine_timer.h"
#include "controllers/common/monitored_sources.h"
#include "controllers/common/notification_action_bridge.h"
#include "controllers/common/pending_changes.h"
#include "controllers/common/source_collections.h"
#include "controllers/common/source_records.h"
#include "controllers/common/window_broker.h"
#include "models/base/shared_load.h"
#include "models/base/event_message.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/live_task_catalogue.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/scheduledtasks/scheduled_tasks_watcher.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "services/log.h"

class BackgroundProcessManager;
class EnvironmentController;
class ScheduledTasksController;
class ServicesController;
class StartupProgramsController;
class UserPreferences;

namespace os {
class DirectoryWatcher;
}

// The monitoring engine of the main window: it starts, pauses, resumes and stops the sources,
// runs their collections and the task-folder watcher, and hands what they find to its rooms: the
// per-source records (stores, pending-change lists, timers; SourceRecords), the collections of the
// polled sources (SourceCollections), the alerts on screen (AlertPresenter) and the user's
// decisions (DecisionApplier). It also keeps the live-task
// catalogue and the page controllers. The main instance makes one and hands it down; it lives
// until exit.
class CentralEventProcessor : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // A task revert's pending entry absorbs the task event of the revert; past the watcher's
    // longest hold and a margin it expires, so it cannot swallow a later genuine change.
    static constexpr qint64 taskRevertAbsorbMs = ScheduledTasksWatcher::maximumHoldMs + 30'000;
    static constexpr auto watchdogInterval = AlertPresenter::watchdogInterval;
    static constexpr int maximumFailedOpenings = AlertPresenter::maximumFailedOpenings;
    static inline const QString alertWindowTitle = AlertPresenter::alertWindowTitle;

    struct Setup {
        UserPreferences *preferences = nullptr;
        WindowBroker *broker = nullptr;
        BackgroundProcessManager *processes = nullptr;
        std::shared_ptr<MonitoredSources> sources;
        // Null: dialogs are only logged.
        std::shared_ptr<DialogPresenter> dialogs;
        // Null: timers on the event loop.
        EngineTimerFactory timers;
        // Milliseconds on a monotonic clock; null: the process's own.
        std::function<qint64()> clock;
        // The primary display; none (or null) when it cannot be read.
        std::function<std::optional<DisplayArea>()> primaryDisplay;
        // For the task-folder watcher; null: its defaults.
        std::function<std::unique_ptr<SettleTimer>()> watcherTimers;
        std::function<std::unique_ptr<os::DirectoryWatcher>()> directoryWatchers;
        QString tasksFolder; // empty: the Windows task folder
        // Store files; empty: the working folder's.
        QString startupStoreFile, servicesStoreFile, environmentStoreFile, scheduledTasksStoreFile;
    };

    explicit CentralEventProcessor(Setup setup, QObject *parent = nullptr);
    ~CentralEventProcessor() override;

    // --- lifecycle
    // Starts the engine once; a second call does nothing. A failure opens the "Error" dialog and
    // propagates; the engine is then never initialised.
    QCoro::Task<> initialise();
    // Loads the four stores once; a call while the first load runs waits for it.
    QCoro::Task<> loadAllStores();
    QCoro::Task<> reconcileScheduledTasksFromApi();

    void refreshServices() { startCollection(PolledSource::services); }
    void refreshEnvironmentVariables() { startCollection(PolledSource::environment); }
    void refreshStartupApplications() { startCollection(PolledSource::startup); }

    void startScheduledTasksWatch();
    void stopScheduledTasksWatch();

    QCoro::Task<> pauseAllMonitoring();
    QCoro::Task<> resumeAllMonitoring();

    QCoro::Task<> setServicesPollSeconds(int seconds) { return setPollSeconds(PolledSource::services, seconds); }
    QCoro::Task<> setEnvironmentPollSeconds(int seconds) { return setPollSeconds(PolledSource::environment, seconds); }
    QCoro::Task<> setStartupPollSeconds(int seconds) { return setPollSeconds(PolledSource::startup, seconds); }
    QCoro::Task<> setScheduledTaskWatchSeconds(int seconds);
    QCoro::Task<> setMonitorServices(bool on) { return setMonitor(PolledSource::services, on); }
    QCoro::Task<> setMonitorScheduledTasks(bool on);
    QCoro::Task<> setMonitorEnvironment(bool on) { return setMonitor(PolledSource::environment, on); }
    QCoro::Task<> setMonitorStartup(bool on) { return setMonitor(PolledSource::startup, on); }

    // Kills the collectors, stops timers, watcher and watchdog. Saves nothing.
    void stopAllWatches();
    // And closes every alert window.
    QCoro::Task<> stopAllWatchesAndCloseWindows();
    // Blocks until every store save asked for so far is on disk: the last decision is never lost at exit.
    void flushStoreSaves();

    bool isInitialised() const { return _isInitialised; }
    // The start ended in an error; the engine stays uninitialised for the rest of the run.
    bool initialisationFailed() const { return _initialisationFailed; }
    bool isPaused() const { return _isPaused; }
    bool storesLoaded() const { return _storesLoaded; }
    // A store that could not be loaded takes its source out of this run.
    bool isSourceAvailable(SourceTypeEnum source) const;

    // The collecting flags; a page's Refresh clears its source's so that it always collects anew.
    bool isCollecting(PolledSource source) const { return _records.of(source).collecting; }
    bool servicesCollecting() const { return isCollecting(PolledSource::services); }
    bool environmentCollecting() const { return isCollecting(PolledSource::environment); }
    bool startupCollecting() const { return isCollecting(PolledSource::startup); }
    void clearCollecting(PolledSource source) { _records.of(source).collecting = false; }

    // --- what the pages and controllers use
    StartupStore &startupStore() { return _records.startupStore(); }
    ServiceStore &serviceStore() { return *_records.serviceStore(); }
    EnvironmentStore &environmentStore() { return _records.environmentStore(); }
    ScheduledTaskStore &scheduledTaskStore() { return _records.scheduledTaskStore(); }
    // The live tasks and task folders, shared by the engine and every Scheduled Tasks controller.
    LiveTaskCatalogue &liveTaskCatalogue() { return *_liveTaskCatalogue; }
    PendingChangeList &pendingStartupEntries() { return _records.of(SourceTypeEnum::STARTUP_APPLICATION).pending; }
    PendingChangeList &pendingServices() { return _records.of(SourceTypeEnum::service).pending; }
    PendingChangeList &pendingEnvironmentVariables()
    {
        return _records.of(SourceTypeEnum::ENVIRONMENT_VARIABLE).pending;
    }
    PendingChangeList &pendingScheduledTasks() { return _records.of(SourceTypeEnum::SCHEDULED_TASK).pending; }
    PendingChangeList *pendingFor(SourceTypeEnum source);
    // Every change to an item in Windows goes through these, the engine's own and the pages'.
    MonitoredSources &sources() { return *_sources; }
    // For a change that may outlive the engine (the program exiting while Windows answers).
    const std::shared_ptr<MonitoredSources> &sharedSources() const { return _sources; }
    UserPreferences &preferences() { return *_preferences; }
    ScheduledTasksWatcher *scheduledTasksWatcher() const { return _tasksWatcher; }

    // The page controllers, made on first use and kept for the engine's life. Defined with the
    // controllers (controllers/home/engine_page_controllers.cpp): the engine itself knows none of
    // them and tells them of new rows only through collectionRowsReady.
    ServicesController *getServicesController();
    ScheduledTasksController *getScheduledTasksController();
    EnvironmentController *getEnvironmentController();
    StartupProgramsController *getStartupProgramsController();

    // --- detection entries
    void handleEvents(const QList<EventMessage> &events);
    void processScheduledTaskEvent(EventType event, std::shared_ptr<ScheduledTaskEntity> task);

    // --- alerts
    void showNotificationDialog(NotificationItem notification)
    {
        _alerts->showNotificationDialog(std::move(notification));
    }
    bool alertWindowActive() const { return _alerts->alertWindowActive(); }
    std::optional<WindowId> alertWindowId() const { return _alerts->alertWindowId(); }
    const std::optional<QueuedAlert> &activeAlert() const { return _alerts->activeAlert(); }
    const AlertQueue &alertQueue() const { return _alerts->alertQueue(); }

    // --- decisions
    QCoro::Task<Json> handleNotificationAction(NotificationActionBridge::Decision decision);
    void acceptEventChange(EventType event, const ItemPtr &item) { _decisions->acceptEventChange(event, item); }
    QCoro::Task<> rejectEventChange(EventType event, ItemPtr item, ItemPtr stored)
    {
        return _decisions->rejectEventChange(event, std::move(item), std::move(stored));
    }
    void addUpdateStoredSourceItem(const ItemPtr &item) { _decisions->addUpdateStoredSourceItem(item); }
    void removeItemFromStore(const ItemPtr &item) { _decisions->removeItemFromStore(item); }

Q_SIGNALS:
    // A collection's output has been compared (or its failure shown).
    void collectionFinished(PolledSource source);
    // A collection completed and its store holds the new rows (just before collectionFinished).
    void collectionRowsReady(PolledSource source);
    void taskEventsProcessed();
    void initialisationFinished();
    // The start ended either way (after initialisationFinished on success), so a page that
    // waits for the engine is answered at once instead of waiting for a time-out.
    void initialisationEnded();

private:
    qint64 now() const;
    std::unique_ptr<EngineTimer> makeTimer();

    QCoro::Task<> runInitialise();
    QCoro::Task<> loadStores();
    QCoro::Task<> reconcileTasks(bool forceRefresh);
    void setupNotificationActionHandler();

    void startCollection(PolledSource source) { _collections->start(source); }
    void startPollTimer(PolledSource source);
    void stopPollTimer(PolledSource source);
    void stopPolling();
    void startEnabledSources();
    QCoro::Task<> setPollSeconds(PolledSource source, int seconds);
    QCoro::Task<> setMonitor(PolledSource source, bool on);

    void raise(std::vector<NotificationItem> alerts);
    void showFatalError(SourceTypeEnum source, const QString &message, const QString &details);
    void showErrorDialog(const QString &text);

    Log _log{QStringLiteral("CentralEventProcessor")};
    UserPreferences *_preferences;
    QPointer<WindowBroker> _broker;
    BackgroundProcessManager *_processes;
    std::shared_ptr<MonitoredSources> _sources;
    std::shared_ptr<DialogPresenter> _dialogs;
    EngineTimerFactory _timerFactory;
    std::function<qint64()> _clock;
    std::function<std::unique_ptr<SettleTimer>()> _watcherTimers;
    std::function<std::unique_ptr<os::DirectoryWatcher>()> _directoryWatchers;
    QString _tasksFolder;

    SourceRecords _records;
    std::unique_ptr<LiveTaskCatalogue> _liveTaskCatalogue;
    QPointer<ScheduledTasksWatcher> _tasksWatcher;
    QPointer<ServicesController> _servicesController;
    QPointer<ScheduledTasksController> _scheduledTasksController;
    QPointer<EnvironmentController> _environmentController;
    QPointer<StartupProgramsController> _startupProgramsController;
    std::unique_ptr<AlertPresenter> _alerts;
    std::unique_ptr<DecisionApplier> _decisions;
    std::unique_ptr<SourceCollections> _collections;

    bool _initialisePending = true;
    bool _isInitialised = false;
    bool _initialisationFailed = false;
    bool _alertHandlerInstalled = false;
    bool _storesLoaded = false;
    SharedLoad<bool>::StatePtr _storesLoad;
    bool _isPaused = false;
    bool _stopped = false;
};
