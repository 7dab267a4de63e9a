#include "views/widgets/alert_window_factory.h"

#include <QImage>

#include "controllers/common/notification_action_bridge.h"
#include "models/os/file_icon_provider.h"
#include "services/log.h"
#include "services/user_preferences.h"

AlertWindowHost::AlertWindowHost(WindowChannel &channel, const QStringList &arguments, AlertWindowOptions options)
    : _channel(channel), _options(std::move(options))
{
    const Log log(QStringLiteral("ApplicationStartup"));
    log.info(QStringLiteral("Starting notification window ") + arguments.value(1, QStringLiteral("unknown")));
    const auto startArguments = NotificationActionBridge::readStartArguments(arguments);
    NotificationItem notification = NotificationActionBridge::readNotification(startArguments.notification);

    if (!_options.platform.extractIcon) {
        // One icon cache per window instance, as each instance has its own objects.
        _icons = os::makeFileIconProvider();
        os::FileIconProvider *icons = _icons.get();
        _options.platform.extractIcon = [icons](const QString &path) {
            const auto bytes = icons->extract(path);
            return bytes ? QImage::fromData(*bytes) : QImage();
        };
    }
    _preferences = std::make_unique<UserPreferences>(_options.preferencesFile);
    UserPreferences *preferences = _preferences.get();
    _theme = std::make_unique<AppThemeController>(
        [preferences] { return preferences->isInitialised() ? preferences->themeMode() : QString(); },
        [preferences](const QString &mode) { return preferences->setThemeMode(mode); }, _options.systemPrefersDark);
    start(std::move(notification));
}

AlertWindowHost::~AlertWindowHost()
{
    delete _dialog.data();
}

QCoro::Task<> AlertWindowHost::start(NotificationItem notification)
{
    QPointer<AlertWindowHost> self(this);
    UserPreferences *preferences = _preferences.get();
    try {
        co_await preferences->initialise();
        if (!self)
            co_return;
        _theme->applyFromPreferences();
        auto *dialog = new NotificationDialog(std::move(notification), _channel, _theme.get(), _options.platform);
        _dialog = dialog;
        connect(dialog, &NotificationDialog::windowGone, this, &QObject::deleteLater);
        if (_pendingTitle)
            dialog->setWindowTitle(*_pendingTitle);
        if (_pendingFrame)
            dialog->applyEngineFrame(*_pendingFrame);
    } catch (const std::exception &error) {
        Log(QStringLiteral("GlobalErrorHandler")).e(QStringLiteral("Application startup failed"), error);
        if (self)
            _channel.closeOwnWindow();
    }
}

void AlertWindowHost::applyTitle(const QString &title)
{
    _pendingTitle = title;
    if (_dialog)
        _dialog->setWindowTitle(title);
}

void AlertWindowHost::applyFrame(const QRectF &frame)
{
    _pendingFrame = frame;
    if (_dialog)
        _dialog->applyEngineFrame(frame);
}

void registerAlertWindowFactory(WindowBroker &broker, AlertWindowOptions options)
{
    broker.setWindowFactory([options = std::move(options)](WindowChannel &channel, QStringList arguments) {
        return std::unique_ptr<HostedWindow>(new AlertWindowHost(channel, arguments, options));
    });
}
