#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/common/central_event_processor.h"
#include "controllers/common/system_monitored_sources.h"
#include "controllers/common/window_broker.h"
#include "models/os/background_process_manager.h"
#include "services/user_preferences.h"
#include "support/alert_window_driver.h"
#include "support/engine_test_kit.h"
#include "support/test_support.h"

// Which sources an engine monitors. Name them at the call site: one of EngineHarness's sets
// (onlyStartup, noMonitors, ...), or the fields that are on, as in {.services = true, .startup = true}.
struct MonitorSet {
    bool services = false;
    bool tasks = false;
    bool environment = false;
    bool startup = false;
};

// One engine on a fresh simulated machine with everything around it a test drives by hand: the
// sources, the timers, the task-watcher clock, the dialogs and the alert windows (drivers on the
// broker; support/views/windowed_engine_harness.h shows the program's own alert window instead). Poll intervals are
// told apart by their lengths (services 301 s, environment 302 s, startup 303 s).
class EngineHarness {
public:
    static constexpr std::chrono::milliseconds servicesInterval{301'000};
    static constexpr std::chrono::milliseconds environmentInterval{302'000};
    static constexpr std::chrono::milliseconds startupInterval{303'000};
    static constexpr std::chrono::milliseconds watchdogInterval{1'000};

    using Monitors = MonitorSet;
    static constexpr Monitors allOn{.services = true, .tasks = true, .environment = true, .startup = true};
    static constexpr Monitors noMonitors{};
    static constexpr Monitors onlyServices{.services = true};
    static constexpr Monitors onlyTasks{.tasks = true};
    static constexpr Monitors onlyEnvironment{.environment = true};
    static constexpr Monitors onlyStartup{.startup = true};

    // fake: the sources are scripted by the test (sources()) on a machine root of the harness's
    // own. system: the real sources, on the simulated machine already in effect (a TestMachine
    // made before the harness), with winsim behind the runners.
    enum class Sources { fake, system };

    // Every window the engine opens is an AlertWindowDriver (drivers()).
    explicit EngineHarness(Sources kind = Sources::fake);
    virtual ~EngineHarness();

    // Writes the preferences (intervals above, the given monitors) and makes the engine.
    void create(Monitors monitors = allOn);
    // create() and initialise(), waiting until it has ended.
    bool start(Monitors monitors = allOn);
    // A new engine over the same machine and files, as after a restart.
    bool restart();
    // Destroys the engine as it stands, without stopping it first (what it awaits runs on).
    void destroyEngine();

    CentralEventProcessor &engine() { return *_engine; }
    // Only with fake sources.
    FakeMonitoredSources &sources() { return *_fake; }
    // Only with system sources; made by create().
    SystemMonitoredSources &systemSources() { return *_system; }
    RecordingDialogPresenter &dialogs() { return *_dialogs; }
    ManualEngineTimers &timers() { return _timers; }
    ManualSettleTimers &settle() { return _settle; }
    WindowBroker &broker() { return *_broker; }
    const WindowBroker &broker() const { return *_broker; }
    // Only with driver windows.
    AlertWindowDrivers &drivers();
    // Sub-windows made so far, closed ones included.
    int windowsCreated() const { return _windowsCreated; }
    // No alert queued or shown. A raise queues its alert at once and the queue hands it straight
    // to a window, so the moment a collection has finished (collectionFinished) or a batch of
    // task events is processed (taskEventsProcessed), this says whether it raised anything.
    bool raisedNothing() { return !engine().alertWindowActive() && engine().alertQueue().isEmpty(); }
    // The batches of task events (taskEventsProcessed) the engine processed since it was made,
    // also those of its start, before a test can watch it.
    int taskBatches() const { return _taskBatches; }
    UserPreferences &preferences() { return *_preferences; }
    BackgroundProcessManager &processes() { return *_processes; }
    QString root() const;

    qint64 clockMs = 0;
    // Whether the primary display can be read (1920 x 1040 visible at scale 1).
    bool displayReadable = true;

    // Host path of a store file, by its Windows name in the working folder.
    static QString storeHostPath(const QString &windowsFile);
    static QByteArray readHostFile(const QString &hostPath);

protected:
    // For a harness whose windows are made by installWindows (given the broker) instead of drivers.
    EngineHarness(Sources kind, const std::function<void(WindowBroker &)> &installWindows);

private:
    std::optional<ScopedSimRoot> _root;
    ManualEngineTimers _timers;
    ManualSettleTimers _settle;
    // A restart is a new process: a fresh registry (a stopped one kills whatever registers).
    std::unique_ptr<BackgroundProcessManager> _processes;
    // Runs killed at a restart may still unregister from the registry they started under.
    std::vector<std::unique_ptr<BackgroundProcessManager>> _retiredProcesses;
    Sources _kind;
    std::unique_ptr<WindowBroker> _broker;
    std::unique_ptr<AlertWindowDrivers> _drivers;
    int _windowsCreated = 0;
    int _taskBatches = 0;
    std::shared_ptr<FakeMonitoredSources> _fake;
    std::shared_ptr<MonitoredSources> _sources;
    std::shared_ptr<SystemMonitoredSources> _system;
    std::shared_ptr<RecordingDialogPresenter> _dialogs;
    std::unique_ptr<UserPreferences> _preferences;
    std::unique_ptr<CentralEventProcessor> _engine;
    Monitors _monitors = allOn;
};
