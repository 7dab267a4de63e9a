#include "controllers/common/central_event_processor.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <stdexcept>

#include "models/exceptions/error_text.h"
#include "models/os/background_process_manager.h"
#include "models/os/directory_watcher.h"
#include "models/os/host_paths.h"
#include "services/detached_task.h"
#include "services/user_preferences.h"

using Json = CentralEventProcessor::Json;
using Bridge = NotificationActionBridge;

namespace {

// The readers of the live-task catalogue keep the sources alive while Windows answers.
QCoro::Task<LiveTaskCatalogue::LiveCollection> collectLiveTasks(std::shared_ptr<MonitoredSources> sources)
{
    co_return co_await sources->collectLiveTaskCollection();
}

QCoro::Task<std::optional<QStringList>> loadTaskFolders(std::shared_ptr<MonitoredSources> sources)
{
    co_return co_await sources->loadTaskFolders();
}

QString lastPathComponent(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// The main window's answer to every method call from an alert window. A free coroutine with its
// arguments by value: nothing it uses lives in a lambda that may be gone when it resumes.
QCoro::Task<QString> answerAlertWindow(QPointer<CentralEventProcessor> engine, WindowMessage message)
{
    // Named: GCC 12 destroys a temporary argument of a coroutine call inside co_await twice.
    const Bridge::DecisionHandler handler = [engine](Bridge::Decision decision) -> QCoro::Task<Json> {
        if (!engine)
            throw std::runtime_error("the monitoring engine is gone");
        return engine->handleNotificationAction(std::move(decision));
    };
    co_return co_await Bridge::answerMethodCall(std::move(message), handler);
}

// The clock of an engine made without one: milliseconds since it was made.
std::function<qint64()> orOwnClock(std::function<qint64()> clock)
{
    if (clock)
        return clock;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    return [elapsed] { return elapsed->elapsed(); };
}

// GCC 12 miscompiles a call through a member pointer inside a coroutine (it reads the pointer
// from the wrong frame): the preference saves are called from these plain functions instead.
QCoro::Task<> savePollSeconds(UserPreferences &preferences, const SourceRecord &record, int seconds)
{
    return (preferences.*record.savePollSeconds)(seconds);
}

QCoro::Task<> saveMonitorOn(UserPreferences &preferences, const SourceRecord &record, bool on)
{
    return (preferences.*record.saveMonitorOn)(on);
}

bool monitorOn(const UserPreferences &preferences, const SourceRecord &record)
{
    return (preferences.*record.monitorOn)();
}

} // namespace

CentralEventProcessor::CentralEventProcessor(Setup setup, QObject *parent)
    : QObject(parent), _preferences(setup.preferences), _broker(setup.broker), _processes(setup.processes),
      _sources(std::move(setup.sources)), _dialogs(std::move(setup.dialogs)), _timerFactory(std::move(setup.timers)),
      _clock(orOwnClock(std::move(setup.clock))), _watcherTimers(std::move(setup.watcherTimers)),
      _directoryWatchers(std::move(setup.directoryWatchers)), _tasksFolder(std::move(setup.tasksFolder)),
      _records(SourceRecords::Files{setup.startupStoreFile, setup.servicesStoreFile, setup.environmentStoreFile,
                                    setup.scheduledTasksStoreFile},
               _sources)
{
    if (!_preferences || !_broker || !_sources)
        throw std::invalid_argument("the monitoring engine needs preferences, a window broker and its sources");

    AlertPresenter::Setup alerts;
    alerts.broker = _broker;
    alerts.timers = _timerFactory;
    alerts.primaryDisplay = std::move(setup.primaryDisplay);
    alerts.log = _log;
    _alerts = std::make_unique<AlertPresenter>(std::move(alerts));
    _decisions = std::make_unique<DecisionApplier>(_records, _sources, _clock, taskRevertAbsorbMs);
    SourceCollections::Hooks hooks;
    hooks.raise = [presenter = _alerts.get()](std::vector<NotificationItem> found) {
        for (NotificationItem &alert : found)
            presenter->showNotificationDialog(std::move(alert));
    };
    hooks.showFatalError = [this](SourceTypeEnum source, const QString &message, const QString &details) {
        showFatalError(source, message, details);
    };
    _collections = std::make_unique<SourceCollections>(_records, _sources, _clock, std::move(hooks));
    connect(_collections.get(), &SourceCollections::collectionFinished, this,
            &CentralEventProcessor::collectionFinished);
    connect(_collections.get(), &SourceCollections::collectionRowsReady, this,
            &CentralEventProcessor::collectionRowsReady);

    LiveTaskCatalogue::Readers readers;
    readers.collectLive = [sources = _sources] { return collectLiveTasks(sources); };
    readers.loadFolders = [sources = _sources] { return loadTaskFolders(sources); };
    _liveTaskCatalogue = std::make_unique<LiveTaskCatalogue>(scheduledTaskStore(), std::move(readers));

    // The task store takes its baseline from the same live list the reconciliation reads.
    scheduledTaskStore().setLiveTaskSource(_liveTaskCatalogue->baselineSource());
}

CentralEventProcessor::~CentralEventProcessor()
{
    if (_broker && _alertHandlerInstalled)
        _broker->mainChannel().setMethodHandler({});
    if (_tasksWatcher)
        _tasksWatcher->stop();
}

qint64 CentralEventProcessor::now() const
{
    return _clock();
}

std::unique_ptr<EngineTimer> CentralEventProcessor::makeTimer()
{
    return _timerFactory ? _timerFactory() : makeEventLoopTimer();
}

bool CentralEventProcessor::isSourceAvailable(SourceTypeEnum source) const
{
    const SourceRecord *record = _records.find(source);
    return !record || record->available;
}

PendingChangeList *CentralEventProcessor::pendingFor(SourceTypeEnum source)
{
    SourceRecord *record = _records.find(source);
    return record ? &record->pending : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

QCoro::Task<> CentralEventProcessor::initialise()
{
    if (!_initialisePending)
        co_return;
    _initialisePending = false;
    QString failure;
    QPointer<CentralEventProcessor> self(this);
    try {
        co_await runInitialise();
    } catch (const std::exception &error) {
        failure = error_text::of(error);
        if (self) {
            _initialisationFailed = true;
            showErrorDialog(failure);
            _log.e(QStringLiteral("Central event processor initialisation failed"), failure);
            Q_EMIT initialisationEnded();
        }
        throw;
    }
    if (self)
        Q_EMIT initialisationEnded();
}

QCoro::Task<> CentralEventProcessor::runInitialise()
{
    _log.info(QStringLiteral("Central event processor initialisation started"));
    QPointer<CentralEventProcessor> self(this);
    co_await _preferences->initialise();
    if (!self)
        co_return;
    _log.info(QStringLiteral("Central event processor preferences initialised"));
    if (const QString problem = _preferences->takeReadProblem(); !problem.isEmpty() && _dialogs)
        _dialogs->open(QStringLiteral("Error"), problem, {}, {});
    setupNotificationActionHandler();
    co_await loadAllStores();
    if (!self)
        co_return;
    _log.info(QStringLiteral("Central event processor stores loaded"));

    if (isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK)) {
        // Warmed now, so that a page opened meanwhile shares these loads.
        const QPointer<LiveTaskCatalogue> catalogue(_liveTaskCatalogue.get());
        detached::run(
            [](QPointer<LiveTaskCatalogue> tasks) -> QCoro::Task<> {
                if (tasks)
                    co_await tasks->loadFolderPaths();
            }(catalogue),
            _log, QStringLiteral("Warming the task folders failed"));
        detached::run(
            [](QPointer<LiveTaskCatalogue> tasks) -> QCoro::Task<> {
                if (tasks)
                    co_await tasks->loadLiveTasks();
            }(catalogue),
            _log, QStringLiteral("Warming the live tasks failed"));
        detached::run(reconcileScheduledTasksFromApi(), _log, QStringLiteral("Scheduled task API reconcile failed"));
    }
    if (!_stopped)
        startEnabledSources();

    _isInitialised = true;
    _log.info(QStringLiteral("Central event processor initialisation completed"));
    Q_EMIT initialisationFinished();
}

void CentralEventProcessor::setupNotificationActionHandler()
{
    if (_alertHandlerInstalled || !_broker)
        return;
    _alertHandlerInstalled = true;
    QPointer<CentralEventProcessor> self(this);
    _broker->mainChannel().setMethodHandler(
        [self](WindowMessage message) { return answerAlertWindow(self, std::move(message)); });
}

QCoro::Task<> CentralEventProcessor::loadAllStores()
{
    if (_storesLoaded)
        co_return;
    if (!_storesLoad) {
        _storesLoad = SharedLoad<bool>::start([](CentralEventProcessor *engine) -> QCoro::Task<bool> {
            co_await engine->loadStores();
            co_return true;
        }(this));
    }
    auto load = _storesLoad;
    co_await SharedLoad<bool>::await(load);
}

QCoro::Task<> CentralEventProcessor::loadStores()
{
    QPointer<CentralEventProcessor> self(this);
    for (const std::unique_ptr<SourceRecord> &record : _records) {
        QString failure;
        try {
            co_await record->loadStore();
        } catch (const std::exception &error) {
            failure = error_text::of(error);
        }
        if (!self)
            co_return;
        if (failure.isEmpty()) {
            if (const QString notice = record->loadNotice(); !notice.isEmpty() && _dialogs)
                _dialogs->open(QStringLiteral("Error"), notice, {}, {});
            continue;
        }
        _log.e(record->storeName + QStringLiteral(" store load failed"), failure);
        // Comparing with or saving over a record that could not be read would lose it.
        record->available = false;
        showFatalError(record->kind,
                       QStringLiteral("The ") + record->storeName + QStringLiteral(" store could not be loaded"),
                       failure);
    }
    _storesLoaded = true;
}

QCoro::Task<> CentralEventProcessor::reconcileScheduledTasksFromApi()
{
    if (!isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        co_return;
    co_await reconcileTasks(false);
}

QCoro::Task<> CentralEventProcessor::reconcileTasks(bool forceRefresh)
{
    // Without a baseline every task would read as new: the baseline is taken instead.
    if (scheduledTaskStore().baselinePending()) {
        co_await scheduledTaskStore().retakeBaseline();
        co_return;
    }
    QPointer<CentralEventProcessor> self(this);
    PendingChangeList &pending = pendingScheduledTasks();
    const quint64 generation = pending.generation();
    std::optional<LiveTaskCatalogue::TaskList> tasks;
    try {
        tasks = co_await _liveTaskCatalogue->loadLiveTasks(forceRefresh);
    } catch (const std::exception &error) {
        if (self)
            _log.e(QStringLiteral("Scheduled task API reconcile failed"), error_text::of(error));
        co_return;
    }
    if (!self || !tasks || tasks->empty())
        co_return;
    raise(change_detection::reconcileLiveTasks(scheduledTaskStore(), pending, *tasks, now(), generation));
    Q_EMIT taskEventsProcessed();
}

void CentralEventProcessor::startEnabledSources()
{
    for (const std::unique_ptr<SourceRecord> &record : _records) {
        if (!(_preferences->*record->monitorOn)())
            continue;
        if (!record->polled) {
            startScheduledTasksWatch();
            continue;
        }
        startCollection(*record->polled);
        startPollTimer(*record->polled);
    }
}

// ---------------------------------------------------------------------------------------------
// Poll timers, the task watcher, pause, resume and settings

void CentralEventProcessor::startPollTimer(PolledSource source)
{
    stopPollTimer(source);
    SourceRecord &record = _records.of(source);
    if (_stopped || !record.available)
        return;
    record.pollTimer = makeTimer();
    QPointer<CentralEventProcessor> self(this);
    record.pollTimer->onTimeout = [self, source] {
        if (self)
            self->startCollection(source);
    };
    record.pollTimer->start(poll_interval::fromSeconds((_preferences->*record.pollSeconds)()));
}

void CentralEventProcessor::stopPollTimer(PolledSource source)
{
    disposeEngineTimer(_records.of(source).pollTimer);
}

// Running collections are not killed; they finish and are processed.
void CentralEventProcessor::stopPolling()
{
    for (PolledSource source : SourceRecords::polledSources) {
        stopPollTimer(source);
        _records.of(source).collecting = false;
    }
    stopScheduledTasksWatch();
}

void CentralEventProcessor::startScheduledTasksWatch()
{
    stopScheduledTasksWatch();
    if (_stopped || !isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        return;
    ScheduledTasksWatcher::Setup setup;
    setup.folder = _tasksFolder;
    UserPreferences *preferences = _preferences;
    setup.watchSeconds = [preferences] { return preferences->scheduledTaskWatchSeconds(); };
    if (_watcherTimers)
        setup.timer = _watcherTimers();
    if (_directoryWatchers)
        setup.platformWatcher = _directoryWatchers();
    _tasksWatcher = new ScheduledTasksWatcher(std::move(setup), this);
    connect(_tasksWatcher, &ScheduledTasksWatcher::batchReady, this, &CentralEventProcessor::handleEvents);
}

void CentralEventProcessor::stopScheduledTasksWatch()
{
    if (!_tasksWatcher)
        return;
    // It may be inside its own handler: stopped now, freed from the event loop.
    _tasksWatcher->stop();
    disconnect(_tasksWatcher, nullptr, this, nullptr);
    _tasksWatcher->deleteLater();
    _tasksWatcher = nullptr;
}

QCoro::Task<> CentralEventProcessor::pauseAllMonitoring()
{
    if (_isPaused)
        co_return;
    _isPaused = true;
    stopPolling();
}

QCoro::Task<> CentralEventProcessor::resumeAllMonitoring()
{
    if (!_isPaused)
        co_return;
    _isPaused = false;
    QPointer<CentralEventProcessor> self(this);
    const bool tasks = _preferences->monitorScheduledTasks();
    const bool anyOn = std::any_of(_records.begin(), _records.end(), [this](const std::unique_ptr<SourceRecord> &r) {
        return (_preferences->*r->monitorOn)();
    });
    if (anyOn)
        co_await loadAllStores();
    if (!self || _isPaused || _stopped)
        co_return;
    startEnabledSources();
    // Task changes made while paused came with no folder event: only a fresh live list shows them.
    if (tasks && isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        detached::run(reconcileTasks(true), _log, QStringLiteral("Scheduled task API reconcile failed"));
}

QCoro::Task<> CentralEventProcessor::setPollSeconds(PolledSource source, int seconds)
{
    const int clamped = std::max(seconds, poll_interval::minimumSeconds);
    QPointer<CentralEventProcessor> self(this);
    const SourceRecord &record = _records.of(source);
    QCoro::Task<> saving = savePollSeconds(*_preferences, record, clamped);
    co_await std::move(saving);
    if (self && !_isPaused && !_stopped && _isInitialised && monitorOn(*_preferences, record))
        startPollTimer(source);
}

QCoro::Task<> CentralEventProcessor::setScheduledTaskWatchSeconds(int seconds)
{
    const SourceRecord &record = _records.of(SourceTypeEnum::SCHEDULED_TASK);
    QCoro::Task<> saving = savePollSeconds(*_preferences, record, std::max(seconds, poll_interval::minimumSeconds));
    co_await std::move(saving);
}

QCoro::Task<> CentralEventProcessor::setMonitor(PolledSource source, bool on)
{
    QPointer<CentralEventProcessor> self(this);
    QCoro::Task<> saving = saveMonitorOn(*_preferences, _records.of(source), on);
    co_await std::move(saving);
    if (!self)
        co_return;
    if (!on) {
        stopPollTimer(source);
        co_return;
    }
    if (_isPaused || _stopped)
        co_return;
    co_await loadAllStores();
    if (!self || _isPaused || _stopped)
        co_return;
    startCollection(source);
    startPollTimer(source);
}

QCoro::Task<> CentralEventProcessor::setMonitorScheduledTasks(bool on)
{
    QPointer<CentralEventProcessor> self(this);
    QCoro::Task<> saving = saveMonitorOn(*_preferences, _records.of(SourceTypeEnum::SCHEDULED_TASK), on);
    co_await std::move(saving);
    if (!self)
        co_return;
    if (!on) {
        stopScheduledTasksWatch();
        co_return;
    }
    if (_isPaused || _stopped)
        co_return;
    co_await loadAllStores();
    if (!self || _isPaused || _stopped)
        co_return;
    startScheduledTasksWatch();
    if (isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        co_await reconcileTasks(true);
}

void CentralEventProcessor::stopAllWatches()
{
    _stopped = true;
    if (_processes)
        _processes->terminateActiveProcesses();
    _collections->stop();
    stopPolling();
    _alerts->stop();
}

QCoro::Task<> CentralEventProcessor::stopAllWatchesAndCloseWindows()
{
    stopAllWatches();
    // Closing a window applies nothing, so what reaches the disk is settled now.
    flushStoreSaves();
    co_await _alerts->closeAllWindows();
}

void CentralEventProcessor::flushStoreSaves()
{
    serviceStore().flushSaves();
    scheduledTaskStore().flushSaves();
    environmentStore().flushSaves();
    startupStore().flushSaves();
}

// ---------------------------------------------------------------------------------------------
// Task-folder events

void CentralEventProcessor::handleEvents(const QList<EventMessage> &events)
{
    if (!isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        return;
    for (const EventMessage &event : events) {
        const QString path = event.affectedFilePath;
        if (QFileInfo(os::toHostPath(path)).isDir())
            continue;
        std::shared_ptr<ScheduledTaskEntity> task;
        if (event.eventType() == EventType::ENTRY_DELETE) {
            task = std::make_shared<ScheduledTaskEntity>();
            task->fullPath = path;
            task->name = lastPathComponent(path);
        } else {
            try {
                task = _sources->readTaskFile(path);
            } catch (const std::exception &error) {
                _log.e(QStringLiteral("Reading the task file failed: ") + path, error_text::of(error));
                continue;
            }
        }
        processScheduledTaskEvent(event.eventType(), std::move(task));
    }
    Q_EMIT taskEventsProcessed();
}

void CentralEventProcessor::processScheduledTaskEvent(EventType event, std::shared_ptr<ScheduledTaskEntity> task)
{
    if (scheduledTaskStore().baselinePending()) {
        detached::run(scheduledTaskStore().retakeBaseline(), _log, QStringLiteral("Taking the task baseline failed"));
        return;
    }
    PendingChangeList &pending = pendingScheduledTasks();
    auto alert =
        change_detection::compareTaskEvent(scheduledTaskStore(), pending, event, task, now(), pending.generation());
    if (alert)
        raise({std::move(*alert)});
}

// ---------------------------------------------------------------------------------------------
// Dialogs

void CentralEventProcessor::raise(std::vector<NotificationItem> alerts)
{
    for (NotificationItem &alert : alerts)
        showNotificationDialog(std::move(alert));
}

void CentralEventProcessor::showFatalError(SourceTypeEnum source, const QString &message, const QString &details)
{
    SourceRecord *record = _records.find(source);
    if (!_dialogs || (record && record->fatalErrorOpen)) {
        _log.e(QStringLiteral("Fatal Error: ") + message, details);
        return;
    }
    if (record)
        record->fatalErrorOpen = true;
    QPointer<CentralEventProcessor> self(this);
    _dialogs->open(QStringLiteral("Fatal Error"), message, details, [self, source] {
        if (SourceRecord *open = self ? self->_records.find(source) : nullptr)
            open->fatalErrorOpen = false;
    });
}

void CentralEventProcessor::showErrorDialog(const QString &text)
{
    if (_dialogs)
        _dialogs->open(QStringLiteral("Error"), text, {}, {});
}

// ---------------------------------------------------------------------------------------------
// Alerts and decisions: the rooms do the work

QCoro::Task<Json> CentralEventProcessor::handleNotificationAction(Bridge::Decision decision)
{
    NotificationItem record = decision.readNotification();
    const QString key = notificationQueueKey(record);
    const bool fromAlertWindow = _alerts->admitDecision(key, record, decision.senderWindowId);
    QPointer<CentralEventProcessor> self(this);
    co_await _decisions->applyDecision(decision.action, record);
    if (!self)
        co_return Bridge::buildCloseResult();
    co_return _alerts->finishDecision(key, fromAlertWindow);
}
