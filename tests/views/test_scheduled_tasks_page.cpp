#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "models/os/host_paths.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/views/keyboard_rows.h"
#include "support/views/scripted_prompts.h"
#include "support/test_items.h"
#include "views/page_message_bar.h"
#include "views/pages/scheduled_tasks_page.h"
#include "views/pages/task_folder_tree.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/page_frame.h"

namespace {

using TaskList = ScheduledTasksController::TaskList;
const QString TasksFolder = QStringLiteral("C:\\Windows\\System32\\Tasks");

using items::catalogueTask;

QStringList urisOf(const TaskList &tasks)
{
    QStringList uris;
    for (const auto &each : tasks)
        uris << each->uri;
    return uris;
}

// The real engine and tasks controller over scripted live tasks on a winsim machine, and the
// page as the rail makes it.
struct World {
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    ScriptedPrompts prompts;
    std::unique_ptr<ScheduledTasksPage> page;

    bool start(const TaskList &live, const QStringList &folders = {})
    {
        m.sources().liveTasks = live;
        m.sources().taskFolders = folders;
        return m.start(EngineHarness::noMonitors);
    }
    // Opens the page; with wait, until its first load has ended.
    bool open(bool wait = true, std::chrono::milliseconds engineWait = std::chrono::minutes(10))
    {
        ScheduledTasksPage::Context context;
        context.engine = &m.engine();
        context.session = &session;
        context.tabs = &tabs;
        context.prompts = &prompts;
        context.engineWait = engineWait;
        page = std::make_unique<ScheduledTasksPage>(context);
        page->resize(1280, 640);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return false;
        return !wait || QTest::qWaitFor([this] { return page->isBootstrapped(); }, 10000);
    }
    void close()
    {
        page->saveViewState();
        page.reset();
    }
    QStringList visible() const { return urisOf(page->state().visible()); }
    std::shared_ptr<ScheduledTaskEntity> shown(const QString &uri) const
    {
        for (const auto &each : page->state().stored())
            if (each->uri == uri)
                return each;
        return nullptr;
    }
    int rowOf(const QString &uri) const { return int(visible().indexOf(uri)); }
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    QString status() const { return page->statusText().value_or(QString()); }
};

// The schtasks runs that changed a task.
int changes(const World &w)
{
    int count = 0;
    for (const QString &run : w.m.personaRuns("schtasks"))
        count += run.contains("/change", Qt::CaseInsensitive) ? 1 : 0;
    return count;
}

} // namespace

class TestScheduledTasksPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstOpenWaitsForTheEngineThenListsTheRootFolder()
    {
        World w;
        w.m.sources().liveTasks = TaskList{catalogueTask("\\Backup"), catalogueTask("\\Vendor\\Updater"),
                                           catalogueTask("\\Vendor\\Deep\\Scan")};
        w.m.sources().taskFolders = QStringList{"Vendor", "Vendor\\Deep", "Empty"};
        QVERIFY(w.m.create(EngineHarness::noMonitors));
        QVERIFY(w.open(false));
        QTRY_COMPARE(w.status(), ScheduledTasksPage::loadingText);
        QVERIFY(w.page->isBusy());
        QVERIFY(!w.page->refreshButton()->isEnabled());
        QTest::qWait(100);
        QVERIFY(!w.page->isBootstrapped());

        // The engine's start ends the wait; no time-out is sat out.
        awaitTask(w.m.engine().initialise(), 20000);
        QTRY_VERIFY(w.page->isBootstrapped());
        QCOMPARE(w.status(), QString("Loaded 3 tasks"));
        QVERIFY(!w.page->isBusy());
        QCOMPARE(w.visible(), QStringList{"\\Backup"});
        QCOMPARE(w.page->countLabel()->text(), QString("1 shown (3 loaded)"));
        QCOMPARE(w.page->folderPaths(), (QStringList{"Empty", "Vendor", "Vendor/Deep"}));
        QVERIFY(!w.page->folderTree()->isLoading());
        QCOMPARE(w.page->frame()->header()->statusLabel()->text(), QString("Loaded 3 tasks"));
    }

    void anEngineThatNeverStartsIsWaitedForOnlyUntilTheTimeOut()
    {
        World w;
        QVERIFY(w.m.create(EngineHarness::noMonitors));
        QVERIFY(w.open(true, std::chrono::milliseconds(50)));
        QVERIFY(!w.m.engine().isInitialised());
        QVERIFY(!w.page->isBusy());
        QVERIFY(w.page->state().stored().empty());
    }

    // The window went to the tray while the page waited: shown again, it loads.
    void aPageHiddenDuringItsLoadLoadsWhenShownAgain()
    {
        World w;
        w.m.sources().liveTasks = TaskList{catalogueTask("\\Backup")};
        QVERIFY(w.m.create(EngineHarness::noMonitors));
        QVERIFY(w.open(false));
        QTRY_COMPARE(w.status(), ScheduledTasksPage::loadingText);
        w.page->hide();
        awaitTask(w.m.engine().initialise(), 20000);
        QTRY_VERIFY(w.page->isBootstrapped());
        QVERIFY(w.page->state().stored().empty());

        w.page->show();
        QTRY_COMPARE(w.status(), QString("Loaded 1 tasks"));
        QCOMPARE(w.visible(), QStringList{"\\Backup"});
        QVERIFY(!w.page->isBusy());
    }

    // Nothing live and nothing stored: the page collects at once.
    void anEmptyLiveListAndStoreStartARefresh()
    {
        World w;
        QVERIFY(w.start({}));
        const int before = w.m.sources().liveTaskCollections;
        w.m.sources().holdLiveTasks = true;
        QVERIFY(w.open(false));
        QTRY_COMPARE(w.status(), ScheduledTasksPage::refreshingText);
        QVERIFY(w.page->isFolderTreeLoading());
        QVERIFY(w.page->folderTree()->isLoading());
        w.m.sources().liveTasks = TaskList{catalogueTask("\\Late")};
        w.m.sources().releaseLiveTasks();
        QTRY_VERIFY(w.page->isBootstrapped());
        QCOMPARE(w.m.sources().liveTaskCollections, before + 1);
        QCOMPARE(w.visible(), QStringList{"\\Late"});
        QCOMPARE(w.status(), QString("Loaded 1 tasks"));
    }

    void aFailedRefreshWarnsAndShowsTheStoredTasks()
    {
        World w;
        QVERIFY(w.start({catalogueTask("\\Stored")}));
        QVERIFY(w.open());
        w.m.sources().liveTaskFailure = QString("the task folder cannot be walked");
        w.page->refresh();
        QTRY_VERIFY(!w.page->isBusy());
        QVERIFY2(w.status().startsWith(ScheduledTasksPage::refreshWarningPrefix), qPrintable(w.status()));
        QVERIFY2(w.status().contains("the task folder cannot be walked"), qPrintable(w.status()));
        QCOMPARE(w.visible(), QStringList{"\\Stored"});
        QVERIFY(!w.page->isFolderTreeLoading());
    }

    void aFolderThatIsGoneAfterARefreshFallsBackToTheTop()
    {
        World w;
        w.session.folderPath = "Vendor/Deep";
        QVERIFY(w.start({catalogueTask("\\Top"), catalogueTask("\\Vendor\\Deep\\Scan")}, {"Vendor", "Vendor/Deep"}));
        QVERIFY(w.open());
        QCOMPARE(w.page->selectedFolder(), QString("Vendor/Deep"));
        QVERIFY(w.page->folderTree()->isExpanded("Vendor"));
        QCOMPARE(w.visible(), QStringList{"\\Vendor\\Deep\\Scan"});

        // The folder goes with its task; its parent still has a sub-folder of its own.
        w.m.sources().liveTasks = TaskList{catalogueTask("\\Top"), catalogueTask("\\Vendor\\Other\\Job")};
        w.m.sources().taskFolders = QStringList{"Vendor", "Vendor/Other"};
        w.page->refresh();
        QTRY_VERIFY(!w.page->isBusy());
        QCOMPARE(w.page->selectedFolder(), QString("/"));
        QCOMPARE(w.session.folderPath, QString("/"));
        QCOMPARE(w.visible(), QStringList{"\\Top"});
        QCOMPARE(w.page->folderTree()->selectedFolder(), QString("/"));

        // A folder known only as the parent of another stays.
        w.page->selectFolder("Vendor");
        w.m.sources().taskFolders = QStringList{"Vendor/Other"};
        w.page->refresh();
        QTRY_VERIFY(!w.page->isBusy());
        QCOMPARE(w.page->selectedFolder(), QString("Vendor"));
    }

    void theRowsAreWorkedFromTheKeyboard()
    {
        World w;
        QVERIFY(w.start({catalogueTask("\\Alpha"), catalogueTask("\\Beta"), catalogueTask("\\Gamma")}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        const QString walked = keyboard_rows::tabToTheRowsAndDown(w.page.get(), w.page->searchField(), table);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
        QTest::keyClick(table->body(), Qt::Key_Return);
        QTRY_COMPARE(w.prompts.asked.size(), 1);
        QCOMPARE(w.prompts.asked[0].kind, QString("dialog"));
        QVERIFY(w.prompts.asked[0].title.startsWith(w.page->state().visible()[1]->name));
        w.prompts.answerPendingDialog(std::nullopt);
        const QString menu = keyboard_rows::menuKeysOpenTheMenuAtTheRow(table, w.prompts);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));
    }

    void selectingAFolderKeepsTheSearchAndRestatesTheCount()
    {
        World w;
        QVERIFY(
            w.start({catalogueTask("\\Backup"), catalogueTask("\\Vendor\\Backup"), catalogueTask("\\Vendor\\Other")},
                    {"Vendor"}));
        QVERIFY(w.open());
        QTest::keyClicks(w.page->searchField(), "backup");
        w.page->selectFolder("Vendor");
        QCOMPARE(w.page->searchField()->text(), QString("backup"));
        QCOMPARE(w.visible(), QStringList{"\\Vendor\\Backup"});
        QCOMPARE(w.status(), QString("Loaded 3 tasks"));
        QCOMPARE(w.session.folderPath, QString("Vendor"));

        w.close();
        QVERIFY(w.open());
        QCOMPARE(w.page->selectedFolder(), QString("Vendor"));
        QCOMPARE(w.page->searchField()->text(), QString("backup"));
    }

    void searchIsNotTrimmed_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a star lists the whole folder") << "*" << QStringList{"\\Nightly Backup", "\\Scan"};
        QTest::newRow("one blank lists what holds a blank") << " " << QStringList{"\\Nightly Backup"};
        QTest::newRow("a blank around a word is kept") << " scan" << QStringList{};
    }
    void searchIsNotTrimmed()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        World w;
        QVERIFY(w.start({catalogueTask("\\Nightly Backup", "C:\\Tools\\b.exe"),
                         catalogueTask("\\Scan", "C:\\Tools\\scan.exe"), catalogueTask("\\Vendor\\Cleanup Job")}));
        QVERIFY(w.open());
        w.page->searchField()->setText(search);
        QCOMPARE(w.visible(), expected);
        QCOMPARE(w.session.searchText, search);
    }

    void sortingFollowsTheShownPathAndTheTimeOfDetection()
    {
        World w;
        auto january = catalogueTask("\\A-January", "C:\\z.exe");
        auto december = catalogueTask("\\B-December", "C:\\a.exe");
        auto march = catalogueTask("\\C-March");
        march->command.clear();
        // Day-first texts would put 02/12 before 05/01.
        january->firstDetected = ItemTime::fromMicrosecondsSinceEpoch(1'736'035'200'000'000);  // 2025-01-05
        december->firstDetected = ItemTime::fromMicrosecondsSinceEpoch(1'701'475'200'000'000); // 2023-12-02
        march->firstDetected = ItemTime::fromMicrosecondsSinceEpoch(1'709'856'000'000'000);    // 2024-03-08
        QVERIFY(w.start({january, december, march}));
        QVERIFY(w.open());
        w.page->table()->clickHeader(ScheduledTasksPage::firstDetectedColumn);
        QCOMPARE(w.visible(), (QStringList{"\\B-December", "\\C-March", "\\A-January"}));
        w.page->table()->clickHeader(ScheduledTasksPage::pathCommandColumn);
        // The command, or the task path when there is none.
        QCOMPARE(w.visible(), (QStringList{"\\C-March", "\\B-December", "\\A-January"}));
        QCOMPARE(w.session.sortColumn, std::optional<int>(ScheduledTasksPage::pathCommandColumn));
    }

    void adminViewStandsForAnUnreadableFolderUnlessSearching()
    {
        World w;
        QVERIFY(QDir().mkpath(os::toHostPath(TasksFolder + "\\Vendor\\Secret")));
        QVERIFY(w.m.machine().run({"control", "protect", TasksFolder + "\\Vendor\\Secret"}));
        QVERIFY(w.start({catalogueTask("\\Top")}, {"Vendor", "Vendor/Secret"}));
        QVERIFY(w.open());
        w.page->selectFolder("Vendor/Secret");
        QVERIFY(w.page->adminRequired());
        QVERIFY(w.page->showsAdminRequired());
        QVERIFY(w.page->adminRequiredView()->isVisible());
        QVERIFY(!w.page->table()->isVisible());

        // Blanks alone count as no search.
        w.page->searchField()->setText("  ");
        QVERIFY(w.page->showsAdminRequired());
        w.page->searchField()->setText("updater");
        QVERIFY(!w.page->showsAdminRequired());
        QVERIFY(w.page->table()->isVisible());
        QCOMPARE(w.page->table()->model()->rowCount(), 0);
        w.page->searchField()->clear();
        QVERIFY(w.page->showsAdminRequired());
    }

    void rightClickOnAFolderGoneFromDiskSelectsItWithoutMenu()
    {
        World w;
        QVERIFY(QDir().mkpath(os::toHostPath(TasksFolder + "\\Here")));
        QVERIFY(w.start({catalogueTask("\\Gone\\Job"), catalogueTask("\\Here\\Job")}, {"Gone", "Here"}));
        QVERIFY(w.open());
        w.page->openFolderMenu("Gone", QPoint(5, 5));
        QCOMPARE(w.page->selectedFolder(), QString("Gone"));
        QCOMPARE(w.visible(), QStringList{"\\Gone\\Job"});
        QVERIFY(w.prompts.asked.isEmpty());

        w.prompts.queueMenu(QString("openFolder"));
        w.page->openFolderMenu("Here", QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), 1);
        QCOMPARE(w.prompts.asked[0].entries.size(), 1);
        QCOMPARE(w.prompts.asked[0].entries[0].label, QString("Open in File Explorer"));
        QTRY_COMPARE(w.m.desktopActions().size(), 1);

        // Gone between the tree's load and the choice: the error's text.
        QVERIFY(QDir(os::toHostPath(TasksFolder + "\\Here")).removeRecursively());
        w.prompts.queueMenu(QString("openFolder"));
        w.page->openFolderMenu("Here", QPoint(5, 5));
        QTRY_COMPARE(w.message(), "Exception: " + ScheduledTasksController::folderGoneText);
    }

    void menuFollowsTheTask_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::newRow("enabled, with a program, no task file")
            << true << "C:\\Tools\\t.exe" << QStringList{"disable", "explorerFile", "properties", "remove"}
            << QStringList{"enable", "explorerTask"};
        QTest::newRow("disabled, no command")
            << false << "" << QStringList{"enable"} << QStringList{"disable", "explorerFile"};
    }
    void menuFollowsTheTask()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, command);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        auto made = catalogueTask("\\Job", command);
        made->setState(enabled ? "true" : "false");
        World w;
        QVERIFY(w.start({made}));
        QVERIFY(w.open());
        w.page->openRowMenu(0, QPoint(5, 5));
        QCOMPARE(w.page->state().selectedKey(), std::optional<QString>("\\Job"));
        QCOMPARE(w.prompts.asked.size(), 1);
        QHash<QString, bool> entries;
        for (const PromptMenuEntry &entry : w.prompts.asked[0].entries)
            entries.insert(entry.value, entry.enabled);
        for (const QString &value : on)
            QVERIFY2(entries.value(value, false), qPrintable(value));
        for (const QString &value : off)
            QVERIFY2(entries.contains(value) && !entries.value(value), qPrintable(value));
        w.prompts.answerPendingMenu(std::nullopt);
    }

    void explorerFailuresShowTheirText()
    {
        World w;
        QVERIFY(w.start({catalogueTask("\\Job", "")}));
        QVERIFY(w.open());
        w.page->openInExplorer(w.shown("\\Job"));
        QTRY_COMPARE(w.message(), "Exception: " + ScheduledTasksController::noPathText);
        w.page->openFilePathInExplorer(w.shown("\\Job"));
        QTRY_COMPARE(w.message(), "Exception: " + ScheduledTasksController::noFilePathText);
        QVERIFY(w.m.desktopActions().isEmpty());
    }

    // Two requests while the first is on its way: Windows is asked once.
    void aDoubleDisableSendsOneCommand()
    {
        World w;
        QVERIFY(w.m.machine().run({"task", "add", "\\Vendor\\Updater", "--command", "C:\\Tools\\t.exe"}));
        auto live = ScheduledTaskEntity::fromFile(TasksFolder + "\\Vendor\\Updater");
        QVERIFY(w.start({live}, {"Vendor"}));
        w.session.folderPath = "Vendor";
        QVERIFY(w.open());
        w.m.machine().clearJournal();
        const auto shown = w.shown("\\Vendor\\Updater");
        w.page->setTaskEnabled(shown, false);
        QVERIFY(w.page->tasksBeingSwitched().contains(ScheduledTasksPage::selectionKey(*shown)));
        QVERIFY(!w.page->isBusy());
        w.page->setTaskEnabled(shown, false);
        QTRY_VERIFY_WITH_TIMEOUT(w.page->tasksBeingSwitched().isEmpty(), 30000);
        QCOMPARE(shown->startupState(), QString("Disabled"));
        QCOMPARE(changes(w), 1);
        QCOMPARE(w.page->table()->model()->index(0, ScheduledTasksPage::statusColumn).data().toString(),
                 QString("Disabled"));

        // Already disabled: nothing is sent.
        w.page->setTaskEnabled(shown, false);
        QCOMPARE(changes(w), 1);
    }

    void aTaskThatCannotBeReadIsNotSwitched()
    {
        auto denied = catalogueTask("\\Locked");
        denied->setState("Access Denied");
        World w;
        QVERIFY(w.start({denied}));
        QVERIFY(w.open());
        w.page->setTaskEnabled(w.shown("\\Locked"), true);
        QCOMPARE(w.message(), QString("Failed to enable task"));
        QVERIFY(w.page->tasksBeingSwitched().isEmpty());
        QCOMPARE(changes(w), 0);
    }

    void removalTakesTheTaskOutOfTheShownListOnly_data()
    {
        QTest::addColumn<bool>("removeSelected");
        QTest::newRow("the selected task") << true;
        QTest::newRow("another task") << false;
    }
    void removalTakesTheTaskOutOfTheShownListOnly()
    {
        QFETCH(bool, removeSelected);
        World w;
        QVERIFY(w.m.machine().run({"task", "add", "\\Gone", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(w.m.machine().run({"task", "add", "\\Kept", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(w.start({ScheduledTaskEntity::fromFile(TasksFolder + "\\Gone"),
                         ScheduledTaskEntity::fromFile(TasksFolder + "\\Kept")}));
        // A live task the store does not hold (yet): a reload from the store would hide it.
        w.m.sources().liveTasks->push_back(catalogueTask("\\Unstored"));
        awaitTask(w.m.engine().liveTaskCatalogue().loadLiveTasks(true));
        const auto stored = w.m.engine().scheduledTaskStore().items();
        QVERIFY(std::none_of(stored.begin(), stored.end(), [](const auto &each) { return each->uri == "\\Unstored"; }));
        QVERIFY(w.open());
        w.page->selectTaskAt(w.rowOf(removeSelected ? "\\Gone" : "\\Kept"));
        const auto selected = w.page->state().selectedKey();
        w.prompts.queueConfirm(true);
        w.page->confirmAndRemove(w.shown("\\Gone"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.visible().contains("\\Gone"), 30000);
        QTRY_VERIFY(!w.page->isBusy());
        QCOMPARE(w.prompts.asked[0].title, QString("Remove scheduled task?"));
        QCOMPARE(w.prompts.asked[0].text,
                 QString("This deletes \"Gone\" from Task Scheduler. Admin rights are usually required."));
        QCOMPARE(w.visible(), (QStringList{"\\Kept", "\\Unstored"}));
        QCOMPARE(w.page->state().selectedKey(), removeSelected ? std::nullopt : selected);
        QVERIFY(!w.m.machine().fileExists(TasksFolder + "\\Gone"));
        QVERIFY(!urisOf(*w.m.engine().liveTaskCatalogue().cachedLiveTasks()).contains("\\Gone"));
    }

    void aRefusedRemovalSaysSoWithoutTheErrorText()
    {
        World w;
        QVERIFY(w.m.machine().run({"task", "add", "\\Stays", "--command", "C:\\Tools\\t.exe"}));
        QVERIFY(
            w.m.machine().run({"control", "fail", "schtasks", "--exit", "1", "--stdout", "ERROR: Access is denied."}));
        QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));
        QVERIFY(w.start({ScheduledTaskEntity::fromFile(TasksFolder + "\\Stays")}));
        QVERIFY(w.open());
        w.prompts.queueConfirm(true);
        w.page->confirmAndRemove(w.shown("\\Stays"));
        QTRY_COMPARE_WITH_TIMEOUT(w.message(), QString("Failed to remove task"), 30000);
        QTRY_VERIFY(!w.page->isBusy());
        QCOMPARE(w.visible(), QStringList{"\\Stays"});
    }

    void handedOverTaskOpensItsFolder_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("a task in a nested folder") << true;
        QTest::newRow("a task no longer loaded") << false;
    }
    void handedOverTaskOpensItsFolder()
    {
        QFETCH(bool, known);
        TaskList live{catalogueTask("\\Top")};
        for (int i = 0; i < 60; ++i)
            live.push_back(catalogueTask(QString("\\Microsoft\\Windows\\Defrag\\Job %1").arg(i, 2, 10, QChar('0'))));
        World w;
        QVERIFY(w.start(live, {"Microsoft/Windows/Defrag", "Other"}));
        w.session.searchText = "top";
        const QString key = known ? QString("\\Microsoft\\Windows\\Defrag\\Job 45") : QString("\\Removed");
        w.tabs.requestOpenItem(SourceTypeEnum::SCHEDULED_TASK, key);
        QVERIFY(w.open());
        QVERIFY(!w.tabs.pendingOpenItem());
        if (!known) {
            QCOMPARE(w.page->selectedFolder(), QString("/"));
            QCOMPARE(w.page->searchField()->text(), QString("top"));
            QCOMPARE(w.page->state().selectedKey(), std::nullopt);
            return;
        }
        QCOMPARE(w.page->selectedFolder(), QString("Microsoft/Windows/Defrag"));
        QCOMPARE(w.session.folderPath, QString("Microsoft/Windows/Defrag"));
        QVERIFY(w.page->folderTree()->isExpanded("Microsoft"));
        QVERIFY(w.page->folderTree()->isExpanded("Microsoft/Windows"));
        QVERIFY(w.page->folderTree()->rowFor("Microsoft/Windows/Defrag")->shown().selected);
        QCOMPARE(w.page->searchField()->text(), QString());
        QCOMPARE(w.session.searchText, QString());
        QCOMPARE(w.page->state().selectedKey(), std::optional<QString>(key));
        QCOMPARE(w.page->table()->shownSelectedRow(), 45);
        QTRY_VERIFY(w.page->table()->verticalOffset() > 0);
        QCOMPARE(w.session.scrollOffset, w.page->table()->verticalOffset());
    }
};

QTEST_MAIN(TestScheduledTasksPage)
#include "test_scheduled_tasks_page.moc"
