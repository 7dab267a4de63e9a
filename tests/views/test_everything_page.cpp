/*
 * Runs EverythingPage, one table over services, scheduled tasks, startup entries and environment
 * variables, against a real engine on a simulated machine. A case starts a World, fills the stores
 * with seed(), opens the page, then works it through its methods or synthetic clicks, while
 * ScriptedPrompts gives the answers a user would give to menus and confirmations. Order counts:
 * the engine must be started before its stores are filled, and an answer must be queued before the
 * menu that needs it opens. RailWorld sets the page in the navigation rail to follow a row to its
 * own page, and RootWorld sets it under the application's root state for a first run. Changes
 * finish through the event loop, so results are awaited and "nothing happened" is checked after a
 * short wait.
 */
#include <QVBoxLayout>
#include "views/modal_host.h"
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "models/environmentvariables/environment_store.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_entity.h"
#include "models/services/service_store.h"
#include "models/startup/startup_entity.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/views/keyboard_rows.h"
#include "support/views/scripted_prompts.h"
#include "support/test_items.h"
#include "support/views/fake_tray.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"
#include "views/page_message_bar.h"
#include "views/pages/everything_page.h"
#include "views/pages/startup_apps_page.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/item_inspector_pane.h"
#include "views/widgets/page_frame.h"

namespace {

// Used twice: as the location in the collector's lines and as the key in which a removal case
// creates the real value, so the two have to agree.
const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Collector lines of the fake: type,name,command,location,enabled,publisher,identity.
QString line(const QString &type, const QString &name, const QString &identity)
{
    // A Store entry has a package name as its location and no command; the others get a program
    // path and the Run key. The fields are joined without quoting, so a name with a comma would
    // shift the ones after it.
    const bool store = type == "Store";
    return QStringList{type,
                       name,
                       store ? QString() : "C:\\Tools\\" + name + ".exe",
                       store ? "Microsoft." + name + "_8wekyb3d8bbwe" : UserRun,
                       "True",
                       "Vendor",
                       identity}
        .join(',');
}
// One entry of each kind, since they differ in the menu: Alpha can be deleted, Photos cannot.
const QStringList seededStartup{line("Registry", "Alpha", "A"), line("Store", "Photos", "P")};

// The display name differs from the name on purpose: rows are found by "Fax Service", while
// confirmations, store lookups and hand-over keys use "Fax".
std::shared_ptr<ServiceEntity> service(const QString &name, const QString &state, const QString &mode = "Manual")
{
    return items::service(name)
        .displayName(name + " Service")
        .runState(state)
        .startMode(mode)
        .pathName("C:\\Program Files\\Vendor\\" + name + ".exe");
}

// The state text is derived from the flag, so the two cannot contradict each other.
std::shared_ptr<ScheduledTaskEntity> task(const QString &uri, bool enabled)
{
    return items::task(uri).command("C:\\Tools\\task.exe").enabled(enabled).state(enabled ? "Enabled" : "Disabled");
}

std::shared_ptr<EnvironmentVariableEntity> variable(const QString &name, const QString &scope, const QString &value)
{
    return items::bareVariable(name).scope(scope).value(value);
}

// The menu as one text: each entry's label, "+" when it can be chosen, "-" when not.
QString menuText(const QList<PromptMenuEntry> &entries)
{
    QStringList parts;
    for (const PromptMenuEntry &entry : entries)
        parts << entry.label + (entry.enabled ? "+" : "-");
    return parts.join('|');
}

// The real engine on winsim with stores the test fills, and the page as the rail makes it.
struct World {
    // Members are destroyed from the last to the first, so the page goes before the session, the
    // tabs, the prompts and the engine it points to.
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    ScriptedPrompts prompts;
    // While false, the page's engine getter returns null, as if the engine were not there yet.
    bool engineReady = true;
    std::unique_ptr<EverythingPage> page;

    // The startup entries come from the engine's own collection, so a page that collects
    // again finds them as they are.
    bool start(QStringList startupLines = seededStartup)
    {
        // Set before the start, because the engine's collection reads it then.
        m.sources().setOutput(PolledSource::startup, startupLines);
        return m.start(EngineHarness::onlyStartup);
    }
    // Two services, two tasks and one variable beside the two startup entries, in store order.
    void seed()
    {
        // With the two startup entries this makes seven items. Unsorted, the page shows Spooler,
        // Fax, Updater, Cleanup, Alpha, Photos, TOOLS_HOME; cases that name a row by number rely
        // on this order.
        ServiceStore &services = m.engine().serviceStore();
        services.add(service("Spooler", "Running", "Auto"));
        services.add(service("Fax", "Stopped"));
        // Adding a task is asynchronous, unlike the other stores' add(), and has to be finished
        // before the page reads its rows.
        awaitTask(m.engine().scheduledTaskStore().addUpdate(task("\\Vendor\\Updater", true)));
        awaitTask(m.engine().scheduledTaskStore().addUpdate(task("\\Vendor\\Nightly\\Cleanup", false)));
        m.engine().environmentStore().add(variable("TOOLS_HOME", "User", "C:\\Tools"));
    }
    EverythingPage::Context context()
    {
        EverythingPage::Context made;
        // A getter instead of a pointer: the page can ask again while it waits, and each call sees
        // the present value of engineReady.
        made.engine = [this]() -> CentralEventProcessor * { return engineReady ? &m.engine() : nullptr; };
        made.session = &session;
        made.tabs = &tabs;
        made.prompts = &prompts;
        made.preferences = &m.harness().preferences();
        // Asks again after a millisecond, which keeps the cases that wait for an engine short.
        made.engineWaitIntervalMs = 1;
        return made;
    }
    bool open()
    {
        // Each call builds a new page over the same session, so open(), close(), open() acts as
        // leaving the page and coming back.
        page = std::make_unique<EverythingPage>(context());
        page->resize(1280, 640);
        page->show();
        return QTest::qWaitForWindowExposed(page.get());
    }
    void close()
    {
        // The view state lives in the widgets and has to be written to the session before they are
        // destroyed.
        page->saveViewState();
        page.reset();
    }
    QString count() const { return page->countLabel()->text(); }
    QStringList shownNames() const
    {
        QStringList names;
        for (const EverythingRow &row : page->shownRows())
            names << row.name;
        return names;
    }
    // Gives -1 for a name that is not shown; the removal case waits for exactly that.
    int rowOf(const QString &name) const { return int(shownNames().indexOf(name)); }
    QString message() const
    {
        // The page may have no message bar at all, so a missing bar and a hidden one both read as
        // an empty message.
        const PageMessageBar *bar = PageMessageBar::of(page.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    void choose(const QString &name, const QString &value)
    {
        // Queued first, because opening the menu asks for the answer. The value is the entry's
        // internal one, such as "disable", not its label.
        prompts.queueMenu(value);
        page->openRowMenu(rowOf(name), QPoint(10, 10));
    }
};

// Saves a widget's look in light and dark for a look by eye.
void screenshot(QWidget *widget, const QString &name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        AppTheme::apply(widget, AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
        // Lets the widgets take up the new theme before they are drawn into the picture.
        QCoreApplication::processEvents();
        QVERIFY(
            widget->grab().save(QStringLiteral("%1/everything-%2-%3.png").arg(folder, name, dark ? "dark" : "light")));
    }
    // Puts the light theme back, so that a case can go on after its pictures.
    AppTheme::apply(widget, AppTheme::mainTheme(Brightness::light));
}

// The rail of the main window with this page at 0 and the Startup Apps page at 1.
struct RailWorld {
    World w;
    std::unique_ptr<LeftNavigationRail> rail;

    bool open()
    {
        // The rail calls this to make the page for an index, with the host as its parent. The two
        // pages the cases look into are real; the others are placeholders, which take no
        // hand-over.
        rail = std::make_unique<LeftNavigationRail>(w.tabs, nullptr, [this](int index, QWidget *host) -> QWidget * {
            if (index == TabsController::everything)
                return new EverythingPage(w.context(), host);
            if (index == TabsController::startupApps) {
                StartupAppsPage::Context context;
                context.engine = &w.m.engine();
                context.session = &startupSession;
                context.tabs = &w.tabs;
                context.prompts = &w.prompts;
                return new StartupAppsPage(context, host);
            }
            return LeftNavigationRail::placeholderPage(index, host);
        });
        rail->resize(1400, 700);
        rail->show();
        return QTest::qWaitForWindowExposed(rail.get());
    }
    // Null when the current page is of another kind, so this and startupPage() also serve as
    // checks of where the rail is.
    EverythingPage *everything() const { return qobject_cast<EverythingPage *>(rail->currentPage()); }
    StartupAppsPage *startupPage() const { return qobject_cast<StartupAppsPage *>(rail->currentPage()); }
    // Two clicks on a row's name cell, as the user double-clicks it.
    void doubleClickRow(EverythingPage *page, int row)
    {
        // With the clock held still, both clicks carry the same time and count as a double click
        // however slowly the test runs.
        page->table()->setClock([] { return std::chrono::milliseconds(1000); });
        QWidget *viewport = page->table()->body()->viewport();
        // The cell's place within the viewport, which is also the widget that receives the clicks;
        // the row has to be scrolled into view for them to hit it.
        const QRect cell = page->table()->body()->visualRect(page->table()->model()->index(row, 1));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
    }

    TableTabSession startupSession;
};

} // namespace

// The test machine's engine as the root state drives it; the machine keeps it.
class BorrowedEngine : public AppEngine {
public:
    // Keeps a reference, so deleting this wrapper leaves the engine alone. The root state expects
    // to own what makeEngine returns, while the real engine belongs to the ControllerMachine.
    explicit BorrowedEngine(CentralEventProcessor &engine) : _engine(engine) {}
    QCoro::Task<> initialise() override { return _engine.initialise(); }
    bool isInitialised() const override { return _engine.isInitialised(); }
    bool isPaused() const override { return _engine.isPaused(); }
    QCoro::Task<> pauseAllMonitoring() override { return _engine.pauseAllMonitoring(); }
    QCoro::Task<> resumeAllMonitoring() override { return _engine.resumeAllMonitoring(); }
    QCoro::Task<> stopAllWatchesAndCloseWindows() override { return _engine.stopAllWatchesAndCloseWindows(); }
    void stopAllWatches() override { _engine.stopAllWatches(); }
    CentralEventProcessor *processor() override { return &_engine; }

private:
    CentralEventProcessor &_engine;
};

// The main window's root state over a first run of the real engine, with this page at 0 as
// the rail makes it, started shown or hidden in the tray (the sign-in start).
struct RootWorld {
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    MonitoringTabSessions sessions;
    ScriptedPrompts prompts;
    FakeTray tray;
    // The page belongs to the widget it is created in, so it is followed through a pointer that
    // turns null on its deletion.
    QPointer<EverythingPage> page;
    std::unique_ptr<QuorvaneAppState> state;

    bool start(bool shown)
    {
        m.sources().setOutput(PolledSource::startup, seededStartup);
        // The engine is created but not started as in World: starting it is left to the root
        // state, which does so through BorrowedEngine.
        if (!m.create(EngineHarness::onlyStartup))
            return false;
        QuorvaneAppState::Dependencies deps;
        deps.preferences = &m.harness().preferences();
        deps.tabs = &tabs;
        deps.sessions = &sessions;
        deps.tray = &tray;
        deps.broker = &m.harness().broker();
        deps.processes = &m.harness().processes();
        deps.makeEngine = [this] { return std::make_unique<BorrowedEngine>(m.engine()); };
        deps.pages = [this](int index, QWidget *host) -> QWidget * {
            if (index != TabsController::everything)
                return LeftNavigationRail::placeholderPage(index, host);
            EverythingPage::Context context;
            context.engine = [this]() -> CentralEventProcessor * { return &m.engine(); };
            context.session = &session;
            context.tabs = &tabs;
            context.prompts = &prompts;
            context.preferences = &m.harness().preferences();
            context.engineWaitIntervalMs = 1;
            page = new EverythingPage(std::move(context), host);
            return page;
        };
        // Answers as if the user had closed the pause dialog without choosing a duration.
        deps.pauseDialog = [](QWidget *) -> QCoro::Task<std::optional<MonitoringPauseDuration>> {
            co_return std::nullopt;
        };
        // Does nothing, so a quit request would not end the test process.
        deps.quit = [](int) {};
        // One fixed screen, so the window's placement does not depend on the machine that runs the
        // test.
        deps.screens = [] { return QList<QRect>{QRect(0, 0, 1920, 1040)}; };
        state = std::make_unique<QuorvaneAppState>(std::move(deps), shown);
        // Attached before initState(), so that a signal sent during that call is recorded as well.
        QSignalSpy finished(state.get(), &QuorvaneAppState::startupFinished);
        state->initState();
        // wait() counts new signals alone: if the start has already finished it would run into its
        // timeout, hence the look at the recorded ones first.
        return !finished.isEmpty() || finished.wait(20000);
    }
    QString count() const { return page ? page->countLabel()->text() : QString(); }
};

class TestEverythingPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countAndPillsFollowTheStores()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        QCOMPARE(w.count(), QString("7 shown (7 stored)"));
        // Selects something, so that the loss of the selection below has a meaning.
        w.page->selectRow(2);

        // Switches the four kinds off one by one. The stored number stays at 7, since the pills
        // filter what is shown and not what the stores hold.
        for (SourceTypeEnum source : {SourceTypeEnum::service, SourceTypeEnum::SCHEDULED_TASK,
                                      SourceTypeEnum::STARTUP_APPLICATION, SourceTypeEnum::ENVIRONMENT_VARIABLE})
            w.page->pill(source)->click();
        QCOMPARE(w.count(), QString("0 shown (7 stored)"));
        QCOMPARE(w.page->table()->model()->rowCount(), 0);
        QVERIFY(!w.page->selectedIndex());
        QVERIFY(w.page->inspector()->options().row == std::nullopt);
        // The default passed here is true, so false proves that the pill wrote its state to the
        // session.
        QCOMPARE(w.session.flag("includeServices", true), false);

        w.page->pill(SourceTypeEnum::service)->click();
        QCOMPARE(w.shownNames(), (QStringList{"Spooler Service", "Fax Service"}));
        QVERIFY(!w.page->selectedIndex()); // the rows come back, the selection does not
    }

    // Blanks at the ends and letter case do not count, and a lone star stands for everything, like
    // an empty search. Of the three seeded texts that hold "C:\Tools", just the variable's has
    // "User: " in front, which makes that row unique.
    void searchMatchesAnyTextOfTheRow_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("shown");
        QTest::newRow("star matches all") << "*" << 7;
        QTest::newRow("star with blanks") << "  *  " << 7;
        QTest::newRow("empty") << "" << 7;
        QTest::newRow("type label, any case") << "startup app" << 2;
        QTest::newRow("blanks around a name") << "  spooler " << 1;
        QTest::newRow("a variable by its scope and value") << "user: c:\\tools" << 1;
        QTest::newRow("nothing") << "no such item" << 0;
    }
    void searchMatchesAnyTextOfTheRow()
    {
        QFETCH(QString, search);
        QFETCH(int, shown);
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.page->searchField()->setText(search);
        QCOMPARE(int(w.page->shownRows().size()), shown);
        // The session keeps the text as typed, blanks included, although the match trims it.
        QCOMPARE(w.session.searchText, search);
    }

    // Seven rows give one variable, two tasks, two services and two startup entries in ascending
    // order; the descending sort must bring a startup entry to the front.
    void sortingByTypePutsVariablesFirstAndStartupLast()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.page->sortBy(EverythingPage::typeColumn, true);
        QList<SourceTypeEnum> order;
        for (const EverythingRow &row : w.page->shownRows())
            order << row.source;
        QCOMPARE(order, (QList<SourceTypeEnum>{SourceTypeEnum::ENVIRONMENT_VARIABLE, SourceTypeEnum::SCHEDULED_TASK,
                                               SourceTypeEnum::SCHEDULED_TASK, SourceTypeEnum::service,
                                               SourceTypeEnum::service, SourceTypeEnum::STARTUP_APPLICATION,
                                               SourceTypeEnum::STARTUP_APPLICATION}));
        QCOMPARE(w.session.sortColumn, std::optional<int>(EverythingPage::typeColumn));
        w.page->sortBy(EverythingPage::typeColumn, false);
        QCOMPARE(w.page->shownRows().front().source, SourceTypeEnum::STARTUP_APPLICATION);
    }

    // The selection is kept as a row number, not as an item. Row 4 is Alpha in store order and
    // Spooler Service after sorting by name.
    void theSelectionIsAPositionThatSortAndFilterClamp()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.page->selectRow(4);
        const QString before = w.page->selectedRow()->name;
        w.page->sortBy(EverythingPage::nameColumn, true);
        QCOMPARE(w.page->selectedIndex(), std::optional<int>(4));
        QVERIFY(w.page->selectedRow()->name != before); // the position stays, the item changed
        // The table stores its selection as a key, which must have moved on to the item now at
        // that position.
        QCOMPARE(w.page->table()->selectedKey(), w.page->table()->model()->keyAt(4));

        // Down to three rows: the last of them.
        w.page->pill(SourceTypeEnum::service)->click();
        w.page->pill(SourceTypeEnum::STARTUP_APPLICATION)->click();
        QCOMPARE(w.page->shownRows().size(), std::size_t(3));
        QCOMPARE(w.page->selectedIndex(), std::optional<int>(2));
        QCOMPARE(w.page->inspector()->options().row->name, w.page->shownRows()[2].name);
        // Out of range and repeated selections change nothing.
        w.page->selectRow(3);
        QCOMPARE(w.page->selectedIndex(), std::optional<int>(2));
    }

    void theStatusWidthIsMeasuredOnTheFirstFortyRows()
    {
        World w;
        QVERIFY(w.start());
        for (int i = 0; i < 41; ++i) {
            // Two-digit numbers keep the order by name the same as the order in which they were
            // added.
            auto made = service(QString("Svc%1").arg(i, 2, 10, QChar('0')), "Running");
            // The last of the 41 services gets a state of 60 letters, just past the forty rows
            // that are measured.
            if (i == 40)
                made->state = QString(60, 'R');
            w.m.engine().serviceStore().add(made);
        }
        QVERIFY(w.open());
        // Seven units per character instead of real font metrics: the long state needs at least 60
        // * 7 = 420 on any machine, "Running" just 49, well under the lower bound of 110.
        w.page->table()->setTextMeasurer([](const QString &text) { return double(text.size() * 7); });
        w.page->refresh();
        const double forty = w.page->table()->columnWidths().value(EverythingPage::statusColumn);
        QVERIFY(forty >= 110);
        QVERIFY2(forty < 60 * 7, qPrintable(QString::number(forty)));
        // Sorted so that the long line is among the first forty: the column widens.
        w.page->sortBy(EverythingPage::statusColumn, true);
        QVERIFY(w.page->table()->columnWidths().value(EverythingPage::statusColumn) >= 60 * 7);
    }

    void aStoredStatusWidthWins()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        // Stored before the page opens, under the page's and the column's names. 333 must then
        // replace the width that would be measured from the rows.
        awaitTask(w.m.harness().preferences().setColumnWidth("everything", "Status", 333));
        QVERIFY(w.open());
        QCOMPARE(w.page->table()->columnWidths().value(EverythingPage::statusColumn), 333.0);
    }

    void leavingAndComingBackRestoresTheViewButNotTheSelection()
    {
        World w;
        QVERIFY(w.start());
        // Eighty extra rows make the table long enough to scroll, and the names from VAR00 to
        // VAR79 show the direction of the sort.
        for (int i = 0; i < 80; ++i)
            w.m.engine().environmentStore().add(variable(QString("VAR%1").arg(i, 2, 10, QChar('0')), "User", "x"));
        w.seed();
        QVERIFY(w.open());
        w.page->searchField()->setText("var");
        w.page->pill(SourceTypeEnum::service)->click();
        w.page->sortBy(EverythingPage::nameColumn, false);
        w.page->inspectorButton()->click();
        QCOMPARE(w.page->inspectorButton()->toolTip(), QString("Hide properties"));
        // Selected so that the second visit can show that the selection, unlike the rest of the
        // view, does not return.
        w.page->selectRow(3);
        // The range grows when the layout has run. Scrolling before that would be cut short, and
        // the 280 would never reach the session.
        QTRY_VERIFY(w.page->table()->maxVerticalOffset() > 300);
        w.page->table()->setVerticalOffset(280);
        w.close();

        QVERIFY(w.open());
        QCOMPARE(w.page->searchField()->text(), QString("var"));
        QVERIFY(!w.page->isIncluded(SourceTypeEnum::service));
        QVERIFY(!w.page->pill(SourceTypeEnum::service)->isChecked());
        QCOMPARE(w.page->table()->sortColumn(), std::optional<int>(EverythingPage::nameColumn));
        QVERIFY(!w.page->table()->ascending());
        QVERIFY(w.page->isInspectorShown());
        QVERIFY(w.page->inspector()->isVisible());
        // The new page can restore the offset no sooner than its rows have been laid out, hence
        // the retry.
        QTRY_COMPARE(w.page->table()->verticalOffset(), 280.0);
        QVERIFY(!w.page->selectedIndex());
        // The sort itself must be applied again, not just its arrow: descending by name puts VAR79
        // on top.
        QCOMPARE(w.page->shownRows().front().name, QString("VAR79"));
    }

    void aPageOpenedBeforeTheEngineFillsItselfOnceItIsReady()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        // The stores are already full and just the getter says no, so the later count depends on
        // the page asking again and not on a store's signal.
        w.engineReady = false;
        QVERIFY(w.open());
        QCOMPARE(w.count(), QString("0 shown (0 stored)"));
        w.engineReady = true;
        QTRY_COMPARE(w.count(), QString("7 shown (7 stored)"));
    }

    void aPageWhoseEngineNeverComesReloadsOnceAndStays()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        int asked = 0;
        EverythingPage::Context context = w.context();
        // Three rounds give four questions, as the count starts at zero and includes the last.
        // With the one at the start and the one for the reload that makes six.
        context.engineWaitRounds = 3;
        context.engine = [&asked]() -> CentralEventProcessor * {
            ++asked;
            return nullptr;
        };
        // Built directly instead of through open(), which would use the unchanged context.
        w.page = std::make_unique<EverythingPage>(context);
        w.page->show();
        // Once at the start, once per round (the last included), once for the reload.
        QTRY_COMPARE(asked, 1 + 4 + 1);
        // Twenty intervals of the page's wait: if it were still asking, the number would have
        // grown.
        QTest::qWait(20);
        QCOMPARE(asked, 6);
        QCOMPARE(w.count(), QString("0 shown (0 stored)"));
    }

    // The rows read while the window was hidden, or before a first run's baselines, are read
    // again: at the show, and as each baseline ends.
    void aFirstRunFillsThePageShownOrHiddenInTheTray_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden, then shown from the tray") << false;
    }
    void aFirstRunFillsThePageShownOrHiddenInTheTray()
    {
        QFETCH(bool, shown);
        RootWorld w;
        QVERIFY(w.start(shown));
        QVERIFY(w.page);
        // The baseline runs in the background after the start has finished; the count is final
        // once it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!w.m.engine().startupStore().isFirstRun(), 20000);
        if (!shown) {
            QVERIFY(!w.page->isVisible());
            // Gives the hidden page time to do its reads, so that the show has something to catch
            // up on.
            QTest::qWait(20);
            w.tray.click(QStringLiteral("show"));
            QTRY_VERIFY(w.state->window()->isVisible());
        }
        // Nothing is seeded here, so the two are the startup entries that the engine collected
        // itself.
        QTRY_COMPARE(w.count(), QString("2 shown (2 stored)"));
    }

    // Each visit starts where the last one left, however many steps the user scrolled in.
    void scrollPositionOfTheLastVisitComesBack()
    {
        World w;
        QVERIFY(w.start());
        for (int i = 0; i < 80; ++i)
            w.m.engine().environmentStore().add(variable(QString("VAR%1").arg(i, 2, 10, QChar('0')), "User", "x"));
        QVERIFY(w.open());
        // Waits until the largest step below, 486, fits into the range and is not cut.
        QTRY_VERIFY(w.page->table()->maxVerticalOffset() > 600);
        for (const double step : {81.0, 162.0, 324.0, 486.0})
            w.page->table()->setVerticalOffset(step);
        w.close();
        // The last step must be the one kept; a page that stored just the first would give 81.
        QCOMPARE(w.session.scrollOffset, 486.0);

        QVERIFY(w.open());
        QTRY_COMPARE(w.page->table()->verticalOffset(), 486.0);
        // Back to the top and a little down: a small offset has to replace the larger one restored
        // from the session.
        w.page->table()->setVerticalOffset(0);
        w.page->table()->setVerticalOffset(28);
        w.close();
        QCOMPARE(w.session.scrollOffset, 28.0);
    }

    void menusFollowTheStoredItem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("menu");
        // The label ends in the single character U+2026, not in three dots, so it is joined from
        // its code.
        const QString del = QString("Delete") + QChar(0x2026);
        QTest::newRow("running service")
            << "Spooler Service"
            << "Go to Service+|Start-|Stop+|Pause+|Resume-|Restart+|Open in Explorer+|Open Windows Services App+|"
               "Properties+|" +
                   del + "+";
        // Without a stored service there is no state that could rule an entry out, so even Start
        // and Stop are both offered.
        QTest::newRow("vanished service: every entry")
            << "Gone Service"
            << "Go to Service+|Start+|Stop+|Pause+|Resume+|Restart+|Open in Explorer+|Open Windows Services App+|"
               "Properties+|" +
                   del + "+";
        // The task is enabled, which blocks Enable and permits Disable; the next row is its mirror
        // image.
        QTest::newRow("enabled task") << "Updater"
                                      << "Go to Task+|Enable-|Disable+|Open task in Explorer-|Open file path in "
                                         "Explorer+|" +
                                             del + "+";
        QTest::newRow("disabled task") << "Cleanup"
                                       << "Go to Task+|Enable+|Disable-|Open task in Explorer-|Open file path in "
                                          "Explorer+|" +
                                              del + "+";
        // Photos has no Delete entry at all, instead of a disabled one.
        QTest::newRow("store startup entry: no delete") << "Photos"
                                                        << "Go to Startup+|Enable-|Disable+|Open file location+|Search "
                                                           "online using name+|Search online using path+";
        QTest::newRow("registry startup entry")
            << "Alpha"
            << "Go to Startup+|Enable-|Disable+|Open file location+|Search online using name+|Search online using "
               "path+|" +
                   del + "+";
        QTest::newRow("variable: no web search")
            << "TOOLS_HOME" << QString("Go to Environment+|Edit") + QChar(0x2026) + "+|Remove" + QChar(0x2026) + "+";
    }
    void menusFollowTheStoredItem()
    {
        QFETCH(QString, name);
        QFETCH(QString, menu);
        World w;
        QVERIFY(w.start());
        w.seed();
        const auto gone = service("Gone", "Running");
        w.m.engine().serviceStore().add(gone);
        QVERIFY(w.open());
        // A service that left the store after the rows were read.
        awaitTask(w.m.engine().serviceStore().deleteItem(gone));
        QCOMPARE(menuText(EverythingPage::menuEntries(w.page->shownRows()[std::size_t(w.rowOf(name))], &w.m.engine())),
                 menu);
    }

    void anEntryOfAVanishedItemSaysSo()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        // The front item is Alpha, as the store follows the order of the collected lines. Its row
        // is still on the page, so the menu can still be opened on it.
        awaitTask(w.m.engine().startupStore().deleteItem(w.m.engine().startupStore().items().front()));
        w.choose("Alpha", "disable");
        QTRY_COMPARE(w.message(), QString("Startup entry not found in the store"));
        // The early end must release the busy state too, or the page would refuse its later menus.
        QVERIFY(!w.page->isBusy());
    }

    void removalsAskFirst_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("service") << "Fax Service"
                                 << "Remove service?"
                                 << "This permanently deletes \"Fax\" from Windows. Admin rights are usually required.";
        QTest::newRow("task") << "Updater"
                              << "Remove scheduled task?"
                              << "This permanently deletes \"\\Vendor\\Updater\" from Windows. Admin rights are "
                                 "usually required.";
        // The stored scope here is "Volatile", yet the question says User: whatever is not Machine
        // is worded that way.
        QTest::newRow("variable of a scope other than Machine") << "ODD"
                                                                << "Remove environment variable?"
                                                                << "Remove \"ODD\" from User scope?";
        QTest::newRow("machine variable") << "TOOLS_HOME"
                                          << "Remove environment variable?"
                                          << "Remove \"TOOLS_HOME\" from Machine scope?";
        QTest::newRow("startup entry") << "Alpha"
                                       << "Remove startup entry?"
                                       << "Remove \"Alpha\" from registry startup?";
    }
    void removalsAskFirst()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, text);
        World w;
        QVERIFY(w.start());
        w.seed();
        // The last variable is TOOLS_HOME, since ODD is added after it. Its scope is changed
        // before the page reads the store.
        w.m.engine().environmentStore().items().back()->userMachineType = "Machine";
        w.m.engine().environmentStore().add(variable("ODD", "Volatile", "1"));
        QVERIFY(w.open());
        w.prompts.queueConfirm(false);
        w.choose(name, "remove");
        // Two prompts in order: the row menu first, then the confirmation, which is why the texts
        // are read from index 1.
        QTRY_COMPARE(w.prompts.asked.size(), 2);
        QCOMPARE(w.prompts.asked[1].title, title);
        QCOMPARE(w.prompts.asked[1].text, text);
        // Leaves time for a removal that should not happen. Eight rows are the seven seeded ones
        // and ODD.
        QTest::qWait(10);
        QCOMPARE(w.count(), QString("8 shown (8 stored)"));
        QVERIFY(!w.page->isBusy());
    }

    void confirmedRemovalsDeleteFromWindowsAndTheStore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("startup entry") << "Alpha";
        QTest::newRow("variable") << "TOOLS_HOME";
    }
    void confirmedRemovalsDeleteFromWindowsAndTheStore()
    {
        QFETCH(QString, name);
        World w;
        // The removal also runs against Windows, so the registry value and the variable have to
        // exist on the simulated machine and not just in the stores.
        QVERIFY(w.m.machine().run({"reg", "set", UserRun, "Alpha", "REG_SZ", "C:\\Tools\\Alpha.exe"}));
        QVERIFY(w.m.machine().run({"env", "set", "user", "TOOLS_HOME", "C:\\Tools"}));
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.prompts.queueConfirm(true);
        w.choose(name, "remove");
        // The row goes when the change has been carried out, which takes real work on the
        // simulated machine; hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(w.rowOf(name) < 0, 30000);
        QCOMPARE(w.count(), QString("6 shown (6 stored)"));
        QVERIFY(!w.page->isBusy());
        // A removal that works is silent: the missing row is the message.
        QCOMPARE(w.message(), QString());
    }

    void aChangeInFlightHoldsTheMenuAndEndsWhereverTheUserIs_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("the user stays") << false;
        QTest::newRow("the user leaves before it ends") << true;
    }
    void aChangeInFlightHoldsTheMenuAndEndsWhereverTheUserIs()
    {
        QFETCH(bool, leave);
        World w;
        // The task is registered as needing an administrator, which is what brings up the consent
        // prompt the case can hold open.
        QVERIFY(w.m.machine().run({"task", "add", "\\Vendor\\Updater", "--command", "C:\\Tools\\task.exe", "--admin"}));
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.page->setInspectorVisible(true);
        // The change needs the administrator: it waits at its consent prompt until the test answers.
        QVERIFY(w.m.machine().run({"control", "consent", "delay"}));
        w.choose("Updater", "disable");
        QTRY_VERIFY(w.page->isBusy());
        const qsizetype asked = w.prompts.asked.size();
        // While a change runs, opening a menu is ignored without a word, so the number of prompts
        // must not grow.
        w.page->openRowMenu(0, QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), asked);
        // Nothing else stops: a service row's inspector only loses its changes.
        w.page->selectRow(0);
        // The row is the running Spooler, whose Stop would otherwise be available.
        QVERIFY(!w.page->inspector()->actionButton("Stop Service")->isEnabled());
        QVERIFY(w.page->refreshButton()->isEnabled());
        QVERIFY(!w.page->frame()->header()->isBusy());

        if (leave)
            w.page->hide();
        QVERIFY(w.m.machine().run({"control", "consent", "accept"}));
        // The result is read from the store, because a hidden page does not reload its rows.
        const auto stored = EverythingPage::findTask(&w.m.engine(), "\\Vendor\\Updater");
        QTRY_COMPARE_WITH_TIMEOUT(stored->startupState(), QString("Disabled"), 30000);
        QTRY_VERIFY(!w.page->isBusy());
        const EverythingRow shown = w.page->shownRows()[std::size_t(w.rowOf("Updater"))];
        if (leave) {
            // Neither a reload nor a message on a page that is not shown.
            QCOMPARE(shown.status, QString("Ready"));
            // Either no message bar has been made yet or it is hidden; both count as no message.
            QVERIFY(!PageMessageBar::of(w.page.get()) || !PageMessageBar::of(w.page.get())->isShowing());
            return;
        }
        QCOMPARE(shown.status, QString("Disabled"));
        QCOMPARE(w.message(), QString());
        // The menu is closed without a choice. One more prompt is enough to prove that the page
        // accepts menus again.
        w.prompts.queueMenu(std::nullopt);
        w.page->openRowMenu(0, QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), asked + 1);
    }

    void aRefusedRemovalNamesWhatFailed()
    {
        World w;
        // The service exists on the machine, so the failure comes from the scripted exit code 5
        // alone and not from a missing service.
        QVERIFY(w.m.machine().run({"service", "add", "Fax", "--state", "Stopped", "--start-mode", "Manual"}));
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        QVERIFY(w.m.machine().run(
            {"control", "fail", "sc", "--exit", "5", "--stdout", "[SC] OpenService FAILED 5:  Access is denied."}));
        w.prompts.queueConfirm(true);
        w.choose("Fax Service", "remove");
        QTRY_VERIFY_WITH_TIMEOUT(!w.message().isEmpty(), 30000);
        QVERIFY2(w.message().startsWith("Failed to remove service: "), qPrintable(w.message()));
        QVERIFY(!w.page->isBusy());
        // A refused removal must leave the row on the page and the item in the store.
        QCOMPARE(w.count(), QString("7 shown (7 stored)"));
    }

    void stopServiceFromTheInspector()
    {
        World w;
        // Created on the machine as well as in the store: the store makes the row, the machine
        // carries out the stop.
        QVERIFY(w.m.machine().run({"service", "add", "Spooler", "--state", "Running", "--start-mode", "Auto", "--path",
                                   "C:\\Windows\\spoolsv.exe"}));
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        w.page->setInspectorVisible(true);
        w.page->selectRow(w.rowOf("Spooler Service"));
        QPushButton *stop = w.page->inspector()->actionButton("Stop Service");
        QVERIFY(stop && stop->isEnabled());
        stop->click();
        // The text is read from the page's own row, so this also waits for the reload that follows
        // the change.
        QTRY_VERIFY_WITH_TIMEOUT(w.page->shownRows()[0].statusLine().contains("Stopped"), 30000);
        QVERIFY(!w.page->isBusy());
        QCOMPARE(w.m.engine().serviceStore().findByName("Spooler")->state, QString("Stopped"));
        screenshot(w.page.get(), "inspector");
    }

    void aRefusedServiceControlShowsWindowsText()
    {
        World w;
        QVERIFY(w.start());
        w.seed();
        QVERIFY(w.open());
        // Fax is stored but not on the machine: Windows answers with its error text.
        w.choose("Fax Service", "start");
        QTRY_VERIFY_WITH_TIMEOUT(!w.message().isEmpty(), 30000);
        // The error text has to come from the failed call; "Success" would mean that its result
        // was ignored.
        QVERIFY(w.message() != "Success");
        QTRY_VERIFY(!w.page->isBusy());
    }

    // --- hand-over to the item's own page

    void handOverOpensTheItemsPage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("key");
        QTest::newRow("service, go to") << "Spooler Service"
                                        << "goTo" << 3 << "Spooler";
        QTest::newRow("service, more actions") << "Fax Service"
                                               << "more" << 3 << "Fax";
        QTest::newRow("nested task, go to") << "Cleanup"
                                            << "goTo" << 2 << "\\Vendor\\Nightly\\Cleanup";
        QTest::newRow("task, double tap") << "Updater"
                                          << "double" << 2 << "\\Vendor\\Updater";
        QTest::newRow("variable, more actions") << "TOOLS_HOME"
                                                << "more" << 4 << "User|TOOLS_HOME";
        QTest::newRow("variable, double tap") << "TOOLS_HOME"
                                              << "double" << 4 << "User|TOOLS_HOME";
    }
    void handOverOpensTheItemsPage()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(int, pageIndex);
        QFETCH(QString, key);
        RailWorld r;
        QVERIFY(r.w.start());
        r.w.seed();
        QVERIFY(r.open());
        QPointer<EverythingPage> page = r.everything();
        QVERIFY(page);
        QTRY_COMPARE(page->countLabel()->text(), QString("7 shown (7 stored)"));
        // Called on the spot to fill a constant list. In this setup the rail makes the page, so
        // World's own page pointer is empty and shownNames() cannot be used.
        const QStringList names = [&] {
            QStringList all;
            for (const EverythingRow &row : page->shownRows())
                all << row.name;
            return all;
        }();
        const int row = int(names.indexOf(name));
        if (how == "goTo") {
            r.w.prompts.queueMenu(QString("goTo"));
            page->openRowMenu(row, QPoint(5, 5));
        } else if (how == "more") {
            page->setInspectorVisible(true);
            page->selectRow(row);
            page->inspector()->actionButton("More actions")->click();
        } else {
            r.doubleClickRow(page, row);
        }
        QTRY_COMPARE(r.rail->currentPageIndex(), pageIndex);
        QVERIFY(r.rail->item(pageIndex)->isSelectedDestination());
        QVERIFY(!r.rail->item(0)->isSelectedDestination());
        // The target is a placeholder that takes nothing, so the request is still there to be
        // compared.
        QVERIFY(r.w.tabs.pendingOpenItem());
        QCOMPARE(r.w.tabs.pendingOpenItem()->entityKey, key);
        // The rail deletes the old page later, from the event loop.
        QTRY_VERIFY(!page);
    }

    // Without a mouse: Tab from the search field to the rows (never into the rail), Down, the
    // menu keys, and Enter hands the row over to its own page, which the rail then says is current.
    void theRowsAreWorkedFromTheKeyboard()
    {
        RailWorld r;
        QVERIFY(r.w.start());
        r.w.seed();
        QVERIFY(r.open());
        EverythingPage *page = r.everything();
        QTRY_VERIFY(page->shownRows().size() > 2);
        QAccessibleInterface *first = QAccessible::queryAccessibleInterface(r.rail->item(0));
        // The checked state is what tells a screen reader which rail entry is current.
        QVERIFY(first->state().checked);
        CustomTable *table = page->table();
        const QString walked = keyboard_rows::tabToTheRowsAndDown(page, page->searchField(), table);
        // The helpers return an empty text on success and otherwise a description of what went
        // wrong, which becomes the failure message.
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
        const QString menu = keyboard_rows::menuKeysOpenTheMenuAtTheRow(table, r.w.prompts);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));

        // Column 1 holds the name. If the variable were missing, the row would end at the row
        // count and the comparison below would fail.
        int row = 0;
        while (row < table->model()->rowCount() && table->model()->index(row, 1).data().toString() != "TOOLS_HOME")
            ++row;
        // Home leads to row 0, so exactly as many Down presses as the row's number lead to it,
        // wherever the selection was before.
        QTest::keyClick(table->body(), Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(table->body(), Qt::Key_Down);
        QCOMPARE(table->shownSelectedRow(), row);
        QTest::keyClick(table->body(), Qt::Key_Return);
        QTRY_COMPARE(r.rail->currentPageIndex(), int(TabsController::environment));
        QVERIFY(QAccessible::queryAccessibleInterface(r.rail->item(TabsController::environment))->state().checked);
        QVERIFY(!first->state().checked);
    }

    // A dialog over the window keeps the keyboard inside it, and a press on a rail tile behind
    // it leaves the page as it is.
    void aDialogHoldsTheKeyboardAndTheRail()
    {
        RailWorld r;
        QVERIFY(r.w.start());
        QVERIFY(r.open());
        EverythingPage *page = r.everything();
        // Created without a parent; the host takes it in when it opens.
        auto *dialog = new QWidget;
        auto *column = new QVBoxLayout(dialog);
        auto *first = new QPushButton("First", dialog);
        auto *second = new QPushButton("Second", dialog);
        column->addWidget(first);
        column->addWidget(second);
        ModalHost *host = ModalHost::open(page, dialog, {}, [](std::optional<QVariant>) {});
        // The focus moves into the dialog some time after opening, either onto the host itself or
        // onto something inside it.
        QTRY_VERIFY(host->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == host);
        QStringList visited;
        // Four steps over two buttons: the focus has to come round again instead of leaving at the
        // end.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->metaObject()->className();
            QVERIFY2(host->isAncestorOf(QApplication::focusWidget()), qPrintable(visited.join(" > ")));
        }
        // Going backwards must stay inside as well, on one of the two buttons.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(host->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(first->hasFocus() || second->hasFocus());
        r.rail->item(TabsController::services)->click();
        QCoreApplication::processEvents();
        QCOMPARE(r.rail->currentPageIndex(), int(TabsController::everything));
        QCOMPARE(r.everything(), page);
        host->dismiss();
        QTRY_VERIFY(!ModalHost::of(page));
        // The same press now works, which shows that the dialog held the rail back and that the
        // tile itself was in order.
        r.rail->item(TabsController::services)->click();
        QTRY_COMPARE(r.rail->currentPageIndex(), int(TabsController::services));
    }

    void handOverLandsOnTheStartupPageWithTheEntrySelected_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double tap") << "double";
        QTest::newRow("go to") << "goTo";
        QTest::newRow("more actions") << "more";
    }
    void handOverLandsOnTheStartupPageWithTheEntrySelected()
    {
        QFETCH(QString, how);
        RailWorld r;
        // Enough entries that the chosen one lies below the fold.
        QStringList lines;
        // The sixty come before Alpha and Photos in the collected lines, so that Photos starts far
        // down the list.
        for (int i = 0; i < 60; ++i)
            lines << line("Registry", QString("App%1").arg(i, 2, 10, QChar('0')), QString("R%1").arg(i));
        QVERIFY(r.w.start(lines + seededStartup));
        r.w.seed();
        // The target page would hide Photos with this setting. The hand-over has to switch the
        // chip on again, or there would be no row to select.
        r.startupSession.setFlag("showStore", false); // the Store chip is off
        QVERIFY(r.open());
        EverythingPage *page = r.everything();
        page->searchField()->setText("photos");
        QCOMPARE(page->shownRows().size(), std::size_t(1));
        if (how == "goTo") {
            r.w.prompts.queueMenu(QString("goTo"));
            page->openRowMenu(0, QPoint(5, 5));
        } else if (how == "more") {
            page->setInspectorVisible(true);
            page->selectRow(0);
            page->inspector()->actionButton("More actions")->click();
        } else {
            r.doubleClickRow(page, 0);
        }
        QTRY_VERIFY(r.startupPage());
        StartupAppsPage *target = r.startupPage();
        QVERIFY(r.rail->item(TabsController::startupApps)->isSelectedDestination());
        // Unlike a placeholder, the real page takes the request, so that it is not carried out a
        // second time.
        QVERIFY(!r.w.tabs.pendingOpenItem()); // taken
        QVERIFY(target->storeChip()->isChecked());
        const auto selected = target->state().selectedEntry();
        QVERIFY(selected);
        QCOMPARE(selected->name, QString("Photos"));
        const int row = *target->state().selectedVisibleIndex();
        // Makes sure that the entry really lies below the first screen; without that, the scroll
        // check after it would prove little.
        QVERIFY(row > 30);
        QTRY_VERIFY(target->table()->verticalOffset() > 0);
        const double top = target->table()->verticalOffset();
        // The row's upper edge must lie between the top of the visible part and its bottom:
        // selected and also scrolled into view.
        QVERIFY(row * StartupAppsPage::rowHeight >= top);
        QVERIFY(row * StartupAppsPage::rowHeight < top + target->table()->rowsViewportHeight());
        if (how == "double")
            screenshot(r.rail.get(), "landed-on-startup");
    }

    // The rail deletes the page only after the page's own double-click handler has returned;
    // run under AddressSanitizer this catches a use after free.
    void aHandOverFromInsideTheTablesHandlerIsSafe()
    {
        RailWorld r;
        QVERIFY(r.w.start());
        r.w.seed();
        QVERIFY(r.open());
        QPointer<EverythingPage> page = r.everything();
        QTRY_COMPARE(page->countLabel()->text(), QString("7 shown (7 stored)"));
        screenshot(r.rail.get(), "rail");
        // 7 - 3 = 4 is Alpha's row in store order.
        r.doubleClickRow(page, page->shownRows().size() - 3); // Alpha, a startup entry
        QVERIFY(page);                                        // still there right after its own handler
        // The page is hidden and the rail already shows the next one, although the old object
        // still exists until the event loop runs.
        QVERIFY(!page->isVisible());
        QCOMPARE(r.rail->currentPageIndex(), int(TabsController::startupApps));
        QTRY_VERIFY(!page);
        QVERIFY(r.startupPage());
        QCOMPARE(r.startupPage()->state().selectedEntry()->name, QString("Alpha"));
    }
};

// Makes the QApplication that the widgets, the focus and the accessibility queries need, then runs
// the slots.
QTEST_MAIN(TestEverythingPage)
#include "test_everything_page.moc"
