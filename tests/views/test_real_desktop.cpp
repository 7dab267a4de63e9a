#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include "controllers/common/notification_action_bridge.h"
#include "controllers/common/window_broker.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "models/common/notification_item.h"
#include "models/os/background_process_manager.h"
#include "models/startup/startup_entity.h"
#include "services/user_preferences.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/app_tray_controller.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/alert_window_factory.h"
#include "views/widgets/notification_dialog.h"

// Runs on an X display with a window manager and a notification area (see
// scripts/run-on-desktop.sh): focus moves between windows as it does for a user, and the tray
// icon and its menu are the desktop's own. Offscreen, neither happens.
class TestRealDesktop : public QObject {
    Q_OBJECT

    ScopedSimRoot _root;

    static NotificationDialog *dialogOf(WindowId id)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<NotificationDialog *>(widget); dialog && dialog->windowId() == id)
                return dialog;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The window manager and the tray start beside the test.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
    }

    void acceptedByKeyboardTheFocusedWindowClosesCleanly()
    {
        WindowBroker broker;
        QList<WindowMessage> calls;
        broker.mainChannel().setMethodHandler([&calls](WindowMessage message) -> QCoro::Task<QString> {
            calls.append(message);
            co_return NotificationActionBridge::toText(NotificationActionBridge::buildCloseResult());
        });
        AlertWindowOptions options;
        options.systemPrefersDark = [] { return false; };
        registerAlertWindowFactory(broker, options);

        auto item = std::make_shared<StartupEntity>();
        item->name = QStringLiteral("Agent");
        item->identity = QStringLiteral("Registry|HKCU|Agent");
        item->command = item->applicationPathName = QStringLiteral("C:\\Tools\\agent.exe --tray");
        NotificationItem alert(EventType::ENTRY_CREATE, item, SourceTypeEnum::STARTUP_APPLICATION);
        auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(alert)));
        QTRY_VERIFY(created->done);
        QVERIFY(created->value);
        const WindowId id = *created->value;
        runTask(broker.setTitle(id, NotificationDialog::windowTitleText));
        runTask(broker.setFrame(id, QRectF(1370, 70, 500, 920)));

        QPointer<NotificationDialog> window = dialogOf(id);
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 10000);
        auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
        accept->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(accept->hasFocus());

        // The focused button is pressed from the keyboard; the window goes with the focus in it.
        QTest::keyClick(accept, Qt::Key_Return);
        QTRY_COMPARE(calls.size(), 1);
        QTRY_VERIFY(!broker.isOpen(id));
        QTRY_VERIFY(window.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void exitFromTheTrayMenuEndsWithStatusZero()
    {
        UserPreferences preferences;
        auto opened = runTask(preferences.initialise());
        QTRY_VERIFY(opened->done);
        TabsController tabs;
        MonitoringTabSessions sessions;
        QtTrayFacility tray;
        WindowBroker broker;
        BackgroundProcessManager processes;
        QList<int> quits;

        QuorvaneAppState::Dependencies deps;
        deps.preferences = &preferences;
        deps.tabs = &tabs;
        deps.sessions = &sessions;
        deps.tray = &tray;
        deps.broker = &broker;
        deps.processes = &processes;
        deps.quit = [&quits](int code) { quits << code; };
        auto state = std::make_unique<QuorvaneAppState>(std::move(deps), true);
        QSignalSpy finished(state.get(), &QuorvaneAppState::startupFinished);
        state->initState();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(state->tray()->isShown());

        // The tray's own menu, opened and clicked as the user does.
        QMenu *menu = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QMenu *>(widget); candidate && !candidate->actions().isEmpty())
                menu = candidate;
        }
        QVERIFY(menu);
        QPointer<QMenu> guard(menu);
        menu->popup(QPoint(1700, 700));
        QTRY_VERIFY(menu->isVisible());
        QAction *exit = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Exit"))
                exit = action;
        }
        QVERIFY(exit);
        const QPoint at = menu->actionGeometry(exit).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);

        QTRY_COMPARE(quits, QList<int>{0});
        QVERIFY(state->isExiting());
        QTRY_VERIFY(guard.isNull());
        state.reset();
    }
};

QTEST_MAIN(TestRealDesktop)
#include "test_real_desktop.moc"
