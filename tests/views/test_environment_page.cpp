/*
 * Checks the environment variable page from outside: what it lists, selects, asks, writes and says
 * when something fails. A test that needs the page builds its own World, calls start() to put
 * variables into the simulated Windows and the fake collector, then open() to show the page, and
 * so shares no engine or page with the next test. It then presses real buttons or keys and
 * compares three places: the page, the engine's store and the simulated registry. Work that
 * crosses the event loop is waited for with QTRY macros, so results are polled and not read at
 * once. Two tests at the top need no World, because they call the page's static text functions
 * directly.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <stdexcept>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "models/exceptions/app_exception.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/task_outcome.h"
#include "support/views/heard_events.h"
#include "support/views/keyboard_rows.h"
#include "support/views/scripted_prompts.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/page_message_bar.h"
#include "views/pages/environment_page.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/environment_variable_editor.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/notes_field.h"
#include "views/widgets/page_frame.h"

namespace {

// The simulated registry is read under these two keys, so a test sees what was really written and
// not only what the store believes.
const QString UserKey = QStringLiteral("HKCU\\Environment");
const QString MachineKey = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

// Any scope other than exactly "Machine" falls to the user key, the same fallback the removal
// question has for an unknown or empty scope.
QString keyOf(const QString &scope)
{
    return scope == QLatin1String("Machine") ? MachineKey : UserKey;
}

// Collector lines of the fake: scope,name,value.
QString line(const QString &scope, const QString &name, const QString &value)
{
    // Nothing is quoted. A comma in the value survives because start() joins everything after the
    // second comma again, but a comma in the name would push the rest of the name into the value.
    return scope + ',' + name + ',' + value;
}

// Menus and confirmations answered by the test; dialogs (the editor, the path report) open in
// the page's real modal host and are driven through their own buttons.
class JourneyPrompts : public ScriptedPrompts {
public:
    // Only dialogs are passed on to the real prompts. Menus and confirmations keep the scripted
    // behaviour of the base class and take their answers from the queue.
    void dialog(QWidget *page, QWidget *dialog, ModalHost::Options options, ModalHost::OnClosed onClosed) override
    {
        // The question is recorded before the dialog is handed on, so a dialog counts in asked
        // just as menus and confirmations do.
        asked << Question{QStringLiteral("dialog"), dialog->accessibleName(), {}, {}, dialog, {}};
        WidgetPrompts().dialog(page, dialog, options, std::move(onClosed));
    }
};

// The real engine and environment controller on winsim, and the page as the rail makes it.
struct World {
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    JourneyPrompts prompts;
    // Must be set before open(), which hands it to the page. Only the failing path check sets it;
    // the other tests leave it empty, and the page then reports on the variables of the simulated
    // machine.
    std::function<EnvironmentPathValidationReport()> checkPaths;
    // Declared last so that it is destroyed first: the page was given raw pointers to the engine,
    // session, tabs and prompts above, which must outlive it.
    std::unique_ptr<EnvironmentPage> page;

    // Sets each variable in winsim and has the fake collector list them.
    bool start(const QStringList &lines)
    {
        // Each record is split at its commas and the value put together again from the third part
        // on: "User,X,a,b" gives scope "user", name "X" and value "a,b".
        for (const QString &record : lines) {
            const QStringList parts = record.split(',');
            const TestMachine::Run set =
                m.machine().winsim({"env", "set", parts[0].toLower(), parts[1], parts.mid(2).join(',')});
            // Stops at the first variable that cannot be set. The caller's QVERIFY then fails,
            // with the simulator's own output in the warning.
            if (set.exitCode != 0) {
                qWarning("winsim env set: %s", qPrintable(set.output + set.error));
                return false;
            }
        }
        // The output is in place before the engine starts, so its collection has something to
        // read. It stays in force until clearOutput(), so later collections can finish without the
        // test answering them.
        m.sources().setOutput(PolledSource::environment, lines);
        return m.start(EngineHarness::onlyEnvironment);
    }
    // Shows the page and waits until the engine has no collection running, so a test begins with a
    // settled list. A false result means the window was not exposed or the collection took longer
    // than ten seconds.
    bool open()
    {
        EnvironmentPage::Context context;
        context.engine = &m.engine();
        context.session = &session;
        context.tabs = &tabs;
        context.prompts = &prompts;
        context.checkPaths = checkPaths;
        page = std::make_unique<EnvironmentPage>(std::move(context));
        page->resize(1100, 640);
        // The theme is applied before the first show, so the page is never laid out or painted
        // without it.
        AppTheme::apply(page.get(), AppTheme::mainTheme(Brightness::light));
        page->show();
        return QTest::qWaitForWindowExposed(page.get()) &&
               QTest::qWaitFor([this] { return !m.engine().environmentCollecting(); }, 10000);
    }
    // Scope and name are compared exactly, case and blanks included, so " lead" and "lead" are two
    // variables. Gives null when none matches, so a caller that reads a member must know the
    // variable is there.
    std::shared_ptr<EnvironmentVariableEntity> stored(const QString &scope, const QString &name)
    {
        for (const auto &found : m.engine().environmentStore().items())
            if (found->userMachineType == scope && found->name == name)
                return found;
        return nullptr;
    }
    // An absent variable and one with empty data both give an empty string; use inWindows() to
    // tell them apart.
    QString windowsValue(const QString &scope, const QString &name)
    {
        const auto value = m.machine().registryValue(keyOf(scope), name);
        return value ? QString::fromStdString(value->value("data", std::string())) : QString();
    }
    bool inWindows(const QString &scope, const QString &name)
    {
        return bool(m.machine().registryValue(keyOf(scope), name));
    }
    // Keys of the rows left by the chips and the search, in the page's order. rowOf() uses a
    // position in this list as a table row, so the order must be kept.
    QStringList visible() const
    {
        QStringList keys;
        for (const auto &variable : page->state().visible())
            keys << EnvironmentPage::selectionKey(*variable);
        return keys;
    }
    // With "User|Tools" and "Machine|Shared" visible in that order, rowOf("Machine", "Shared") is
    // 1. A variable that is filtered out or unknown gives -1, so make sure it is shown before
    // using the result as a row.
    int rowOf(const QString &scope, const QString &name) const { return int(visible().indexOf(scope + '|' + name)); }
    // Empty both when the page has no message bar and when the bar is not showing, so an empty
    // result means that the user sees no message.
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Null while no dialog is open; the tests wait for !host() as the sign that a dialog has
    // closed.
    ModalHost *host() const { return ModalHost::of(page.get()); }
    // Null when nothing is open or when the open dialog is of another type, so it can be polled
    // until the expected dialog appears.
    template <class Dialog> Dialog *shown() const
    {
        return host() ? qobject_cast<Dialog *>(host()->dialog()) : nullptr;
    }
    // Not the opposite of toolbarDisabled(): with only some of the three buttons enabled both give
    // false, so a half-switched toolbar fails whichever one a test asks for.
    bool toolbarEnabled() const
    {
        return page->refreshButton()->isEnabled() && page->validateButton()->isEnabled() &&
               page->newButton()->isEnabled();
    }
    bool toolbarDisabled() const
    {
        return !page->refreshButton()->isEnabled() && !page->validateButton()->isEnabled() &&
               !page->newButton()->isEnabled();
    }
    // The answer is queued before the menu opens, since the menu takes it from the queue. The row
    // must be visible, and what the choice leads to may come later, so callers poll for it.
    void choose(const QString &scope, const QString &name, const QString &value)
    {
        prompts.queueMenu(value);
        page->openRowMenu(rowOf(scope, name), QPoint(10, 10));
    }
    // Saves the page's look, with any dialog over it, in light and dark for a look by eye.
    void screenshot(const QString &name)
    {
        // The pictures go into a folder beside the one that holds the test program, which is
        // created if needed.
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            AppTheme::apply(page.get(), AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
            // Lets the events caused by the theme change run, so that the picture shows the new
            // theme.
            QCoreApplication::processEvents();
            // A failed save marks the test as failed but returns only from this helper; the
            // calling test runs on.
            QVERIFY(page->grab().save(
                QStringLiteral("%1/environment-%2-%3.png").arg(folder, name, dark ? "dark" : "light")));
        }
        // Back to the light theme that open() applied, so the rest of the test goes on with the
        // look it began with.
        AppTheme::apply(page.get(), AppTheme::mainTheme(Brightness::light));
    }
};

const QString tools = line("User", "Tools", "C:\\Tools");
const QString shared = line("Machine", "Shared", "C:\\Shared");
// The only shared record whose value contains "AppData", which lets a search tell a match in the
// value from one in the name.
const QString userTemp = line("User", "TEMP", "%USERPROFILE%\\AppData\\Local\\Temp");

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The column names and types in the two
// must agree, as QFETCH looks them up by name.
class TestEnvironmentPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all the tests. The icon font loads as a task, so the event loop has to turn
    // until it is done; pages opened afterwards do not depend on when the load ends.
    void initTestCase()
    {
        const auto loaded = runTask(AppAssetImage::ensureMaterialIconsLoaded());
        QTRY_VERIFY(loaded->done);
    }

    // --- the rules the Everything page shares

    void removalNamesTheScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("text");
        QTest::newRow("user") << "User"
                              << "Remove \"Tools\" from User scope?";
        QTest::newRow("machine") << "Machine"
                                 << "Remove \"Tools\" from Machine scope?";
        QTest::newRow("another scope counts as the user's") << "Volatile"
                                                            << "Remove \"Tools\" from User scope?";
        QTest::newRow("no scope") << ""
                                  << "Remove \"Tools\" from User scope?";
    }
    void removalNamesTheScope()
    {
        QFETCH(QString, scope);
        QFETCH(QString, text);
        // Built from scope and name alone: the variable has no value here, and no page or engine
        // is needed to word the question.
        const PromptConfirmation asked =
            EnvironmentPage::removalConfirmation(EnvironmentVariableEntity(scope, "Tools"));
        QCOMPARE(asked.title, QString("Remove environment variable?"));
        QCOMPARE(asked.message, text);
        QCOMPARE(asked.confirmLabel, QString("Remove"));
        QCOMPARE(asked.cancelLabel, QString("Cancel"));
    }

    void pathReportTexts_data()
    {
        QTest::addColumn<int>("checked");
        QTest::addColumn<QStringList>("missing"); // segment => expansion
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("texts");
        // Zero checked segments has a text of its own and is not reported as "all 0 exist".
        QTest::newRow("nothing tested") << 0 << QStringList{} << "No path values found to validate." << QStringList{};
        QTest::newRow("all there") << 4 << QStringList{} << "All 4 checked path(s) exist." << QStringList{};
        QTest::newRow("one missing as written")
            << 3 << QStringList{"C:\\Gone => C:\\Gone"} << "Found 1 missing path(s) out of 3 checked."
            << QStringList{"C:\\Gone"};
        // The arrow line appears only where expansion changed the segment: "%SystemRoot%\Gone" is
        // followed by "C:\Windows\Gone", while "D:\x" expands to itself and is shown once.
        QTest::newRow("one missing after expansion, one as written")
            << 2 << QStringList{"%SystemRoot%\\Gone => C:\\Windows\\Gone", "D:\\x => D:\\x"}
            << "Found 2 missing path(s) out of 2 checked."
            << QStringList{QString("%SystemRoot%\\Gone\n") + QChar(0x2192) + " C:\\Windows\\Gone", "D:\\x"};
    }
    void pathReportTexts()
    {
        QFETCH(int, checked);
        QFETCH(QStringList, missing);
        QFETCH(QString, summary);
        QFETCH(QStringList, texts);
        EnvironmentPathValidationReport report;
        report.checkedSegments = checked;
        for (const QString &pair : missing) {
            // "A => B" gives A as the segment as written and B as its expansion. Each pair must
            // contain the separator, or parts[1] would be out of range.
            const QStringList parts = pair.split(" => ");
            report.missingPaths.append({"Machine", "Path", parts[0], parts[1]});
        }
        QCOMPARE(EnvironmentPage::pathValidationSummary(report), summary);
        QStringList shownTexts;
        for (const EnvironmentMissingPath &path : report.missingPaths) {
            QCOMPARE(EnvironmentPage::missingPathTitle(path), QString("Machine / Path"));
            shownTexts << EnvironmentPage::missingPathText(path);
        }
        QCOMPARE(shownTexts, texts);

        // The card shows the summary, and a list only when something is missing.
        std::unique_ptr<QWidget> card(EnvironmentPage::pathValidationReportCard(report));
        QCOMPARE(card->findChild<QLabel *>("summary")->text(), summary);
        // Two object names one letter apart: "missingPaths" is the list, which is absent when
        // nothing is missing, and "missingPath" is each label inside it.
        QCOMPARE(bool(card->findChild<QWidget *>("missingPaths")), !missing.isEmpty());
        QStringList cardTexts;
        for (const QLabel *label : card->findChildren<QLabel *>("missingPath"))
            cardTexts << label->text();
        // Compared as a list, so the card must keep the order of the report as well as its texts.
        QCOMPARE(cardTexts, texts);
    }

    // --- the page

    void scopeChipsFilterWhatIsShown()
    {
        World w;
        QVERIFY(w.start({tools, shared, userTemp}));
        QVERIFY(w.open());
        // The first number follows the chips and the search, the second the engine's store.
        // Filtering may only ever change the first.
        QCOMPARE(w.page->countLabel()->text(), QString("3 shown (3 stored)"));
        QCOMPARE(w.page->table()->model()->index(0, EnvironmentPage::scopeColumn).data().toString(), QString("User"));

        // Both chips start checked, so this click switches the user scope off and leaves the one
        // machine variable.
        w.page->userChip()->click();
        QCOMPARE(w.visible(), QStringList{"Machine|Shared"});
        // The choice is also written to the tab's session, the same flags the page reads when it
        // opens.
        QCOMPARE(w.session.flag("showUser"), false);
        // With both chips off no row is left, yet the count still tells that three variables are
        // stored.
        w.page->machineChip()->click();
        QCOMPARE(w.page->countLabel()->text(), QString("0 shown (3 stored)"));
        QCOMPARE(w.page->table()->model()->rowCount(), 0);

        // The search looks at the value too.
        w.page->userChip()->click();
        // The user scope is on and the machine scope off, so Tools and TEMP are the candidates.
        // Neither name contains "appdata"; only TEMP's value does, written "AppData", so the
        // search also ignores case.
        QTest::keyClicks(w.page->searchField(), "appdata");
        QCOMPARE(w.visible(), QStringList{"User|TEMP"});
    }

    void pendingVariableRevealsItsScope_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("a machine variable with the Machine chip off") << true;
        QTest::newRow("a key no stored variable has") << false;
    }
    void pendingVariableRevealsItsScope()
    {
        QFETCH(bool, known);
        World w;
        QVERIFY(w.start({tools, shared}));
        // The session and the open request are prepared before open(), because the page takes both
        // up while it opens. The chip and the search would each hide Shared, so the page must undo
        // both to reveal it.
        w.session.setFlag("showMachine", false);
        w.session.searchText = "tools";
        const QString key = known ? QString("Machine|Shared") : QString("Machine|Nobody");
        w.tabs.requestOpenItem(SourceTypeEnum::ENVIRONMENT_VARIABLE, key);
        QVERIFY(w.open());

        // The request is used up even when its key is unknown; otherwise it would still be waiting
        // for the next page that opens.
        QVERIFY(!w.tabs.pendingOpenItem());
        if (!known) {
            // A key that matches nothing leaves the user's search and chips as they were and
            // selects nothing.
            QCOMPARE(w.page->searchField()->text(), QString("tools"));
            QVERIFY(!w.page->machineChip()->isChecked());
            QCOMPARE(w.page->state().selectedKey(), std::nullopt);
            return;
        }
        // For a known key the search is cleared and the scope's chip is checked, in the session
        // too, before the row is selected.
        QCOMPARE(w.page->searchField()->text(), QString());
        QVERIFY(w.page->machineChip()->isChecked());
        QCOMPARE(w.session.flag("showMachine"), true);
        QCOMPARE(w.page->state().selectedKey(), key);
        // The state and the table each know a selection; both must point at the same variable.
        QCOMPARE(w.page->table()->shownSelectedRow(), w.rowOf("Machine", "Shared"));
    }

    void theMenuOffersEditAndRemove()
    {
        World w;
        QVERIFY(w.start({tools}));
        QVERIFY(w.open());
        // No answer is queued, so the menu stays pending and its entries can be examined.
        w.page->openRowMenu(0, QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), 1);
        // Opening the menu on a row selects that row, so the user sees which variable the menu is
        // for.
        QCOMPARE(w.page->state().selectedKey(), std::optional<QString>("User|Tools"));
        QStringList labels;
        for (const PromptMenuEntry &entry : w.prompts.asked[0].entries) {
            labels << entry.label + "=" + entry.value;
            QVERIFY(entry.enabled);
        }
        QCOMPARE(labels, (QStringList{QString("Edit") + QChar(0x2026) + "=edit",
                                      QString("Remove") + QChar(0x2026) + "=remove"}));
        // Closes the pending menu without a choice, so that no question is left open when the
        // World goes away.
        w.prompts.answerPendingMenu(std::nullopt);
    }

    void refreshHoldsTheToolbarUntilTheCollectionCompletes()
    {
        World w;
        QVERIFY(w.start({tools}));
        QVERIFY(w.open());
        // Without a standing output the next collection waits for answer(), which holds the page
        // in its busy state long enough to look at it.
        w.m.sources().clearOutput(PolledSource::environment);
        w.page->refreshButton()->click();
        QVERIFY(w.page->state().isBusy());
        QVERIFY(w.toolbarDisabled());
        QVERIFY(w.page->frame()->header()->isBusy());
        // While busy, the row menu does not even open, as its Edit and Remove would collide with
        // the running refresh.
        w.page->openRowMenu(0, QPoint(5, 5));
        QVERIFY(w.prompts.asked.isEmpty());
        // Filtering only changes what is shown, so the chips and the search stay usable during a
        // refresh.
        QVERIFY(w.page->userChip()->isEnabled() && w.page->searchField()->isEnabled());

        // The collector's answer, and not a timer, ends the wait; the added machine variable shows
        // that the new list was taken over.
        QVERIFY(w.m.sources().answer(PolledSource::environment, {tools, shared}));
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.toolbarEnabled());
        QCOMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
    }

    // Each failed collection that a Refresh waits for ends the wait and says so, also the one
    // after an earlier failure.
    void aFailedRefreshEndsBusyAndSaysSo_data()
    {
        QTest::addColumn<QList<bool>>("refreshes"); // per Refresh: no collector can be made, or it fails
        QTest::newRow("the collection reports an error") << QList<bool>{false};
        QTest::newRow("no collector can be made") << QList<bool>{true};
        // The first Refresh ends without a collector and the second runs a real one that fails.
        // Both must end the busy state and show the message.
        QTest::newRow("a failed collection after a collector that could not be made") << QList<bool>{true, false};
    }
    void aFailedRefreshEndsBusyAndSaysSo()
    {
        QFETCH(QList<bool>, refreshes);
        World w;
        QVERIFY(w.start({tools}));
        QVERIFY(w.open());
        w.m.sources().clearOutput(PolledSource::environment);
        for (const bool collectorFails : refreshes) {
            // Takes the earlier message away, so that the one seen below can only come from this
            // round's Refresh.
            if (PageMessageBar *bar = PageMessageBar::of(w.page.get()))
                bar->expire();
            QVERIFY(w.message().isEmpty());
            if (collectorFails)
                w.m.sources().failCollectorCreation = 1;
            w.page->refreshButton()->click();
            // Only a collector that was made can be answered. In the other case there is nothing
            // to wait for, and busy may be over by the time click() returns, so it is not tested.
            if (!collectorFails) {
                QVERIFY(w.page->state().isBusy());
                QVERIFY(w.m.sources().answer(PolledSource::environment, {}, "Failure.", QString("Access denied")));
            }
            QTRY_VERIFY(!w.page->state().isBusy());
            QVERIFY(w.toolbarEnabled());
            QVERIFY(!w.page->frame()->header()->isBusy());
            QCOMPARE(w.message(), EnvironmentController::collectionFailedText);
            // A failed collection must not empty the list: the variable from before is still
            // stored and shown.
            QCOMPARE(w.page->countLabel()->text(), QString("1 shown (1 stored)"));
        }
    }

    // A collection the page did not wait for (the engine's own poll) fails without a message.
    void aFailedPollIsNotThePagesToSay()
    {
        World w;
        QVERIFY(w.start({tools}));
        QVERIFY(w.open());
        w.m.sources().clearOutput(PolledSource::environment);
        // Asks the engine directly and not through the Refresh button, so the page is not waiting
        // for this collection.
        w.m.engine().refreshEnvironmentVariables();
        QVERIFY(w.m.sources().answer(PolledSource::environment, {}, "Failure.", QString("Access denied")));
        // The failure must have arrived before the absence of a message proves anything.
        QTRY_VERIFY(!w.m.engine().environmentCollecting());
        QVERIFY(!w.page->state().isBusy());
        QVERIFY(w.message().isEmpty());
    }

    // The note is keyed by scope and name: a machine variable of the same name keeps none.
    void aNoteGoesToItsScopesVariable()
    {
        World w;
        // Both scopes hold a Tools. The note goes to the machine one, so a lookup by name alone
        // could put it on the wrong variable.
        QVERIFY(w.start({tools, line("Machine", "Tools", "D:\\Tools")}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        table->editNote(table->model()->index(w.rowOf("Machine", "Tools"), EnvironmentPage::notesColumn));
        QTRY_VERIFY(table->openNoteEditor());
        QTest::keyClicks(table->openNoteEditor(), "set by the installer");
        QTest::keyClick(table->openNoteEditor(), Qt::Key_Return);
        // Return commits the note, but the store takes it over later, so the test polls here and,
        // below, for the file as well.
        QTRY_COMPARE(w.stored("Machine", "Tools")->userNote, QString("set by the installer"));
        QVERIFY(w.stored("User", "Tools")->userNote.isEmpty());
        QTRY_VERIFY(QString::fromUtf8(ControllerMachine::storeFile(AppSettings::environmentStoreFile()))
                        .contains("set by the installer"));
    }

    void aDoubleTapOpensTheEditorUnlessBusy_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle") << false;
        QTest::newRow("while a refresh waits") << true;
    }
    void aDoubleTapOpensTheEditorUnlessBusy()
    {
        QFETCH(bool, busy);
        World w;
        QVERIFY(w.start({tools, shared}));
        QVERIFY(w.open());
        // The clock stands still, so the two taps are zero milliseconds apart and count as a
        // double tap however slowly the test runs.
        w.page->table()->setClock([] { return std::chrono::milliseconds(1000); });
        if (busy) {
            w.m.sources().clearOutput(PolledSource::environment);
            w.page->refreshButton()->click();
        }
        const int row = w.rowOf("Machine", "Shared");
        w.page->table()->tapRow(row);
        w.page->table()->tapRow(row);
        // Runs whatever the taps have posted, so in the busy case a missing dialog means it was
        // refused and not merely late.
        QCoreApplication::processEvents();
        if (busy) {
            QVERIFY(!w.host());
            // The taps do not even select the row while a refresh waits.
            QCOMPARE(w.page->state().selectedKey(), std::nullopt);
            QVERIFY(w.m.sources().answer(PolledSource::environment, {tools, shared}));
            return;
        }
        QCOMPARE(w.page->state().selectedKey(), std::optional<QString>("Machine|Shared"));
        EnvironmentEditDialog *editor = w.shown<EnvironmentEditDialog>();
        QVERIFY(editor);
        QCOMPARE(editor->titleLabel()->text(), QString("Edit environment variable"));
        QCOMPARE(editor->scopeBox()->currentText(), QString("Machine"));
        // Scope and name together identify a variable, so the scope is fixed once the variable
        // exists.
        QVERIFY(!editor->scopeBox()->isEnabled());
        QCOMPARE(editor->nameField()->text(), QString("Shared"));
        QCOMPARE(editor->valueField()->toPlainText(), QString("C:\\Shared"));
    }

    // Without a mouse: Tab to the rows, Down, the menu key, Enter for the editor, which keeps
    // Tab inside it, reads each caption before its field, closes on Escape and saves from keys.
    void aVariableIsEditedFromTheKeyboardAlone()
    {
        World w;
        QVERIFY(w.start({tools, shared}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        // The count reads as its text and is heard again as it changes.
        QAccessibleInterface *count = QAccessible::queryAccessibleInterface(w.page->countLabel());
        QCOMPARE(count->text(QAccessible::Name), QString("2 shown (2 stored)"));
        {
            // Listens only inside this block, so the text update checked below belongs to the
            // typing in the search field.
            Listening listening;
            QTest::keyClicks(w.page->searchField(), "shared");
            QCOMPARE(count->text(QAccessible::Name), QString("1 shown (2 stored)"));
            QCOMPARE(count->textInterface()->text(0, count->textInterface()->characterCount()),
                     QString("1 shown (2 stored)"));
            QVERIFY(listening.has(QAccessible::TextUpdated, w.page->countLabel(), -1));
            // Brings both rows back; the walk through the rows needs them.
            w.page->searchField()->clear();
        }
        // These helpers return an empty text on success and otherwise what went wrong, which
        // becomes the failure message.
        const QString walked = keyboard_rows::tabToTheRowsAndDown(w.page.get(), w.page->searchField(), table);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
        const QString menu = keyboard_rows::menuKeysOpenTheMenuAtTheRow(table, w.prompts);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));

        QTest::keyClick(table->body(), Qt::Key_Home);
        // From the first of two rows one step is enough to reach Tools. The bound keeps a table
        // that ignores the key from looping for ever.
        for (int i = 0; i < 2 && table->shownSelectedRow() != w.rowOf("User", "Tools"); ++i)
            QTest::keyClick(table->body(), Qt::Key_Down);
        QTest::keyClick(table->body(), Qt::Key_Return);
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        // Escape goes to whichever widget has the focus, so the focus must have moved into the
        // dialog first or the key would reach the page.
        QTRY_VERIFY(w.host()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.host());
        // Closing with Escape writes nothing: the value is still the one from start().
        QCOMPARE(w.windowsValue("User", "Tools"), QString("C:\\Tools"));

        QTRY_VERIFY(table->body()->hasFocus() || QApplication::focusWidget());
        table->body()->setFocus();
        QTest::keyClick(table->body(), Qt::Key_Return);
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        EnvironmentEditDialog *editor = w.shown<EnvironmentEditDialog>();
        // Each caption comes before its field among the editor's children a reader walks.
        for (QWidget *field :
             {static_cast<QWidget *>(editor->nameField()), static_cast<QWidget *>(editor->valueField())}) {
            // A screen reader walks the children in order. The label whose buddy is the field must
            // therefore have a lower index than the field; caption stays -1, and the check fails,
            // when there is no such label.
            QAccessibleInterface *parent = QAccessible::queryAccessibleInterface(field)->parent();
            int caption = -1;
            for (int i = 0; i < parent->childCount(); ++i) {
                auto *label = qobject_cast<QLabel *>(parent->child(i)->object());
                if (label && label->buddy() == field)
                    caption = i;
            }
            QVERIFY2(caption >= 0 && caption < parent->indexOfChild(QAccessible::queryAccessibleInterface(field)),
                     qPrintable(field->accessibleName()));
        }
        // Presses Tab until the target has the focus, thirty times at most. Gives false as soon as
        // the focus leaves the modal host, so each use also proves that Tab stays inside the
        // dialog.
        const auto tabTo = [&](QWidget *target) {
            for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (!w.host()->isAncestorOf(QApplication::focusWidget()))
                    return false;
            }
            return QApplication::focusWidget() == target;
        };
        QVERIFY(tabTo(editor->valueField()));
        // Selects the old value first, so that typing replaces "C:\Tools" and does not add to it.
        QTest::keyClick(editor->valueField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor->valueField(), "D:\\Tools");
        // Round the dialog's controls once more: Tab never walks on to the page behind.
        QVERIFY(tabTo(editor->nameField()));
        QVERIFY(tabTo(editor->saveButton()));
        QTest::keyClick(editor->saveButton(), Qt::Key_Space);
        // Saving writes to the simulated machine, which can take far longer than the usual wait,
        // hence thirty seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w.host(), 30000);
        QCOMPARE(w.windowsValue("User", "Tools"), QString("D:\\Tools"));
        QTRY_COMPARE(w.stored("User", "Tools")->value, QString("D:\\Tools"));
    }

    // --- journeys

    void aNewUserVariableIsSavedFromTheEditor()
    {
        World w;
        QVERIFY(w.start({shared}));
        QVERIFY(w.open());

        // Cancel writes nothing.
        w.page->newButton()->click();
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        QTest::mouseClick(w.shown<EnvironmentEditDialog>()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.host());
        QCOMPARE(w.page->countLabel()->text(), QString("1 shown (1 stored)"));

        w.page->newButton()->click();
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        // Fetched again after the second click: the dialog that was cancelled is not the one now
        // open.
        EnvironmentEditDialog *editor = w.shown<EnvironmentEditDialog>();
        QCOMPARE(editor->titleLabel()->text(), QString("New environment variable"));
        QCOMPARE(editor->scopeBox()->currentText(), QString("User"));
        QVERIFY(editor->nameField()->text().isEmpty());
        // A click beside the editor must not throw away what was typed.
        QVERIFY(!w.host()->isDismissible());
        // Opening the editor leaves the page free.
        QVERIFY(!w.page->state().isBusy());
        QTest::keyClicks(editor->nameField(), "BuildCache");
        QTest::keyClicks(editor->valueField(), "D:\\cache");
        w.screenshot("new-variable");
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.host(), 30000);

        QCOMPARE(w.windowsValue("User", "BuildCache"), QString("D:\\cache"));
        QVERIFY(w.stored("User", "BuildCache"));
        QVERIFY(w.visible().contains("User|BuildCache"));
        QCOMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
        w.screenshot("after-new");
        // The next collection lists the variable just saved. No alert may follow, because the
        // change was made through the page and not from elsewhere.
        QVERIFY(w.m.collect(PolledSource::environment, {shared, line("User", "BuildCache", "D:\\cache")}));
        QCOMPARE(w.m.alertCount(), 0);
    }

    void anEditThroughTheEditorKeepsTheVariablesName_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a user variable") << "User" << false;
        QTest::newRow("a machine variable, consent refused") << "Machine" << true;
    }
    void anEditThroughTheEditorKeepsTheVariablesName()
    {
        QFETCH(QString, scope);
        QFETCH(bool, refused);
        World w;
        QVERIFY(w.start({line(scope, "Tools", "C:\\Tools")}));
        QVERIFY(w.open());
        // From here on the simulated consent question is refused, so the machine write fails the
        // way it does when a user declines it.
        if (refused)
            QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));

        w.choose(scope, "Tools", "edit");
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        EnvironmentEditDialog *editor = w.shown<EnvironmentEditDialog>();
        QCOMPARE(editor->titleLabel()->text(), QString("Edit environment variable"));
        QVERIFY(editor->nameField()->isReadOnly());
        // The user cannot retype an existing name, and a text put into the read-only field does
        // not rename the variable either: the editor saves the variable it was opened for.
        editor->nameField()->setText("DevTools");
        // The value is unchanged; the test is about which name the save goes to. It must still be
        // Tools, with no DevTools in the registry or the store.
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

        if (!refused) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.host(), 30000);
            QVERIFY(w.inWindows(scope, "Tools"));
            QVERIFY(!w.inWindows(scope, "DevTools"));
            QVERIFY(w.stored(scope, "Tools") && !w.stored(scope, "DevTools"));
            QCOMPARE(w.visible(), QStringList{scope + "|Tools"});
            QVERIFY(w.m.collect(PolledSource::environment, {line(scope, "Tools", "C:\\Tools")}));
            QCOMPARE(w.m.alertCount(), 0);
            return;
        }
        // After a refusal the editor stays open, so the end of saving is what to wait for and not
        // the closing of the host.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isSaving(), 30000);
        QVERIFY(w.host());
        QVERIFY(editor->errorText());
        // The error is shown inside the editor, where the user can try again or cancel without
        // losing the input.
        QVERIFY2(editor->errorText()->contains("canceled by the user"), qPrintable(*editor->errorText()));
        w.screenshot("rename-refused");
        QVERIFY(w.inWindows(scope, "Tools"));
        QVERIFY(!w.inWindows(scope, "DevTools"));
        QVERIFY(w.stored(scope, "Tools") && !w.stored(scope, "DevTools"));
        // The page shows nothing of its own: the editor said it.
        QCOMPARE(w.message(), QString());
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.host());
        QCOMPARE(w.visible(), QStringList{scope + "|Tools"});
        // A refused write leaves no expected change behind in the engine.
        QVERIFY(w.m.engine().pendingEnvironmentVariables().isEmpty());
    }

    // Two variables whose names differ only by a leading blank: an edit of one writes that one.
    void anEditReachesTheVariableOfExactlyThatName()
    {
        World w;
        // Trimming the name anywhere between the row, the editor and the registry would make these
        // two the same variable.
        QVERIFY(w.start({line("User", " lead", "old blank"), line("User", "lead", "old plain")}));
        QVERIFY(w.open());
        w.choose("User", " lead", "edit");
        QTRY_VERIFY(w.shown<EnvironmentEditDialog>());
        EnvironmentEditDialog *editor = w.shown<EnvironmentEditDialog>();
        editor->valueField()->setPlainText("new blank");
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.host(), 30000);
        QCOMPARE(w.windowsValue("User", " lead"), QString("new blank"));
        // The plain variable keeps its value, so the edit was not also written, or written
        // instead, under the trimmed name.
        QCOMPARE(w.windowsValue("User", "lead"), QString("old plain"));
        QVERIFY(w.stored("User", " lead") && w.stored("User", "lead"));
    }

    void removingAMachineVariable_data()
    {
        QTest::addColumn<int>("answer"); // 1 Remove, 0 Cancel, -1 dismissed
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("message");
        QTest::newRow("Cancel keeps it") << 0 << false << false << QString();
        QTest::newRow("a click beside the question keeps it") << -1 << false << false << QString();
        QTest::newRow("Remove deletes it") << 1 << false << true << QString();
        // Only the start of the message is given; the reason, "canceled by the user", is looked
        // for separately below.
        QTest::newRow("a refused removal says so")
            << 1 << true << false << QString("Failed to remove environment variable: ItemNotRemovedException: ");
    }
    void removingAMachineVariable()
    {
        QFETCH(int, answer);
        QFETCH(bool, refused);
        QFETCH(bool, removed);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start({tools, shared}));
        QVERIFY(w.open());
        if (refused)
            QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));
        // Selected beforehand, so that the end of the test can tell a selection that was kept from
        // one dropped with its variable.
        w.page->selectVariableAt(w.rowOf("Machine", "Shared"));

        // 1 becomes true, 0 becomes false and -1 no value, which stands for a question closed
        // without an answer. It is queued before the menu choice that raises the question.
        w.prompts.queueConfirm(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        w.choose("Machine", "Shared", "remove");
        // The menu is the first question and the confirmation the second, hence index 1 below.
        QTRY_COMPARE(w.prompts.asked.size(), 2);
        QCOMPARE(w.prompts.asked[1].text, QString("Remove \"Shared\" from Machine scope?"));
        // The answer comes on the next turn of the event loop; wait for what it leads to.
        if (removed)
            QTRY_VERIFY_WITH_TIMEOUT(!w.stored("Machine", "Shared"), 30000);
        else if (!message.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(w.message().startsWith(message), 30000);
        else
            QTest::qWait(20);
        // When the variable is kept without a message there is no change to poll for, only the
        // short wait above; in every case the page must end up free again.
        QTRY_VERIFY(!w.page->state().isBusy());
        if (!message.isEmpty())
            QVERIFY2(w.message().contains("canceled by the user"), qPrintable(w.message()));
        // Registry, store, count and selection must agree: after a removal the variable is gone
        // from all four, and after a cancel or a refusal it is still in each.
        QCOMPARE(w.inWindows("Machine", "Shared"), !removed);
        QCOMPARE(bool(w.stored("Machine", "Shared")), !removed);
        QCOMPARE(w.page->countLabel()->text(), removed ? QString("1 shown (1 stored)") : QString("2 shown (2 stored)"));
        QCOMPARE(w.page->state().selectedKey(), removed ? std::nullopt : std::optional<QString>("Machine|Shared"));
        QVERIFY(w.m.engine().pendingEnvironmentVariables().isEmpty());
        if (removed) {
            // The collector no longer lists Shared, which matches the removal made through the
            // page, so no alert is raised.
            QVERIFY(w.m.collect(PolledSource::environment, {tools}));
            QCOMPARE(w.m.alertCount(), 0);
        }
    }

    void validatePathsShowsWhatIsMissing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("texts");
        // "1" does not look like a path, so it is not counted as checked and the report has
        // nothing to list.
        QTest::newRow("nothing to test") << "1"
                                         << "No path values found to validate." << QStringList{};
        // Two segments are checked. C:\Windows exists and the other, expanded to C:\Windows\Gone,
        // does not, so one of two is missing.
        QTest::newRow("one missing whose expansion differs")
            << "C:\\Windows;%SystemRoot%\\Gone"
            << "Found 1 missing path(s) out of 2 checked."
            << QStringList{QString("%SystemRoot%\\Gone\n") + QChar(0x2192) + " C:\\Windows\\Gone"};
        QTest::newRow("one missing as written")
            << "C:\\Windows;C:\\Gone"
            << "Found 1 missing path(s) out of 2 checked." << QStringList{"C:\\Gone"};
    }
    void validatePathsShowsWhatIsMissing()
    {
        QFETCH(QString, value);
        QFETCH(QString, summary);
        QFETCH(QStringList, texts);
        World w;
        QVERIFY(w.start({line("Machine", "Path", value)}));
        QVERIFY(w.open());
        // No checkPaths is set, so the report comes from the Path variable that start() put into
        // the simulated machine.
        w.page->validateButton()->click();
        QTRY_VERIFY(w.host());
        QWidget *card = w.host()->dialog();
        QCOMPARE(card->accessibleName(), QString("Validate paths"));
        QCOMPARE(card->findChild<QLabel *>("summary")->text(), summary);
        QStringList shown;
        for (const QLabel *label : card->findChildren<QLabel *>("missingPath"))
            shown << label->text();
        QCOMPARE(shown, texts);
        // The toolbar waits for the report to close.
        QVERIFY(w.page->state().isBusy());
        QVERIFY(w.toolbarDisabled());
        // Only the row with a differing expansion has a line break in its text, so one picture is
        // taken, of the fuller layout.
        if (texts.size() == 1 && texts[0].contains('\n'))
            w.screenshot("validate-paths");

        // The button is found by its visible text. It stays null when no button says Close, which
        // the check below turns into a clear failure and not a crash.
        QPushButton *close = nullptr;
        for (QPushButton *button : card->findChildren<QPushButton *>())
            if (button->text() == "Close")
                close = button;
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!w.host());
        // The busy state ends through the dialog's closing, which may take another turn of the
        // event loop.
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.toolbarEnabled());
    }

    void aFailedPathCheckEndsBusyAndSaysSo_data()
    {
        QTest::addColumn<bool>("ownError");
        QTest::addColumn<QString>("message");
        // The program's own exception appears with its type name before the text, any other
        // standard exception with its text alone.
        QTest::newRow("the program's own error") << true << "Failed to validate paths: Exception: Drive not ready";
        QTest::newRow("any other error") << false << "Failed to validate paths: bad path";
    }
    void aFailedPathCheckEndsBusyAndSaysSo()
    {
        QFETCH(bool, ownError);
        QFETCH(QString, message);
        World w;
        // Replaces the whole check with one that throws, so the failure does not depend on any
        // path or drive. It is set before open(), which passes it on.
        w.checkPaths = [ownError]() -> EnvironmentPathValidationReport {
            if (ownError)
                throw AppException("Drive not ready");
            throw std::runtime_error("bad path");
        };
        QVERIFY(w.start({tools}));
        QVERIFY(w.open());
        w.page->validateButton()->click();
        // Compared without waiting: the message is already there when click() returns.
        QCOMPARE(w.message(), message);
        // No report opens after a failure, so there is no dialog whose closing could end the busy
        // state; the page has to end it by itself.
        QVERIFY(!w.host());
        QVERIFY(!w.page->state().isBusy());
        QVERIFY(w.toolbarEnabled());
    }
};

// Supplies main() with an application object that widgets can use. The include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEnvironmentPage)
#include "test_environment_page.moc"
