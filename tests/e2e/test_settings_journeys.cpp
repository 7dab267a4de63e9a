#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/app_theme_controller.h"
#include "controllers/home/tabs_controller.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"
#include "support/e2e_steps.h"
#include "support/test_machine.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"
#include "views/page_message_bar.h"
#include "views/pages/settings_page.h"
#include "views/widgets/compact_switch.h"

// The Settings page over the real engine and sources on a simulated machine: what it switches
// reaches winsim (or stops reaching it), and the program's own sign-in task goes through
// schtasks with the consent prompt without raising an alert.
namespace {

using Json = nlohmann::ordered_json;
using e2e::idle;
using e2e::text;
using Sources = EngineHarness::Sources;
constexpr int Slow = 20000;
const QString programFilesExe = QStringLiteral("C:\\Program Files\\Quorvane\\quorvane.exe");

int runsOf(const TestMachine &machine, const QString &recognised)
{
    int count = 0;
    for (const auto &line : machine.journal())
        count += text(line, "recognised") == recognised ? 1 : 0;
    return count;
}

// The page in a themed window over the harness's preferences and engine, with the real
// sign-in task.
struct Journey {
    explicit Journey(EngineHarness &h) : harness(h), theme(h.preferences(), [] { return false; })
    {
        theme.applyFromPreferences();
        AppTheme::follow(&window, theme, &AppTheme::mainTheme);
        window.resize(1000, 1300);
        window.show();
    }

    SettingsPage *open()
    {
        delete page;
        SettingsPageDependencies deps;
        deps.preferences = &harness.preferences();
        deps.theme = &theme;
        deps.engine = [this] { return &harness.engine(); };
        page = new SettingsPage(std::move(deps), &window);
        page->setGeometry(window.rect());
        page->show();
        if (!QTest::qWaitFor([this] { return page->isLoaded(); }, Slow))
            qWarning("the page did not finish loading");
        return page;
    }

    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page);
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    EngineHarness &harness;
    AppThemeController theme;
    QWidget window;
    QPointer<SettingsPage> page;
};

} // namespace

class TestSettingsJourneys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startupSwitchedOffStopsItsCollections()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h) && runsOf(machine, "collect-startup-apps") == 1, Slow);
        Journey j(h);
        TabsController tabs;
        LeftNavigationRail rail(tabs, &h.preferences());
        SettingsPage *page = j.open();

        QTest::mouseClick(page->monitorSwitch(AreaKind::startup), Qt::LeftButton);
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(rail.item(1)->iconColour(), QColor::fromRgba(NavigationRailItem::switchedOffGrey));
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 0);
        QTest::qWait(200);
        QCOMPARE(runsOf(machine, "collect-startup-apps"), 1);

        // On again: one collection at once, and the timer.
        QTest::mouseClick(page->monitorSwitch(AreaKind::startup), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(runsOf(machine, "collect-startup-apps") == 2, Slow);
        QCOMPARE(h.timers().active(EngineHarness::startupInterval).size(), 1);
    }

    void signInWithConsentRefusedThenAccepted()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.writeFile(programFilesExe, "MZ"));
        QVERIFY(machine.run({"control", "consent", "refuse"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyTasks));
        QTRY_VERIFY_WITH_TIMEOUT(h.engine().isInitialised() && h.engine().scheduledTasksWatcher(), Slow);
        QTest::qWait(200); // the baseline's catalogue run
        {
            Journey j(h);
            SettingsPage *page = j.open();
            QVERIFY(!page->loginSwitch()->value());

            QTest::mouseClick(page->loginSwitch(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), Slow);
            QCOMPARE(j.message(), SettingsPage::loginTaskCreateFailed);
            QVERIFY(!page->loginSwitch()->value());
            QVERIFY(!h.preferences().elevatedAtLogin());
            QCOMPARE(runsOf(machine, "task-create-elevated"), 1);

            QVERIFY(machine.run({"control", "consent", "accept"}));
            QTest::mouseClick(page->loginSwitch(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), Slow);
            QCOMPARE(j.message(), SettingsPage::loginTaskCreated);
            QVERIFY(page->loginSwitch()->value());
            QTRY_VERIFY(h.preferences().elevatedAtLogin());

            // The task folder reports the new task; it is the program's own and raises nothing.
            QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
            QSignalSpy processed(&h.engine(), &CentralEventProcessor::taskEventsProcessed);
            h.settle().elapse(6000);
            QTRY_VERIFY_WITH_TIMEOUT(!processed.isEmpty(), Slow);
            QVERIFY(h.raisedNothing());
            QVERIFY(h.drivers().started().isEmpty());

            QVERIFY(j.open()->loginSwitch()->value());
            delete j.page;
        }

        // Nor at the next start, when the live tasks are reconciled with the stored ones.
        QVERIFY(h.restart());
        QTRY_VERIFY_WITH_TIMEOUT(h.engine().isInitialised() && h.taskBatches() > 0, Slow);
        QVERIFY(h.raisedNothing());
        QVERIFY(h.drivers().started().isEmpty());

        // Off again: the task is deleted and its deletion raises nothing either.
        Journey j(h);
        SettingsPage *again = j.open();
        QVERIFY(again->loginSwitch()->value());
        QTest::mouseClick(again->loginSwitch(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!again->isBusy(), Slow);
        QCOMPARE(j.message(), SettingsPage::loginTaskRemoved);
        QVERIFY(!machine.fileExists(QStringLiteral("C:\\Windows\\System32\\Tasks\\Quorvane_ElevatedStartup")));
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        QSignalSpy processed(&h.engine(), &CentralEventProcessor::taskEventsProcessed);
        h.settle().elapse(6000);
        QTRY_VERIFY_WITH_TIMEOUT(!processed.isEmpty(), Slow);
        QVERIFY(h.raisedNothing());
        QVERIFY(h.drivers().started().isEmpty());
    }
};

QTEST_MAIN(TestSettingsJourneys)
#include "test_settings_journeys.moc"
