#include <QDir>
#include <QPointer>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/common/system_monitored_sources.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/desktop_actions.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/task_outcome.h"
#include "support/test_items.h"

namespace {

using TaskList = ScheduledTasksController::TaskList;
using TaskPtr = ScheduledTasksController::TaskPtr;

const QString TasksFolder = QStringLiteral("C:\\Windows\\System32\\Tasks");

using items::catalogueTask;

QStringList urisOf(const TaskList &tasks)
{
    QStringList uris;
    for (const auto &each : tasks)
        uris << each->uri;
    return uris;
}

std::shared_ptr<ScheduledTaskEntity> storedTask(ControllerMachine &m, const QString &uri)
{
    for (const auto &each : m.engine().scheduledTaskStore().items()) {
        if (each->uri.compare(uri, Qt::CaseInsensitive) == 0)
            return each;
    }
    return nullptr;
}

// A winsim task read back from its file, as the watcher's event reads it.
std::shared_ptr<ScheduledTaskEntity> fromWindows(const QString &uri)
{
    return ScheduledTaskEntity::fromFile(TasksFolder + uri);
}

// Adds the winsim task, lets the live collection answer it and keeps it stored, so the engine
// knows it as it is now.
bool knownTask(ControllerMachine &m, const QString &uri, const QStringList &options = {})
{
    if (!m.machine().run(QStringList{"task", "add", uri, "--command", "C:\\Tools\\t.exe"} + options))
        return false;
    auto live = fromWindows(uri);
    if (live->uri.isEmpty())
        return false;
    m.sources().liveTasks->push_back(live);
    auto stored = std::make_shared<ScheduledTaskEntity>(*live);
    awaitTask(m.engine().scheduledTaskStore().addUpdate(stored));
    return true;
}

} // namespace

class TestScheduledTasksController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callersOfTheLiveLoadShareOneCollection()
    {
        ControllerMachine m;
        // Not started: a started engine has already warmed the catalogue these loads go through.
        QVERIFY(m.create(EngineHarness::noMonitors));
        ScheduledTasksController controller(m.engine());
        m.sources().liveTasks = TaskList{catalogueTask("\\Vendor\\A")};
        m.sources().liveTaskCollections = 0;
        m.sources().holdLiveTasks = true;

        auto first = runTask(controller.loadLiveTasks());
        auto second = runTask(controller.loadLiveTasks());
        QCOMPARE(m.sources().liveTaskCollections, 1);
        m.sources().releaseLiveTasks();
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(urisOf(first->value->value()), QStringList{"\\Vendor\\A"});
        QCOMPARE(urisOf(second->value->value()), QStringList{"\\Vendor\\A"});

        // Cached from now on; forced, it collects anew.
        QCOMPARE(urisOf(awaitTask(controller.loadLiveTasks()).value()), QStringList{"\\Vendor\\A"});
        QCOMPARE(m.sources().liveTaskCollections, 1);
        awaitTask(controller.loadLiveTasks(true));
        QCOMPARE(m.sources().liveTaskCollections, 2);
    }

    void aFolderListLoadIsSharedAndAForcedOneClearsTheAccessCache()
    {
        ControllerMachine m;
        // Not started: a started engine has already warmed the catalogue these loads go through.
        QVERIFY(m.create(EngineHarness::noMonitors));
        ScheduledTasksController controller(m.engine());
        m.sources().taskFolders = QStringList{"Vendor"};
        QVERIFY(QDir().mkpath(os::toHostPath(TasksFolder + "\\Vendor")));

        QCOMPARE(awaitTask(controller.loadApiFolderPaths()), std::optional<QStringList>(QStringList{"Vendor"}));
        QCOMPARE(controller.folderAccessFor("Vendor"), ScheduledTaskFolderAccess::readable);
        QVERIFY(QDir(os::toHostPath(TasksFolder + "\\Vendor")).removeRecursively());
        m.sources().taskFolders = QStringList{"Other"};
        // Loaded once: the list and the access stay what they were.
        QCOMPARE(awaitTask(controller.loadApiFolderPaths()), std::optional<QStringList>(QStringList{"Vendor"}));
        QCOMPARE(controller.folderAccessFor("/Vendor/"), ScheduledTaskFolderAccess::readable);

        QCOMPARE(awaitTask(controller.loadApiFolderPaths(true)), std::optional<QStringList>(QStringList{"Other"}));
        QCOMPARE(controller.folderAccessFor("Vendor"), ScheduledTaskFolderAccess::missing);
        QVERIFY(!controller.canOpenFolderInExplorer("Vendor"));
    }

    void folderAccessMarksProtectedFoldersAndCollectionErrors()
    {
        ControllerMachine m;
        // Not started: a started engine has already warmed the catalogue these loads go through.
        QVERIFY(m.create(EngineHarness::noMonitors));
        ScheduledTasksController controller(m.engine());
        QVERIFY(QDir().mkpath(os::toHostPath(TasksFolder + "\\Vendor\\Secret")));
        QVERIFY(m.machine().run({"control", "protect", TasksFolder + "\\Vendor\\Secret"}));

        QVERIFY(controller.folderRequiresAdmin("Vendor\\Secret"));
        QVERIFY(controller.canOpenFolderInExplorer("Vendor/Secret"));
        QVERIFY(!controller.folderRequiresAdmin("Vendor"));
        QCOMPARE(controller.folderAccessFor(""), ScheduledTaskFolderAccess::readable);

        m.sources().liveTaskMessages = {"Could not read scheduled task '\\Vendor\\Locked': Access is denied."};
        QVERIFY(!controller.folderHasCollectionAccessError("Vendor"));
        awaitTask(controller.loadLiveTasks());
        QVERIFY(controller.folderHasCollectionAccessError("Vendor"));
        QVERIFY(!controller.folderHasCollectionAccessError(""));
    }

    // What the marking reads in the program: the system sources pass the catalogue's errors on.
    void theSystemSourcesHandOnTheCollectionErrors()
    {
        ControllerMachine m;
        QVERIFY(m.machine().ready());
        QVERIFY(m.machine().run({"task", "add", "\\Vendor\\Locked", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(m.machine().run({"task", "add", "\\Open", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(m.machine().run({"control", "protect", TasksFolder + "\\Vendor\\Locked", "--even-elevated"}));

        SystemMonitoredSources sources(m.harness().processes());
        const auto collection = awaitTask(sources.collectLiveTaskCollection(), 30000);
        QVERIFY(collection.tasks);
        QVERIFY2(ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder("Vendor", collection.messages),
                 qPrintable(collection.messages.join('\n')));
        QVERIFY(!ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder("", collection.messages));
    }

    void visibleTasksAreThoseDirectlyInTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("root as empty text") << ""
                                            << "" << QStringList{"\\Backup", "\\Cleanup"};
        QTest::newRow("root as a slash") << "/"
                                         << "" << QStringList{"\\Backup", "\\Cleanup"};
        QTest::newRow("root as a backslash") << "\\"
                                             << "" << QStringList{"\\Backup", "\\Cleanup"};
        QTest::newRow("a star searches everything") << "Vendor"
                                                    << "*" << QStringList{"\\Vendor\\Updater", "\\Vendor\\Helper"};
        QTest::newRow("sub-folders are not shown") << "Vendor/"
                                                   << "" << QStringList{"\\Vendor\\Updater", "\\Vendor\\Helper"};
        QTest::newRow("sub-folder in backslashes") << "Vendor\\Deep\\"
                                                   << "" << QStringList{"\\Vendor\\Deep\\Scan"};
        QTest::newRow("search in the command, any case") << "Vendor"
                                                         << "HELPER.EXE" << QStringList{"\\Vendor\\Helper"};
        QTest::newRow("search in the description") << ""
                                                   << "nightly" << QStringList{"\\Backup"};
        QTest::newRow("a match in another folder is not shown") << "Vendor"
                                                                << "scan" << QStringList{};
    }
    void visibleTasksAreThoseDirectlyInTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const TaskList tasks{catalogueTask("\\Backup", "C:\\Tools\\backup.exe", "Nightly copy"),
                             catalogueTask("\\Cleanup"), catalogueTask("\\Vendor\\Updater", "C:\\Vendor\\u.exe"),
                             catalogueTask("\\Vendor\\Helper", "C:\\Vendor\\helper.exe"),
                             catalogueTask("\\Vendor\\Deep\\Scan", "C:\\Vendor\\scan.exe")};
        QCOMPARE(urisOf(ScheduledTasksController::getVisibleTasks(folder, search, tasks)), expected);
    }

    void folderPathsOfTasksMergeWithTheCatalogue()
    {
        const TaskList tasks{catalogueTask("\\Root"), catalogueTask("\\vendor\\A"), catalogueTask("\\Vendor\\Deep\\B"),
                             catalogueTask("\\Vendor\\C")};
        QCOMPARE(ScheduledTasksController::getFolderPaths(tasks), (QStringList{"Vendor", "Vendor/Deep", "vendor"}));
        QCOMPARE(ScheduledTasksController::mergeFolderPaths(QStringList{"\\Microsoft\\Windows\\", "Vendor"}, tasks),
                 (QStringList{"Microsoft/Windows", "Vendor", "vendor", "Vendor/Deep"}));
        QCOMPARE(ScheduledTasksController::mergeFolderPaths(std::nullopt, {catalogueTask("\\Vendor\\A")}),
                 QStringList{"Vendor"});
    }

    void refreshHandsTheLiveTasksToALivePageOnly()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        ScheduledTasksController controller(m.engine());
        m.sources().liveTasks = TaskList{catalogueTask("\\Vendor\\A")};

        auto page = std::make_unique<QObject>();
        QList<QStringList> seen;
        const auto callback = [&seen](const TaskList &tasks) { seen << urisOf(tasks); };
        awaitTask(controller.refreshTasks(page.get(), callback));
        QCOMPARE(seen, QList<QStringList>{{"\\Vendor\\A"}});

        // A page that is gone is not called, however its refresh ends.
        m.sources().holdLiveTasks = true;
        auto late = runTask(controller.refreshTasks(page.get(), callback));
        page.reset();
        m.sources().releaseLiveTasks();
        QTRY_VERIFY(late->done);
        QCOMPARE(seen.size(), 1);
    }

    void aFailedRefreshStillAnswersThePageWithTheStoredTasks()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        ScheduledTasksController controller(m.engine());
        awaitTask(m.engine().scheduledTaskStore().addUpdate(catalogueTask("\\Vendor\\Stored")));
        m.sources().liveTaskFailure = QStringLiteral("the task folder cannot be walked");

        QObject page;
        QList<QStringList> seen;
        auto outcome =
            runTask(controller.refreshTasks(&page, [&seen](const TaskList &tasks) { seen << urisOf(tasks); }));
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->error.contains("the task folder cannot be walked"));
        QCOMPARE(seen, QList<QStringList>{{"\\Vendor\\Stored"}});
    }

    void disablingFromThePageRaisesNoAlertAtTheTaskEvent()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(knownTask(m, "\\Vendor\\Updater"));
        ScheduledTasksController *controller = m.engine().getScheduledTasksController();
        const auto live = awaitTask(controller->loadLiveTasks(true)).value().at(0);

        QCOMPARE(awaitTask(controller->setEnabled(live, false), 30000), QString("Success"));
        QCOMPARE(fromWindows("\\Vendor\\Updater")->startupState(), QString("Disabled"));
        QCOMPARE(storedTask(m, "\\Vendor\\Updater")->startupState(), QString("Disabled"));
        QVERIFY(ControllerMachine::storeFile(AppSettings::scheduledTasksStoreFile()).contains("Disabled"));
        QVERIFY(m.engine().pendingScheduledTasks().isEmpty());

        m.engine().processScheduledTaskEvent(EventType::ENTRY_MODIFY, fromWindows("\\Vendor\\Updater"));
        QCOMPARE(m.alertCount(), 0);
    }

    void aRefusedChangeAnswersWindowsTextAndTheNextEventIsReported()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(knownTask(m, "\\Vendor\\Guarded", {"--admin"}));
        QVERIFY(m.machine().run({"control", "consent", "refuse"}));
        ScheduledTasksController *controller = m.engine().getScheduledTasksController();
        const auto live = awaitTask(controller->loadLiveTasks(true)).value().at(0);

        const QString answer = awaitTask(controller->setEnabled(live, false), 30000);
        QVERIFY2(answer != QLatin1String("Success") && !answer.isEmpty(), qPrintable(answer));
        QCOMPARE(storedTask(m, "\\Vendor\\Guarded")->startupState(), QString("Enabled"));
        QVERIFY(m.engine().pendingScheduledTasks().isEmpty());

        QVERIFY(m.machine().run({"task", "disable", "\\Vendor\\Guarded"}));
        m.engine().processScheduledTaskEvent(EventType::ENTRY_MODIFY, fromWindows("\\Vendor\\Guarded"));
        QCOMPARE(m.alertCount(), 1);
    }

    // A live task is a fresh object: page actions on it must not wipe what the user stored.
    void pageActionsKeepTheStoredNoteFlagAndFirstDetected()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(knownTask(m, "\\Vendor\\Updater"));
        auto stored = storedTask(m, "\\Vendor\\Updater");
        stored->userNote = "vendor's nightly check";
        stored->alwaysIgnore = true;
        stored->firstDetected = ItemTime::fromMicrosecondsSinceEpoch(1'704'164'645'000'000);
        const ItemTime firstDetected = stored->firstDetected;
        ScheduledTasksController *controller = m.engine().getScheduledTasksController();

        const auto live = awaitTask(controller->loadLiveTasks(true)).value().at(0);
        QVERIFY(live != stored);
        QCOMPARE(live->userNote, QString("vendor's nightly check"));
        QVERIFY(live->alwaysIgnore);
        QVERIFY(live->firstDetected == firstDetected);

        QCOMPARE(awaitTask(controller->setEnabled(live, false), 30000), QString("Success"));
        stored = storedTask(m, "\\Vendor\\Updater");
        QCOMPARE(stored->userNote, QString("vendor's nightly check"));
        QVERIFY(stored->alwaysIgnore);
        QVERIFY(stored->firstDetected == firstDetected);

        // A note written on the stored twin (the Everything page) reaches the cached live task.
        const auto fromStore = std::make_shared<ScheduledTaskEntity>(*stored);
        awaitTask(controller->setUserNotes(fromStore, "checked"));
        awaitTask(controller->setEnabled(awaitTask(controller->loadLiveTasks()).value().at(0), true), 30000);
        QCOMPARE(storedTask(m, "\\Vendor\\Updater")->userNote, QString("checked"));
        QVERIFY(ControllerMachine::storeFile(AppSettings::scheduledTasksStoreFile()).contains("checked"));
    }

    // A task that appeared after the record was taken is undecided until its alert is answered.
    void aNoteOrAlwaysIgnoreOnAnUndecidedTaskLeavesItOutOfTheRecord()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(knownTask(m, "\\Vendor\\Updater"));
        QVERIFY(m.machine().run({"task", "add", "\\Planted\\Persist", "--command", "C:\\Users\\Public\\p.exe"}));
        m.sources().liveTasks->push_back(fromWindows("\\Planted\\Persist"));
        ScheduledTasksController *controller = m.engine().getScheduledTasksController();
        TaskPtr planted;
        const TaskList first = awaitTask(controller->loadLiveTasks(true)).value();
        for (const TaskPtr &task : first) {
            if (task->uri == QLatin1String("\\Planted\\Persist"))
                planted = task;
        }
        QVERIFY(planted);

        awaitTask(controller->setUserNotes(planted, "looks odd"));
        awaitTask(controller->setAlwaysIgnore(planted, true));
        QVERIFY(!storedTask(m, "\\Planted\\Persist"));
        QVERIFY(!ControllerMachine::storeFile(AppSettings::scheduledTasksStoreFile()).contains("Persist"));
        // The page still shows what the user wrote for the rest of the run.
        bool shown = false;
        const TaskList again = awaitTask(controller->loadLiveTasks()).value();
        for (const TaskPtr &task : again)
            shown = shown || (task->uri == QLatin1String("\\Planted\\Persist") && task->userNote == "looks odd");
        QVERIFY(shown);

        // A stored task still takes its note.
        TaskPtr known;
        for (const TaskPtr &task : again) {
            if (task->uri == QLatin1String("\\Vendor\\Updater"))
                known = task;
        }
        QVERIFY(known);
        awaitTask(controller->setUserNotes(known, "vendor's"));
        QCOMPARE(storedTask(m, "\\Vendor\\Updater")->userNote, QString("vendor's"));
    }

    void removalDeletesTheTaskEverywhereAndARefusalKeepsIt()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(knownTask(m, "\\Vendor\\Gone"));
        QVERIFY(knownTask(m, "\\Vendor\\Stays"));
        ScheduledTasksController *controller = m.engine().getScheduledTasksController();
        const TaskList live = awaitTask(controller->loadLiveTasks(true)).value();
        QCOMPARE(live.size(), std::size_t(2));

        awaitTask(controller->removeTask(live.at(0)), 30000);
        QVERIFY(!m.machine().fileExists(TasksFolder + "\\Vendor\\Gone"));
        QVERIFY(!storedTask(m, "\\Vendor\\Gone"));
        // The next visit does not bring it back from the cache.
        QCOMPARE(urisOf(awaitTask(controller->loadLiveTasks()).value()), QStringList{"\\Vendor\\Stays"});

        // Removed through a short-lived controller (the Everything page's), it is gone from the
        // list the Tasks page reads as well.
        std::erase_if(*m.sources().liveTasks, [](const auto &each) { return each->uri == "\\Vendor\\Gone"; });
        QVERIFY(knownTask(m, "\\Vendor\\Elsewhere"));
        awaitTask(controller->loadLiveTasks(true));
        ScheduledTasksController shortLived(m.engine());
        const auto elsewhere = awaitTask(shortLived.loadLiveTasks()).value();
        QCOMPARE(urisOf(elsewhere), (QStringList{"\\Vendor\\Stays", "\\Vendor\\Elsewhere"}));
        awaitTask(shortLived.removeTask(elsewhere.at(1)), 30000);
        QCOMPARE(urisOf(awaitTask(controller->loadLiveTasks()).value()), QStringList{"\\Vendor\\Stays"});

        QVERIFY(
            m.machine().run({"control", "fail", "schtasks", "--exit", "1", "--stdout", "ERROR: Access is denied."}));
        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException, awaitTask(controller->removeTask(live.at(1)), 30000));
        QVERIFY(storedTask(m, "\\Vendor\\Stays"));
        QCOMPARE(urisOf(awaitTask(controller->loadLiveTasks()).value()), QStringList{"\\Vendor\\Stays"});
        QVERIFY(m.engine().pendingScheduledTasks().isEmpty());
    }

    void shellActionsOpenTheTaskFileProgramAndFolder()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(m.machine().run({"task", "add", "\\Vendor\\Updater", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(m.machine().writeFile("C:\\Tools\\t.exe"));
        ScheduledTasksController controller(m.engine());
        const auto onDisk = fromWindows("\\Vendor\\Updater");

        awaitTask(controller.openInExplorer(onDisk));
        awaitTask(controller.openFilePathInExplorer(onDisk));
        awaitTask(controller.openFolderInExplorer("Vendor"));
        awaitTask(controller.openTaskScheduler());
        const auto actions = m.desktopActions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0].action, QString("openPathInExplorer"));
        QCOMPARE(actions[0].argv.value(0).compare(TasksFolder + "\\Vendor\\Updater", Qt::CaseInsensitive), 0);
        QCOMPARE(actions[1].argv, QStringList{"C:\\Tools\\t.exe"});
        QCOMPARE(actions[2].action, QString("openFolderInExplorer"));
        QCOMPARE(actions[2].argv.value(0).compare(TasksFolder + "\\Vendor", Qt::CaseInsensitive), 0);
        QCOMPARE(actions[3].action, QString("openMmcSnapIn"));
        QVERIFY(actions[3].argv.last().endsWith("taskschd.msc", Qt::CaseInsensitive));

        const auto catalogueOnly = catalogueTask("\\Vendor\\Remote", QString());
        const QList<std::pair<std::function<QCoro::Task<>()>, QString>> failures{
            {[&] { return controller.openInExplorer(catalogueOnly); }, "No path available for this task"},
            {[&] { return controller.openFilePathInExplorer(catalogueOnly); }, "No file path available for this task"},
        };
        for (const auto &[action, text] : failures) {
            try {
                awaitTask(action());
                QFAIL("the action must fail");
            } catch (const os::DesktopActionError &error) {
                QCOMPARE(error.message(), text);
            }
        }

        // Deleted since the tree was loaded, when the cache still says it is there.
        QCOMPARE(controller.folderAccessFor("Vendor"), ScheduledTaskFolderAccess::readable);
        QVERIFY(QDir(os::toHostPath(TasksFolder + "\\Vendor")).removeRecursively());
        try {
            awaitTask(controller.openFolderInExplorer("Vendor"));
            QFAIL("a deleted folder must fail");
        } catch (const os::DesktopActionError &error) {
            QCOMPARE(error.message(),
                     QString("The Task Scheduler folder no longer exists on disk. Refresh the folder tree."));
        }
        QCOMPARE(m.desktopActions().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestScheduledTasksController)
#include "test_scheduled_tasks_controller.moc"
