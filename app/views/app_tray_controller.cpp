#include "views/app_tray_controller.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <stdexcept>

namespace monitoring_pause {

std::optional<std::chrono::minutes> duration(MonitoringPauseDuration value)
{
    switch (value) {
    case MonitoringPauseDuration::fifteenMinutes:
        return std::chrono::minutes(15);
    case MonitoringPauseDuration::thirtyMinutes:
        return std::chrono::minutes(30);
    case MonitoringPauseDuration::sixtyMinutes:
        return std::chrono::minutes(60);
    case MonitoringPauseDuration::permanently:
        break;
    }
    return std::nullopt;
}

QString label(MonitoringPauseDuration value)
{
    switch (value) {
    case MonitoringPauseDuration::fifteenMinutes:
        return QStringLiteral("15 minutes");
    case MonitoringPauseDuration::thirtyMinutes:
        return QStringLiteral("30 minutes");
    case MonitoringPauseDuration::sixtyMinutes:
        return QStringLiteral("60 minutes");
    case MonitoringPauseDuration::permanently:
        break;
    }
    return QStringLiteral("Permanently");
}

} // namespace monitoring_pause

// --- QtTrayFacility

QtTrayFacility::QtTrayFacility(QString programFolder, QObject *parent)
    : QObject(parent), _programFolder(std::move(programFolder))
{
}

QtTrayFacility::~QtTrayFacility() = default;

void QtTrayFacility::removeListener(TrayListener *listener)
{
    if (_listener == listener)
        _listener = nullptr;
}

void QtTrayFacility::ensureIcon()
{
    if (_icon)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw std::runtime_error("No notification area is available on this desktop");
    _icon = std::make_unique<QSystemTrayIcon>();
    _menu = std::make_unique<QMenu>();
    _icon->setContextMenu(_menu.get());
    connect(_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!_listener)
            return;
        if (reason == QSystemTrayIcon::Trigger)
            _listener->onTrayIconMouseDown();
        else if (reason == QSystemTrayIcon::Context)
            _listener->onTrayIconRightMouseDown();
    });
}

void QtTrayFacility::setIcon(const QString &path)
{
    ensureIcon();
    const QString folder = _programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : _programFolder;
    const QString file = QDir(folder).filePath(path);
    QIcon icon(file);
    if (!QFileInfo::exists(file) || icon.isNull())
        throw std::runtime_error(("The tray icon " + file + " cannot be read").toStdString());
    _icon->setIcon(icon);
    _icon->show();
}

void QtTrayFacility::setToolTip(const QString &text)
{
    ensureIcon();
    _icon->setToolTip(text);
}

void QtTrayFacility::setContextMenu(const QList<TrayMenuEntry> &entries)
{
    ensureIcon();
    // The menu may be handling the click that led here: its old entries go once that is over.
    for (QAction *old : _menu->actions()) {
        _menu->removeAction(old);
        old->deleteLater();
    }
    for (const TrayMenuEntry &entry : entries) {
        if (entry.kind == TrayMenuEntry::Kind::separator) {
            _menu->addSeparator();
            continue;
        }
        QAction *action = _menu->addAction(entry.label);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.kind == TrayMenuEntry::Kind::checkBox);
        action->setChecked(entry.checked);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (_listener)
                _listener->onTrayMenuItemClick(id);
        });
    }
}

void QtTrayFacility::popUpContextMenu()
{
    // Most desktops already open the attached menu on the right button.
    if (_menu && !_menu->isVisible())
        _menu->popup(QCursor::pos());
}

void QtTrayFacility::destroy()
{
    if (_icon)
        _icon->hide();
    // "Exit" reaches here from inside the menu's own click: the menu and the icon must survive
    // until that click has been handled, so they go on the next turn of the event loop.
    if (_icon)
        _icon.release()->deleteLater();
    if (_menu)
        _menu.release()->deleteLater();
}

// --- AppTrayController

AppTrayController::AppTrayController(ConfirmPause confirmPause, Exit exit, ShowWindow showWindow,
                                     ToggleMonitoring toggleMonitoring, TrayFacility &tray, PauseClock pauseClock,
                                     QObject *parent)
    : QObject(parent), _confirmPause(std::move(confirmPause)), _exit(std::move(exit)),
      _showWindow(std::move(showWindow)), _toggleMonitoring(std::move(toggleMonitoring)), _tray(tray),
      _pauseClock(pauseClock ? std::move(pauseClock) : PauseClock([](std::chrono::minutes m) {
          return std::chrono::duration_cast<std::chrono::milliseconds>(m);
      }))
{
}

AppTrayController::~AppTrayController()
{
    *_alive = false;
    _cancelPauseTimer();
    if (_shown)
        _tray.removeListener(this);
}

QCoro::Task<> AppTrayController::start()
{
    _tray.addListener(this);
    try {
        _tray.setIcon(normalIcon);
        _applyToolTip();
        _applyContextMenu();
        _shown = true;
    } catch (...) {
        _tray.removeListener(this);
        _log.e(QStringLiteral("Failed to show the tray icon"), std::current_exception());
    }
    co_return;
}

QCoro::Task<> AppTrayController::stop()
{
    _cancelPauseTimer();
    if (!_shown)
        co_return;
    _tray.removeListener(this);
    _shown = false;
    try {
        _tray.destroy();
    } catch (...) {
        _log.e(QStringLiteral("Failed to remove the tray icon"), std::current_exception());
    }
}

bool AppTrayController::isPauseTimerActive() const
{
    return _pauseTimer && _pauseTimer->isActive();
}

void AppTrayController::onTrayIconMouseDown()
{
    if (_showWindow)
        _showWindow();
}

void AppTrayController::onTrayIconRightMouseDown()
{
    try {
        _tray.popUpContextMenu();
    } catch (...) {
        _log.e(QStringLiteral("Failed to open the tray menu"), std::current_exception());
    }
}

void AppTrayController::onTrayMenuItemClick(int id)
{
    const auto entry =
        std::find_if(_menu.cbegin(), _menu.cend(), [id](const TrayMenuEntry &candidate) { return candidate.id == id; });
    if (entry == _menu.cend())
        return;
    if (entry->key == QLatin1String("show")) {
        if (_showWindow)
            _showWindow();
    } else if (entry->key == QLatin1String("toggle_monitoring")) {
        _handleToggleMonitoring();
    } else if (entry->key == QLatin1String("exit")) {
        if (_exit)
            _exit();
    }
}

QCoro::Task<> AppTrayController::_handleToggleMonitoring()
{
    if (_busy)
        co_return;
    _busy = true;
    const std::shared_ptr<bool> alive = _alive;
    try {
        std::optional<MonitoringPauseDuration> chosen;
        bool proceed = true;
        if (!_paused) {
            chosen = co_await _confirmPause();
            if (!*alive)
                co_return;
            proceed = chosen.has_value();
        }
        if (proceed) {
            const bool wasPaused = _paused;
            const bool nowPaused = co_await _toggleMonitoring();
            if (!*alive)
                co_return;
            _paused = nowPaused;
            if (_shown) {
                if (wasPaused && !nowPaused)
                    _cancelPauseTimer();
                if (!wasPaused && nowPaused && chosen) {
                    if (const auto length = monitoring_pause::duration(*chosen))
                        _startPauseTimer(*length);
                }
                _applyMonitoringState();
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        _log.e(QStringLiteral("Failed to toggle monitoring from the tray"), std::current_exception());
    }
    // A checkable entry ticks itself when clicked: whatever the dialog answered, Cancel included,
    // the menu shows the state monitoring is really in.
    if (*alive && _shown) {
        try {
            _applyContextMenu();
        } catch (...) {
            _log.e(QStringLiteral("Failed to refresh the tray menu"), std::current_exception());
        }
    }
    // Whatever the dialog answered, the entry is free again.
    _finishToggleOperation();
}

QCoro::Task<> AppTrayController::_resumeMonitoring()
{
    _cancelPauseTimer();
    if (!_shown || !_paused)
        co_return;
    if (_busy) {
        _resumePending = true;
        co_return;
    }
    _busy = true;
    const std::shared_ptr<bool> alive = _alive;
    try {
        const bool nowPaused = co_await _toggleMonitoring();
        if (!*alive)
            co_return;
        _paused = nowPaused;
        if (_paused)
            _log.e(QStringLiteral("Monitoring remained disabled after its selected pause expired"));
        if (_shown)
            _applyMonitoringState();
    } catch (...) {
        if (!*alive)
            co_return;
        _log.e(QStringLiteral("Failed to resume monitoring after its pause expired"), std::current_exception());
    }
    _finishToggleOperation();
}

void AppTrayController::_applyMonitoringState()
{
    _tray.setIcon(_paused ? pausedIcon : normalIcon);
    _applyToolTip();
    _applyContextMenu();
}

void AppTrayController::_applyToolTip()
{
    _tray.setToolTip(_paused ? QStringLiteral("Quorvane (monitoring disabled)") : QStringLiteral("Quorvane"));
}

void AppTrayController::_applyContextMenu()
{
    using Kind = TrayMenuEntry::Kind;
    QList<TrayMenuEntry> entries{
        {_tray.nextMenuId(), QStringLiteral("show"), Kind::normal, QStringLiteral("Show Quorvane"), true, false},
        {_tray.nextMenuId(), QStringLiteral("toggle_monitoring"), Kind::checkBox, QStringLiteral("Disable monitoring"),
         true, _paused},
        {_tray.nextMenuId(), QString(), Kind::separator, QString(), false, false},
        {_tray.nextMenuId(), QStringLiteral("exit"), Kind::normal, QStringLiteral("Exit"), true, false},
    };
    _tray.setContextMenu(entries);
    _menu = entries;
}

void AppTrayController::_finishToggleOperation()
{
    _busy = false;
    if (_resumePending) {
        _resumePending = false;
        if (_paused)
            _resumeMonitoring();
    }
    Q_EMIT toggleFinished();
}

void AppTrayController::_cancelPauseTimer()
{
    _timerDuration.reset();
    if (!_pauseTimer)
        return;
    _pauseTimer->stop();
    _pauseTimer->deleteLater();
    _pauseTimer = nullptr;
}

void AppTrayController::_startPauseTimer(std::chrono::minutes duration)
{
    _cancelPauseTimer();
    _pauseTimer = new QTimer(this);
    _pauseTimer->setSingleShot(true);
    _pauseTimer->setInterval(_pauseClock(duration));
    _timerDuration = duration;
    connect(_pauseTimer, &QTimer::timeout, this, [this] { _resumeMonitoring(); });
    _pauseTimer->start();
}
