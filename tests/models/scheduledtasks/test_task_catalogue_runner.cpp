#include <QtTest>

#include <cstring>
#include <new>

#include <qcoro/qcorotask.h>

#include "models/exceptions/app_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "models/scheduledtasks/task_catalogue_runner.h"
#include "support/await_task.h"
#include "support/test_support.h"

// The catalogue runner against real child processes ("testsh" stands for /bin/sh -c).
class TestTaskCatalogueRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        _root = std::make_unique<ScopedSimRoot>();
        os::setSimulatedProgram("testsh", "/bin/sh", {"-c"});
    }
    void cleanup()
    {
        QCOMPARE(_processes.activeCount(), 0);
        os::resetSimulatedPrograms();
        _root.reset();
    }

    void aCatalogueEndsWithItsOutput()
    {
        const CatalogueRun run =
            awaitTask(runCatalogue({"testsh", "echo tasks; echo oops >&2; exit 3"}, &_processes), 20000);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.output.trimmed(), QString("tasks"));
        QCOMPARE(run.error.trimmed(), QString("oops"));
    }

    void aCatalogueThatHangsIsKilledAtItsTimeOut()
    {
        QString failure;
        try {
            awaitTask(runCatalogue({"testsh", "exec sleep 60"}, &_processes, std::chrono::milliseconds(300)), 20000);
        } catch (const AppException &error) {
            failure = AppException::textOf(error);
        }
        QVERIFY2(failure.contains("did not end within 0.3 seconds"), qPrintable(failure));
        QCOMPARE(_processes.activeCount(), 0);
    }

    // The registry of a run may go first (a test's, or one replaced at a restart): it kills the
    // run as it goes, and the run's end must not reach it. Its memory is taken over at once, as
    // the heap would, so a late unregistering reads garbage instead of a registry.
    void aRunOutlivingItsRegistryEndsWithoutReachingIt()
    {
        alignas(BackgroundProcessManager) unsigned char memory[sizeof(BackgroundProcessManager)];
        auto *registry = new (memory) BackgroundProcessManager;
        auto running = std::make_shared<bool>(true);
        auto run = [](QCoro::Task<CatalogueRun> task, std::shared_ptr<bool> running) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (const std::exception &) {
            }
            *running = false;
        };
        auto waiting = run(runCatalogue({"testsh", "exec sleep 60"}, registry), running);
        QCOMPARE(registry->activeCount(), 1);
        registry->~BackgroundProcessManager();
        std::memset(memory, 0xA5, sizeof memory);
        QTRY_VERIFY_WITH_TIMEOUT(!*running, 20000);
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
    BackgroundProcessManager _processes;
};

QTEST_GUILESS_MAIN(TestTaskCatalogueRunner)
#include "test_task_catalogue_runner.moc"
