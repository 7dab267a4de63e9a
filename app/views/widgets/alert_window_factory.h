#pragma once

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

#include "controllers/common/window_broker.h"
#include "controllers/home/app_theme_controller.h"
#include "views/widgets/notification_dialog.h"

class UserPreferences;
namespace os {
class FileIconProvider;
}

// How alert windows are made: where their preferences are read, how the system's light or dark
// setting is read, and what the window asks of the desktop (tests replace parts of it).
struct AlertWindowOptions {
    QString preferencesFile; // Windows form; empty is the program's own preferences file
    AppThemeController::SystemPrefersDark systemPrefersDark;
    NotificationDialog::Platform platform;
};

// One alert window's own object graph: its preferences snapshot, its theme and the window.
// Nothing of it is shared with the main window; it meets it only through its channel.
class AlertWindowHost : public HostedWindow {
    Q_OBJECT
public:
    // Throws when the start arguments hold no window id or no readable alert record: the window
    // is then not made.
    AlertWindowHost(WindowChannel &channel, const QStringList &arguments, AlertWindowOptions options);
    ~AlertWindowHost() override;

    // Null until the preferences are read, and once the window is gone.
    NotificationDialog *dialog() const { return _dialog; }
    AppThemeController *themeController() const { return _theme.get(); }

    void applyTitle(const QString &title) override;
    void applyFrame(const QRectF &frame) override;

private:
    QCoro::Task<> start(NotificationItem notification);

    WindowChannel &_channel;
    AlertWindowOptions _options;
    std::unique_ptr<os::FileIconProvider> _icons;
    std::unique_ptr<UserPreferences> _preferences;
    std::unique_ptr<AppThemeController> _theme;
    QPointer<NotificationDialog> _dialog;
    std::optional<QString> _pendingTitle;
    std::optional<QRectF> _pendingFrame;
};

// Makes every window the engine opens through the broker an alert window.
void registerAlertWindowFactory(WindowBroker &broker, AlertWindowOptions options = {});
