#include "views/quorvane_app_state.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cstdio>

#include "controllers/common/central_event_processor.h"
#include "controllers/common/window_broker.h"
#include "controllers/home/app_theme_controller.h"
#include "controllers/home/tabs_controller.h"
#include "models/exceptions/error_text.h"
#include "models/os/background_process_manager.h"
#include "services/detached_task.h"
#include "services/user_preferences.h"
#include "views/app_theme.h"
#include "views/widgets/pause_monitoring_dialog.h"

namespace {

QString textOf(const std::exception_ptr &error)
{
    return error_text::of(error);
}

// Started and not awaited; what escapes it is reported, never lost.
void reported(QCoro::Task<> task, QString context)
{
    detached::run(std::move(task), [context = std::move(context)](std::exception_ptr error) {
        QuorvaneAppState::reportUncaughtError(context, error);
    });
}

// Carries the pause dialog's one answer, also when the dialog goes away unanswered (its window
// destroyed at exit), so the tray's toggle always ends.
class AnswerRelay : public QObject {
    Q_OBJECT
public:
    void deliver(std::optional<MonitoringPauseDuration> value)
    {
        if (_delivered)
            return;
        _delivered = true;
        Q_EMIT answered(value);
    }
Q_SIGNALS:
    void answered(std::optional<MonitoringPauseDuration> value);

private:
    bool _delivered = false;
};

QCoro::Task<std::optional<MonitoringPauseDuration>> openPauseDialog(QWidget *window)
{
    auto *dialog = new PauseMonitoringDialog(MonitoringPauseDuration::fifteenMinutes, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto relay = std::make_unique<AnswerRelay>();
    AnswerRelay *target = relay.get();
    QObject::connect(dialog, &PauseMonitoringDialog::answered, target, &AnswerRelay::deliver);
    QObject::connect(dialog, &QObject::destroyed, target, [target] { target->deliver(std::nullopt); });
    if (window)
        AppTheme::apply(dialog, AppTheme::mainTheme(AppTheme::brightnessOf(window)));
    dialog->open();
    const auto answer = co_await qCoro(target, &AnswerRelay::answered);
    co_return answer;
}

} // namespace

// --- CentralEngine

CentralEngine::CentralEngine(std::unique_ptr<CentralEventProcessor> engine) : _engine(std::move(engine))
{
}

CentralEngine::~CentralEngine() = default;

QCoro::Task<> CentralEngine::initialise()
{
    return _engine->initialise();
}

bool CentralEngine::isInitialised() const
{
    return _engine->isInitialised();
}

bool CentralEngine::isPaused() const
{
    return _engine->isPaused();
}

QCoro::Task<> CentralEngine::pauseAllMonitoring()
{
    return _engine->pauseAllMonitoring();
}

QCoro::Task<> CentralEngine::resumeAllMonitoring()
{
    return _engine->resumeAllMonitoring();
}

QCoro::Task<> CentralEngine::stopAllWatchesAndCloseWindows()
{
    return _engine->stopAllWatchesAndCloseWindows();
}

void CentralEngine::stopAllWatches()
{
    _engine->stopAllWatches();
}

// --- QuorvaneMainWindow

QuorvaneMainWindow::QuorvaneMainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(title);
    setMinimumSize(QuorvaneAppState::minimumWidth, QuorvaneAppState::minimumHeight);
}

void QuorvaneMainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Q_EMIT closeRequested();
}

void QuorvaneMainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    Q_EMIT geometryChanged();
}

void QuorvaneMainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Q_EMIT geometryChanged();
}

void QuorvaneMainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool was = change->oldState() & Qt::WindowMaximized;
        if (was != isMaximized())
            Q_EMIT maximisedChanged(isMaximized());
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Q_EMIT activated();
    }
}

// --- QuorvaneAppState

QuorvaneAppState::QuorvaneAppState(Dependencies dependencies, bool showAtLaunch, QObject *parent)
    : QObject(parent), _deps(std::move(dependencies)), _showAtLaunch(showAtLaunch)
{
    if (!_deps.pauseDialog)
        _deps.pauseDialog = &openPauseDialog;
    if (!_deps.quit)
        _deps.quit = [](int code) { QCoreApplication::exit(code); };
    _geometryTimer.setSingleShot(true);
    _geometryTimer.setInterval(geometrySettleMs);
    connect(&_geometryTimer, &QTimer::timeout, this,
            [this] { reported(_persistWindowGeometry(), QStringLiteral("Failed to save the window geometry")); });
}

QuorvaneAppState::~QuorvaneAppState()
{
    *_alive = false;
    _log.info(QStringLiteral("Main application view disposed"));
    if (_deps.disposeUpdateController)
        _deps.disposeUpdateController();
    if (_engine)
        _engine->stopAllWatches();
    _tray.reset();
    // The filter would see the window's own teardown events, when it is no longer a main window.
    if (_window)
        _window->removeEventFilter(this);
    delete _window.data();
}

bool QuorvaneAppState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::ThemeChange && _deps.theme)
        _deps.theme->refreshSystemTheme();
    return QObject::eventFilter(watched, event);
}

void QuorvaneAppState::initState()
{
    // An alert window that closes while the main window is hidden must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    _tray = std::make_unique<AppTrayController>(
        [this] { return _confirmDisableMonitoring(); },
        [this] { reported(_exitApp(), QStringLiteral("Application exit failed")); },
        [this] { reported(_showMainWindow(), QStringLiteral("Failed to show the main window")); },
        [this] { return _toggleMonitoring(); }, *_deps.tray, _deps.pauseClock);

    _host = _deps.host;
    if (!_host) {
        _ownHost = std::make_unique<QtHostWindow>();
        _host = _ownHost.get();
    }
    _window = _host->content();
    auto *layout = new QVBoxLayout(_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LeftNavigationRail(*_deps.tabs, _deps.preferences, _deps.pages, _window));
    if (_deps.theme) {
        AppTheme::follow(_window, *_deps.theme, &AppTheme::mainTheme);
        // Windows says nothing to a program when the user switches between light and dark, so
        // the setting is read again now and then; a window that opens later reads it anew, and
        // the two must not disagree. Qt's own theme-change notice is taken at once as well.
        auto *watch = new QTimer(this);
        watch->setInterval(_deps.systemThemePoll);
        QPointer<AppThemeController> theme(_deps.theme);
        connect(watch, &QTimer::timeout, this, [theme] {
            if (theme)
                theme->refreshSystemTheme();
        });
        watch->start();
        _window->installEventFilter(this);
    }

    connect(_host, &HostWindow::closeRequested, this, &QuorvaneAppState::onWindowClose);
    connect(_host, &HostWindow::activated, this, &QuorvaneAppState::onWindowFocus);
    connect(_host, &HostWindow::geometryChanged, this, &QuorvaneAppState::scheduleGeometrySave);
    connect(_host, &HostWindow::maximisedChanged, this, &QuorvaneAppState::scheduleGeometrySave);

    _starting = true;
    reported(_initialiseApp(), QStringLiteral("Uncaught asynchronous application error"));
}

QCoro::Task<> QuorvaneAppState::_initialiseApp()
{
    const std::shared_ptr<bool> alive = _alive;
    bool succeeded = false;
    auto finish = [this, alive, &succeeded] {
        if (!*alive)
            return;
        _starting = false;
        Q_EMIT startupFinished(succeeded);
    };
    try {
        _log.info(QStringLiteral("Initialising main application window"));
        // The toolkit's window manager is ready with the application; the close event already
        // only asks (QuorvaneMainWindow::closeEvent).
        _log.info(QStringLiteral("Window manager initialised"));

        co_await _tray->start();
        if (!*alive)
            co_return;
        _log.info(QStringLiteral("System tray initialised"));

        co_await initialiseWindow();
        if (!*alive)
            co_return;
        _log.info(QStringLiteral("Main window initialised"));

        if (_deps.makeEngine) {
            _engine = _deps.makeEngine();
            _log.info(QStringLiteral("Initialising central event processor"));
            if (_engine) {
                co_await _engine->initialise();
                if (!*alive)
                    co_return;
            }
            _log.info(QStringLiteral("Central event processor initialised"));
        }

        if (_deps.startUpdateController) {
            _deps.startUpdateController();
            _log.info(QStringLiteral("Startup update check scheduled"));
        }
        if (_deps.makeFeedbackController)
            _deps.makeFeedbackController();
        _log.info(QStringLiteral("Application initialisation completed"));
        succeeded = true;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QList<QRect> QuorvaneAppState::availableAreas() const
{
    if (_deps.screens)
        return _deps.screens();
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    return areas;
}

QRect QuorvaneAppState::fitIntoAvailableArea(const QRect &bounds, const QList<QRect> &availableAreas)
{
    if (availableAreas.isEmpty())
        return bounds;
    QRect area = availableAreas.first();
    qint64 bestOverlap = 0;
    for (const QRect &candidate : availableAreas) {
        const QRect overlap = candidate.intersected(bounds);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            area = candidate;
        }
    }
    const int width = std::min(bounds.width(), area.width());
    const int height = std::min(bounds.height(), area.height());
    const int left = std::clamp(bounds.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(bounds.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

QCoro::Task<> QuorvaneAppState::initialiseWindow()
{
    std::optional<QRectF> stored;
    bool maximised = false;
    try {
        stored = _deps.preferences->windowBounds();
        maximised = _deps.preferences->windowMaximized();
    } catch (...) {
        _log.e(QStringLiteral("Failed to read the window geometry"), std::current_exception());
    }

    if (!_host)
        co_return;
    const QList<QRect> areas = availableAreas();
    if (stored) {
        const QRect bounds(int(stored->left()), int(stored->top()), std::max(minimumWidth, int(stored->width())),
                           std::max(minimumHeight, int(stored->height())));
        _host->setBounds(fitIntoAvailableArea(bounds, areas));
    } else {
        QRect bounds(0, 0, defaultWidth, defaultHeight);
        if (!areas.isEmpty())
            bounds.moveCenter(areas.first().center());
        _host->setBounds(bounds);
    }
    if (maximised)
        _host->maximise();
    // The host finds the running window by this exact title.
    _host->setTitle(QuorvaneMainWindow::title);
    _windowReady = true;

    if (_showAtLaunch) {
        _host->show();
        _host->focus();
    }
    co_return;
}

void QuorvaneAppState::scheduleGeometrySave()
{
    if (_windowReady && !_exiting)
        _geometryTimer.start();
}

QCoro::Task<> QuorvaneAppState::_persistWindowGeometry()
{
    _geometryTimer.stop();
    // A minimised window's frame says nothing about where the user wants it back.
    if (!_window || !_host || !_windowReady || _host->isMinimised())
        co_return;
    const bool maximised = _host->isMaximised();
    const QRect bounds = _host->bounds();
    UserPreferences *preferences = _deps.preferences;
    co_await preferences->setWindowMaximized(maximised);
    if (!maximised)
        co_await preferences->setWindowBounds(QRectF(bounds));
}

QCoro::Task<> QuorvaneAppState::_showMainWindow()
{
    if (!_window || !_host)
        co_return;
    if (_host->isMinimised())
        _host->restore();
    _host->show();
    _host->focus();
    if (_deps.windowShown)
        _deps.windowShown();
}

void QuorvaneAppState::onWindowClose()
{
    bool toTray = true;
    try {
        toTray = _deps.preferences->minimiseToTray();
    } catch (...) {
        _log.e(QStringLiteral("Failed to read minimise_to_tray"), std::current_exception());
    }
    if (!toTray) {
        reported(_exitApp(), QStringLiteral("Application exit failed"));
        return;
    }
    const QPointer<HostWindow> window = _host;
    const bool trayShown = _tray && _tray->isShown();
    auto closeToTray = [](QuorvaneAppState *self, QPointer<HostWindow> target, bool hide) -> QCoro::Task<> {
        co_await self->_persistWindowGeometry();
        if (!target)
            co_return;
        // Without a tray icon a hidden window could not be brought back.
        if (hide)
            target->hide();
        else
            target->minimise();
    };
    reported(closeToTray(this, window, trayShown), QStringLiteral("Failed to close the window to the tray"));
}

void QuorvaneAppState::onWindowFocus()
{
    if (_deps.windowShown)
        _deps.windowShown();
}

QCoro::Task<bool> QuorvaneAppState::_toggleMonitoring()
{
    if (!_engine || !_engine->isInitialised())
        co_return false;
    AppEngine *engine = _engine.get();
    if (engine->isPaused())
        co_await engine->resumeAllMonitoring();
    else
        co_await engine->pauseAllMonitoring();
    co_return engine->isPaused();
}

QCoro::Task<std::optional<MonitoringPauseDuration>> QuorvaneAppState::_confirmDisableMonitoring()
{
    if (!_engine || !_engine->isInitialised() || _engine->isPaused())
        co_return std::nullopt;
    const std::shared_ptr<bool> alive = _alive;
    co_await _showMainWindow();
    if (!*alive || !_window)
        co_return std::nullopt;
    const auto answer = co_await _deps.pauseDialog(_window);
    co_return answer;
}

QCoro::Task<> QuorvaneAppState::_exitApp()
{
    if (_exiting)
        co_return;
    _exiting = true;
    _geometryTimer.stop();
    const std::shared_ptr<bool> alive = _alive;
    _log.info(QStringLiteral("Application exit requested"));
    if (_deps.disposeUpdateController)
        _deps.disposeUpdateController();

    if (_engine) {
        try {
            co_await _engine->stopAllWatchesAndCloseWindows();
        } catch (...) {
            _log.e(QStringLiteral("Failed to stop monitoring at exit"), std::current_exception());
        }
        if (!*alive)
            co_return;
    }
    // Whatever the engine left behind goes too.
    if (_deps.processes)
        _deps.processes->terminateActiveProcesses();
    if (WindowBroker *broker = _deps.broker) {
        for (WindowId id : broker->openSubWindowIds()) {
            try {
                co_await broker->closeWindow(id);
            } catch (...) {
                _log.e(QStringLiteral("Failed to close an alert window at exit"), std::current_exception());
            }
            if (!*alive)
                co_return;
        }
    }

    // The geometry is read before the window goes, but a hidden window keeps its frame.
    if (_host)
        _host->hide();
    try {
        _windowReady = _windowReady && _window;
        co_await _persistWindowGeometry();
    } catch (...) {
        _log.e(QStringLiteral("Failed to save the window geometry at exit"), std::current_exception());
    }
    if (!*alive)
        co_return;
    if (_tray)
        co_await _tray->stop();
    if (!*alive)
        co_return;
    // The window goes from its owner's loop, after this handler has returned.
    if (_host)
        _host->destroy();
    _log.info(QStringLiteral("Application shutdown completed"));
    Q_EMIT exitFinished();
    _deps.quit(0);
}

void QuorvaneAppState::reportUncaughtError(const QString &context, const QString &error, const QString &stack)
{
    const QByteArray first = (context + QStringLiteral(": ") + error + QLatin1Char('\n')).toLocal8Bit();
    const QByteArray second = (stack + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(first.constData(), 1, std::size_t(first.size()), stderr);
    std::fwrite(second.constData(), 1, std::size_t(second.size()), stderr);
    std::fflush(stderr);
    Log(QStringLiteral("GlobalErrorHandler")).e(context, error, stack);
}

void QuorvaneAppState::reportUncaughtError(const QString &context, const std::exception_ptr &error)
{
    reportUncaughtError(context, textOf(error));
}

#include "quorvane_app_state.moc"
