/*
 * Drives the startup apps page by clicks, keys and menu choices against an engine fed with
 * scripted collector lines, then checks the page, the session, the store and the simulated
 * registry. Each test builds its own World: start() sets the lines and starts the engine, then
 * open() makes the page and waits for collecting to end. Session and tabs live in World beside the
 * page, so a test can fill them before open(), or drop the page and open another one over the same
 * state. Later collections are either run whole by collect() or, after clearOutput(), held open
 * until answer() ends them.
 */
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/views/keyboard_rows.h"
#include "support/views/scripted_prompts.h"
#include "views/app_theme.h"
#include "views/page_message_bar.h"
#include "views/pages/startup_apps_page.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/notes_field.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/startup_properties_dialog.h"

namespace {

// Used both as the location in collector lines and as the key set in the simulated registry, so an
// entry and its registry value belong together.
const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// Disabling is looked for here, as a value named after the entry whose data starts with 03.
const QString UserApproved =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
const QString UserStartupFolder =
    QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");

// Collector lines of the fake: type,name,command,location,enabled,publisher,identity.
QString line(const QString &type, const QString &name, const QString &command, const QString &location, bool enabled,
             const QString &identity)
{
    // Nothing is quoted or escaped, so no argument may hold a comma. The publisher is the same for
    // each entry, and alpha's line ends in "True,Vendor,A".
    return QStringList{type, name, command, location, enabled ? "True" : "False", "Vendor", identity}.join(',');
}

// These constants are built at startup from line() and the keys above. Initialization runs top to
// bottom within one source file, so the keys must stay above them. The last argument is the
// identity by which the tests find an entry again, whatever row it is in.
const QString alpha = line("Registry", "Alpha", "C:\\Tools\\alpha.exe", UserRun, true, "A");
// The one disabled entry of the four, which the status sort and the menu test count on.
const QString beta = line("Registry", "Beta", "C:\\Tools\\beta.exe", UserRun, false, "B");
const QString folder = line("Folder", "Gamma", "C:\\Tools\\gamma.exe", UserStartupFolder, true, "G");
// The command is empty, so this entry has no executable path to open.
const QString store = line("Store", "Delta", "", "Microsoft.Delta_8wekyb3d8bbwe", true, "D");

// The real engine and startup controller on winsim, and the page as the rail makes it.
struct World {
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    ScriptedPrompts prompts;
    // Kept as the last member: members are destroyed in reverse order, so the page goes before the
    // engine, session, tabs and prompts that its context points to.
    std::unique_ptr<StartupAppsPage> page;

    // The output is set before the engine starts, because tests look entries up in the store as
    // soon as this returns, before there is a page.
    bool start(const QStringList &lines)
    {
        m.sources().setOutput(PolledSource::startup, lines);
        return m.start(EngineHarness::onlyStartup);
    }
    // Opens the page and waits for the collection it starts.
    bool open()
    {
        StartupAppsPage::Context context;
        context.engine = &m.engine();
        context.session = &session;
        context.tabs = &tabs;
        context.prompts = &prompts;
        page = std::make_unique<StartupAppsPage>(context);
        page->resize(1280, 640);
        page->show();
        // False when the window is not exposed, or when the engine is still collecting after ten
        // seconds.
        return QTest::qWaitForWindowExposed(page.get()) &&
               QTest::qWaitFor([this] { return !m.engine().startupCollecting(); }, 10000);
    }
    // Names in the order the page lists them, after search, chips and sort.
    QStringList visibleNames() const
    {
        QStringList names;
        for (const auto &entry : page->state().visible())
            names << entry->name;
        return names;
    }
    // Searches the engine's store and not the page, so it finds entries the page filters out and
    // works before open(). The returned pointer shares the stored object, so writing through it
    // changes the store's entry. It is null for an unknown identity, and most callers dereference
    // it directly.
    std::shared_ptr<StartupEntity> entry(const QString &identity)
    {
        for (const auto &found : m.engine().startupStore().items())
            if (found->identity == identity)
                return found;
        return nullptr;
    }
    // The index holds only until the next search, chip, sort or collection, so tests ask for it
    // again each time. It is -1 when the entry is hidden or gone, and it needs an open page.
    int rowOf(const QString &identity) const
    {
        const auto &visible = page->state().visible();
        for (std::size_t i = 0; i < visible.size(); ++i)
            if (visible[i]->identity == identity)
                return int(i);
        return -1;
    }
    // Empty both when the page has no bar and when the bar is not showing, so comparing with an
    // empty text means that the user sees no message.
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    QString storeFile() const
    {
        return QString::fromUtf8(ControllerMachine::storeFile(AppSettings::startupStoreFile()));
    }
    // Picks a menu entry of a row and lets its work end.
    void choose(const QString &identity, const QString &value)
    {
        // The answer is queued first because openRowMenu() asks through the prompts. Nothing here
        // waits for the work the choice starts, so callers follow with a QTRY_ check.
        prompts.queueMenu(value);
        page->openRowMenu(rowOf(identity), QPoint(10, 10));
    }
    // Saves the page's look in light and dark for a look by eye.
    void screenshot(const QString &name)
    {
        // This local name hides the collector line of the same name within this method.
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QDir().mkpath(folder);
        // Dark comes second, so the light theme is put back after the loop for the steps that
        // follow.
        for (const bool dark : {false, true}) {
            AppTheme::apply(page.get(), AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
            QCoreApplication::processEvents();
            // QVERIFY returns from this helper alone: a failed save marks the test as failed, but
            // the calling test still goes on.
            QVERIFY(
                page->grab().save(QStringLiteral("%1/startup-%2-%3.png").arg(folder, name, dark ? "dark" : "light")));
        }
        AppTheme::apply(page.get(), AppTheme::mainTheme(Brightness::light));
    }
};

} // namespace

// QtTest runs each private slot as a test, except those ending in _data: they fill the rows for
// the slot of the same name, which then runs once per row and reads its values with QFETCH.
class TestStartupAppsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allChipsOffShowNothingOfWhatIsStored()
    {
        World w;
        QVERIFY(w.start({alpha, beta, folder, store}));
        QVERIFY(w.open());
        // The label tells filtered from stored entries. The chips below change only the first
        // number, from 4 to 0, and the second must stay at 4.
        QCOMPARE(w.page->countLabel()->text(), QString("4 shown (4 stored)"));
        w.page->registryChip()->click();
        w.page->folderChip()->click();
        w.page->storeChip()->click();
        QCOMPARE(w.page->countLabel()->text(), QString("0 shown (4 stored)"));
        QCOMPARE(w.page->table()->model()->rowCount(), 0);
        // The switches are the view state's: the next showing starts with them off.
        QCOMPARE(w.session.flag("showRegistry"), false);
        QCOMPARE(w.session.flag("showStore"), false);
        w.screenshot("chips-off");
    }

    void selectionOutlivesTheSearchButNotTheEntry()
    {
        World w;
        QVERIFY(w.start({alpha, beta, folder}));
        QVERIFY(w.open());
        w.page->selectEntryAt(w.rowOf("B"));
        const QString betaKey = StartupAppsPage::selectionKey(*w.entry("B"));
        QCOMPARE(w.page->table()->selectedKey(), betaKey);

        // The selection is kept as a key and not as a row. While the search hides Beta, the state
        // still holds its key but the table has no row to mark, hence -1. Clearing the search
        // brings the mark back at whatever row Beta then has.
        QTest::keyClicks(w.page->searchField(), "alpha");
        QCOMPARE(w.visibleNames(), QStringList{"Alpha"});
        QCOMPARE(w.page->state().selectedKey(), betaKey);
        QCOMPARE(w.page->table()->shownSelectedRow(), -1);

        w.page->searchField()->clear();
        QCOMPARE(w.page->state().selectedVisibleIndex(), std::optional<int>(w.rowOf("B")));
        QCOMPARE(w.page->table()->shownSelectedRow(), w.rowOf("B"));

        // Beta leaves the store (its deletion accepted); the next collection hands the list over.
        awaitTask(w.m.engine().startupStore().deleteItem(w.entry("B")));
        // Beta is left out of the lines too, or the collection would report it again. With no
        // stored entry behind the key, the selection must drop to nothing, not move to a
        // neighbouring row.
        QVERIFY(w.m.collect(PolledSource::startup, {alpha, folder}));
        QCOMPARE(w.page->state().selectedKey(), std::nullopt);
        QCOMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
    }

    // A request for a known entry must override the filters that hide it. A request for an unknown
    // key must leave the user's filters as they were.
    void pendingItemRevealsItsKindAndIsUsedUp_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("a Store entry with the Store chip off") << true;
        QTest::newRow("a key no stored entry has") << false;
    }
    void pendingItemRevealsItsKindAndIsUsedUp()
    {
        QFETCH(bool, known);
        World w;
        QVERIFY(w.start({alpha, beta, folder, store}));
        // Chip, search and request are all set before open(), since they must already be there
        // when the page is made. Either the chip or the search alone would hide Delta.
        w.session.setFlag("showStore", false);
        w.session.searchText = "alpha";
        const QString key = known ? StartupAppsPage::selectionKey(*w.entry("D")) : QString("Store|x|Nobody|N");
        w.tabs.requestOpenItem(SourceTypeEnum::STARTUP_APPLICATION, key);
        QVERIFY(w.open());

        // Holds for both rows: a request that found nothing must not wait for the next time the
        // page is shown.
        QVERIFY(!w.tabs.pendingOpenItem());
        if (!known) {
            QCOMPARE(w.page->searchField()->text(), QString("alpha"));
            QVERIFY(!w.page->storeChip()->isChecked());
            QCOMPARE(w.page->state().selectedKey(), std::nullopt);
            return;
        }
        // The search is cleared and the chip turned on in the widgets and in the session alike. If
        // only the widgets changed, the next showing would hide the entry again.
        QCOMPARE(w.page->searchField()->text(), QString());
        QCOMPARE(w.session.searchText, QString());
        QVERIFY(w.page->storeChip()->isChecked());
        QCOMPARE(w.session.flag("showStore"), true);
        QCOMPARE(w.page->state().selectedKey(), key);
        QCOMPARE(w.page->table()->shownSelectedRow(), w.rowOf("D"));
        // Every row fits: the scroll position the page asked for is held to the top.
        QCOMPARE(w.session.scrollOffset, 0.0);
    }

    void menuFollowsTheEntry_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("enabled");
        // Both lists name just the entries the row cares about, and other menu entries are not
        // checked. For canDelete the question is whether "remove" is in the menu at all, not
        // whether it is enabled.
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<bool>("canDelete");
        QTest::newRow("an enabled entry")
            << "A" << QStringList{"disable", "fileProperties"} << QStringList{"enable"} << true;
        QTest::newRow("a disabled entry") << "B" << QStringList{"enable"} << QStringList{"disable"} << true;
        QTest::newRow("a Store entry, no executable") << "D" << QStringList{"disable", "explorer", "properties"}
                                                      << QStringList{"enable", "fileProperties"} << false;
    }
    void menuFollowsTheEntry()
    {
        QFETCH(QString, identity);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(bool, canDelete);
        World w;
        QVERIFY(w.start({alpha, beta, store}));
        QVERIFY(w.open());
        // No answer is queued, so the menu stays pending and its entries can be read from asked.
        w.page->openRowMenu(w.rowOf(identity), QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), 1);
        // The right click selected the row.
        QCOMPARE(w.page->state().selectedKey(), StartupAppsPage::selectionKey(*w.entry(identity)));
        QHash<QString, bool> entries;
        for (const PromptMenuEntry &entry : w.prompts.asked[0].entries)
            entries.insert(entry.value, entry.enabled);
        for (const QString &value : enabled)
            QVERIFY2(entries.value(value, false), qPrintable(value));
        // The contains() check matters: value() returns false for a missing key too, so an entry
        // absent from the menu would otherwise pass as disabled.
        for (const QString &value : disabled)
            QVERIFY2(entries.contains(value) && !entries.value(value), qPrintable(value));
        QCOMPARE(entries.contains("remove"), canDelete);
        // Closes the menu without a choice before World is torn down.
        w.prompts.answerPendingMenu(std::nullopt);
    }

    void openingTheLocationOfAnEntryWithoutExecutableSaysSo()
    {
        World w;
        QVERIFY(w.start({alpha, store}));
        QVERIFY(w.open());
        // The entry can be chosen although Delta has no path, as the menu test shows. The failure
        // must therefore reach the user as a message, with no desktop action started.
        w.choose("D", "explorer");
        QTRY_COMPARE(w.message(), QString("Exception: No path available for this startup entry"));
        QVERIFY(w.m.desktopActions().isEmpty());
    }

    void sortFollowsStatusAndTime_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Gamma 02/03/2025 sorts before Alpha 10/01/2025 by the shown text, after it by time.
        QTest::newRow("status ascending: disabled first")
            << int(StartupAppsPage::statusColumn) << true << QStringList{"Beta", "Alpha", "Gamma"};
        QTest::newRow("first detected ascending")
            << int(StartupAppsPage::firstDetectedColumn) << true << QStringList{"Beta", "Alpha", "Gamma"};
        QTest::newRow("first detected descending")
            << int(StartupAppsPage::firstDetectedColumn) << false << QStringList{"Gamma", "Alpha", "Beta"};
    }
    void sortFollowsStatusAndTime()
    {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        World w;
        QVERIFY(w.start({alpha, beta, folder}));
        // Written straight into the stored entries before the page opens. By time, ascending gives
        // Beta (20 December 2024), Alpha (10 January 2025), Gamma (2 March 2025). By the shown
        // text 02/03/2025, 10/01/2025, 20/12/2024 it would be Gamma, Alpha, Beta, the exact
        // reverse.
        w.entry("B")->firstDetected = *ItemTime::parse("2024-12-20T08:00:00.000");
        w.entry("A")->firstDetected = *ItemTime::parse("2025-01-10T08:00:00.000");
        w.entry("G")->firstDetected = *ItemTime::parse("2025-03-02T08:00:00.000");
        QVERIFY(w.open());
        w.page->table()->columns().at(column).onSort(column, ascending);
        QStringList statusOrder = w.visibleNames();
        // Alpha and Gamma are both enabled and tie, so their order is left open. Only Beta's first
        // place is fixed, and the sorted copy then shows that no row was lost or doubled.
        if (column == StartupAppsPage::statusColumn) {
            QCOMPARE(statusOrder.first(), QString("Beta"));
            statusOrder.sort();
            QCOMPARE(statusOrder, (QStringList{"Alpha", "Beta", "Gamma"}));
        } else {
            QCOMPARE(w.visibleNames(), expected);
        }
        // The session must hold the sort as well, since it outlives the page.
        QCOMPARE(w.session.sortColumn, std::optional<int>(column));
        QCOMPARE(w.session.ascending, ascending);
    }

    void refreshDuringATimerCollectionEndsWithTheFirstToComplete()
    {
        World w;
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        // Without a set output a collection stays running until answer() ends it, which lets the
        // test look at the page in between.
        w.m.sources().clearOutput(PolledSource::startup);
        QCOMPARE(w.m.harness().timers().fire(EngineHarness::startupInterval), 1);
        QCOMPARE(w.m.sources().runningCount(PolledSource::startup), 1);

        w.page->refreshButton()->click();
        // Refresh starts a collection of its own beside the timer's, so two now run.
        QCOMPARE(w.m.sources().runningCount(PolledSource::startup), 2);
        QVERIFY(w.page->state().isBusy());
        QVERIFY(!w.page->refreshButton()->isEnabled());
        QVERIFY(!w.page->taskManagerButton()->isEnabled());
        QVERIFY(w.page->frame()->header()->isBusy());
        // Right clicks open nothing while busy; search and chips stay usable.
        w.page->openRowMenu(0, QPoint(5, 5));
        QVERIFY(w.prompts.asked.isEmpty());
        QVERIFY(w.page->searchField()->isEnabled());
        w.screenshot("refreshing");

        // Ends one of the two collections. That is enough to end busy and show both entries,
        // though the other one is still open.
        QVERIFY(w.m.sources().answer(PolledSource::startup, {alpha, beta}));
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.page->refreshButton()->isEnabled());
        QCOMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
        // Ends the collection left over, so that none is still running when World goes.
        QVERIFY(w.m.sources().answer(PolledSource::startup, {alpha, beta}));
    }

    void aFailedRefreshEndsBusyAndSaysSo_data()
    {
        // False lets the collection start and then report an error. True makes it fail before
        // there is a collector to answer.
        QTest::addColumn<bool>("collectorFails");
        QTest::newRow("the collection reports an error") << false;
        QTest::newRow("no collector can be made") << true;
    }
    void aFailedRefreshEndsBusyAndSaysSo()
    {
        QFETCH(bool, collectorFails);
        World w;
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        w.m.sources().clearOutput(PolledSource::startup);
        if (collectorFails)
            w.m.sources().failCollectorCreation = 1;
        w.page->refreshButton()->click();
        // Busy is checked only here, where the test itself decides when the collection ends. When
        // no collector can be made, busy may already be over once click() returns.
        if (!collectorFails) {
            QVERIFY(w.page->state().isBusy());
            QVERIFY(w.m.sources().answer(PolledSource::startup, {}, "Failure.", QString("Access denied")));
        }
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.page->refreshButton()->isEnabled());
        QCOMPARE(w.message(), StartupProgramsController::collectionFailedText);
        // A failed collection must not be taken for an empty list: Alpha stays stored and shown.
        QCOMPARE(w.page->countLabel()->text(), QString("1 shown (1 stored)"));
    }

    // The stored rows that end a failed Refresh are no collected list: the failure after it is
    // said again.
    void aSecondFailedRefreshSaysSoToo()
    {
        World w;
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        w.m.sources().clearOutput(PolledSource::startup);
        // Both failures run in the same World, because the second must follow the first on the
        // same page.
        for (const bool collectorFails : {true, false}) {
            // The bar is expired so that each round starts without a message. Otherwise the text
            // of the first failure would satisfy the check for the second.
            if (PageMessageBar *bar = PageMessageBar::of(w.page.get()))
                bar->expire();
            QVERIFY(w.message().isEmpty());
            if (collectorFails)
                w.m.sources().failCollectorCreation = 1;
            w.page->refreshButton()->click();
            if (!collectorFails)
                QVERIFY(w.m.sources().answer(PolledSource::startup, {}, "Failure.", QString("Access denied")));
            QTRY_VERIFY(!w.page->state().isBusy());
            QCOMPARE(w.message(), StartupProgramsController::collectionFailedText);
        }
    }

    void aLeftPageIsNeverCalled()
    {
        World w;
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        // Destroys the page while the engine lives on. That the store then grows to two entries
        // shows the collection ran to its end without the page.
        w.page.reset();
        // The engine still holds the table callback; the next collection finds the page gone.
        QVERIFY(w.m.collect(PolledSource::startup, {alpha, beta}));
        QCOMPARE(w.m.engine().startupStore().items().size(), std::size_t(2));
    }

    // --- journeys

    void disablingFromTheMenuChangesWindowsAndTheStoreWithoutAlert()
    {
        World w;
        // The Run value is set in the simulated registry before the engine starts, so the change
        // has a real value behind it.
        QVERIFY(w.m.machine().run({"reg", "set", UserRun, "Alpha", "REG_SZ", "C:\\Tools\\alpha.exe"}));
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        w.screenshot("before-disable");
        w.choose("A", "disable");
        QTRY_COMPARE(w.page->state().visible().at(0)->startupState(), QString("Disabled"));
        QTRY_VERIFY(!w.page->state().isBusy());

        // The change is checked at each place it must reach: the registry, the store file and the
        // table's cell.
        const auto approved = w.m.machine().registryValue(UserApproved, "Alpha");
        QVERIFY(approved);
        QVERIFY(QString::fromStdString(approved->value("data", std::string())).startsWith("03"));
        QVERIFY(w.storeFile().contains("\"Disabled\""));
        QVERIFY(w.page->table()->model()->index(0, StartupAppsPage::statusColumn).data().toString() == "Disabled");
        w.screenshot("after-disable");

        // The collector now reports Alpha disabled, which is what the store already holds. The
        // user's own change must therefore not come back as an alert.
        QVERIFY(w.m.collect(PolledSource::startup,
                            {line("Registry", "Alpha", "C:\\Tools\\alpha.exe", UserRun, false, "A")}));
        QCOMPARE(w.m.alertCount(), 0);
    }

    void removingAsksFirst()
    {
        World w;
        QVERIFY(w.m.machine().run({"reg", "set", UserRun, "Alpha", "REG_SZ", "C:\\Tools\\alpha.exe"}));
        QVERIFY(w.start({alpha, beta}));
        QVERIFY(w.open());
        // Alpha is selected beforehand so that the end of the test can show its removal clears the
        // selection.
        w.page->selectEntryAt(w.rowOf("A"));

        // Queued before the menu choice, because "remove" leads straight to the question. The menu
        // itself is asked[0] and the confirmation asked[1], hence the wait for two.
        w.prompts.queueConfirm(false);
        w.choose("A", "remove");
        QTRY_COMPARE(w.prompts.asked.size(), 2);
        QCOMPARE(w.prompts.asked[1].title, QString("Remove startup entry?"));
        QCOMPARE(w.prompts.asked[1].text, QString("Remove \"Alpha\" from registry startup?"));
        // A refusal leaves no event to wait for, so a short wait gives a removal that started
        // anyway time to show.
        QTest::qWait(20);
        QVERIFY(w.m.machine().registryValue(UserRun, "Alpha"));
        QCOMPARE(w.page->state().stored().size(), std::size_t(2));

        w.prompts.queueConfirm(true);
        w.choose("A", "remove");
        // The store shrinks only when the removal is through, so this wait comes before the
        // registry and the file are read. Beta stays, hence the file is searched for alpha.exe and
        // not for being empty.
        QTRY_COMPARE(w.page->state().stored().size(), std::size_t(1));
        QVERIFY(!w.m.machine().registryValue(UserRun, "Alpha"));
        QVERIFY(!w.storeFile().contains("alpha.exe"));
        QCOMPARE(w.page->state().selectedKey(), std::nullopt);
        QCOMPARE(w.page->countLabel()->text(), QString("1 shown (1 stored)"));
        QVERIFY(!w.page->state().isBusy());
    }

    void aNoteIsWrittenOnEnterOrWhenTheUserClicksAway_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("click away") << false;
    }
    void aNoteIsWrittenOnEnterOrWhenTheUserClicksAway()
    {
        QFETCH(bool, enter);
        World w;
        // Two entries with the same type, name and location. They differ only in command and
        // identity, so a note keyed by anything less than the full key could land on both.
        QVERIFY(w.start({alpha, line("Registry", "Alpha", "C:\\Other\\alpha.exe", UserRun, true, "A2")}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        table->editNote(table->model()->index(w.rowOf("A"), StartupAppsPage::notesColumn));
        // The editor must have focus before the keys are sent.
        QTRY_VERIFY(table->openNoteEditor() && table->openNoteEditor()->hasFocus());
        QTest::keyClicks(table->openNoteEditor(), "keeps my mail in sync");

        // A collection mid-typing leaves the text and the editor alone.
        QVERIFY(w.m.collect(PolledSource::startup,
                            {alpha, line("Registry", "Alpha", "C:\\Other\\alpha.exe", UserRun, true, "A2")}));
        QVERIFY(table->openNoteEditor());
        QCOMPARE(table->openNoteEditor()->text(), QString("keeps my mail in sync"));
        // Typed text belongs to the editor until it is committed, so the stored note is still
        // empty.
        QVERIFY(w.entry("A")->userNote.isEmpty());
        w.screenshot("typing-note");

        if (enter)
            QTest::keyClick(table->openNoteEditor(), Qt::Key_Return);
        else
            w.page->searchField()->setFocus();
        QTRY_VERIFY(!table->openNoteEditor());
        QTRY_COMPARE(w.entry("A")->userNote, QString("keeps my mail in sync"));
        // Keyed by the whole selection key: the other entry of the same name keeps no note.
        QVERIFY(w.entry("A2")->userNote.isEmpty());
        // The file is waited for separately from the entry. The count of one then shows that the
        // second entry was not written with the same note.
        QTRY_VERIFY(w.storeFile().contains("keeps my mail in sync"));
        QCOMPARE(w.storeFile().count("keeps my mail in sync"), 1);
    }

    void anAlwaysIgnoredEntryChangesWithoutAlert()
    {
        World w;
        QVERIFY(w.start({alpha}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        table->toggleCell(table->model()->index(0, StartupAppsPage::alwaysIgnoreColumn));
        // The entry is waited for first and busy second, so the collection below starts after the
        // change is complete.
        QTRY_VERIFY(w.entry("A")->alwaysIgnore);
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(table->model()
                    ->index(0, StartupAppsPage::alwaysIgnoreColumn)
                    .data(PageTableModel::ToggleValueRole)
                    .toBool());
        w.screenshot("always-ignore");

        // Command and state both differ from what is stored while the identity stays A. The entry
        // is thus recognised as the same one, changed outside the page, and its flag must keep
        // that quiet.
        QVERIFY(w.m.collect(PolledSource::startup,
                            {line("Registry", "Alpha", "C:\\Tools\\alpha2.exe", UserRun, false, "A")}));
        QCOMPARE(w.m.alertCount(), 0);
    }

    void aFailedChangeShowsItsPrefixAndLeavesThePageUsable()
    {
        World w;
        const QString MachineRun = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
        QVERIFY(w.m.machine().run({"reg", "set", MachineRun, "Agent", "REG_SZ", "C:\\Tools\\agent.exe"}));
        QVERIFY(w.start({line("Registry", "Agent", "C:\\Tools\\agent.exe", MachineRun, true, "M")}));
        QVERIFY(w.open());
        // Sets the simulated consent to refused, so disabling an entry under the machine-wide key
        // fails with "Access denied".
        QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));
        w.choose("M", "disable");
        QTRY_COMPARE(w.message(), QString("Failed to change startup state: Exception: Access denied"));
        // The stored state must not run ahead of Windows. The entry must also leave the pending
        // list, which is checked below.
        QCOMPARE(w.entry("M")->startupState(), QString("Enabled"));
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.m.engine().pendingStartupEntries().isEmpty());
    }

    // The properties dialog shows the answer itself; the page sets no busy for it.
    void aStateChangeFromThePropertiesDialogAnswersTheDialog()
    {
        World w;
        const QString MachineRun = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
        QVERIFY(w.m.machine().run({"reg", "set", UserRun, "Alpha", "REG_SZ", "C:\\Tools\\alpha.exe"}));
        QVERIFY(w.m.machine().run({"reg", "set", MachineRun, "Agent", "REG_SZ", "C:\\Tools\\agent.exe"}));
        QVERIFY(w.start({alpha, line("Registry", "Agent", "C:\\Tools\\agent.exe", MachineRun, true, "M")}));
        QVERIFY(w.open());
        // A QPointer turns null when the page is destroyed, so the static call can outlive the
        // page without a dangling pointer.
        QPointer<StartupAppsPage> page(w.page.get());

        // The task's result is the dialog's answer: nothing on success, the error text on failure.
        QCOMPARE(awaitTask(StartupAppsPage::setEnabledFromDialog(page, w.entry("A"), false)), std::nullopt);
        QCOMPARE(w.page->state().storedEntryForKey(StartupAppsPage::selectionKey(*w.entry("A")))->startupState(),
                 QString("Disabled"));
        QCOMPARE(w.page->table()->model()->index(w.rowOf("A"), StartupAppsPage::statusColumn).data().toString(),
                 QString("Disabled"));

        QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));
        // The error comes without the "Failed to change startup state:" prefix that the menu path
        // puts in front, and the page's own bar must stay empty.
        QCOMPARE(awaitTask(StartupAppsPage::setEnabledFromDialog(page, w.entry("M"), false)),
                 std::optional<QString>("Exception: Access denied"));
        QCOMPARE(w.message(), QString());
        QVERIFY(!w.page->state().isBusy());
    }

    // Without a mouse: Tab to the rows, Down, Enter for the properties, the menu key; the
    // dialog's switch turned by a screen reader's Toggle disables the entry in Windows.
    void theRowsAreWorkedFromTheKeyboardAndTheSwitchByAScreenReader()
    {
        World w;
        QVERIFY(w.m.machine().run({"reg", "set", UserRun, "Alpha", "REG_SZ", "C:\\Tools\\alpha.exe"}));
        QVERIFY(w.start({alpha, beta, folder}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        // The keyboard helpers return an empty text on success and otherwise what went wrong,
        // which QVERIFY2 prints.
        const QString walked = keyboard_rows::tabToTheRowsAndDown(w.page.get(), w.page->searchField(), table);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
        const QString menu = keyboard_rows::menuKeysOpenTheMenuAtTheRow(table, w.prompts);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));

        // Walks down from the top until Alpha is selected, so the test does not depend on the sort
        // order. With three rows, three presses are enough, and the bound ends the loop if the
        // selection never gets there.
        QTest::keyClick(table->body(), Qt::Key_Home);
        for (int i = 0; i < 3 && table->shownSelectedRow() != w.rowOf("A"); ++i)
            QTest::keyClick(table->body(), Qt::Key_Down);
        QTest::keyClick(table->body(), Qt::Key_Return);
        // The menus opened above are in asked too, so the test waits until the last prompt is of
        // the dialog kind.
        QTRY_VERIFY(!w.prompts.asked.isEmpty() && w.prompts.asked.last().kind == QString("dialog"));
        auto *dialog = qobject_cast<StartupPropertiesDialog *>(w.prompts.asked.last().dialog.data());
        QVERIFY(dialog);
        QCOMPARE(dialog->accessibleName(), QString("Alpha Properties"));
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(dialog->enabledSwitch());
        QVERIFY(toggle->state().checked);
        // The switch is turned through its accessibility action and not by a click, the way
        // assistive software does it. The change runs on after the call, hence the wait for the
        // dialog to finish.
        toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isChangingEnabled(), 10000);
        const auto approved = w.m.machine().registryValue(UserApproved, "Alpha");
        QVERIFY(approved);
        QVERIFY(QString::fromStdString(approved->value("data", std::string())).startsWith("03"));
        QCOMPARE(w.entry("A")->startupState(), QString("Disabled"));
        // state() is asked again after the change, so it shows what a screen reader would now read
        // out.
        QVERIFY(!toggle->state().checked);
        w.prompts.answerPendingDialog(std::nullopt);
    }

    void viewStateSurvivesLeavingThePage()
    {
        World w;
        QVERIFY(w.start({alpha, beta, folder}));
        QVERIFY(w.open());
        QTest::keyClicks(w.page->searchField(), "a");
        w.page->folderChip()->click();
        w.page->table()->columns().at(0).onSort(0, false);
        // Called while the page still exists, since the session is all that passes the search,
        // chips and sort on to the next page.
        w.page->saveViewState();
        w.page.reset();
        QVERIFY(w.open());
        QCOMPARE(w.page->searchField()->text(), QString("a"));
        QVERIFY(!w.page->folderChip()->isChecked());
        // Gamma contains an "a" as well, so only the restored chip keeps it out. Beta before Alpha
        // shows the restored descending sort, as the lines were fed in the opposite order.
        QCOMPARE(w.visibleNames(), (QStringList{"Beta", "Alpha"}));
        QCOMPARE(w.page->state().selectedKey(), std::nullopt);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// the class because a Q_OBJECT class declared in a source file needs its generated code compiled
// there.
QTEST_MAIN(TestStartupAppsPage)
#include "test_startup_apps_page.moc"
