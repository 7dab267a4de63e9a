#include "support/views/windowed_engine_harness.h"

#include <QApplication>

#include "views/widgets/alert_window_factory.h"
#include "views/widgets/notification_dialog.h"

namespace {

// As tall as the engine harness's visible display area.
constexpr int displayVisibleHeight = 1040;

// The real window on the harness's display: light theme, Qt's own frame on a work area as tall
// as the engine's visible area, and nothing handed to a browser or Explorer.
AlertWindowOptions realWindowOptions(std::shared_ptr<QStringList> requests)
{
    AlertWindowOptions options;
    options.systemPrefersDark = [] { return false; };
    auto &p = options.platform;
    p.readGeometry = [](const QWidget &window) -> std::optional<os::WindowsWindowGeometry> {
        const QRect frame = window.frameGeometry();
        return os::WindowsWindowGeometry{frame.x(),       frame.y(), frame.width(),       frame.height(),
                                         window.height(), 0,         displayVisibleHeight};
    };
    p.searchOnline = [requests](const QString &text) { requests->append(QStringLiteral("search ") + text); };
    p.openUrl = [requests](const QString &address) { requests->append(QStringLiteral("url ") + address); };
    p.openPathInExplorer = [requests](const QString &path) { requests->append(QStringLiteral("explore ") + path); };
    return options;
}

} // namespace

WindowedEngineHarness::WindowedEngineHarness(Sources kind)
    : WindowedEngineHarness(kind, std::make_shared<QStringList>())
{
}

WindowedEngineHarness::WindowedEngineHarness(Sources kind, std::shared_ptr<QStringList> requests)
    : EngineHarness(
          kind, [requests](WindowBroker &broker) { registerAlertWindowFactory(broker, realWindowOptions(requests)); }),
      _desktopRequests(std::move(requests))
{
}

NotificationDialog *WindowedEngineHarness::alertWindow() const
{
    const QList<WindowId> open = broker().openSubWindowIds();
    if (open.isEmpty())
        return nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<NotificationDialog *>(widget); dialog && dialog->windowId() == open.last())
            return dialog;
    }
    return nullptr;
}
