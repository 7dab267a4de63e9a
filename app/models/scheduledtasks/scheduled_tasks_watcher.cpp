#include "models/scheduledtasks/scheduled_tasks_watcher.h"

#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "services/log.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("ScheduledTasksWatcher"));
    return instance;
}

class EventLoopSettleTimer : public SettleTimer {
public:
    EventLoopSettleTimer()
    {
        _clock.start();
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }

    qint64 now() const override { return _clock.elapsed(); }
    void start(qint64 delayMs) override { _timer.start(int(std::clamp<qint64>(delayMs, 0, INT_MAX))); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QElapsedTimer _clock;
    QTimer _timer;
};

// Windows names files without regard to case: one file, one pending entry.
QString pendingKey(const QString &path)
{
    return path.toCaseFolded();
}

} // namespace

ScheduledTasksWatcher::ScheduledTasksWatcher(Setup setup, QObject *parent)
    : QObject(parent), _watchSeconds(std::move(setup.watchSeconds)),
      _timer(setup.timer ? std::move(setup.timer) : std::make_unique<EventLoopSettleTimer>())
{
    if (!_watchSeconds)
        _watchSeconds = [] { return 5; };
    _timer->onTimeout = [this] { flushPendingEvents(); };
    const QString folder = setup.folder.isEmpty() ? AppSettings::scheduledTasksDirectory() : setup.folder;
    _directoryWatcher = std::make_unique<DirectoryWatchService>(folder, std::move(setup.platformWatcher));
    connect(_directoryWatcher.get(), &DirectoryWatchService::eventReceived, this, &ScheduledTasksWatcher::processEvent);
    connect(_directoryWatcher.get(), &DirectoryWatchService::overflowed, this, &ScheduledTasksWatcher::rescan);
}

ScheduledTasksWatcher::~ScheduledTasksWatcher()
{
    stop();
}

void ScheduledTasksWatcher::stop()
{
    _stopped = true;
    _timer->stop();
    _pending.clear();
    _pendingIndex.clear();
    _directoryWatcher->shutdown();
}

void ScheduledTasksWatcher::processEvent(EventMessage event)
{
    if (_stopped)
        return;
    try {
        const QString hostPath = os::toHostPath(event.affectedFilePath);
        if (!hostPath.isEmpty() && QFileInfo(hostPath).isDir())
            return;

        event.source = SourceTypeEnum::SCHEDULED_TASK;
        const qint64 now = _timer->now();
        if (_pending.isEmpty())
            _firstPendingAt = now;
        const QString key = pendingKey(event.affectedFilePath);
        const auto found = _pendingIndex.constFind(key);
        if (found != _pendingIndex.constEnd()) {
            _pending[*found] = std::move(event);
        } else {
            _pendingIndex.insert(key, _pending.size());
            _pending.append(std::move(event));
        }

        const qint64 quietMs = qint64(std::max(1, _watchSeconds())) * 1000;
        // Events that keep coming must not hold the batch back for ever.
        const qint64 deadline = std::min(now + quietMs, _firstPendingAt + maximumHoldMs);
        _timer->start(std::max<qint64>(0, deadline - now));
    } catch (const std::exception &e) {
        log().e(QStringLiteral("Error: Failed to process scheduled task event"), QString::fromUtf8(e.what()));
    } catch (...) {
        log().e(QStringLiteral("Error: Failed to process scheduled task event"));
    }
}

void ScheduledTasksWatcher::rescan()
{
    if (_stopped)
        return;
    const QStringList files = _directoryWatcher->files();
    log().warning(QStringLiteral("Task folder changes were lost; reporting all ") + QString::number(files.size()) +
                  QStringLiteral(" task files as modified"));
    for (const QString &file : files)
        processEvent(EventMessage(EventType::ENTRY_MODIFY, file));
}

void ScheduledTasksWatcher::flushPendingEvents()
{
    if (_stopped || _pending.isEmpty())
        return;
    const QList<EventMessage> batch = std::move(_pending);
    _pending.clear();
    _pendingIndex.clear();
    try {
        Q_EMIT batchReady(batch);
    } catch (const std::exception &e) {
        log().e(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().e(QStringLiteral("Error: unknown failure while handing on task folder events"));
    }
}
