#pragma once

#include "models/base/event_message.h"
#include "models/os/directory_watch_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The quiet-interval timer of the task watcher with the clock it runs on, so tests can
// move time on without waiting.
class SettleTimer {
public:
    virtual ~SettleTimer() = default;
    // Milliseconds on a monotonic clock.
    virtual qint64 now() const = 0;
    // (Re)starts the one-shot timer; onTimeout runs on the event loop when it expires.
    virtual void start(qint64 delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

// Collects the task folder's file events, keeps the latest one per file, and releases them
// together once the folder has been quiet for the watch interval.
class ScheduledTasksWatcher : public QObject {
    Q_OBJECT

public:
    // A burst that never pauses is still released this long after its first event.
    static constexpr qint64 maximumHoldMs = 60'000;

    struct Setup {
        // The Windows folder to watch; empty means the Windows task folder.
        QString folder;
        // The quiet interval in seconds, read at every event; values below 1 count as 1.
        std::function<int()> watchSeconds;
        // Null: a real timer on the event loop.
        std::unique_ptr<SettleTimer> timer;
        // Null: the platform watcher.
        std::unique_ptr<os::DirectoryWatcher> platformWatcher;
    };

    explicit ScheduledTasksWatcher(Setup setup, QObject *parent = nullptr);
    ~ScheduledTasksWatcher() override;

    DirectoryWatchService *directoryWatcher() const { return _directoryWatcher.get(); }

    // Cancels the timer, drops the pending events and ends the folder watch for good.
    void stop();

    void processEvent(EventMessage event);
    // Every file under the folder as a pending modification: what a lost notification
    // could have hidden, only a rescan can tell.
    void rescan();

    // The events waiting for the quiet interval, in the order their files first appeared.
    const QList<EventMessage> &pendingEvents() const { return _pending; }

Q_SIGNALS:
    void batchReady(const QList<EventMessage> &events);

private:
    void flushPendingEvents();

    std::function<int()> _watchSeconds;
    std::unique_ptr<SettleTimer> _timer;
    std::unique_ptr<DirectoryWatchService> _directoryWatcher;
    QList<EventMessage> _pending;
    QHash<QString, qsizetype> _pendingIndex;
    qint64 _firstPendingAt = 0;
    bool _stopped = false;
};
