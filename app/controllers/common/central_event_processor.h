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

#include "controllers/common/alert_queue.h"
#include "controllers/common/alert_window_frame.h"
#include "controllers/common/dialog_presenter.h"
#include "controllers/common/engine_timer.h"
#include "controllers/common/monitored_sources.h"
#include "controllers/common/notification_action_bridge.h"
#include "controllers/common/pending_changes.h"
#include "models/base/shared_load.h"
#include "controllers/common/window_broker.h"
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

// The monitoring engine of the main window: it owns the four stores, their pending-change lists,
// the live-task catalogue, the poll timers, the task-folder watcher, the alert queue with the one
// alert window, and the page controllers. The main instance makes one and hands it down; it lives until exit.
class CentralEventProcessor : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // A task revert's pending entry absorbs the task event of the revert; past the watcher's
    // longest hold and a margin it expires, so it cannot swallow a later genuine change.
    static constexpr qint64 taskRevertAbsorbMs = ScheduledTasksWatcher::maximumHoldMs + 30'000;
    static constexpr auto watchdogInterval = std::chrono::seconds(1);
    // A window that failed this often to show one alert gives that alert up.
    static constexpr int maximumFailedOpenings = 3;
    static inline const QString alertWindowTitle = QStringLiteral("Quorvane ALERT");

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

    void refreshServices();
    void refreshEnvironmentVariables();
    void refreshStartupApplications();

    void startServicesWatch();
    void startEnvironmentWatch();
    void startStartupWatch();
    void startScheduledTasksWatch();
    void stopScheduledTasksWatch();

    QCoro::Task<> pauseAllMonitoring();
    QCoro::Task<> resumeAllMonitoring();

    QCoro::Task<> setServicesPollSeconds(int seconds);
    QCoro::Task<> setEnvironmentPollSeconds(int seconds);
    QCoro::Task<> setStartupPollSeconds(int seconds);
    QCoro::Task<> setScheduledTaskWatchSeconds(int seconds);
    QCoro::Task<> setMonitorServices(bool on);
    QCoro::Task<> setMonitorScheduledTasks(bool on);
    QCoro::Task<> setMonitorEnvironment(bool on);
    QCoro::Task<> setMonitorStartup(bool on);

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
    bool servicesCollecting() const { return _collecting[index(PolledSource::services)]; }
    bool environmentCollecting() const { return _collecting[index(PolledSource::environment)]; }
    bool startupCollecting() const { return _collecting[index(PolledSource::startup)]; }
    void clearCollecting(PolledSource source) { _collecting[index(source)] = false; }

    // --- what the pages and controllers use
    StartupStore &startupStore() { return *_startupStore; }
    ServiceStore &serviceStore() { return *_serviceStore; }
    EnvironmentStore &environmentStore() { return *_environmentStore; }
    ScheduledTaskStore &scheduledTaskStore() { return *_scheduledTaskStore; }
    // The live tasks and task folders, shared by the engine and every Scheduled Tasks controller.
    LiveTaskCatalogue &liveTaskCatalogue() { return *_liveTaskCatalogue; }
    PendingChangeList &pendingStartupEntries() { return _pendingStartup; }
    PendingChangeList &pendingServices() { return _pendingServices; }
    PendingChangeList &pendingEnvironmentVariables() { return _pendingEnvironment; }
    PendingChangeList &pendingScheduledTasks() { return _pendingTasks; }
    PendingChangeList *pendingFor(SourceTypeEnum source);
    MonitoredSources &sources() { return *_sources; }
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
    void showNotificationDialog(NotificationItem notification);
    bool alertWindowActive() const { return _alertWindowActive; }
    std::optional<WindowId> alertWindowId() const { return _alertWindowId; }
    const std::optional<QueuedAlert> &activeAlert() const { return _activeAlert; }
    const AlertQueue &alertQueue() const { return _alertQueue; }

    // --- decisions
    QCoro::Task<Json> handleNotificationAction(NotificationActionBridge::Decision decision);
    void acceptEventChange(EventType event, const ItemPtr &item);
    QCoro::Task<> rejectEventChange(EventType event, ItemPtr item, ItemPtr stored);
    void addUpdateStoredSourceItem(const ItemPtr &item);
    void removeItemFromStore(const ItemPtr &item);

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
    struct Collection;

    static constexpr std::size_t index(PolledSource source) { return std::size_t(source); }
    qint64 now() const;
    std::unique_ptr<EngineTimer> makeTimer();
    int pollSeconds(PolledSource source) const;
    bool monitorOn(PolledSource source) const;
    SourceTypeEnum sourceType(PolledSource source) const;

    QCoro::Task<> runInitialise();
    QCoro::Task<> loadStores();
    QCoro::Task<> reconcileTasks(bool forceRefresh);
    void setupNotificationActionHandler();

    void startCollection(PolledSource source);
    QCoro::Task<> reloadServiceBaselineThenCollect(quint64 token);
    void launchCollector(PolledSource source, quint64 token);
    void onCollectorMessage(PolledSource source, const std::shared_ptr<Collection> &collection,
                            const UIMessage &message);
    void finishCollection(PolledSource source, const Collection &collection);
    void startPollTimer(PolledSource source);
    void stopPollTimer(PolledSource source);
    void startEnabledSources();
    QCoro::Task<> setPollSeconds(PolledSource source, int seconds);
    QCoro::Task<> setMonitor(PolledSource source, bool on);

    void raise(std::vector<NotificationItem> alerts);
    void showFatalError(SourceTypeEnum source, const QString &message, const QString &details);
    void showErrorDialog(const QString &text);

    QCoro::Task<> pumpNotificationQueue();
    void schedulePump();
    QCoro::Task<> openAlertWindow(QueuedAlert alert);
    QRectF notificationWindowFrame();
    QCoro::Task<QList<WindowId>> safeSubWindowIds();
    QCoro::Task<> closeExtraNotificationWindows();
    void startNotificationWatch();
    QCoro::Task<> watchdogTick();
    void clearActiveNotification();
    Json advanceNotificationQueueAfterAction();
    QCoro::Task<Json> decide(NotificationActionBridge::Decision decision);
    QCoro::Task<> applyDecision(const QString &action, NotificationItem &record);

    QCoro::Task<> revertStartupAppChange(EventType event, std::shared_ptr<StartupEntity> item,
                                         std::shared_ptr<StartupEntity> stored);
    QCoro::Task<> revertLiveServiceChange(std::shared_ptr<ServiceEntity> item, std::shared_ptr<ServiceEntity> stored);
    QCoro::Task<> revertEnvironmentChange(EventType event, std::shared_ptr<EnvironmentVariableEntity> variable);
    QCoro::Task<> revertLiveScheduledTaskChange(std::shared_ptr<ScheduledTaskEntity> item,
                                                std::shared_ptr<ScheduledTaskEntity> stored);
    QCoro::Task<> removeItem(ItemPtr item);

    Log _log{QStringLiteral("CentralEventProcessor")};
    UserPreferences *_preferences;
    QPointer<WindowBroker> _broker;
    BackgroundProcessManager *_processes;
    std::shared_ptr<MonitoredSources> _sources;
    std::shared_ptr<DialogPresenter> _dialogs;
    EngineTimerFactory _timerFactory;
    std::function<qint64()> _clock;
    std::function<std::optional<DisplayArea>()> _primaryDisplay;
    std::function<std::unique_ptr<SettleTimer>()> _watcherTimers;
    std::function<std::unique_ptr<os::DirectoryWatcher>()> _directoryWatchers;
    QString _tasksFolder;
    QString _servicesStoreFile;

    std::unique_ptr<ScheduledTaskStore> _scheduledTaskStore;
    std::unique_ptr<LiveTaskCatalogue> _liveTaskCatalogue;
    QPointer<ScheduledTasksWatcher> _tasksWatcher;
    PendingChangeList _pendingTasks;
    // Shared with the collections comparing against it: a baseline reload replaces it.
    std::shared_ptr<ServiceStore> _serviceStore;
    PendingChangeList _pendingServices;
    QPointer<ServicesController> _servicesController;
    QPointer<ScheduledTasksController> _scheduledTasksController;
    QPointer<EnvironmentController> _environmentController;
    QPointer<StartupProgramsController> _startupProgramsController;
    std::unique_ptr<EnvironmentStore> _environmentStore;
    PendingChangeList _pendingEnvironment;
    std::unique_ptr<StartupStore> _startupStore;
    PendingChangeList _pendingStartup;

    std::array<std::unique_ptr<EngineTimer>, 3> _pollTimers;
    std::array<bool, 3> _collecting{};
    std::array<quint64, 3> _collectionTokens{};
    std::set<SourceTypeEnum> _unavailable;
    std::set<SourceTypeEnum> _fatalErrorOpen;

    AlertQueue _alertQueue;
    bool _alertWindowActive = false;
    bool _pumpRunning = false;
    bool _pumpAgain = false;
    std::optional<WindowId> _alertWindowId;
    std::optional<QueuedAlert> _activeAlert;
    // The alert on show came in a "next" reply rather than with its window.
    bool _activeAlertHandedInReply = false;
    std::unique_ptr<EngineTimer> _alertWatchdog;
    int _watchdogMisses = 0;
    bool _watchdogBusy = false;

    bool _initialisePending = true;
    bool _isInitialised = false;
    bool _initialisationFailed = false;
    bool _alertHandlerInstalled = false;
    bool _storesLoaded = false;
    SharedLoad<bool>::StatePtr _storesLoad;
    bool _isPaused = false;
    bool _stopped = false;
};
