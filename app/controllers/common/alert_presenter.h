#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "controllers/common/alert_queue.h"
#include "controllers/common/alert_window_frame.h"
#include "controllers/common/engine_timer.h"
#include "controllers/common/window_broker.h"
#include "services/log.h"

// The engine's alerts on screen: the queue with its de-duplication, the pump that opens the one
// alert window for the first queued alert, the watchdog that notices a window that has gone,
// the clean-up of surplus windows, and the queue's advance after a decision. The decisions
// themselves are applied elsewhere; this room only says whether one belongs to the alert on
// show and what the window is told next.
class AlertPresenter : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr auto watchdogInterval = std::chrono::seconds(1);
    // A window that failed this often to show one alert gives that alert up.
    static constexpr int maximumFailedOpenings = 3;
    static inline const QString alertWindowTitle = QStringLiteral("Quorvane ALERT");

    struct Setup {
        WindowBroker *broker = nullptr;
        // Null: timers on the event loop.
        EngineTimerFactory timers;
        // The primary display; none (or null) when it cannot be read.
        std::function<std::optional<DisplayArea>()> primaryDisplay;
        Log log{QStringLiteral("CentralEventProcessor")};
    };

    explicit AlertPresenter(Setup setup, QObject *parent = nullptr);

    // Queues the alert unless the same one is on show or queued, and starts the pump.
    void showNotificationDialog(NotificationItem notification);

    bool alertWindowActive() const { return _alertWindowActive; }
    std::optional<WindowId> alertWindowId() const { return _alertWindowId; }
    const std::optional<QueuedAlert> &activeAlert() const { return _activeAlert; }
    const AlertQueue &alertQueue() const { return _alertQueue; }

    // Before a decision is applied: throws when it is not about the alert on show; a sender
    // that no known window is becomes the alert window. Answers whether the decision came from
    // the alert window (false: from a window that is not the alert window).
    bool admitDecision(const QString &key, const NotificationItem &record, WindowId sender);
    // After it was applied: the reply for the deciding window.
    Json finishDecision(const QString &key, bool fromAlertWindow);

    // No window is opened any more; the watchdog stops.
    void stop();
    // Closes every sub-window, all at once, and forgets the alert on show.
    QCoro::Task<> closeAllWindows();

private:
    std::unique_ptr<EngineTimer> makeTimer();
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

    Log _log;
    QPointer<WindowBroker> _broker;
    EngineTimerFactory _timerFactory;
    std::function<std::optional<DisplayArea>()> _primaryDisplay;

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
    bool _stopped = false;
};
