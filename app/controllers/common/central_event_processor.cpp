#include "controllers/common/central_event_processor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

#include "controllers/common/change_detection.h"
#include "models/exceptions/app_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/directory_watcher.h"
#include "models/os/host_paths.h"
#include "services/user_preferences.h"

using Json = CentralEventProcessor::Json;
using Bridge = NotificationActionBridge;

// One running collection of a polled source: its token (only the current one clears the
// collecting flag), the pending-list generation when it started, and what it gathered.
struct CentralEventProcessor::Collection {
    PolledSource source;
    quint64 token = 0;
    quint64 startedAtGeneration = 0;
    QStringList lines;
    // Services are compared as they stream, against the store the collection started with.
    std::shared_ptr<ServiceStore> serviceStore;
    std::unique_ptr<change_detection::ServiceComparison> serviceComparison;
    qsizetype baselineAppended = 0;
    std::unique_ptr<SourceCollection> runner;
};

namespace {

QString errorText(const std::exception &error)
{
    return AppException::textOf(error);
}

QString currentErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return errorText(caught);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The readers of the live-task catalogue keep the sources alive while Windows answers.
QCoro::Task<LiveTaskCatalogue::LiveCollection> collectLiveTasks(std::shared_ptr<MonitoredSources> sources)
{
    co_return co_await sources->collectLiveTaskCollection();
}

QCoro::Task<std::optional<QStringList>> loadTaskFolders(std::shared_ptr<MonitoredSources> sources)
{
    co_return co_await sources->loadTaskFolders();
}

// Started and not awaited: the task runs on and any error it ends with is logged, never lost.
QCoro::Task<> detached(QCoro::Task<> task, Log log, QString what)
{
    try {
        co_await task;
    } catch (...) {
        log.e(what, currentErrorText(std::current_exception()));
    }
}

void runDetached(QCoro::Task<> task, const Log &log, const QString &what)
{
    detached(std::move(task), log, what);
}

// A timer must not be destroyed inside its own tick; it is stopped now and freed from the loop.
void disposeTimer(std::unique_ptr<EngineTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->onTimeout = nullptr;
    EngineTimer *raw = timer.release();
    QTimer::singleShot(0, QCoreApplication::instance(), [raw] { delete raw; });
}

const char *storeName(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return "services";
    case SourceTypeEnum::SCHEDULED_TASK:
        return "scheduled tasks";
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return "environment";
    case SourceTypeEnum::STARTUP_APPLICATION:
        return "startup";
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return "installed applications";
}

QString lastPathComponent(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

template <class Entity> std::shared_ptr<Entity> as(const ItemPtr &item)
{
    return std::dynamic_pointer_cast<Entity>(item);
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

} // namespace

CentralEventProcessor::CentralEventProcessor(Setup setup, QObject *parent)
    : QObject(parent), _preferences(setup.preferences), _broker(setup.broker), _processes(setup.processes),
      _sources(std::move(setup.sources)), _dialogs(std::move(setup.dialogs)), _timerFactory(std::move(setup.timers)),
      _clock(std::move(setup.clock)), _primaryDisplay(std::move(setup.primaryDisplay)),
      _watcherTimers(std::move(setup.watcherTimers)), _directoryWatchers(std::move(setup.directoryWatchers)),
      _tasksFolder(std::move(setup.tasksFolder)), _servicesStoreFile(setup.servicesStoreFile)
{
    if (!_preferences || !_broker || !_sources)
        throw std::invalid_argument("the monitoring engine needs preferences, a window broker and its sources");
    if (!_clock) {
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        _clock = [elapsed] { return elapsed->elapsed(); };
    }
    _scheduledTaskStore = setup.scheduledTasksStoreFile.isEmpty()
                              ? std::make_unique<ScheduledTaskStore>()
                              : std::make_unique<ScheduledTaskStore>(setup.scheduledTasksStoreFile);
    _serviceStore = _servicesStoreFile.isEmpty() ? std::make_shared<ServiceStore>()
                                                 : std::make_shared<ServiceStore>(_servicesStoreFile);
    _environmentStore = setup.environmentStoreFile.isEmpty()
                            ? std::make_unique<EnvironmentStore>()
                            : std::make_unique<EnvironmentStore>(setup.environmentStoreFile);
    _startupStore = setup.startupStoreFile.isEmpty() ? std::make_unique<StartupStore>()
                                                     : std::make_unique<StartupStore>(setup.startupStoreFile);

    LiveTaskCatalogue::Readers readers;
    readers.collectLive = [sources = _sources] { return collectLiveTasks(sources); };
    readers.loadFolders = [sources = _sources] { return loadTaskFolders(sources); };
    _liveTaskCatalogue = std::make_unique<LiveTaskCatalogue>(*_scheduledTaskStore, std::move(readers));

    // The task store takes its baseline from the same live list the reconciliation reads.
    QPointer<CentralEventProcessor> self(this);
    _scheduledTaskStore->setLiveTaskCollector([self]() -> QCoro::Task<ScheduledTaskStore::List> {
        return [](QPointer<CentralEventProcessor> engine) -> QCoro::Task<ScheduledTaskStore::List> {
            if (!engine)
                throw std::runtime_error("the monitoring engine is gone");
            auto tasks = co_await engine->liveTaskCatalogue().loadLiveTasks();
            if (!tasks)
                throw std::runtime_error("no task catalogue could be read");
            co_return *tasks;
        }(self);
    });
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

SourceTypeEnum CentralEventProcessor::sourceType(PolledSource source) const
{
    switch (source) {
    case PolledSource::services:
        return SourceTypeEnum::service;
    case PolledSource::environment:
        return SourceTypeEnum::ENVIRONMENT_VARIABLE;
    case PolledSource::startup:
        break;
    }
    return SourceTypeEnum::STARTUP_APPLICATION;
}

int CentralEventProcessor::pollSeconds(PolledSource source) const
{
    switch (source) {
    case PolledSource::services:
        return _preferences->servicesPollSeconds();
    case PolledSource::environment:
        return _preferences->environmentPollSeconds();
    case PolledSource::startup:
        break;
    }
    return _preferences->startupPollSeconds();
}

bool CentralEventProcessor::monitorOn(PolledSource source) const
{
    switch (source) {
    case PolledSource::services:
        return _preferences->monitorServices();
    case PolledSource::environment:
        return _preferences->monitorEnvironment();
    case PolledSource::startup:
        break;
    }
    return _preferences->monitorStartup();
}

bool CentralEventProcessor::isSourceAvailable(SourceTypeEnum source) const
{
    return !_unavailable.contains(source);
}

PendingChangeList *CentralEventProcessor::pendingFor(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return &_pendingServices;
    case SourceTypeEnum::SCHEDULED_TASK:
        return &_pendingTasks;
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return &_pendingEnvironment;
    case SourceTypeEnum::STARTUP_APPLICATION:
        return &_pendingStartup;
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return nullptr;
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
        failure = errorText(error);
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
    setupNotificationActionHandler();
    co_await loadAllStores();
    if (!self)
        co_return;
    _log.info(QStringLiteral("Central event processor stores loaded"));

    if (isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK)) {
        // Warmed now, so that a page opened meanwhile shares these loads.
        const QPointer<LiveTaskCatalogue> catalogue(_liveTaskCatalogue.get());
        runDetached(
            [](QPointer<LiveTaskCatalogue> tasks) -> QCoro::Task<> {
                if (tasks)
                    co_await tasks->loadFolderPaths();
            }(catalogue),
            _log, QStringLiteral("Warming the task folders failed"));
        runDetached(
            [](QPointer<LiveTaskCatalogue> tasks) -> QCoro::Task<> {
                if (tasks)
                    co_await tasks->loadLiveTasks();
            }(catalogue),
            _log, QStringLiteral("Warming the live tasks failed"));
        runDetached(reconcileScheduledTasksFromApi(), _log, QStringLiteral("Scheduled task API reconcile failed"));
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
    struct Step {
        SourceTypeEnum source;
        std::function<QCoro::Task<>()> load;
    };
    const std::array<Step, 4> steps{{
        {SourceTypeEnum::service, [this] { return _serviceStore->load(); }},
        {SourceTypeEnum::SCHEDULED_TASK, [this] { return _scheduledTaskStore->load(); }},
        {SourceTypeEnum::ENVIRONMENT_VARIABLE, [this] { return _environmentStore->load(); }},
        {SourceTypeEnum::STARTUP_APPLICATION, [this] { return _startupStore->load(); }},
    }};
    QPointer<CentralEventProcessor> self(this);
    for (const Step &step : steps) {
        QString failure;
        try {
            co_await step.load();
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        if (!self)
            co_return;
        if (failure.isEmpty())
            continue;
        const QString name = QString::fromLatin1(storeName(step.source));
        _log.e(name + QStringLiteral(" store load failed"), failure);
        // Comparing with or saving over a record that could not be read would lose it.
        _unavailable.insert(step.source);
        showFatalError(step.source, QStringLiteral("The ") + name + QStringLiteral(" store could not be loaded"),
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
    QPointer<CentralEventProcessor> self(this);
    const quint64 generation = _pendingTasks.generation();
    std::optional<LiveTaskCatalogue::TaskList> tasks;
    try {
        tasks = co_await _liveTaskCatalogue->loadLiveTasks(forceRefresh);
    } catch (const std::exception &error) {
        if (self)
            _log.e(QStringLiteral("Scheduled task API reconcile failed"), errorText(error));
        co_return;
    }
    if (!self || !tasks || tasks->empty())
        co_return;
    std::vector<NotificationItem> alerts;
    for (const auto &task : *tasks) {
        auto found = change_detection::compareTaskEvent(*_scheduledTaskStore, _pendingTasks, EventType::ENTRY_CREATE,
                                                        task, now(), generation);
        if (found)
            alerts.push_back(std::move(*found));
    }
    raise(std::move(alerts));
    Q_EMIT taskEventsProcessed();
}

void CentralEventProcessor::startEnabledSources()
{
    if (_preferences->monitorServices()) {
        startCollection(PolledSource::services);
        startPollTimer(PolledSource::services);
    }
    if (_preferences->monitorScheduledTasks())
        startScheduledTasksWatch();
    if (_preferences->monitorEnvironment()) {
        startCollection(PolledSource::environment);
        startPollTimer(PolledSource::environment);
    }
    if (_preferences->monitorStartup()) {
        startCollection(PolledSource::startup);
        startPollTimer(PolledSource::startup);
    }
}

// ---------------------------------------------------------------------------------------------
// Collections

void CentralEventProcessor::refreshServices()
{
    startCollection(PolledSource::services);
}

void CentralEventProcessor::refreshEnvironmentVariables()
{
    startCollection(PolledSource::environment);
}

void CentralEventProcessor::refreshStartupApplications()
{
    startCollection(PolledSource::startup);
}

void CentralEventProcessor::startCollection(PolledSource source)
{
    const std::size_t i = index(source);
    if (!_stopped && !isSourceAvailable(sourceType(source))) {
        // Nothing will be collected: whoever waits for this collection is told at once.
        Q_EMIT collectionFinished(source);
        return;
    }
    if (_stopped || _collecting[i])
        return;
    _collecting[i] = true;
    const quint64 token = ++_collectionTokens[i];
    if (source == PolledSource::services && _serviceStore->isFirstRun()) {
        runDetached(reloadServiceBaselineThenCollect(token), _log,
                    QStringLiteral("CentralEventProcessor instance error (services):"));
        return;
    }
    launchCollector(source, token);
}

QCoro::Task<> CentralEventProcessor::reloadServiceBaselineThenCollect(quint64 token)
{
    QPointer<CentralEventProcessor> self(this);
    // What a failed earlier collection appended in baseline mode is dropped with the old list.
    auto fresh = _servicesStoreFile.isEmpty() ? std::make_shared<ServiceStore>()
                                              : std::make_shared<ServiceStore>(_servicesStoreFile);
    QString failure;
    // The fresh store reads what the old one has written, all of it.
    _serviceStore->flushSaves();
    try {
        co_await fresh->load();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        _serviceStore = fresh;
    else
        _log.e(QStringLiteral("Reloading the services baseline failed"), failure);
    if (_collectionTokens[index(PolledSource::services)] != token || _stopped)
        co_return;
    launchCollector(PolledSource::services, token);
}

void CentralEventProcessor::launchCollector(PolledSource source, quint64 token)
{
    const std::size_t i = index(source);
    auto collection = std::make_shared<Collection>();
    collection->source = source;
    collection->token = token;
    collection->startedAtGeneration = pendingFor(sourceType(source))->generation();
    if (source == PolledSource::services) {
        collection->serviceStore = _serviceStore;
        collection->serviceComparison = std::make_unique<change_detection::ServiceComparison>(*_serviceStore);
    }

    QPointer<CentralEventProcessor> self(this);
    std::weak_ptr<Collection> weak = collection;
    try {
        collection->runner = _sources->makeCollection(source, [self, weak](const UIMessage &message) {
            const auto running = weak.lock();
            if (self && running)
                self->onCollectorMessage(running->source, running, message);
        });
        if (!collection->runner)
            throw std::runtime_error("no collector was made");
    } catch (const std::exception &error) {
        if (_collectionTokens[i] == token)
            _collecting[i] = false;
        switch (source) {
        case PolledSource::services:
            _log.e(QStringLiteral("CentralEventProcessor instance error (services):"), errorText(error));
            break;
        case PolledSource::environment:
            _log.e(QStringLiteral("CentralEventProcessor instance error (env): ") + errorText(error));
            break;
        case PolledSource::startup:
            _log.e(QStringLiteral("CentralEventProcessor instance error (startup): ") + errorText(error));
            break;
        }
        Q_EMIT collectionFinished(source);
        return;
    }

    // The collection lives until its runner has ended.
    [](std::shared_ptr<Collection> running, Log log) -> QCoro::Task<> {
        try {
            co_await running->runner->execute();
        } catch (...) {
            log.e(QStringLiteral("A collection ended with an error"), currentErrorText(std::current_exception()));
        }
    }(collection, _log);
}

void CentralEventProcessor::onCollectorMessage(PolledSource source, const std::shared_ptr<Collection> &collection,
                                               const UIMessage &message)
{
    const bool startup = source == PolledSource::startup;
    const QString failedText = source == PolledSource::services
                                   ? QStringLiteral("The collection of Windows Services failed")
                               : startup ? QStringLiteral("The collection of Windows startup applications failed")
                                         : QStringLiteral("The collection of Windows environment variables failed");
    const SourceTypeEnum kind = sourceType(source);

    if (message.type == MessageType::ERROR) {
        showFatalError(kind, failedText, message.text);
        finishCollection(source, *collection);
        return;
    }
    if (message.type == MessageType::TASK_COMPLETE && message.text.startsWith(QLatin1String("Failure"))) {
        const QString logText = source == PolledSource::services ? QStringLiteral("Services collection failed: ")
                                : startup                        ? QStringLiteral("Startup collection failed: ")
                                                                 : QStringLiteral("Environment collection failed: ");
        _log.e(logText + message.text);
        showFatalError(kind, failedText, message.text);
        finishCollection(source, *collection);
        return;
    }

    const change_detection::Context context{*pendingFor(kind), now(), collection->startedAtGeneration};

    if (source == PolledSource::services) {
        // A collection that outlived a baseline reload compares with a list nobody keeps any more.
        const bool current = collection->serviceStore == _serviceStore;
        if (message.type == MessageType::TASK_COMPLETE) {
            if (current) {
                Q_EMIT collectionRowsReady(source);
                // An empty answer must not end baseline mode: the next one would alert on everything.
                if (!_serviceStore->isFirstRun() || collection->baselineAppended > 0)
                    runDetached(_serviceStore->startupRefreshComplete(), _log,
                                QStringLiteral("Saving the services baseline failed"));
                else
                    _log.warning(QStringLiteral("Services collection kept nothing; baseline mode goes on"));
            }
            finishCollection(source, *collection);
            return;
        }
        if (!current)
            return;
        auto live = _sources->readServiceRecord(message.text);
        if (!live || live->name.isEmpty())
            return;
        if (_serviceStore->isFirstRun()) {
            if (collection->serviceComparison->appendBaseline(live))
                ++collection->baselineAppended;
            return;
        }
        if (auto alert = collection->serviceComparison->compare(live, context))
            raise({std::move(*alert)});
        return;
    }

    if (message.type != MessageType::TASK_COMPLETE) {
        collection->lines.append(message.text);
        return;
    }

    change_detection::Outcome outcome;
    if (startup) {
        outcome = change_detection::compareStartup(
            *_startupStore, collection->lines, [this](const QString &line) { return _sources->readStartupLine(line); },
            context);
    } else {
        outcome = change_detection::compareEnvironment(
            *_environmentStore, collection->lines,
            [this](const QString &line) { return _sources->readEnvironmentLine(line); }, context);
    }
    collection->lines.clear();
    raise(std::move(outcome.alerts));
    if (!outcome.baseline || outcome.keptItems > 0) {
        auto complete = startup ? _startupStore->startupRefreshComplete() : _environmentStore->startupRefreshComplete();
        runDetached(std::move(complete), _log, QStringLiteral("Saving the baseline failed"));
    } else {
        _log.warning(QString::fromLatin1(storeName(kind)) +
                     QStringLiteral(" collection kept nothing; baseline mode goes on"));
    }
    Q_EMIT collectionRowsReady(source);
    finishCollection(source, *collection);
}

void CentralEventProcessor::finishCollection(PolledSource source, const Collection &collection)
{
    const std::size_t i = index(source);
    if (_collectionTokens[i] == collection.token)
        _collecting[i] = false;
    Q_EMIT collectionFinished(source);
}

void CentralEventProcessor::startServicesWatch()
{
    startPollTimer(PolledSource::services);
}

void CentralEventProcessor::startEnvironmentWatch()
{
    startPollTimer(PolledSource::environment);
}

void CentralEventProcessor::startStartupWatch()
{
    startPollTimer(PolledSource::startup);
}

void CentralEventProcessor::startPollTimer(PolledSource source)
{
    stopPollTimer(source);
    if (_stopped || !isSourceAvailable(sourceType(source)))
        return;
    auto &timer = _pollTimers[index(source)];
    timer = makeTimer();
    QPointer<CentralEventProcessor> self(this);
    timer->onTimeout = [self, source] {
        if (self)
            self->startCollection(source);
    };
    timer->start(poll_interval::fromSeconds(pollSeconds(source)));
}

void CentralEventProcessor::stopPollTimer(PolledSource source)
{
    disposeTimer(_pollTimers[index(source)]);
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
    for (PolledSource source : {PolledSource::services, PolledSource::environment, PolledSource::startup}) {
        stopPollTimer(source);
        _collecting[index(source)] = false;
    }
    stopScheduledTasksWatch();
}

QCoro::Task<> CentralEventProcessor::resumeAllMonitoring()
{
    if (!_isPaused)
        co_return;
    _isPaused = false;
    QPointer<CentralEventProcessor> self(this);
    const bool tasks = _preferences->monitorScheduledTasks();
    if (_preferences->monitorServices() || tasks || _preferences->monitorEnvironment() ||
        _preferences->monitorStartup())
        co_await loadAllStores();
    if (!self || _isPaused || _stopped)
        co_return;
    startEnabledSources();
    // Task changes made while paused came with no folder event: only a fresh live list shows them.
    if (tasks && isSourceAvailable(SourceTypeEnum::SCHEDULED_TASK))
        runDetached(reconcileTasks(true), _log, QStringLiteral("Scheduled task API reconcile failed"));
}

QCoro::Task<> CentralEventProcessor::setPollSeconds(PolledSource source, int seconds)
{
    const int clamped = std::max(seconds, poll_interval::minimumSeconds);
    QPointer<CentralEventProcessor> self(this);
    switch (source) {
    case PolledSource::services:
        co_await _preferences->setServicesPollSeconds(clamped);
        break;
    case PolledSource::environment:
        co_await _preferences->setEnvironmentPollSeconds(clamped);
        break;
    case PolledSource::startup:
        co_await _preferences->setStartupPollSeconds(clamped);
        break;
    }
    if (self && !_isPaused && !_stopped && _isInitialised && monitorOn(source))
        startPollTimer(source);
}

QCoro::Task<> CentralEventProcessor::setServicesPollSeconds(int seconds)
{
    co_await setPollSeconds(PolledSource::services, seconds);
}

QCoro::Task<> CentralEventProcessor::setEnvironmentPollSeconds(int seconds)
{
    co_await setPollSeconds(PolledSource::environment, seconds);
}

QCoro::Task<> CentralEventProcessor::setStartupPollSeconds(int seconds)
{
    co_await setPollSeconds(PolledSource::startup, seconds);
}

QCoro::Task<> CentralEventProcessor::setScheduledTaskWatchSeconds(int seconds)
{
    co_await _preferences->setScheduledTaskWatchSeconds(std::max(seconds, poll_interval::minimumSeconds));
}

QCoro::Task<> CentralEventProcessor::setMonitor(PolledSource source, bool on)
{
    QPointer<CentralEventProcessor> self(this);
    switch (source) {
    case PolledSource::services:
        co_await _preferences->setMonitorServices(on);
        break;
    case PolledSource::environment:
        co_await _preferences->setMonitorEnvironment(on);
        break;
    case PolledSource::startup:
        co_await _preferences->setMonitorStartup(on);
        break;
    }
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

QCoro::Task<> CentralEventProcessor::setMonitorServices(bool on)
{
    co_await setMonitor(PolledSource::services, on);
}

QCoro::Task<> CentralEventProcessor::setMonitorEnvironment(bool on)
{
    co_await setMonitor(PolledSource::environment, on);
}

QCoro::Task<> CentralEventProcessor::setMonitorStartup(bool on)
{
    co_await setMonitor(PolledSource::startup, on);
}

QCoro::Task<> CentralEventProcessor::setMonitorScheduledTasks(bool on)
{
    QPointer<CentralEventProcessor> self(this);
    co_await _preferences->setMonitorScheduledTasks(on);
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
    for (PolledSource source : {PolledSource::services, PolledSource::environment, PolledSource::startup}) {
        stopPollTimer(source);
        _collecting[index(source)] = false;
    }
    stopScheduledTasksWatch();
    disposeTimer(_alertWatchdog);
}

QCoro::Task<> CentralEventProcessor::stopAllWatchesAndCloseWindows()
{
    stopAllWatches();
    // Closing a window applies nothing, so what reaches the disk is settled now.
    flushStoreSaves();
    if (!_broker)
        co_return;
    QPointer<WindowBroker> broker = _broker;
    const QList<WindowId> ids = co_await safeSubWindowIds();
    std::vector<std::pair<WindowId, QCoro::Task<>>> closing;
    for (WindowId id : ids)
        closing.emplace_back(id, broker->closeWindow(id));
    for (auto &[id, task] : closing) {
        try {
            co_await task;
        } catch (const std::exception &error) {
            _log.e(QStringLiteral("Failed to close notification window ") + QString::number(id), errorText(error));
        }
    }
    clearActiveNotification();
}

void CentralEventProcessor::flushStoreSaves()
{
    _serviceStore->flushSaves();
    _scheduledTaskStore->flushSaves();
    _environmentStore->flushSaves();
    _startupStore->flushSaves();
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
                _log.e(QStringLiteral("Reading the task file failed: ") + path, errorText(error));
                continue;
            }
        }
        processScheduledTaskEvent(event.eventType(), std::move(task));
    }
    Q_EMIT taskEventsProcessed();
}

void CentralEventProcessor::processScheduledTaskEvent(EventType event, std::shared_ptr<ScheduledTaskEntity> task)
{
    auto alert = change_detection::compareTaskEvent(*_scheduledTaskStore, _pendingTasks, event, task, now(),
                                                    _pendingTasks.generation());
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
    if (_fatalErrorOpen.contains(source) || !_dialogs) {
        _log.e(QStringLiteral("Fatal Error: ") + message, details);
        return;
    }
    _fatalErrorOpen.insert(source);
    QPointer<CentralEventProcessor> self(this);
    _dialogs->open(QStringLiteral("Fatal Error"), message, details, [self, source] {
        if (self)
            self->_fatalErrorOpen.erase(source);
    });
}

void CentralEventProcessor::showErrorDialog(const QString &text)
{
    if (_dialogs)
        _dialogs->open(QStringLiteral("Error"), text, {}, {});
}

// ---------------------------------------------------------------------------------------------
// The alert queue and the alert window

void CentralEventProcessor::showNotificationDialog(NotificationItem notification)
{
    const QString key = notificationQueueKey(notification);
    if ((_activeAlert && _activeAlert->key == key) || _alertQueue.contains(key))
        return;
    _log.info(QStringLiteral("Queueing notification: ") + key);
    _alertQueue.enqueue(QueuedAlert{key, std::move(notification), 0});
    schedulePump();
}

void CentralEventProcessor::schedulePump()
{
    runDetached(pumpNotificationQueue(), _log, QStringLiteral("The alert queue pump failed"));
}

QCoro::Task<> CentralEventProcessor::pumpNotificationQueue()
{
    if (_pumpRunning) {
        // Served by the running pump once it has finished its step.
        _pumpAgain = true;
        co_return;
    }
    _pumpRunning = true;
    QPointer<CentralEventProcessor> self(this);
    try {
        do {
            _pumpAgain = false;
            if (_stopped || !_broker)
                break;
            if (_alertWindowActive) {
                co_await closeExtraNotificationWindows();
                break;
            }
            const QList<WindowId> ids = co_await safeSubWindowIds();
            if (!self)
                co_return;
            if (!ids.isEmpty()) {
                // A window from before or a stray one: it becomes the alert window.
                _alertWindowActive = true;
                _alertWindowId = ids.first();
                co_await closeExtraNotificationWindows();
                startNotificationWatch();
                break;
            }
            std::optional<QueuedAlert> next = _alertQueue.takeFirst();
            if (!next)
                break;
            _alertWindowActive = true;
            _activeAlert = *next;
            _activeAlertHandedInReply = false;
            co_await openAlertWindow(std::move(*next));
            if (!self)
                co_return;
        } while (_pumpAgain);
    } catch (...) {
        if (self)
            _pumpRunning = false;
        throw;
    }
    _pumpRunning = false;
}

QCoro::Task<> CentralEventProcessor::openAlertWindow(QueuedAlert alert)
{
    QPointer<CentralEventProcessor> self(this);
    QPointer<WindowBroker> broker = _broker;
    std::optional<WindowId> made;
    QString failure;
    try {
        _log.info(QStringLiteral("Creating notification window: ") + alert.key);
        const QString arguments = Bridge::windowArgumentText(alert.notification);
        const WindowId id = co_await broker->createWindow(arguments);
        made = id;
        if (!self)
            co_return;
        _alertWindowId = id;
        _log.info(QStringLiteral("Notification window created: ") + QString::number(id));
        const QString title = alertWindowTitle;
        co_await broker->setTitle(id, title);
        _log.info(QStringLiteral("Setting notification window frame: ") + QString::number(id));
        const QRectF frame = notificationWindowFrame();
        co_await broker->setFrame(id, frame);
        _log.info(QStringLiteral("Notification window frame set: ") + QString::number(id));
        co_await closeExtraNotificationWindows();
        startNotificationWatch();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _log.e(QStringLiteral("Failed to open notification window"), failure);
    // A window left half made would be adopted by the next pump with nothing on show.
    if (made && broker) {
        try {
            co_await broker->closeWindow(*made);
        } catch (const std::exception &error) {
            _log.e(QStringLiteral("Failed to close notification window ") + QString::number(*made), errorText(error));
        }
        if (!self)
            co_return;
    }
    clearActiveNotification();
    // The alert was never shown: it goes back ahead of the others, unless it keeps failing.
    if (++alert.failedOpenings < maximumFailedOpenings)
        _alertQueue.pushFront(std::move(alert));
    else
        _log.e(QStringLiteral("Giving up the notification after repeated window failures: ") + alert.key);
    QTimer::singleShot(0, this, [this] { schedulePump(); });
}

QRectF CentralEventProcessor::notificationWindowFrame()
{
    try {
        std::optional<DisplayArea> display = _primaryDisplay ? _primaryDisplay() : std::nullopt;
        if (display)
            return alert_window_frame::forDisplay(*display);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to read the primary display for the alert position"), errorText(error));
        return alert_window_frame::fallback();
    }
    _log.e(QStringLiteral("Failed to read the primary display for the alert position"));
    return alert_window_frame::fallback();
}

QCoro::Task<QList<WindowId>> CentralEventProcessor::safeSubWindowIds()
{
    if (!_broker)
        co_return QList<WindowId>{};
    try {
        co_return co_await _broker->subWindowIds();
    } catch (const std::exception &) {
    }
    co_return QList<WindowId>{};
}

QCoro::Task<> CentralEventProcessor::closeExtraNotificationWindows()
{
    QPointer<CentralEventProcessor> self(this);
    QPointer<WindowBroker> broker = _broker;
    const QList<WindowId> ids = co_await safeSubWindowIds();
    for (WindowId id : ids) {
        if (!self || !broker)
            co_return;
        if (_alertWindowId && id == *_alertWindowId)
            continue;
        try {
            co_await broker->closeWindow(id);
        } catch (const std::exception &error) {
            if (self)
                _log.e(QStringLiteral("Failed to close extra notification window ") + QString::number(id),
                       errorText(error));
        }
    }
}

void CentralEventProcessor::startNotificationWatch()
{
    disposeTimer(_alertWatchdog);
    _watchdogMisses = 0;
    _alertWatchdog = makeTimer();
    QPointer<CentralEventProcessor> self(this);
    _alertWatchdog->onTimeout = [self] {
        if (self)
            runDetached(self->watchdogTick(), self->_log, QStringLiteral("The alert window watchdog failed"));
    };
    _alertWatchdog->start(watchdogInterval);
}

QCoro::Task<> CentralEventProcessor::watchdogTick()
{
    if (!_alertWindowActive) {
        disposeTimer(_alertWatchdog);
        co_return;
    }
    if (!_alertWindowId || _watchdogBusy)
        co_return;
    _watchdogBusy = true;
    QPointer<CentralEventProcessor> self(this);
    co_await closeExtraNotificationWindows();
    if (!self)
        co_return;
    const QList<WindowId> ids = co_await safeSubWindowIds();
    if (!self)
        co_return;
    _watchdogBusy = false;
    if (!_alertWindowActive || !_alertWindowId)
        co_return;
    if (ids.contains(*_alertWindowId)) {
        _watchdogMisses = 0;
        co_return;
    }
    if (++_watchdogMisses < 2)
        co_return;
    // Closed without a decision: nothing is applied and the next alert gets a window. An alert
    // handed over in a reply may never have been on show: it goes back ahead of the others.
    std::optional<QueuedAlert> unseen;
    if (_activeAlertHandedInReply)
        unseen = _activeAlert;
    clearActiveNotification();
    if (unseen)
        _alertQueue.pushFront(std::move(*unseen));
    co_await pumpNotificationQueue();
}

void CentralEventProcessor::clearActiveNotification()
{
    _alertWindowActive = false;
    _alertWindowId.reset();
    _activeAlert.reset();
    _activeAlertHandedInReply = false;
    _watchdogMisses = 0;
    _watchdogBusy = false;
    disposeTimer(_alertWatchdog);
}

Json CentralEventProcessor::advanceNotificationQueueAfterAction()
{
    std::optional<QueuedAlert> next = _alertQueue.takeFirst();
    if (!next) {
        clearActiveNotification();
        return Bridge::buildCloseResult();
    }
    _alertWindowActive = true;
    _activeAlert = std::move(*next);
    _activeAlertHandedInReply = true;
    return Bridge::buildNextResult(_activeAlert->notification);
}

// ---------------------------------------------------------------------------------------------
// Decisions

QCoro::Task<Json> CentralEventProcessor::handleNotificationAction(Bridge::Decision decision)
{
    co_return co_await decide(std::move(decision));
}

QCoro::Task<Json> CentralEventProcessor::decide(Bridge::Decision decision)
{
    NotificationItem record = decision.readNotification();
    const QString key = notificationQueueKey(record);
    const WindowId sender = decision.senderWindowId;

    bool fromAlertWindow = true;
    if (!_alertWindowActive || !_alertWindowId) {
        if (_activeAlert && _activeAlert->key != key)
            throw std::runtime_error("the decision does not match the alert on show");
        // No window is known (adopted late, or made before a restart of the queue): the sender is it.
        _alertWindowActive = true;
        _alertWindowId = sender;
        if (!_activeAlert)
            _activeAlert = QueuedAlert{key, record, 0};
        startNotificationWatch();
    } else if (sender != *_alertWindowId) {
        fromAlertWindow = false;
    } else if (_activeAlert && _activeAlert->key != key) {
        throw std::runtime_error("the decision does not match the alert on show");
    }

    QPointer<CentralEventProcessor> self(this);
    co_await applyDecision(decision.action, record);
    if (!self)
        co_return Bridge::buildCloseResult();
    if (!fromAlertWindow) {
        // Decided elsewhere: it must not come up again, and that window closes.
        _alertQueue.remove(key);
        co_return Bridge::buildCloseResult();
    }
    co_return advanceNotificationQueueAfterAction();
}

QCoro::Task<> CentralEventProcessor::applyDecision(const QString &action, NotificationItem &record)
{
    const bool changes = action == Bridge::Accept || action == Bridge::Reject || action == Bridge::AlwaysIgnore;
    if (changes && !isSourceAvailable(record.sourceType))
        throw std::runtime_error(std::string("the ") + storeName(record.sourceType) +
                                 " store could not be loaded; nothing was changed");
    if (action == Bridge::Accept) {
        acceptEventChange(record.eventType, record.sourceItem);
    } else if (action == Bridge::Reject) {
        co_await rejectEventChange(record.eventType, record.sourceItem, record.storedItem);
    } else if (action == Bridge::AlwaysIgnore) {
        record.sourceItem->alwaysIgnore = true;
        addUpdateStoredSourceItem(record.sourceItem);
    } else if (action == Bridge::Dismissed) {
        // The engine holds no pending change for an alert; a holder releases only its own.
    } else {
        _log.e(QStringLiteral("Unknown notification action: ") + action);
    }
}

void CentralEventProcessor::acceptEventChange(EventType event, const ItemPtr &item)
{
    if (event == EventType::ENTRY_DELETE)
        removeItemFromStore(item);
    else
        addUpdateStoredSourceItem(item);
}

void CentralEventProcessor::addUpdateStoredSourceItem(const ItemPtr &item)
{
    if (auto task = as<ScheduledTaskEntity>(item)) {
        const QPointer<CentralEventProcessor> self(this);
        runDetached(
            [](QPointer<CentralEventProcessor> self, std::shared_ptr<ScheduledTaskEntity> task) -> QCoro::Task<> {
                co_await self->_scheduledTaskStore->addUpdate(task);
                if (self)
                    self->_sources->copyTaskToStoredDirectory(*self->_scheduledTaskStore, *task);
            }(self, task),
            _log, QStringLiteral("Storing the scheduled task failed"));
    } else if (auto service = as<ServiceEntity>(item)) {
        runDetached(_serviceStore->addUpdate(service), _log, QStringLiteral("Storing the service failed"));
    } else if (auto variable = as<EnvironmentVariableEntity>(item)) {
        runDetached(_environmentStore->addUpdate(variable), _log,
                    QStringLiteral("Storing the environment variable failed"));
    } else if (auto entry = as<StartupEntity>(item)) {
        runDetached(_startupStore->addUpdate(entry), _log, QStringLiteral("Storing the startup entry failed"));
    } else {
        _log.e(QStringLiteral("addUpdateStoredSourceItem() not supported for ") +
               (item ? QString::fromLatin1(typeid(*item).name()) : QStringLiteral("null")));
    }
}

void CentralEventProcessor::removeItemFromStore(const ItemPtr &item)
{
    if (auto task = as<ScheduledTaskEntity>(item)) {
        runDetached(_scheduledTaskStore->deleteItem(task), _log, QStringLiteral("Deleting the scheduled task failed"));
    } else if (auto service = as<ServiceEntity>(item)) {
        runDetached(_serviceStore->deleteItem(service), _log, QStringLiteral("Deleting the service failed"));
    } else if (auto variable = as<EnvironmentVariableEntity>(item)) {
        runDetached(_environmentStore->deleteItem(variable), _log,
                    QStringLiteral("Deleting the environment variable failed"));
    } else if (auto entry = as<StartupEntity>(item)) {
        runDetached(_startupStore->deleteItem(entry), _log, QStringLiteral("Deleting the startup entry failed"));
    } else {
        _log.e(QStringLiteral("removeItemFromStore() not supported for ") +
               (item ? QString::fromLatin1(typeid(*item).name()) : QStringLiteral("null")));
    }
}

QCoro::Task<> CentralEventProcessor::removeItem(ItemPtr item)
{
    PendingChangeList *pending = item ? pendingFor(item->type()) : nullptr;
    QPointer<CentralEventProcessor> self(this);
    // The sources outlive the engine while the removal runs.
    const std::shared_ptr<MonitoredSources> sources = _sources;
    const Log log = _log;
    try {
        if (!item)
            throw std::runtime_error("nothing to remove");
        // Held while Windows changes, so a collection that read it before sees it as changed.
        PendingChangeList::Hold hold = pending ? pending->hold(item) : PendingChangeList::Hold();
        co_await sources->removeFromWindows(*item);
        if (self)
            removeItemFromStore(item);
    } catch (const std::exception &error) {
        log.e(QStringLiteral("Failed to remove rejected item ") + (item ? item->name : QString()), errorText(error));
        throw;
    }
}

QCoro::Task<> CentralEventProcessor::rejectEventChange(EventType event, ItemPtr item, ItemPtr stored)
{
    if (!item)
        throw std::runtime_error("the alert names no item");
    QPointer<CentralEventProcessor> self(this);
    if (event == EventType::ENTRY_CREATE) {
        // A Store startup task cannot be removed: rejecting it disables it, as the page does.
        if (auto entry = as<StartupEntity>(item); entry && entry->isStoreEntry()) {
            QString result;
            {
                PendingChangeList::Hold hold = _pendingStartup.hold(entry);
                result = co_await _sources->setStartupEnabled(*entry, false);
            }
            if (result != QLatin1String("Success"))
                throw std::runtime_error(result.toStdString());
            if (self)
                addUpdateStoredSourceItem(entry);
            co_return;
        }
        co_await removeItem(item);
        co_return;
    }
    if (auto task = as<ScheduledTaskEntity>(item)) {
        co_await revertLiveScheduledTaskChange(task, as<ScheduledTaskEntity>(stored));
    } else if (auto service = as<ServiceEntity>(item)) {
        co_await revertLiveServiceChange(service, as<ServiceEntity>(stored));
    } else if (auto variable = as<EnvironmentVariableEntity>(item)) {
        auto storedVariable = as<EnvironmentVariableEntity>(stored);
        co_await revertEnvironmentChange(event, storedVariable ? storedVariable : variable);
    } else if (auto entry = as<StartupEntity>(item)) {
        auto storedEntry = as<StartupEntity>(stored);
        co_await revertStartupAppChange(event, entry, storedEntry ? storedEntry : entry);
    } else {
        _log.e(QStringLiteral("rejectEventChange() not supported for ") + QString::fromLatin1(typeid(*item).name()));
    }
}

QCoro::Task<> CentralEventProcessor::revertLiveScheduledTaskChange(std::shared_ptr<ScheduledTaskEntity> item,
                                                                   std::shared_ptr<ScheduledTaskEntity> stored)
{
    const bool enable = (stored ? stored : item)->startupState() == QLatin1String("Enabled");
    QPointer<CentralEventProcessor> self(this);
    QString result;
    {
        PendingChangeList::Hold hold = _pendingTasks.hold(item);
        result = co_await _sources->setTaskEnabled(*item, enable);
    }
    if (result != QLatin1String("Success"))
        throw std::runtime_error(result.toStdString());
    // The folder event of this change comes after the watcher's quiet interval.
    if (self)
        _pendingTasks.absorbOnce(item, now() + taskRevertAbsorbMs);
}

QCoro::Task<> CentralEventProcessor::revertLiveServiceChange(std::shared_ptr<ServiceEntity> item,
                                                             std::shared_ptr<ServiceEntity> stored)
{
    const QString startType = (stored ? stored : item)->startupTypeToRestore();
    const std::shared_ptr<MonitoredSources> sources = _sources;
    QString result;
    {
        PendingChangeList::Hold hold = _pendingServices.hold(item);
        result = co_await sources->setServiceStartType(*item, startType);
    }
    if (result != QLatin1String("Success"))
        throw std::runtime_error(result.toStdString());
}

QCoro::Task<> CentralEventProcessor::revertEnvironmentChange(EventType event,
                                                             std::shared_ptr<EnvironmentVariableEntity> variable)
{
    PendingChangeList::Hold hold = _pendingEnvironment.hold(variable);
    co_await _sources->applyEnvironmentReject(*variable, event);
}

QCoro::Task<> CentralEventProcessor::revertStartupAppChange(EventType event, std::shared_ptr<StartupEntity> item,
                                                            std::shared_ptr<StartupEntity> stored)
{
    if (event == EventType::ENTRY_DELETE) {
        _log.e(QStringLiteral("Rejecting a deleted startup entry is not supported"));
        co_return;
    }
    if (event != EventType::ENTRY_MODIFY)
        throw std::runtime_error("Not implemented");
    // A Run value's command is written back before its state; a startup-folder file or a
    // Store app gets its state back, and the reply says that its command could not be.
    const bool commandChanged = stored->command != item->command;
    QString result;
    {
        PendingChangeList::Hold hold = _pendingStartup.hold(item);
        if (commandChanged && stored->canRestoreCommand())
            result = co_await _sources->restoreStartupCommand(*stored);
        if (result.isEmpty() || result == QLatin1String("Success"))
            result = co_await _sources->setStartupEnabled(*stored, stored->startupState() == QLatin1String("Enabled"));
        if (result == QLatin1String("Success") && commandChanged && !stored->canRestoreCommand())
            result = co_await _sources->restoreStartupCommand(*stored);
    }
    if (result != QLatin1String("Success"))
        throw std::runtime_error(result.toStdString());
}
