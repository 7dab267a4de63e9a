#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "services/log.h"
#include "views/app_tray_controller.h"
#include "views/host_window.h"
#include "views/navigation_rail.h"

class AppThemeController;
class BackgroundProcessManager;
class CentralEventProcessor;
class TabsController;
class UserPreferences;
class WindowBroker;
struct MonitoringTabSessions;

// What the root state needs of the monitoring engine.
class AppEngine {
public:
    virtual ~AppEngine() = default;
    virtual QCoro::Task<> initialise() = 0;
    virtual bool isInitialised() const = 0;
    virtual bool isPaused() const = 0;
    virtual QCoro::Task<> pauseAllMonitoring() = 0;
    virtual QCoro::Task<> resumeAllMonitoring() = 0;
    // Kills the collectors, stops every timer and watcher and closes the alert windows.
    virtual QCoro::Task<> stopAllWatchesAndCloseWindows() = 0;
    virtual void stopAllWatches() = 0;
    // The engine itself, for the pages; null for a stand-in.
    virtual CentralEventProcessor *processor() { return nullptr; }
};

// The monitoring engine as the root state sees it.
class CentralEngine : public AppEngine {
public:
    explicit CentralEngine(std::unique_ptr<CentralEventProcessor> engine);
    ~CentralEngine() override;

    QCoro::Task<> initialise() override;
    bool isInitialised() const override;
    bool isPaused() const override;
    QCoro::Task<> pauseAllMonitoring() override;
    QCoro::Task<> resumeAllMonitoring() override;
    QCoro::Task<> stopAllWatchesAndCloseWindows() override;
    void stopAllWatches() override;
    CentralEventProcessor *processor() override { return _engine.get(); }

private:
    std::unique_ptr<CentralEventProcessor> _engine;
};

// The main window. Closing it only asks the root state what to do (close to tray, minimise or
// exit); its moves, resizes, state changes and activation are reported for the geometry.
class QuorvaneMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit QuorvaneMainWindow(QWidget *parent = nullptr);

    static inline const QString title = QStringLiteral("Quorvane");

Q_SIGNALS:
    void closeRequested();
    void geometryChanged();
    void maximisedChanged(bool maximised);
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// The main instance's root: the window with its restored geometry, the tray, the engine, close
// to tray and exit. Everything it uses is handed in, so tests make their own.
class QuorvaneAppState : public QObject {
    Q_OBJECT
public:
    using PauseDialog = std::function<QCoro::Task<std::optional<MonitoringPauseDuration>>(QWidget *window)>;

    struct Dependencies {
        UserPreferences *preferences = nullptr;
        AppThemeController *theme = nullptr;
        TabsController *tabs = nullptr;
        MonitoringTabSessions *sessions = nullptr;
        TrayFacility *tray = nullptr;
        // None: the program runs without monitoring.
        std::function<std::unique_ptr<AppEngine>()> makeEngine;
        WindowBroker *broker = nullptr;                // its alert windows are closed at exit
        BackgroundProcessManager *processes = nullptr; // its children are killed at exit
        LeftNavigationRail::PageFactory pages;         // null: page frames with their titles
        PauseDialog pauseDialog;                       // null: the real dialog
        AppTrayController::PauseClock pauseClock;      // null: real minutes
        // How often the system's light or dark setting is read again while the program runs.
        std::chrono::milliseconds systemThemePoll{2000};
        std::function<void(int exitCode)> quit; // null: QCoreApplication::exit
        // The main window, controlled only through it; null: a Qt window of the state's own.
        HostWindow *host = nullptr;
        // The available areas of the attached screens, the primary first; null: Qt's screens.
        std::function<QList<QRect>()> screens;
        // The places of the update and feedback controllers in the start-up and exit order.
        std::function<void()> startUpdateController, makeFeedbackController, windowShown, disposeUpdateController;
    };

    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 600;
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 800;
    static constexpr int geometrySettleMs = 250;

    QuorvaneAppState(Dependencies dependencies, bool showAtLaunch, QObject *parent = nullptr);
    ~QuorvaneAppState() override;

    // Makes the tray and the window, listens to the window and starts the start-up (not
    // awaited; `startupFinished` tells its end).
    void initState();

    QuorvaneMainWindow *window() const { return _window; }
    AppTrayController *tray() const { return _tray.get(); }
    AppEngine *engine() const { return _engine.get(); }
    bool isStarting() const { return _starting; }
    bool isExiting() const { return _exiting; }

    // Where a window restored to these bounds lands: on the screen it overlaps most (the primary
    // when none), no larger than that screen's available area and wholly inside it.
    static QRect fitIntoAvailableArea(const QRect &bounds, const QList<QRect> &availableAreas);

    // Writes "context: error" and the stack to standard error and logs them under
    // "GlobalErrorHandler".
    static void reportUncaughtError(const QString &context, const QString &error, const QString &stack = {});
    static void reportUncaughtError(const QString &context, const std::exception_ptr &error);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QCoro::Task<> _persistWindowGeometry();
    QCoro::Task<> _showMainWindow();
    QCoro::Task<> _exitApp();
    QCoro::Task<bool> _toggleMonitoring();
    QCoro::Task<std::optional<MonitoringPauseDuration>> _confirmDisableMonitoring();

    void onWindowClose();
    void onWindowFocus();

Q_SIGNALS:
    void startupFinished(bool succeeded);
    void exitFinished();

private:
    QCoro::Task<> _initialiseApp();
    QCoro::Task<> initialiseWindow();
    QList<QRect> availableAreas() const;
    void scheduleGeometrySave();

    Dependencies _deps;
    bool _showAtLaunch;
    std::unique_ptr<HostWindow> _ownHost;
    QPointer<HostWindow> _host;
    QPointer<QuorvaneMainWindow> _window;
    std::unique_ptr<AppTrayController> _tray;
    std::unique_ptr<AppEngine> _engine;
    QTimer _geometryTimer;
    bool _windowReady = false;
    bool _starting = false;
    bool _exiting = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Log _log{QStringLiteral("ApplicationStartup")};
};
