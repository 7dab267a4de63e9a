#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QPushButton>

#include <QCoro/QCoroSignal>

#include "support/views/fake_tray.h"
#include "support/test_support.h"
#include "views/app_theme.h"
#include "views/app_tray_controller.h"
#include "views/widgets/pause_monitoring_dialog.h"

namespace {

// Holds an answer back until the test releases it.
class Gate : public QObject {
    Q_OBJECT
public:
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

// An engine stand-in that the tray's toggle drives, and a dialog the test answers.
struct Fixture {
    FakeTray tray;
    bool enginePaused = false;
    int toggles = 0, confirms = 0, shows = 0, exits = 0;
    std::optional<MonitoringPauseDuration> answer = MonitoringPauseDuration::permanently;
    Gate *confirmGate = nullptr; // when set, the dialog answers only on release
    Gate *toggleGate = nullptr;
    bool toggleStaysPaused = false; // the next toggle leaves a paused engine paused
    bool toggleThrows = false;
    std::unique_ptr<AppTrayController> controller;

    QCoro::Task<std::optional<MonitoringPauseDuration>> confirm()
    {
        ++confirms;
        if (confirmGate)
            co_await qCoro(confirmGate, &Gate::released);
        co_return answer;
    }

    QCoro::Task<bool> toggle()
    {
        ++toggles;
        const bool stay = std::exchange(toggleStaysPaused, false) && enginePaused;
        if (toggleGate)
            co_await qCoro(toggleGate, &Gate::released);
        if (toggleThrows)
            throw std::runtime_error("engine refused");
        if (!stay)
            enginePaused = !enginePaused;
        co_return enginePaused;
    }

    explicit Fixture(bool start = true)
    {
        controller = std::make_unique<AppTrayController>(
            [this] { return confirm(); }, [this] { ++exits; }, [this] { ++shows; }, [this] { return toggle(); }, tray,
            [](std::chrono::minutes) { return std::chrono::milliseconds(5); });
        if (start)
            controller->start();
    }

    void click(const QString &key) { tray.click(key); }
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT

    ScopedSimRoot _root; // the log lands in a machine of its own

private Q_SLOTS:
    void startShowsTheNormalIconTooltipAndMenu()
    {
        Fixture f;
        QVERIFY(f.controller->isShown());
        QCOMPARE(f.tray.listener, f.controller.get());
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/quorvane.ico"));
        QCOMPARE(f.tray.toolTip, QStringLiteral("Quorvane"));
        QStringList rows;
        for (const TrayMenuEntry &entry : f.tray.menu)
            rows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(entry.key)
                        .arg(int(entry.kind))
                        .arg(entry.label)
                        .arg(entry.enabled)
                        .arg(entry.checked);
        QCOMPARE(rows, (QStringList{"show|0|Show Quorvane|1|0", "toggle_monitoring|1|Disable monitoring|1|0", "|2||0|0",
                                    "exit|0|Exit|1|0"}));
    }

    void aFailedStartLeavesNoListener()
    {
        Fixture f(false);
        f.tray.failIcon = true;
        f.controller->start();
        QVERIFY(!f.controller->isShown());
        QCOMPARE(f.tray.listener, nullptr);
        f.controller->stop();
        QCOMPARE(f.tray.destroyed, 0);
    }

    void clicksReachTheirActions()
    {
        Fixture f;
        f.tray.listener->onTrayIconMouseDown();
        f.tray.listener->onTrayIconMouseUp();
        QCOMPARE(f.shows, 1);
        f.tray.listener->onTrayIconRightMouseDown();
        QCOMPARE(f.tray.popUps, 1);
        f.click(QStringLiteral("show"));
        QCOMPARE(f.shows, 2);
        f.click(QStringLiteral("exit"));
        QCOMPARE(f.exits, 1);

        // Ids are new each time the menu is set, so an old menu's id does nothing.
        const int staleExit = f.tray.idOf(QStringLiteral("exit"));
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(f.controller->isPaused());
        QVERIFY(f.tray.idOf(QStringLiteral("exit")) != staleExit);
        f.tray.listener->onTrayMenuItemClick(staleExit);
        f.tray.listener->onTrayMenuItemClick(9999);
        QCOMPARE(f.exits, 1);
        QCOMPARE(f.shows, 2);
    }

    void permanentPauseHasNoTimer()
    {
        Fixture f;
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(!f.controller->isBusy());
        QVERIFY(f.controller->isPaused());
        QVERIFY(f.enginePaused);
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/quorvane-exiting.ico"));
        QCOMPARE(f.tray.toolTip, QStringLiteral("Quorvane (monitoring disabled)"));
        QVERIFY(f.tray.toggleChecked());
        QVERIFY(!f.controller->isPauseTimerActive());

        // Resuming shows no dialog.
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(!f.controller->isPaused());
        QCOMPARE(f.confirms, 1);
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/quorvane.ico"));
        QVERIFY(!f.tray.toggleChecked());
    }

    void timedPauseResumesAtItsEnd_data()
    {
        QTest::addColumn<MonitoringPauseDuration>("choice");
        QTest::addColumn<int>("minutes");
        QTest::newRow("15 minutes") << MonitoringPauseDuration::fifteenMinutes << 15;
        QTest::newRow("30 minutes") << MonitoringPauseDuration::thirtyMinutes << 30;
        QTest::newRow("60 minutes") << MonitoringPauseDuration::sixtyMinutes << 60;
    }

    void timedPauseResumesAtItsEnd()
    {
        QFETCH(MonitoringPauseDuration, choice);
        QFETCH(int, minutes);
        Fixture f;
        f.answer = choice;
        f.click(QStringLiteral("toggle_monitoring"));
        QCOMPARE(f.toggles, 1);
        QVERIFY(f.controller->isPaused());
        QCOMPARE(f.controller->pauseTimerDuration(), std::optional(std::chrono::minutes(minutes)));
        QVERIFY(f.controller->isPauseTimerActive());

        QTRY_VERIFY(!f.controller->isPaused()); // the shortened timer ran out
        QVERIFY(!f.enginePaused);
        QCOMPARE(f.toggles, 2);
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/quorvane.ico"));
        QCOMPARE(f.tray.toolTip, QStringLiteral("Quorvane"));
        QVERIFY(!f.tray.toggleChecked());
        QVERIFY(!f.controller->isPauseTimerActive());
    }

    void resumingByHandCancelsTheTimer()
    {
        Fixture f;
        f.answer = MonitoringPauseDuration::fifteenMinutes;
        f.click(QStringLiteral("toggle_monitoring"));
        QVERIFY(f.controller->isPauseTimerActive());
        f.click(QStringLiteral("toggle_monitoring"));
        QVERIFY(!f.controller->isPaused());
        QVERIFY(!f.controller->isPauseTimerActive());
        QTest::qWait(30); // well past the shortened pause
        QCOMPARE(f.toggles, 2);
        QVERIFY(!f.enginePaused);
    }

    void aSecondClickWhileTheDialogIsOpenIsIgnored()
    {
        Fixture f;
        Gate dialog;
        f.confirmGate = &dialog;
        f.click(QStringLiteral("toggle_monitoring"));
        f.click(QStringLiteral("toggle_monitoring"));
        QCOMPARE(f.confirms, 1);
        QVERIFY(f.controller->isBusy());
        dialog.release();
        QTRY_VERIFY(f.controller->isPaused());
        QCOMPARE(f.toggles, 1);
    }

    void everyAnswerFreesTheEntry_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("toggleThrows");
        QTest::newRow("cancel") << true << false;
        QTest::newRow("the toggle fails") << false << true;
    }

    void everyAnswerFreesTheEntry()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, toggleThrows);
        Fixture f;
        if (cancel)
            f.answer = std::nullopt;
        f.toggleThrows = toggleThrows;
        const QString iconBefore = f.tray.icon;
        QSignalSpy finished(f.controller.get(), &AppTrayController::toggleFinished);

        f.click(QStringLiteral("toggle_monitoring"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!f.controller->isBusy());
        QVERIFY(!f.controller->isPaused());
        QCOMPARE(f.toggles, cancel ? 0 : 1);
        QCOMPARE(f.tray.icon, iconBefore);
        QVERIFY(!f.tray.toggleChecked());

        // The entry works again: the next click asks again.
        f.answer = MonitoringPauseDuration::permanently;
        f.toggleThrows = false;
        f.click(QStringLiteral("toggle_monitoring"));
        QCOMPARE(f.confirms, 2);
        QVERIFY(f.controller->isPaused());
    }

    void aTimerRunningOutDuringAToggleResumesAfterIt()
    {
        Fixture f;
        f.answer = MonitoringPauseDuration::fifteenMinutes;
        f.click(QStringLiteral("toggle_monitoring"));
        QVERIFY(f.controller->isPauseTimerActive());

        // A resume by hand that the engine does not carry out is still running when the pause ends.
        Gate hold;
        f.toggleGate = &hold;
        f.toggleStaysPaused = true;
        f.click(QStringLiteral("toggle_monitoring"));
        QTest::qWait(30);
        QCOMPARE(f.toggles, 2); // the timed resume waits for the toggle
        f.toggleGate = nullptr;
        hold.release();
        QTRY_COMPARE(f.toggles, 3);
        QVERIFY(!f.controller->isPaused());
        QVERIFY(!f.controller->isBusy());
    }

    void stopRemovesTheIconOnce()
    {
        Fixture f;
        f.answer = MonitoringPauseDuration::thirtyMinutes;
        f.click(QStringLiteral("toggle_monitoring"));
        f.tray.failDestroy = true;
        f.controller->stop();
        QCOMPARE(f.tray.destroyed, 1);
        QVERIFY(!f.controller->isShown());
        QVERIFY(!f.controller->isPauseTimerActive());
        QCOMPARE(f.tray.listener, nullptr);
        f.controller->stop();
        QCOMPARE(f.tray.destroyed, 1);
    }

    void pauseDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("answer"); // -1: none
        QTest::newRow("disable with the preselection")
            << "disable" << -1 << int(MonitoringPauseDuration::fifteenMinutes);
        QTest::newRow("disable after picking Permanently")
            << "disable" << 3 << int(MonitoringPauseDuration::permanently);
        QTest::newRow("cancel") << "cancel" << 1 << -1;
        QTest::newRow("escape") << "escape" << -1 << -1;
    }

    void pauseDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, pick);
        QFETCH(int, answer);
        PauseMonitoringDialog dialog(MonitoringPauseDuration::fifteenMinutes);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Disable monitoring?"));
        QStringList labels;
        for (int i = 0; i < dialog.durationList()->count(); ++i)
            labels << dialog.durationList()->itemText(i);
        QCOMPARE(labels, (QStringList{"15 minutes", "30 minutes", "60 minutes", "Permanently"}));
        QCOMPARE(dialog.durationList()->currentText(), QStringLiteral("15 minutes"));

        QList<std::optional<MonitoringPauseDuration>> answers;
        connect(&dialog, &PauseMonitoringDialog::answered, this, [&](auto value) { answers << value; });
        dialog.open();
        if (pick >= 0)
            dialog.durationList()->setCurrentIndex(pick);
        if (how == QLatin1String("disable"))
            QTest::mouseClick(dialog.disableButton(), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(answers.size(), 1);
        if (answer < 0)
            QCOMPARE(answers[0], std::nullopt);
        else
            QCOMPARE(answers[0], std::optional(MonitoringPauseDuration(answer)));
        QVERIFY(!dialog.isVisible());
    }

    void pauseDialogListIsReadableAndWhole_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void pauseDialogListIsReadableAndWhole()
    {
        QFETCH(bool, dark);
        const Brightness brightness = dark ? Brightness::dark : Brightness::light;
        PauseMonitoringDialog dialog(MonitoringPauseDuration::fifteenMinutes);
        const Theme theme = AppTheme::mainTheme(brightness);
        AppTheme::apply(&dialog, theme);
        dialog.open();
        QComboBox *list = dialog.durationList();
        QCOMPARE(list->accessibleName(), QStringLiteral("How long should it stay disabled?"));
        list->showPopup();
        QAbstractItemView *view = list->view();
        QTRY_VERIFY(view->isVisible());
        // Every entry, "Permanently" last, lies in view: no scroll arrow hides one.
        for (int row = 0; row < list->count(); ++row) {
            const QRect entry = view->visualRect(list->model()->index(row, 0));
            QVERIFY2(view->viewport()->rect().contains(entry), qPrintable(list->itemText(row)));
        }
        QVERIFY(!view->verticalScrollBar()->isVisible());
        // The list's background is the theme's, so its text (the theme's text colour) reads on it.
        const QImage shot = view->viewport()->grab().toImage();
        const QColor background = shot.pixelColor(shot.width() - 3, shot.height() - 3);
        const qreal contrast = std::abs(background.lightnessF() - theme.colours.text.lightnessF());
        QVERIFY2(contrast > 0.5, qPrintable(QStringLiteral("background %1").arg(background.name())));
        list->hidePopup();
        dialog.reject();
    }

    void tickedEntryFollowsMonitoringAfterEveryAnswer()
    {
        // The desktop's menu ticks the entry itself on the click; Cancel must untick it.
        Fixture f;
        f.answer = std::nullopt;
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(!f.controller->isBusy());
        QVERIFY(!f.tray.toggleChecked());
        f.answer = MonitoringPauseDuration::permanently;
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(f.controller->isPaused());
        QVERIFY(f.tray.toggleChecked());
        // Resuming asks nothing and unticks.
        f.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(!f.controller->isPaused());
        QVERIFY(!f.tray.toggleChecked());
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
