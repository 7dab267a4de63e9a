#include <QtTest>

#include <qcoro/qcorotask.h>

#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/program_resolver.h"
#include "support/test_support.h"

// Stopping every streamed collection at application exit.
class TestBackgroundProcessManager : public QObject {
    Q_OBJECT

    static QStringList hangingCollection() { return {"testsh", "echo header; echo row; exec sleep 60"}; }

private Q_SLOTS:
    void init()
    {
        _root = std::make_unique<ScopedSimRoot>();
        os::setSimulatedProgram("testsh", "/bin/sh", {"-c"});
    }
    void cleanup()
    {
        os::resetSimulatedPrograms();
        _root.reset();
    }

    void terminateKillsRunningCollectionsSilently()
    {
        BackgroundProcessManager processes;
        QStringList first, second;
        CommandWrapperAsyncFX a(
            hangingCollection(), [&](const UIMessage &m) { first << m.text; }, processes);
        CommandWrapperAsyncFX b(
            hangingCollection(), [&](const UIMessage &m) { second << m.text; }, processes);
        a.setSkipCount(1);
        QCoro::Task<bool> runA = a.execute();
        QCoro::Task<bool> runB = b.execute();
        QTRY_COMPARE(first, QStringList{"row"});
        QTRY_COMPARE(second, (QStringList{"header", "row"}));
        QCOMPARE(processes.activeCount(), 2);

        processes.terminateActiveProcesses();
        QVERIFY(QCoro::waitFor(std::move(runA)));
        QVERIFY(QCoro::waitFor(std::move(runB)));
        // Killed, yet no ERROR and no TASK_COMPLETE follow.
        QCOMPARE(first, QStringList{"row"});
        QCOMPARE(second, (QStringList{"header", "row"}));
        QCOMPARE(processes.activeCount(), 0);
        QVERIFY(processes.isShuttingDown());
    }

    void collectionStartedAfterShutdownIsKilledAtOnce()
    {
        BackgroundProcessManager processes;
        processes.terminateActiveProcesses();
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran-on");
        QStringList got;
        // Had the child lived, it would have written the marker after its first line.
        CommandWrapperAsyncFX late(
            {"testsh", QString("echo header; sleep 0.5; touch '%1'; sleep 60").arg(marker)},
            [&](const UIMessage &m) { got << m.text; }, processes);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(late.execute()));
        QVERIFY(clock.elapsed() < 30000);
        QCOMPARE(got, QStringList{});
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(processes.activeCount(), 0);
    }

    void finishedRunsLeaveTheRegistry()
    {
        BackgroundProcessManager processes;
        QStringList got;
        CommandWrapperAsyncFX run(
            {"testsh", "echo one"}, [&](const UIMessage &m) { got << m.text; }, processes);
        QVERIFY(QCoro::waitFor(run.execute()));
        QCOMPARE(got, (QStringList{"one", "Success."}));
        QCOMPARE(processes.activeCount(), 0);
        QVERIFY(!processes.isShuttingDown());
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
};

QTEST_GUILESS_MAIN(TestBackgroundProcessManager)
#include "test_background_process_manager.moc"
