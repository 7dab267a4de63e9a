#include <QtTest>

#include <functional>

#include "controllers/common/central_event_processor.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "controllers/services/services_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/base/live_change.h"
#include "models/exceptions/error_text.h"
#include "support/await_task.h"
#include "support/engine_harness.h"
#include "support/test_items.h"

namespace {

const QString Refusal = QStringLiteral("Access denied");

// One item as the store holds it and as Windows has it now, the page's change of it, and the
// fake's answer that the test scripts for both roads.
struct Road {
    ItemPtr live;
    ItemPtr stored;
    // What the page is told: the answer, or the text of what was thrown.
    std::function<QCoro::Task<QString>()> pageChange;
    std::optional<QString> *answer = nullptr;
};

QCoro::Task<QString> thrownText(QCoro::Task<> change)
{
    try {
        co_await change;
    } catch (const LiveChangeRefused &refused) {
        co_return error_text::of(refused);
    }
    co_return live_change::success();
}

Road roadOf(const QString &kind, EngineHarness &h)
{
    CentralEventProcessor &engine = h.engine();
    FakeMonitoredSources &fake = h.sources();
    if (kind == QLatin1String("startup")) {
        std::shared_ptr<StartupEntity> stored = items::startup("App A").identity("A").command("C:\\a.exe");
        std::shared_ptr<StartupEntity> live =
            items::startup("App A").identity("A").command("C:\\a.exe").state("Disabled");
        return {
            live, stored,
            [&engine, stored] { return thrownText(engine.getStartupProgramsController()->setEnabled(stored, false)); },
            &fake.startupEnabledResult};
    }
    if (kind == QLatin1String("service")) {
        std::shared_ptr<ServiceEntity> stored = items::service("Spooler").startMode("Auto");
        std::shared_ptr<ServiceEntity> live = items::service("Spooler").startMode("Disabled");
        return {live, stored,
                [&engine, stored] {
                    return engine.getServicesController()->changeStartType(stored, QStringLiteral("Disabled"));
                },
                &fake.serviceStartTypeResult};
    }
    std::shared_ptr<ScheduledTaskEntity> stored = items::task("\\Vendor\\Update").state("Enabled");
    std::shared_ptr<ScheduledTaskEntity> live = items::task("\\Vendor\\Update").state("Disabled");
    return {live, stored, [&engine, stored] { return engine.getScheduledTasksController()->setEnabled(stored, false); },
            &fake.taskEnabledResult};
}

} // namespace

// A page's change and a reject's revert of the same item are one operation of the engine's
// sources, and Windows' refusal is one error on both roads.
class TestLiveChangeRoads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPageChangeAndARevertTakeTheSameRoad_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("pageShows");
        // The startup page's change fails with the refusal; the others answer it as it came.
        QTest::newRow("startup entry: the page disables, the revert enables")
            << "startup" << QStringList{"setStartupEnabled A false", "setStartupEnabled A true"}
            << "Exception: Access denied";
        QTest::newRow("service: the page sets a start type, the revert restores it")
            << "service" << QStringList{"setServiceStartType Spooler Disabled", "setServiceStartType Spooler Automatic"}
            << "Access denied";
        QTest::newRow("task: the page disables, the revert enables")
            << "task" << QStringList{"setTaskEnabled \\Vendor\\Update false", "setTaskEnabled \\Vendor\\Update true"}
            << "Access denied";
    }
    void aPageChangeAndARevertTakeTheSameRoad()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, calls);
        QFETCH(QString, pageShows);
        EngineHarness h;
        QVERIFY(h.start(EngineHarness::noMonitors));
        const Road road = roadOf(kind, h);
        *road.answer = Refusal;

        QCOMPARE(awaitTask(road.pageChange()), pageShows);
        try {
            awaitTask(h.engine().rejectEventChange(EventType::ENTRY_MODIFY, road.live, road.stored));
            QFAIL("a refused revert must fail the decision");
        } catch (const LiveChangeRefused &refused) {
            QCOMPARE(refused.answer(), Refusal);
        }
        QCOMPARE(h.sources().calls, calls);
        // Neither road leaves the item held: a later change outside the program is reported.
        QVERIFY(h.engine().pendingFor(road.live->type())->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLiveChangeRoads)
#include "test_live_change_roads.moc"
