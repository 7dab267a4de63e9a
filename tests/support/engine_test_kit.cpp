#include "support/engine_test_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <stdexcept>

#include "models/base/live_change.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/host_paths.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

// ---------------------------------------------------------------------------------------------

ManualEngineTimers::Timer::~Timer()
{
    if (_owner)
        std::erase(_owner->_timers, this);
}

ManualEngineTimers::~ManualEngineTimers()
{
    for (Timer *timer : _timers)
        timer->_owner = nullptr;
}

EngineTimerFactory ManualEngineTimers::factory()
{
    return [this] {
        auto timer = std::make_unique<Timer>(this);
        _timers.push_back(timer.get());
        return std::unique_ptr<EngineTimer>(std::move(timer));
    };
}

QList<ManualEngineTimers::Timer *> ManualEngineTimers::active(std::chrono::milliseconds interval) const
{
    QList<Timer *> found;
    for (Timer *timer : _timers) {
        if (timer->isActive() && timer->interval() == interval)
            found.append(timer);
    }
    return found;
}

QList<ManualEngineTimers::Timer *> ManualEngineTimers::active() const
{
    QList<Timer *> found;
    for (Timer *timer : _timers) {
        if (timer->isActive())
            found.append(timer);
    }
    return found;
}

int ManualEngineTimers::fire(std::chrono::milliseconds interval)
{
    int fired = 0;
    for (Timer *timer : active(interval)) {
        // A tick may stop other timers; only those still running fire.
        if (std::find(_timers.begin(), _timers.end(), timer) == _timers.end() || !timer->isActive())
            continue;
        const auto handler = timer->onTimeout;
        ++fired;
        if (handler)
            handler();
    }
    return fired;
}

void ManualSettleTimers::elapse(qint64 ms)
{
    _nowMs += ms;
    const std::vector<Timer *> timers = _timers;
    for (Timer *timer : timers) {
        if (std::find(_timers.begin(), _timers.end(), timer) == _timers.end())
            continue;
        if (timer->_active && _nowMs >= timer->_dueAt) {
            timer->_active = false;
            if (timer->onTimeout)
                timer->onTimeout();
        }
    }
}

bool ManualSettleTimers::anyActive() const
{
    return std::any_of(_timers.begin(), _timers.end(), [](const Timer *timer) { return timer->isActive(); });
}

// ---------------------------------------------------------------------------------------------

int RecordingDialogPresenter::count(const QString &title) const
{
    return int(std::count_if(_dialogs.begin(), _dialogs.end(),
                             [&title](const Dialog &dialog) { return dialog.title == title; }));
}

int RecordingDialogPresenter::openCount() const
{
    return int(std::count_if(_dialogs.begin(), _dialogs.end(), [](const Dialog &dialog) { return dialog.open; }));
}

void RecordingDialogPresenter::closeAll()
{
    for (std::size_t i = 0; i < _dialogs.size(); ++i) {
        if (!_dialogs[i].open)
            continue;
        _dialogs[i].open = false;
        const auto onClosed = _dialogs[i].onClosed;
        if (onClosed)
            onClosed();
    }
}

// ---------------------------------------------------------------------------------------------

class FakeMonitoredSources::Collection : public QObject, public SourceCollection {
    Q_OBJECT
public:
    Collection(FakeMonitoredSources *owner, PolledSource source, MessageCallback onMessage)
        : _owner(owner), _source(source), _onMessage(std::move(onMessage))
    {
    }

    QCoro::Task<bool> execute() override
    {
        QPointer<Collection> self(this);
        QPointer<FakeMonitoredSources> owner(_owner);
        if (owner && owner->_outputs.contains(int(_source))) {
            const QStringList lines = owner->_outputs.at(int(_source));
            // Like a real runner: the output arrives from the event loop, not inside execute().
            QTimer::singleShot(0, this, [this, lines] { deliver(lines, QStringLiteral("Success."), std::nullopt); });
        } else if (owner) {
            owner->_running[int(_source)].push_back(this);
        }
        if (!_ended)
            co_await qCoro(this, &Collection::ended);
        co_return true;
    }

    void deliver(const QStringList &lines, const QString &completion, const std::optional<QString> &error)
    {
        if (_ended)
            return;
        QPointer<Collection> self(this);
        for (const QString &line : lines) {
            _onMessage(UIMessage{MessageType::LOG, line});
            if (!self)
                return;
        }
        if (error)
            _onMessage(UIMessage{MessageType::ERROR, *error});
        if (!self)
            return;
        _onMessage(UIMessage{MessageType::TASK_COMPLETE, completion});
        if (!self)
            return;
        _ended = true;
        Q_EMIT ended();
    }

Q_SIGNALS:
    void ended();

private:
    QPointer<FakeMonitoredSources> _owner;
    PolledSource _source;
    MessageCallback _onMessage;
    bool _ended = false;
};

std::unique_ptr<SourceCollection> FakeMonitoredSources::makeCollection(PolledSource source, MessageCallback onMessage)
{
    if (failCollectorCreation > 0) {
        --failCollectorCreation;
        throw std::runtime_error("the collector could not be made");
    }
    _started[int(source)] += 1;
    return std::make_unique<Collection>(this, source, std::move(onMessage));
}

void FakeMonitoredSources::setOutput(PolledSource source, QStringList lines)
{
    _outputs[int(source)] = std::move(lines);
}

void FakeMonitoredSources::clearOutput(PolledSource source)
{
    _outputs.erase(int(source));
}

int FakeMonitoredSources::runningCount(PolledSource source) const
{
    const auto it = _running.find(int(source));
    if (it == _running.end())
        return 0;
    return int(
        std::count_if(it->second.begin(), it->second.end(), [](const QPointer<Collection> &c) { return !c.isNull(); }));
}

bool FakeMonitoredSources::answer(PolledSource source, const QStringList &lines, const QString &completion,
                                  const std::optional<QString> &error)
{
    auto &running = _running[int(source)];
    std::erase_if(running, [](const QPointer<Collection> &c) { return c.isNull(); });
    if (running.empty())
        return false;
    QPointer<Collection> first = running.front();
    running.erase(running.begin());
    first->deliver(lines, completion, error);
    return true;
}

namespace {

QStringList fields(const QString &line, int count)
{
    QStringList parts = line.split(QLatin1Char(','));
    if (parts.size() > count) {
        const QString rest = parts.mid(count - 1).join(QLatin1Char(','));
        parts = parts.mid(0, count - 1);
        parts << rest;
    }
    return parts;
}

} // namespace

std::shared_ptr<StartupEntity> FakeMonitoredSources::readStartupLine(const QString &line)
{
    auto entry = std::make_shared<StartupEntity>();
    const QStringList part = line.split(QLatin1Char(','));
    if (part.size() < 7)
        return entry;
    entry->startupType = part[0];
    entry->name = part[1];
    entry->command = part[2];
    entry->applicationPathName = part[2];
    entry->location = part[3];
    entry->setStatus(part[4].toLower() == QLatin1String("true"));
    entry->publisher = part[5];
    entry->identity = part[6];
    return entry;
}

std::shared_ptr<EnvironmentVariableEntity> FakeMonitoredSources::readEnvironmentLine(const QString &line)
{
    const QStringList part = fields(line, 3);
    if (part.size() < 3)
        return std::make_shared<EnvironmentVariableEntity>();
    return std::make_shared<EnvironmentVariableEntity>(part[0], part[1], part[2]);
}

std::shared_ptr<ServiceEntity> FakeMonitoredSources::readServiceRecord(const QString &record)
{
    auto service = std::make_shared<ServiceEntity>();
    const QStringList part = record.split(QLatin1Char(','));
    if (part.size() < 2)
        return service;
    service->name = part[0];
    service->displayName = part[0];
    service->caption = part[0];
    service->startMode = part[1];
    service->state = part.value(2, QStringLiteral("Running"));
    service->serviceStatus = part.value(3);
    service->setStartupState(ServiceEntity::toSetServiceStartupType(part[1]));
    return service;
}

std::shared_ptr<ScheduledTaskEntity> FakeMonitoredSources::readTaskFile(const QString &windowsPath)
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->fullPath = windowsPath;
    QFile file(os::toHostPath(windowsPath));
    if (!file.open(QIODevice::ReadOnly)) {
        task->setState(QStringLiteral("Invalid"));
        return task;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("uri"))
            task->setUri(value);
        else if (key == QLatin1String("state"))
            task->setState(value);
        else if (key == QLatin1String("command"))
            task->command = value;
    }
    return task;
}

QCoro::Task<std::optional<FakeMonitoredSources::TaskList>> FakeMonitoredSources::collectLiveTasks()
{
    ++liveTaskCollections;
    QPointer<FakeMonitoredSources> self(this);
    if (holdLiveTasks)
        co_await qCoro(this, &FakeMonitoredSources::liveTasksReleased);
    if (!self)
        co_return std::nullopt;
    if (liveTaskFailure)
        throw std::runtime_error(liveTaskFailure->toStdString());
    if (!liveTasks)
        co_return std::nullopt;
    // Fresh objects, as a real catalogue read gives.
    TaskList copy;
    for (const auto &task : *liveTasks)
        copy.push_back(std::make_shared<ScheduledTaskEntity>(*task));
    co_return copy;
}

QCoro::Task<MonitoredSources::LiveTaskCollection> FakeMonitoredSources::collectLiveTaskCollection()
{
    const QStringList messages = liveTaskMessages;
    const bool warned = liveTaskWarned;
    LiveTaskCollection collection;
    collection.tasks = co_await collectLiveTasks();
    collection.messages = messages;
    collection.warned = warned;
    co_return collection;
}

void FakeMonitoredSources::releaseLiveTasks()
{
    holdLiveTasks = false;
    Q_EMIT liveTasksReleased();
}

QCoro::Task<std::optional<QStringList>> FakeMonitoredSources::loadTaskFolders()
{
    co_return taskFolders;
}

void FakeMonitoredSources::copyTaskToStoredDirectory(ScheduledTaskStore &, const ScheduledTaskEntity &task)
{
    copiedTasks << task.fullPath;
}

namespace {

// Whether the test left this change to the real Windows.
bool forwarded(const std::optional<QString> &scripted, const std::shared_ptr<MonitoredSources> &windows)
{
    return !scripted && windows;
}

} // namespace

QCoro::Task<> FakeMonitoredSources::removeFromWindows(BaseAppItem &item)
{
    calls << QStringLiteral("remove ") + item.getNotificationName();
    if (removalFailure)
        throw ItemNotRemovedException(*removalFailure);
    if (windows)
        co_await windows->removeFromWindows(item);
}

QCoro::Task<QString> FakeMonitoredSources::setStartupEnabled(StartupEntity &entry, bool enabled)
{
    calls << QStringLiteral("setStartupEnabled %1 %2").arg(entry.identity, enabled ? "true" : "false");
    if (forwarded(startupEnabledResult, windows))
        co_return co_await windows->setStartupEnabled(entry, enabled);
    const QString result = startupEnabledResult.value_or(live_change::success());
    if (live_change::succeeded(result))
        entry.setStatus(enabled);
    co_return result;
}

QCoro::Task<QString> FakeMonitoredSources::restoreStartupCommand(const StartupEntity &entry)
{
    calls << QStringLiteral("restoreStartupCommand %1 %2").arg(entry.identity, entry.command);
    if (forwarded(startupCommandResult, windows))
        co_return co_await windows->restoreStartupCommand(entry);
    co_return startupCommandResult.value_or(live_change::success());
}

QCoro::Task<QString> FakeMonitoredSources::setServiceStartType(ServiceEntity &service, QString startType)
{
    calls << QStringLiteral("setServiceStartType %1 %2").arg(service.name, startType);
    if (forwarded(serviceStartTypeResult, windows))
        co_return co_await windows->setServiceStartType(service, std::move(startType));
    co_return serviceStartTypeResult.value_or(live_change::success());
}

QCoro::Task<QString> FakeMonitoredSources::controlService(ServiceEntity &service, QString command)
{
    calls << QStringLiteral("controlService %1 %2").arg(service.name, command);
    if (forwarded(serviceControlResult, windows))
        co_return co_await windows->controlService(service, std::move(command));
    co_return serviceControlResult.value_or(live_change::success());
}

QCoro::Task<QString> FakeMonitoredSources::setTaskEnabled(ScheduledTaskEntity &task, bool enabled)
{
    calls << QStringLiteral("setTaskEnabled %1 %2").arg(task.uri, enabled ? "true" : "false");
    if (forwarded(taskEnabledResult, windows))
        co_return co_await windows->setTaskEnabled(task, enabled);
    co_return taskEnabledResult.value_or(live_change::success());
}

QCoro::Task<> FakeMonitoredSources::writeEnvironmentVariable(const EnvironmentVariableEntity &variable)
{
    calls << QStringLiteral("writeEnvironmentVariable %1 %2=%3")
                 .arg(variable.userMachineType, variable.name, variable.value);
    if (environmentFailure)
        throw ItemNotRemovedException(*environmentFailure);
    if (windows)
        co_await windows->writeEnvironmentVariable(variable);
}

QCoro::Task<> FakeMonitoredSources::applyEnvironmentReject(EnvironmentVariableEntity &variable, EventType event)
{
    calls << QStringLiteral("applyEnvironmentReject %1 %2 %3=%4")
                 .arg(event_type::toJsonText(event), variable.userMachineType, variable.name, variable.value);
    if (environmentFailure)
        throw ItemNotRemovedException(*environmentFailure);
    if (windows)
        co_await windows->applyEnvironmentReject(variable, event);
}

void writeFakeTaskFile(const QString &windowsPath, const QString &uri, const QString &state, const QString &command)
{
    const QString host = os::toHostPath(windowsPath);
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the task file %s", qPrintable(host));
    file.write(QStringLiteral("uri=%1\nstate=%2\ncommand=%3\n").arg(uri, state, command).toUtf8());
}

#include "engine_test_kit.moc"
