#include "support/views/scene_shots.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

#include "controllers/common/window_broker.h"
#include "support/task_outcome.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/notification_dialog.h"

namespace scenes {

bool prepare()
{
    runTask(AppAssetImage::ensureMaterialIconsLoaded());
    return QDir().mkpath(folder());
}

QString folder()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
}

QString themeName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void applyTheme(QWidget *widget, bool dark)
{
    AppTheme::apply(widget, AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
}

bool save(QWidget &widget, const QString &name, bool dark)
{
    return widget.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder(), name, themeName(dark)));
}

AlertWindowOptions alertWindowOptions(bool dark)
{
    AlertWindowOptions options;
    options.systemPrefersDark = [dark] { return dark; };
    options.platform.readGeometry = [](const QWidget &window) {
        const QRect frame = window.frameGeometry();
        return std::optional<os::WindowsWindowGeometry>(
            os::WindowsWindowGeometry{frame.x(), frame.y(), frame.width(), frame.height(), window.height(), 0, 2000});
    };
    return options;
}

NotificationDialog *openAlertWindow(const WindowBroker &broker)
{
    NotificationDialog *window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<NotificationDialog *>(widget); dialog && broker.isOpen(dialog->windowId()))
            window = dialog;
    }
    return window;
}

} // namespace scenes
