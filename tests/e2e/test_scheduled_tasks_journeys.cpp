/*
 * Drives a real ScheduledTasksPage against a simulated machine and checks each action in up to
 * three places: the page's state, its widgets and the task files on the simulated disk. A Journey
 * builds the machine, the engine harness and the window, and holds the session and scripted
 * prompts that outlive any one page. A test starts the engine, opens the page, queues the answers
 * to coming prompts, acts, then waits with the event loop running until the page and the disk have
 * settled.
 */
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
#include "models/scheduledtasks/scheduled_task_xml.h"
#include "support/engine_harness.h"
#include "support/test_machine.h"
#include "support/views/scripted_prompts.h"
#include "views/app_theme.h"
#include "views/page_message_bar.h"
#include "views/pages/scheduled_tasks_page.h"
#include "views/pages/task_folder_tree.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/scheduled_task_properties_dialog.h"

// The Scheduled Tasks page over the real engine and sources on winsim's demo machine: its
// nested folders, its protected folder, and changes that reach the simulated Task Scheduler.
namespace {

using Sources = EngineHarness::Sources;
// Upper bound in milliseconds for one wait; a wait ends as soon as its condition holds.
constexpr int Slow = 30000;
// Has no trailing backslash because task URIs begin with one: this plus "\\Vendor\\Updater" gives
// the file's path.
const QString TasksFolder = QStringLiteral("C:\\Windows\\System32\\Tasks");

// One test's whole world. Members are destroyed in reverse order, so the window takes its child
// page with it while the prompts, tabs, session, engine and machine that page was given still
// exist.
struct Journey {
    Journey()
    {
        // The demo content has to be in place before the harness is made. Failure ends the whole
        // test program, since no test here can run without it.
        if (!machine.ready() || !machine.run({"init", "--demo", "--force"}))
            qFatal("no demo machine: %s", qPrintable(machine.initError()));
        harness = std::make_unique<EngineHarness>(Sources::system);
        window.resize(1280, 760);
        AppTheme::apply(&window, AppTheme::mainTheme(Brightness::light));
        window.show();
    }

    bool start() { return harness->start(EngineHarness::noMonitors); }

    // The page as the rail makes it; waits until its first load has ended.
    ScheduledTasksPage *open(bool wait = true)
    {
        // Deleting is harmless on the first open, when the pointer is null. Later it guarantees
        // that two pages never share the session and window.
        delete page;
        ScheduledTasksPage::Context context;
        context.engine = &harness->engine();
        context.session = &session;
        context.tabs = &tabs;
        context.prompts = &prompts;
        page = new ScheduledTasksPage(context, &window);
        page->setGeometry(window.rect());
        page->show();
        // A timeout only warns and the page is still returned, so the failure shows up in the
        // caller's own checks.
        if (wait && !QTest::qWaitFor([this] { return page->isBootstrapped(); }, Slow))
            qWarning("the page did not finish loading");
        return page;
    }
    // Leaving the page as the rail does: its view state saved, the page gone.
    void leave()
    {
        // Must come before the delete: the folder chosen on this page reaches the next one only
        // through the session.
        page->saveViewState();
        delete page;
    }

    // Searches all stored tasks, including those outside the selected folder. Null means the task
    // is gone from the store, which the deletion tests rely on.
    std::shared_ptr<ScheduledTaskEntity> shown(const QString &uri) const
    {
        for (const auto &each : page->state().stored())
            if (each->uri == uri)
                return each;
        return nullptr;
    }
    QStringList visible() const
    {
        QStringList uris;
        for (const auto &each : page->state().visible())
            uris << each->uri;
        return uris;
    }
    // Takes the position in the visible list as the table row, and gives -1 for a task that the
    // selected folder doesn't list.
    int rowOf(const QString &uri) const { return int(visible().indexOf(uri)); }
    // Empty both when the page has no bar and when its bar is hidden, so an empty result means
    // that no message is on screen.
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page);
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Whether the task file on the simulated disk says enabled.
    bool enabledOnDisk(const QString &uri) const
    {
        // Parses the file afresh on each call, so the answer owes nothing to what the page or
        // engine remembers. The task's file must exist.
        return ScheduledTaskEntity::fromFile(TasksFolder + uri)->startupState() == QLatin1String("Enabled");
    }

    // Saves the window in light and dark for a look by eye.
    void screenshot(const QString &name)
    {
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            AppTheme::apply(&window, AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
            // Lets the event loop run so that the new theme is applied and painted before the
            // grab.
            QTest::qWait(50);
            QVERIFY(window.grab().save(
                QStringLiteral("%1/scheduled-tasks-%2-%3.png").arg(folder, name, dark ? "dark" : "light")));
        }
        // The loop ends on dark, so light is put back for the rest of the test.
        AppTheme::apply(&window, AppTheme::mainTheme(Brightness::light));
    }

    TestMachine machine;
    std::unique_ptr<EngineHarness> harness;
    TableTabSession session;
    TabsController tabs;
    ScriptedPrompts prompts;
    QWidget window;
    // Becomes null by itself when the page is deleted, which lets open() follow leave() without a
    // double delete.
    QPointer<ScheduledTasksPage> page;
};

} // namespace

class TestScheduledTasksJourneys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstOpenLoadsTheDemoMachinesNestedTasks()
    {
        Journey j;
        // Creates the engine without initialising it, which holds the page in its loading state
        // long enough to check and photograph. Hence open(false): waiting here would only time
        // out.
        j.harness->create(EngineHarness::noMonitors);
        ScheduledTasksPage *page = j.open(false);
        QTRY_COMPARE(page->statusText().value_or(QString()), ScheduledTasksPage::loadingText);
        QVERIFY(page->isBusy());
        j.screenshot("loading");

        // The harness is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object.
        auto started = [](EngineHarness *harness) -> QCoro::Task<> { co_await harness->engine().initialise(); };
        auto running = started(j.harness.get());
        QTRY_VERIFY_WITH_TIMEOUT(page->isBootstrapped(), Slow);
        const std::size_t loaded = page->state().stored().size();
        // A floor, not an exact count, so tasks can be added to the demo machine without breaking
        // this.
        QVERIFY2(loaded >= 90, qPrintable(QString::number(loaded)));
        QCOMPARE(page->statusText(), std::optional<QString>(ScheduledTasksPage::loadedText(loaded)));
        QVERIFY(page->folderPaths().contains("Microsoft/Windows/Defrag"));
        QVERIFY(page->folderPaths().contains("Vendor/Reports"));
        QVERIFY(page->state().visible().size() > 0);
        // The status text counts every stored task, but the starting folder lists only part of
        // them.
        QVERIFY(page->state().visible().size() < loaded);
        QVERIFY(!page->folderTree()->isLoading());
        j.screenshot("root");

        // Down into a nested folder through the tree's own rows.
        QTest::mouseClick(page->folderTree()->rowFor("Microsoft")->chevron(), Qt::LeftButton);
        QTest::mouseClick(page->folderTree()->rowFor("Microsoft/Windows")->chevron(), Qt::LeftButton);
        // The chevrons above only unfold their rows; this click lands on the row itself and
        // selects the folder.
        QTest::mouseClick(page->folderTree()->rowFor("Microsoft/Windows/Defrag"), Qt::LeftButton);
        QCOMPARE(page->selectedFolder(), QString("Microsoft/Windows/Defrag"));
        QCOMPARE(j.visible(), QStringList{"\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"});
        j.screenshot("nested-folder");
    }

    void aProtectedFolderShowsTheAdminView()
    {
        Journey j;
        QVERIFY(j.start());
        ScheduledTasksPage *page = j.open();
        page->selectFolder("Microsoft/Windows/Windows Defender");
        QVERIFY(page->folderTree()->rowFor("Microsoft/Windows/Windows Defender"));
        QVERIFY2(page->showsAdminRequired(), qPrintable(j.visible().join(", ")));
        QVERIFY(page->adminRequiredView()->isVisible());
        j.screenshot("admin-required");
    }

    void aTaskIsEnabledFromTheMenuAndDisabledFromItsProperties()
    {
        Journey j;
        QVERIFY(j.start());
        // Set before open() so the page starts in this folder; rowOf() finds only tasks listed
        // there.
        j.session.folderPath = "Vendor";
        ScheduledTasksPage *page = j.open();
        QVERIFY(!j.enabledOnDisk("\\Vendor\\Cleanup"));

        // The answer has to be queued before the menu opens, as no user is there to choose.
        j.prompts.queueMenu(QString("enable"));
        page->openRowMenu(j.rowOf("\\Vendor\\Cleanup"), QPoint(10, 10));
        // An empty set alone would also hold if no switch had ever begun, so the disk must agree
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(page->tasksBeingSwitched().isEmpty() && j.enabledOnDisk("\\Vendor\\Cleanup"), Slow);
        QCOMPARE(j.shown("\\Vendor\\Cleanup")->getStatus(), QString("Ready"));
        QVERIFY(j.message().isEmpty());

        page->showTaskProperties(j.shown("\\Vendor\\Cleanup"));
        QCOMPARE(j.prompts.asked.last().kind, QString("dialog"));
        auto *dialog = qobject_cast<ScheduledTaskPropertiesDialog *>(j.prompts.asked.last().dialog.data());
        QVERIFY(dialog);
        // The window now owns the dialog, so a check that returns early doesn't leak it. Changing
        // the parent hides a widget, which is why show() comes after.
        dialog->setParent(&j.window, Qt::Window);
        dialog->show();
        QVERIFY(dialog->selectedEnabled());
        dialog->changeEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isBusy(), Slow);
        QVERIFY2(!dialog->errorText(), qPrintable(dialog->errorText().value_or(QString())));
        QVERIFY(!j.enabledOnDisk("\\Vendor\\Cleanup"));
        QCOMPARE(j.shown("\\Vendor\\Cleanup")->startupState(), QString("Disabled"));
        // The third place to agree, after the file and the stored entity: the text in the table's
        // cell.
        QCOMPARE(page->table()
                     ->model()
                     ->index(j.rowOf("\\Vendor\\Cleanup"), ScheduledTasksPage::statusColumn)
                     .data()
                     .toString(),
                 QString("Disabled"));
        delete dialog;
        j.screenshot("vendor-folder");
    }

    void aDeletedTaskStaysGoneAndTheOthersStayListed()
    {
        Journey j;
        QVERIFY(j.start());
        j.session.folderPath = "Vendor";
        ScheduledTasksPage *page = j.open();
        const std::size_t before = page->state().stored().size();
        j.prompts.queueConfirm(true);
        page->confirmAndRemove(j.shown("\\Vendor\\Updater"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && !j.shown("\\Vendor\\Updater"), Slow);
        QVERIFY2(j.message().isEmpty(), qPrintable(j.message()));
        QVERIFY(!j.machine.fileExists(TasksFolder + "\\Vendor\\Updater"));
        QCOMPARE(j.visible(), QStringList{"\\Vendor\\Cleanup"});
        // One fewer in total shows that the deletion took nothing else, in this folder or
        // elsewhere.
        QCOMPARE(page->state().stored().size(), before - 1);

        j.leave();
        page = j.open();
        // The folder isn't set again for this second page; it comes from what leave() saved.
        QCOMPARE(page->selectedFolder(), QString("Vendor"));
        QCOMPARE(j.visible(), QStringList{"\\Vendor\\Cleanup"});
        QVERIFY(!j.shown("\\Vendor\\Updater"));
        QCOMPARE(page->state().stored().size(), before - 1);
    }

    void aTaskIsDeletedWithTheKeyboardAlone()
    {
        Journey j;
        QVERIFY(j.start());
        j.session.folderPath = "Vendor";
        ScheduledTasksPage *page = j.open();
        CustomTable *table = page->table();
        table->body()->setFocus();
        QTest::keyClick(table->body(), Qt::Key_Home);
        // Vendor lists two tasks, so Updater is row 0 or 1 and one Down after Home is enough. The
        // limit of three stops the loop if the selection never moves.
        for (int i = 0; i < 3 && table->shownSelectedRow() != j.rowOf("\\Vendor\\Updater"); ++i)
            QTest::keyClick(table->body(), Qt::Key_Down);
        QTRY_COMPARE(page->state().selectedKey(),
                     std::optional<QString>(ScheduledTasksPage::selectionKey(*j.shown("\\Vendor\\Updater"))));
        // Both answers are queued first because the single key press below sets off the menu and
        // then the confirmation.
        j.prompts.queueMenu(QString("remove"));
        j.prompts.queueConfirm(true);
        QTest::keyClick(table->body(), Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && !j.shown("\\Vendor\\Updater"), Slow);
        QCOMPARE(j.prompts.asked.first().kind, QString("menu"));
        QCOMPARE(j.prompts.asked.last().kind, QString("confirm"));
        QVERIFY(!j.machine.fileExists(TasksFolder + "\\Vendor\\Updater"));
        QCOMPARE(j.visible(), QStringList{"\\Vendor\\Cleanup"});
    }

    void aFailedRefreshWarnsAndKeepsTheStoredTasks()
    {
        Journey j;
        QVERIFY(j.start());
        ScheduledTasksPage *page = j.open();
        // Counted while loading still works; the failed refresh must leave exactly this many.
        const std::size_t loaded = page->state().stored().size();
        // Neither the catalogue nor the task folder can be read any more.
        QVERIFY(j.machine.run(
            {"control", "fail", "collect-scheduled-tasks", "--exit", "1", "--stderr", "Access is denied."}));
        QVERIFY(j.machine.run({"control", "protect", TasksFolder, "--even-elevated"}));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), Slow);
        const QString status = page->statusText().value_or(QString());
        QVERIFY2(status.startsWith(ScheduledTasksPage::refreshWarningPrefix), qPrintable(status));
        QCOMPARE(page->state().stored().size(), loaded);
        QVERIFY(!page->state().visible().empty());
        j.screenshot("refresh-warning");
    }
};

// Runs every private slot as a test. Each builds its own Journey, so none depends on what another
// changed.
QTEST_MAIN(TestScheduledTasksJourneys)
#include "test_scheduled_tasks_journeys.moc"
