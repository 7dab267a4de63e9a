#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/log.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;

// How long monitoring stays off when paused from the tray, in the order the dialog lists them.
enum class MonitoringPauseDuration { fifteenMinutes, thirtyMinutes, sixtyMinutes, permanently };

namespace monitoring_pause {
inline constexpr std::array<MonitoringPauseDuration, 4> all = {
    MonitoringPauseDuration::fifteenMinutes, MonitoringPauseDuration::thirtyMinutes,
    MonitoringPauseDuration::sixtyMinutes, MonitoringPauseDuration::permanently};
// None for a pause that lasts until the user resumes.
std::optional<std::chrono::minutes> duration(MonitoringPauseDuration value);
QString label(MonitoringPauseDuration value);
} // namespace monitoring_pause

// One entry of the tray menu as last set; ids come from the tray facility, anew for every set.
struct TrayMenuEntry {
    enum class Kind { normal, checkBox, separator };
    int id = 0;
    QString key; // empty for a separator
    Kind kind = Kind::normal;
    QString label;
    bool enabled = true;
    bool checked = false;
};

// What the tray facility reports.
class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() = 0;
    virtual void onTrayIconRightMouseDown() = 0;
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClick(int id) = 0;
};

// The notification-area icon. Each call may throw when the desktop refuses it.
class TrayFacility {
public:
    virtual ~TrayFacility() = default;
    virtual void addListener(TrayListener *listener) = 0;
    virtual void removeListener(TrayListener *listener) = 0;
    // A path relative to the program's folder, such as "assets/icons/quorvane.ico".
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(const QList<TrayMenuEntry> &entries) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;
    virtual int nextMenuId() = 0;
};

// The tray facility over QSystemTrayIcon. Setting the first icon fails where the desktop has no
// notification area (Xvfb, many Linux desktops), so the program knows there is no way back
// through a tray icon.
class QtTrayFacility : public QObject, public TrayFacility {
    Q_OBJECT
public:
    explicit QtTrayFacility(QString programFolder = {}, QObject *parent = nullptr);
    ~QtTrayFacility() override;

    void addListener(TrayListener *listener) override { _listener = listener; }
    void removeListener(TrayListener *listener) override;
    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuEntry> &entries) override;
    void popUpContextMenu() override;
    void destroy() override;
    int nextMenuId() override { return ++_lastId; }

private:
    void ensureIcon();

    QString _programFolder;
    TrayListener *_listener = nullptr;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    int _lastId = 0;
};

// The notification-area icon: shows the main window, pauses or resumes monitoring (for a chosen
// time) and exits. The root state supplies the four actions.
class AppTrayController : public QObject, public TrayListener {
    Q_OBJECT
public:
    using ConfirmPause = std::function<QCoro::Task<std::optional<MonitoringPauseDuration>>()>;
    using Exit = std::function<void()>;
    using ShowWindow = std::function<void()>;
    // Answers whether monitoring is paused afterwards.
    using ToggleMonitoring = std::function<QCoro::Task<bool>()>;
    // The real time a pause of this length waits; tests shorten it.
    using PauseClock = std::function<std::chrono::milliseconds(std::chrono::minutes)>;

    static inline const QString normalIcon = QStringLiteral("assets/icons/quorvane.ico");
    static inline const QString pausedIcon = QStringLiteral("assets/icons/quorvane-exiting.ico");

    AppTrayController(ConfirmPause confirmPause, Exit exit, ShowWindow showWindow, ToggleMonitoring toggleMonitoring,
                      TrayFacility &tray, PauseClock pauseClock = {}, QObject *parent = nullptr);
    ~AppTrayController() override;

    QCoro::Task<> start();
    QCoro::Task<> stop();

    bool isShown() const { return _shown; }
    bool isPaused() const { return _paused; }
    bool isBusy() const { return _busy; }
    bool isPauseTimerActive() const;
    // The pause the running timer stands for.
    std::optional<std::chrono::minutes> pauseTimerDuration() const { return _timerDuration; }
    const QList<TrayMenuEntry> &menu() const { return _menu; }

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(int id) override;

Q_SIGNALS:
    // After every toggle or timed resume has finished, whatever its outcome.
    void toggleFinished();

private:
    QCoro::Task<> _handleToggleMonitoring();
    QCoro::Task<> _resumeMonitoring();
    void _applyMonitoringState();
    void _applyToolTip();
    void _applyContextMenu();
    void _finishToggleOperation();
    void _cancelPauseTimer();
    void _startPauseTimer(std::chrono::minutes duration);

    ConfirmPause _confirmPause;
    Exit _exit;
    ShowWindow _showWindow;
    ToggleMonitoring _toggleMonitoring;
    TrayFacility &_tray;
    PauseClock _pauseClock;
    bool _shown = false;
    bool _paused = false;
    bool _busy = false;
    bool _resumePending = false;
    QPointer<QTimer> _pauseTimer;
    std::optional<std::chrono::minutes> _timerDuration;
    QList<TrayMenuEntry> _menu;
    // Shared with the tasks in flight, which stop touching the controller once it is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Log _log{QStringLiteral("AppTrayController")};
};
