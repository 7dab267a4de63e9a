#include "support/engine_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

#include "controllers/common/system_monitored_sources.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "support/task_outcome.h"

namespace {

constexpr int displayWidth = 1920;
constexpr int displayVisibleHeight = 1040;
constexpr int displayHeight = 1080;

} // namespace

EngineHarness::EngineHarness(Sources kind) : EngineHarness(kind, {})
{
}

EngineHarness::EngineHarness(Sources kind, const std::function<void(WindowBroker &)> &installWindows)
    : _processes(std::make_unique<BackgroundProcessManager>()), _kind(kind), _broker(std::make_unique<WindowBroker>()),
      _dialogs(std::make_shared<RecordingDialogPresenter>())
{
    if (installWindows)
        installWindows(*_broker);
    else
        _drivers = std::make_unique<AlertWindowDrivers>(*_broker);
    QObject::connect(_broker.get(), &WindowBroker::windowCreated, [this] { ++_windowsCreated; });
    if (kind == Sources::fake) {
        _root.emplace();
        _fake = std::make_shared<FakeMonitoredSources>();
        _sources = _fake;
    }
    QDir().mkpath(os::toHostPath(QStringLiteral("C:\\Windows\\System32\\Tasks")));
    QDir().mkpath(os::toHostPath(AppSettings::workingDirectory()));
}

EngineHarness::~EngineHarness()
{
    if (_engine)
        _engine->stopAllWatches();
    _engine.reset();
    // Watchers and timers freed from the loop go before the clocks they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void EngineHarness::create(Monitors monitors)
{
    _monitors = monitors;
    _preferences = std::make_unique<UserPreferences>();
    auto prepared = runTask([](UserPreferences *preferences, Monitors on) -> QCoro::Task<> {
        co_await preferences->initialise();
        co_await preferences->setServicesPollSeconds(301);
        co_await preferences->setEnvironmentPollSeconds(302);
        co_await preferences->setStartupPollSeconds(303);
        co_await preferences->setMonitorServices(on.services);
        co_await preferences->setMonitorScheduledTasks(on.tasks);
        co_await preferences->setMonitorEnvironment(on.environment);
        co_await preferences->setMonitorStartup(on.startup);
    }(_preferences.get(), monitors));
    if (!QTest::qWaitFor([&] { return prepared->done; }, 5000) || prepared->failed())
        qFatal("the preferences could not be prepared: %s", qPrintable(prepared->error));

    if (_processes->isShuttingDown()) {
        _retiredProcesses.push_back(std::move(_processes));
        _processes = std::make_unique<BackgroundProcessManager>();
    }
    if (_kind == Sources::system) {
        _system = std::make_shared<SystemMonitoredSources>(*_processes);
        _sources = _system;
    }
    CentralEventProcessor::Setup setup;
    setup.preferences = _preferences.get();
    setup.broker = _broker.get();
    setup.processes = _processes.get();
    setup.sources = _sources;
    setup.dialogs = _dialogs;
    setup.timers = _timers.factory();
    setup.clock = [this] { return clockMs; };
    setup.primaryDisplay = [this]() -> std::optional<DisplayArea> {
        if (!displayReadable)
            return std::nullopt;
        DisplayArea display;
        display.visiblePosition = QPointF(0, 0);
        display.visibleSize = QSizeF(displayWidth, displayVisibleHeight);
        display.fullSize = QSizeF(displayWidth, displayHeight);
        display.scaleFactor = 1.0;
        return display;
    };
    setup.watcherTimers = _settle.factory();
    _engine = std::make_unique<CentralEventProcessor>(std::move(setup));
    _taskBatches = 0;
    QObject::connect(_engine.get(), &CentralEventProcessor::taskEventsProcessed, [this] { ++_taskBatches; });
}

bool EngineHarness::start(Monitors monitors)
{
    create(monitors);
    auto started = runTask(_engine->initialise());
    if (!QTest::qWaitFor([&] { return started->done; }, 5000) || started->failed())
        return false;
    // A first run's task baseline is taken beside the start; a scripted catalogue answers at
    // once, so the tests begin after it unless they hold the live list.
    if (_kind == Sources::fake && !_fake->holdLiveTasks)
        return QTest::qWaitFor([&] { return !_engine->scheduledTaskStore().takingBaseline(); }, 5000);
    return true;
}

bool EngineHarness::restart()
{
    if (_engine)
        _engine->stopAllWatches();
    _engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return start(_monitors);
}

void EngineHarness::destroyEngine()
{
    _engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

AlertWindowDrivers &EngineHarness::drivers()
{
    if (!_drivers)
        qFatal("this harness shows the real alert windows, not drivers");
    return *_drivers;
}

QString EngineHarness::root() const
{
    return os::simulatedRoot();
}

QString EngineHarness::storeHostPath(const QString &windowsFile)
{
    return os::toHostPath(windowsFile);
}

QByteArray EngineHarness::readHostFile(const QString &hostPath)
{
    // Stores write on worker threads: what has been asked for so far is on disk first.
    QThreadPool::globalInstance()->waitForDone();
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
