#include "controllers/common/alert_presenter.h"

#include <QTimer>

#include <stdexcept>

#include "controllers/common/notification_action_bridge.h"
#include "models/exceptions/error_text.h"
#include "services/detached_task.h"

using Json = AlertPresenter::Json;
using Bridge = NotificationActionBridge;

AlertPresenter::AlertPresenter(Setup setup, QObject *parent)
    : QObject(parent), _log(std::move(setup.log)), _broker(setup.broker), _timerFactory(std::move(setup.timers)),
      _primaryDisplay(std::move(setup.primaryDisplay))
{
}

std::unique_ptr<EngineTimer> AlertPresenter::makeTimer()
{
    return _timerFactory ? _timerFactory() : makeEventLoopTimer();
}

void AlertPresenter::showNotificationDialog(NotificationItem notification)
{
    const QString key = notificationQueueKey(notification);
    if ((_activeAlert && _activeAlert->key == key) || _alertQueue.contains(key))
        return;
    _log.info(QStringLiteral("Queueing notification: ") + key);
    _alertQueue.enqueue(QueuedAlert{key, std::move(notification), 0});
    schedulePump();
}

void AlertPresenter::schedulePump()
{
    detached::run(pumpNotificationQueue(), _log, QStringLiteral("The alert queue pump failed"));
}

QCoro::Task<> AlertPresenter::pumpNotificationQueue()
{
    if (_pumpRunning) {
        // Served by the running pump once it has finished its step.
        _pumpAgain = true;
        co_return;
    }
    _pumpRunning = true;
    QPointer<AlertPresenter> self(this);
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

QCoro::Task<> AlertPresenter::openAlertWindow(QueuedAlert alert)
{
    QPointer<AlertPresenter> self(this);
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
        failure = error_text::of(error);
    }
    if (!self)
        co_return;
    _log.e(QStringLiteral("Failed to open notification window"), failure);
    // A window left half made would be adopted by the next pump with nothing on show.
    if (made && broker) {
        try {
            co_await broker->closeWindow(*made);
        } catch (const std::exception &error) {
            _log.e(QStringLiteral("Failed to close notification window ") + QString::number(*made),
                   error_text::of(error));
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

QRectF AlertPresenter::notificationWindowFrame()
{
    try {
        std::optional<DisplayArea> display = _primaryDisplay ? _primaryDisplay() : std::nullopt;
        if (display)
            return alert_window_frame::forDisplay(*display);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to read the primary display for the alert position"), error_text::of(error));
        return alert_window_frame::fallback();
    }
    _log.e(QStringLiteral("Failed to read the primary display for the alert position"));
    return alert_window_frame::fallback();
}

QCoro::Task<QList<WindowId>> AlertPresenter::safeSubWindowIds()
{
    if (!_broker)
        co_return QList<WindowId>{};
    try {
        co_return co_await _broker->subWindowIds();
    } catch (const std::exception &) {
    }
    co_return QList<WindowId>{};
}

QCoro::Task<> AlertPresenter::closeExtraNotificationWindows()
{
    QPointer<AlertPresenter> self(this);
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
                       error_text::of(error));
        }
    }
}

void AlertPresenter::startNotificationWatch()
{
    disposeEngineTimer(_alertWatchdog);
    _watchdogMisses = 0;
    _alertWatchdog = makeTimer();
    QPointer<AlertPresenter> self(this);
    _alertWatchdog->onTimeout = [self] {
        if (self)
            detached::run(self->watchdogTick(), self->_log, QStringLiteral("The alert window watchdog failed"));
    };
    _alertWatchdog->start(watchdogInterval);
}

QCoro::Task<> AlertPresenter::watchdogTick()
{
    if (!_alertWindowActive) {
        disposeEngineTimer(_alertWatchdog);
        co_return;
    }
    if (!_alertWindowId || _watchdogBusy)
        co_return;
    _watchdogBusy = true;
    QPointer<AlertPresenter> self(this);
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

void AlertPresenter::clearActiveNotification()
{
    _alertWindowActive = false;
    _alertWindowId.reset();
    _activeAlert.reset();
    _activeAlertHandedInReply = false;
    _watchdogMisses = 0;
    _watchdogBusy = false;
    disposeEngineTimer(_alertWatchdog);
}

Json AlertPresenter::advanceNotificationQueueAfterAction()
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

bool AlertPresenter::admitDecision(const QString &key, const NotificationItem &record, WindowId sender)
{
    if (!_alertWindowActive || !_alertWindowId) {
        if (_activeAlert && _activeAlert->key != key)
            throw std::runtime_error("the decision does not match the alert on show");
        // No window is known (adopted late, or made before a restart of the queue): the sender is it.
        _alertWindowActive = true;
        _alertWindowId = sender;
        if (!_activeAlert)
            _activeAlert = QueuedAlert{key, record, 0};
        startNotificationWatch();
        return true;
    }
    if (sender != *_alertWindowId)
        return false;
    if (_activeAlert && _activeAlert->key != key)
        throw std::runtime_error("the decision does not match the alert on show");
    return true;
}

Json AlertPresenter::finishDecision(const QString &key, bool fromAlertWindow)
{
    if (!fromAlertWindow) {
        // Decided elsewhere: it must not come up again, and that window closes.
        _alertQueue.remove(key);
        return Bridge::buildCloseResult();
    }
    return advanceNotificationQueueAfterAction();
}

void AlertPresenter::stop()
{
    _stopped = true;
    disposeEngineTimer(_alertWatchdog);
}

QCoro::Task<> AlertPresenter::closeAllWindows()
{
    if (!_broker)
        co_return;
    QPointer<WindowBroker> broker = _broker;
    QPointer<AlertPresenter> self(this);
    const Log log = _log;
    const QList<WindowId> ids = co_await safeSubWindowIds();
    std::vector<std::pair<WindowId, QCoro::Task<>>> closing;
    for (WindowId id : ids)
        closing.emplace_back(id, broker->closeWindow(id));
    for (auto &[id, task] : closing) {
        try {
            co_await task;
        } catch (const std::exception &error) {
            log.e(QStringLiteral("Failed to close notification window ") + QString::number(id), error_text::of(error));
        }
    }
    if (self)
        clearActiveNotification();
}
