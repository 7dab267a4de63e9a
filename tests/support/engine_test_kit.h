#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/common/dialog_presenter.h"
#include "controllers/common/engine_timer.h"
#include "controllers/common/monitored_sources.h"
#include "models/scheduledtasks/scheduled_tasks_watcher.h"

class ScheduledTaskEntity;

// Engine timers that tick only when a test fires them.
class ManualEngineTimers {
public:
    class Timer : public EngineTimer {
    public:
        explicit Timer(ManualEngineTimers *owner) : _owner(owner) {}
        ~Timer() override;
        void start(std::chrono::milliseconds interval) override
        {
            _interval = interval;
            _active = true;
        }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }
        std::chrono::milliseconds interval() const override { return _interval; }

    private:
        friend class ManualEngineTimers;
        ManualEngineTimers *_owner;
        std::chrono::milliseconds _interval{0};
        bool _active = false;
    };

    ManualEngineTimers() = default;
    ManualEngineTimers(const ManualEngineTimers &) = delete;
    ~ManualEngineTimers();

    EngineTimerFactory factory();

    // The running timers with this interval (poll timers are told apart by their intervals).
    QList<Timer *> active(std::chrono::milliseconds interval) const;
    QList<Timer *> active() const;
    // Fires every running timer of this interval once; answers how many fired.
    int fire(std::chrono::milliseconds interval);

private:
    friend class Timer;
    std::vector<Timer *> _timers;
};

// The task watcher's quiet-interval timers on a clock the test moves on.
class ManualSettleTimers {
public:
    class Timer : public SettleTimer {
    public:
        explicit Timer(ManualSettleTimers *owner) : _owner(owner) { _owner->_timers.push_back(this); }
        ~Timer() override { std::erase(_owner->_timers, this); }
        qint64 now() const override { return _owner->_nowMs; }
        void start(qint64 delayMs) override
        {
            _dueAt = _owner->_nowMs + delayMs;
            _active = true;
        }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }

    private:
        friend class ManualSettleTimers;
        ManualSettleTimers *_owner;
        qint64 _dueAt = 0;
        bool _active = false;
    };

    ManualSettleTimers() = default;
    ManualSettleTimers(const ManualSettleTimers &) = delete;

    std::function<std::unique_ptr<SettleTimer>()> factory()
    {
        return [this] { return std::make_unique<Timer>(this); };
    }
    // Moves the clock on and fires the timers that came due.
    void elapse(qint64 ms);
    bool anyActive() const;

private:
    qint64 _nowMs = 0;
    std::vector<Timer *> _timers;
};

// Every "Error" and "Fatal Error" the engine opened; the test closes them.
class RecordingDialogPresenter : public DialogPresenter {
public:
    struct Dialog {
        QString title;
        QString message;
        QString details;
        std::function<void()> onClosed;
        bool open = true;
    };

    void open(const QString &title, const QString &message, const QString &details,
              std::function<void()> onClosed) override
    {
        _dialogs.push_back(Dialog{title, message, details, std::move(onClosed), true});
    }

    const std::vector<Dialog> &dialogs() const { return _dialogs; }
    int count(const QString &title) const;
    int openCount() const;
    // The user presses "OK" on every open dialog.
    void closeAll();

private:
    std::vector<Dialog> _dialogs;
};

// The sources and Windows as a test scripts them. Collector output is handed over by the test
// (answer()) or answered by itself from a standing output (setOutput()). Readers take simple
// comma-separated lines:
//   startup:     type,name,command,location,enabled,publisher,identity
//   environment: scope,name,value (the value may hold commas)
//   services:    name,startMode[,state[,status]]
// Task files are small text files of key=value lines (uri, state, command).
class FakeMonitoredSources : public QObject, public MonitoredSources {
    Q_OBJECT
public:
    class Collection;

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

    // --- scripting
    // Every later collection of the source answers these lines and "Success." by itself.
    void setOutput(PolledSource source, QStringList lines);
    void clearOutput(PolledSource source);
    // Collections started and not yet answered.
    int runningCount(PolledSource source) const;
    int startedCount(PolledSource source) const { return _started.value(int(source)); }
    // Hands lines and then the completion (or an ERROR first when error is set) to the oldest
    // running collection of the source; false when none runs.
    bool answer(PolledSource source, const QStringList &lines, const QString &completion = QStringLiteral("Success."),
                const std::optional<QString> &error = std::nullopt);
    // makeCollection throws this many times.
    int failCollectorCreation = 0;

    std::optional<TaskList> liveTasks = TaskList{};
    // The errors every live collection reports beside its tasks.
    QStringList liveTaskMessages;
    // Every live collection reports the administrator warning when set.
    bool liveTaskWarned = false;
    // Live collections fail with this error when set.
    std::optional<QString> liveTaskFailure;
    int liveTaskCollections = 0;
    // Live collections wait until releaseLiveTasks() when set.
    bool holdLiveTasks = false;
    void releaseLiveTasks();
    std::optional<QStringList> taskFolders = QStringList{};

    // Answers of the Windows changes as the test scripts them: a result is answered, a failure
    // text throws ItemNotRemovedException. What is not scripted is made on windows when it is
    // set, else answers "Success".
    std::optional<QString> startupEnabledResult;
    std::optional<QString> startupCommandResult;
    std::optional<QString> serviceStartTypeResult;
    std::optional<QString> serviceControlResult;
    std::optional<QString> taskEnabledResult;
    std::optional<QString> removalFailure;
    // Of a variable's write and of its revert.
    std::optional<QString> environmentFailure;
    // The real Windows behind the changes (winsim's, as the controller tests have it).
    std::shared_ptr<MonitoredSources> windows;

    // What was asked of Windows, one line per call ("remove startup|Run1", "setTaskEnabled \A false").
    QStringList calls;
    QStringList copiedTasks;

Q_SIGNALS:
    void liveTasksReleased();

private:
    friend class Collection;
    std::map<int, QStringList> _outputs;
    std::map<int, std::vector<QPointer<Collection>>> _running;
    QMap<int, int> _started;
};

// Writes a task file the fake reads: key=value lines under the simulated machine.
void writeFakeTaskFile(const QString &windowsPath, const QString &uri, const QString &state,
                       const QString &command = QStringLiteral("C:\\Tools\\task.exe"));
