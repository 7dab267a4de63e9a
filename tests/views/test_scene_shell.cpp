#include <QApplication>
#include <QComboBox>
#include <QtTest>
#include <QToolButton>

#include <deque>

#include "controllers/common/notification_action_bridge.h"
#include "controllers/home/tabs_controller.h"
#include "models/common/notification_item.h"
#include "models/startup/startup_entity.h"
#include "services/user_preferences.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "support/views/scene_shots.h"
#include "support/test_items.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"
#include "views/widgets/alert_window_factory.h"
#include "views/widgets/pause_monitoring_dialog.h"

// Renders what the shell puts in front of a user besides single alerts, in light and dark, into
// <build>/scenes/ for a look by eye: one alert window walking a queue of a short, a tall and a
// short alert (each must fit its own content), the pause dialog with its list open, and the rail.

using Alert = std::shared_ptr<NotificationItem>;

namespace {

Alert newStartup(const QString &name, const QString &command)
{
    std::shared_ptr<StartupEntity> entry = items::userRunEntry(name, command).state(QStringLiteral("Enabled"));
    return std::make_shared<NotificationItem>(EventType::ENTRY_CREATE, entry, SourceTypeEnum::STARTUP_APPLICATION);
}

} // namespace

class SceneShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(scenes::prepare()); }

    void themes_data() { scenes::addThemeRows(); }

    void alertQueue_data() { themes_data(); }
    void alertQueue()
    {
        QFETCH(bool, dark);
        const QList<Alert> queue{
            newStartup(QStringLiteral("Northwind Sync"), QStringLiteral("C:\\Tools\\Northwind\\sync.exe --tray")),
            newStartup(
                QStringLiteral("Contoso Agent"),
                QStringLiteral("\"C:\\Program Files\\Contoso\\agent.exe\" ") +
                    QStringLiteral("--profile=default --log-level=verbose --endpoint=https://updates.example.test ")
                        .repeated(12)),
            newStartup(QStringLiteral("Fabrikam Tray"), QStringLiteral("C:\\Fabrikam\\tray.exe")),
        };

        ScopedSimRoot root;
        WindowBroker broker;
        std::deque<QString> replies;
        for (qsizetype i = 1; i < queue.size(); ++i)
            replies.push_back(NotificationActionBridge::toText(NotificationActionBridge::buildNextResult(*queue[i])));
        broker.mainChannel().setMethodHandler([&replies](WindowMessage) -> QCoro::Task<QString> {
            QString reply = replies.empty()
                                ? NotificationActionBridge::toText(NotificationActionBridge::buildCloseResult())
                                : replies.front();
            if (!replies.empty())
                replies.pop_front();
            co_return reply;
        });
        registerAlertWindowFactory(broker, scenes::alertWindowOptions(dark));
        auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(*queue[0])));
        QVERIFY(created->value);
        runTask(broker.setFrame(*created->value, QRectF(0, 60, 500, 920)));
        NotificationDialog *window = scenes::openAlertWindow(broker);
        QVERIFY(window);
        QList<int> heights;
        for (qsizetype i = 0; i < queue.size(); ++i) {
            QTRY_VERIFY(window->isVisible() &&
                        window->notificationItem().notificationName == queue[i]->notificationName);
            QTRY_COMPARE(window->fitTracker().fittedSignature(), std::optional<QString>(window->contentSignature()));
            heights << window->height();
            QVERIFY(scenes::save(*window, QStringLiteral("queue-%1").arg(i + 1), dark));
            window->handleAccept();
        }
        // The tall one is taller, and the short one after it does not keep its height.
        QVERIFY2(heights[1] > heights[0] && heights[2] < heights[1], qPrintable(QString::number(heights[2])));
        QTRY_VERIFY(!broker.isOpen(*created->value));
    }

    void pauseDialog_data() { themes_data(); }
    void pauseDialog()
    {
        QFETCH(bool, dark);
        QWidget window;
        window.resize(900, 600);
        scenes::applyTheme(&window, dark);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *dialog = new PauseMonitoringDialog(MonitoringPauseDuration::thirtyMinutes, &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // As the program opens it: themed like the window it belongs to.
        scenes::applyTheme(dialog, dark);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(scenes::save(*dialog, QStringLiteral("pause"), dark));
        // The open list, where "Permanently" must be readable and not behind a scroll arrow.
        dialog->durationList()->showPopup();
        QWidget *popup = QApplication::activePopupWidget();
        QTRY_VERIFY((popup = QApplication::activePopupWidget()) != nullptr);
        QTest::qWait(50);
        QVERIFY(scenes::save(*popup, QStringLiteral("pause-list"), dark));
        dialog->durationList()->hidePopup();
        dialog->reject();
    }

    void rail_data() { themes_data(); }
    void rail()
    {
        QFETCH(bool, dark);
        ScopedSimRoot root;
        UserPreferences preferences;
        auto opened = runTask(preferences.initialise());
        QTRY_VERIFY(opened->done);
        // A switched-off area shows grey beside the chosen page.
        auto stored = runTask(preferences.setMonitorServices(false));
        QTRY_VERIFY(stored->done);
        TabsController tabs;
        LeftNavigationRail rail(tabs, &preferences);
        scenes::applyTheme(&rail, dark);
        rail.resize(900, 640);
        rail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        rail.activateWindow();
        QTRY_VERIFY(rail.isActiveWindow());
        // The first tile once had the focus shading after another page was chosen.
        tabs.selectIndex(2);
        // The offscreen pointer rests on the first tile: it leaves, as a user's pointer on the page would.
        for (int i = 0; i < LeftNavigationRail::destinationCount; ++i) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(rail.item(i), &leave);
        }
        QVERIFY(!rail.item(0)->isShaded());
        // The page made for the choice came after the window's theme: its feedback glyph must
        // still be drawn in the theme's text colour (it was black on the dark header).
        QToolButton *feedback = nullptr;
        QList<QToolButton *> buttons;
        for (QToolButton *button : rail.findChildren<QToolButton *>()) {
            if (button->isVisible() && button->inherits("FeedbackIconButton"))
                buttons << button;
        }
        QCOMPARE(buttons.size(), 1);
        feedback = buttons.first();
        const QColor background = AppTheme::pageBackground(feedback);
        // Grabbed with the window, so what shows around the glyph is what the user sees.
        const QImage shot = rail.grab(QRect(feedback->mapTo(&rail, QPoint(0, 0)), feedback->size())).toImage();
        int farthest = 0;
        QColor ink = background;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (const int d = std::abs(c.lightness() - background.lightness()); d > farthest) {
                    farthest = d;
                    ink = c;
                }
            }
        }
        QVERIFY2(farthest > 100, qPrintable(ink.name()));
        QCOMPARE(ink.lightness() > background.lightness(), dark);
        QVERIFY(scenes::save(rail, QStringLiteral("rail"), dark));
    }
};

QTEST_MAIN(SceneShell)
#include "test_scene_shell.moc"
