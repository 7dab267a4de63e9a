/*
 * Drives a real SettingsPage with mouse and keyboard events and checks what it shows, what it
 * stores and what it asks of its collaborators. PageFixture builds the page over UserPreferences,
 * with FakeLoginTask and FakeUpdates standing in for the sign-in task and the update controller. A
 * test first puts preferences and fakes into the wanted state, then calls open(), which waits for
 * the page to load, and only then clicks. Page operations are coroutines, so results are awaited
 * with QTRY macros, and a Gate can hold a fake's answer while the busy state is examined. The last
 * tests use an engine from EngineHarness that shares its preferences with the page, and scene()
 * saves pictures of it.
 */
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <QCoro/QCoroSignal>

#include "controllers/home/app_theme_controller.h"
#include "controllers/home/tabs_controller.h"
#include "models/os/host_paths.h"
#include "services/user_preferences.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"
#include "views/page_message_bar.h"
#include "models/os/elevation_util.h"
#include "support/test_machine.h"
#include "views/pages/settings_page.h"
#include "views/pages/settings_update_actions.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/interval_picker.h"

using namespace std::chrono_literals;

// Test data columns travel through QVariant, so the enum needs a meta-type before
// addColumn<AreaKind> and QFETCH can carry it.
Q_DECLARE_METATYPE(AreaKind)

namespace {

// A Windows-style path; breakSaving() turns it into the real one with os::toHostPath. It is a
// shared constant so that a second UserPreferences can read back what the page saved.
const QString preferencesFile = QStringLiteral("C:\\Prefs\\preferences.json");

// Opens on demand, so a test can hold a step of an operation until it has looked at the page.
class Gate : public QObject {
    Q_OBJECT
public:
    // Read when a step reaches pass(). Closing the gate later does not stop a step that has
    // already gone through.
    bool closed = false;
    // An open gate lets the caller continue without suspending. A closed one suspends it until
    // opened() is emitted, and every step waiting at that moment is released together.
    QCoro::Task<> pass()
    {
        if (closed)
            co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        // Cleared before the signal, so a released step that comes to the gate again is not held a
        // second time.
        closed = false;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// The sign-in task without Windows: whether it exists and what create and delete answer.
const QString unsafeFolder = QStringLiteral("'C:\\Users\\ada\\Downloads\\Quorvane");

// Plays the sign-in task for the page: create and remove count the attempt, wait at the gate, then
// change `exists` only if they are set to succeed. A query reports `exists` at once or throws.
struct FakeLoginTask {
    bool exists = false;
    bool createSucceeds = true;
    bool removeSucceeds = true;
    // Makes the query throw instead of answering false, so "could not find out" stays distinct
    // from "there is no task".
    bool queryFails = false;
    // Why a create was refused before Windows was asked.
    std::optional<QString> refusal;
    // Both counters go up before the gate, so an attempt that is still held is already counted.
    int creates = 0;
    int removes = 0;
    // Shared by create and remove. The query does not pass it, so a page can finish loading while
    // the gate is closed.
    Gate gate;

    // The page may go while an answer is held: its callbacks only hand `this` to coroutines of
    // their own, so nothing in a coroutine frame points into a callback the page owned.
    SettingsLoginTask actions()
    {
        // Each callback captures this fake by address, so the fake has to stay in place while the
        // page can still call it.
        SettingsLoginTask task;
        task.create = [this] { return create(this); };
        task.remove = [this] { return remove(this); };
        task.exists = [this] { return query(this); };
        task.refusal = [this] { return refusal; };
        return task;
    }

private:
    // The pointer is a parameter, so it is copied into the coroutine frame and stays usable after
    // the callback that started the coroutine is destroyed.
    static QCoro::Task<bool> create(FakeLoginTask *self)
    {
        ++self->creates;
        co_await self->gate.pass();
        // The state changes after the gate: while the answer is held, `exists` still tells the old
        // state, and a refused create leaves it as it was.
        if (self->createSucceeds)
            self->exists = true;
        co_return self->createSucceeds;
    }
    static QCoro::Task<bool> remove(FakeLoginTask *self)
    {
        ++self->removes;
        co_await self->gate.pass();
        if (self->removeSucceeds)
            self->exists = false;
        co_return self->removeSucceeds;
    }
    static QCoro::Task<bool> query(FakeLoginTask *self)
    {
        // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever
        // awaits it, not the code that merely calls exists().
        if (self->queryFails)
            throw std::runtime_error("schtasks could not be started");
        co_return self->exists;
    }
};

// Answers "Check now" with a prepared outcome. The order is fixed: count, wait at the gate, run
// `duringCheck`, then return `outcome`, so a test can change preferences in the middle of a check.
class FakeUpdates : public SettingsUpdateActions {
public:
    // The first value is `updateAvailable`, the second the message text. checkNow() sets a third
    // value to true for a check that failed.
    CheckOutcome outcome{false, QStringLiteral("Quorvane is up to date (version 1.2.3).")};
    std::optional<QString> version = QStringLiteral("1.2.3");
    // Runs inside the check, as the offer's "Don't check for updates" would.
    std::function<QCoro::Task<>()> duringCheck;
    int checks = 0;
    Gate gate;

    QCoro::Task<CheckOutcome> checkNow() override
    {
        // Counted before the wait, so a second check started while the first is held would show as
        // 2.
        ++checks;
        co_await gate.pass();
        if (duringCheck)
            co_await duringCheck();
        co_return outcome;
    }
    QCoro::Task<std::optional<QString>> runningVersion() override { co_return version; }
};

// Runs the event loop for up to 5 seconds until the task is done. False means either that it timed
// out or that the task failed, so wrapping it in QVERIFY covers both.
template <typename T> bool finished(const std::shared_ptr<TaskOutcome<T>> &outcome)
{
    return QTest::qWaitFor([&] { return outcome->done; }, 5000) && !outcome->failed();
}

// A Settings page in a themed window over preferences of its own (or the engine's), a fake
// sign-in task and a fake update controller.
struct PageFixture {
    // Without `shared`, the fixture creates and loads preferences of its own. With it, the
    // caller's object is used as it is and must already be initialised and outlive the fixture.
    explicit PageFixture(UserPreferences *shared = nullptr)
    {
        if (!shared) {
            owned = std::make_unique<UserPreferences>(preferencesFile);
            QVERIFY(finished(runTask(owned->initialise())));
        }
        preferences = shared ? shared : owned.get();
        // The answer false makes the mode "system" come out light. The reset test relies on this
        // when it expects the light theme after the defaults return.
        theme = std::make_unique<AppThemeController>(*preferences, [] { return false; });
        theme->applyFromPreferences();
        AppTheme::follow(&window, *theme, &AppTheme::mainTheme);
        window.resize(1000, 1300);
        // The window has to be shown, because isVisible() is false for each child of a hidden
        // window and several tests check it.
        window.show();
    }

    // Replaces the current page with a new one and returns it once loaded. Calling it again in the
    // same test shows what a reopened page reads back; pointers to the earlier page are then
    // dangling.
    SettingsPage *open()
    {
        // `page` is a QPointer, so it is null on the first call or when a test has deleted the
        // page itself, and the delete then does nothing.
        delete page;
        SettingsPageDependencies deps;
        deps.preferences = preferences;
        deps.theme = theme.get();
        // The engine and the updates are handed over as functions that read the fixture when
        // called. A null result means there is no engine, or that the updates are not ready.
        deps.engine = [this] { return engine; };
        deps.updates = [this]() -> SettingsUpdateActions * { return updatesReady ? &updates : nullptr; };
        deps.loginTask = login.actions();
        // Chosen here once, so `systemElevation` must be set before open(). `elevated` is read
        // when the page calls the function.
        if (systemElevation)
            deps.runningAsAdministrator = &ElevationUtil::isRunningAsAdministrator;
        else
            deps.runningAsAdministrator = [this] { return elevated; };
        page = new SettingsPage(std::move(deps), &window);
        page->setGeometry(window.rect());
        page->show();
        // A timeout only warns; the page is returned all the same and the test's own checks then
        // decide.
        if (!QTest::qWaitFor([this] { return page->isLoaded(); }, 5000))
            qWarning("the page did not finish loading");
        return page;
    }

    // Empty both when the page has no message bar and when the bar is hidden, so comparing with an
    // empty string means "nothing is shown".
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page);
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Reads the bar's "failure" property, and a property that was not set counts as false. It does
    // not look at whether the bar is showing, so check message() beside it.
    bool messageIsFailure() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page);
        return bar && bar->property("failure").toBool();
    }

    // Saving fails from now on: the preferences' folder becomes a file.
    void breakSaving() const
    {
        // Works on the host path. The folder is removed with its contents and a plain file takes
        // its name, so the preferences file can no longer be created inside it. Values already
        // loaded in memory stay readable. Call it after open(), as the tests do, so that loading
        // is not disturbed.
        const QString folder = QFileInfo(os::toHostPath(preferencesFile)).absolutePath();
        QVERIFY2(QDir(folder).removeRecursively(), qPrintable(folder));
        // Makes sure the parent exists, since the blocking file could not be created without it.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        QVERIFY2(blocker.open(QIODevice::WriteOnly), qPrintable(folder + QLatin1Char(' ') + blocker.errorString()));
    }

    // Declared before the theme and the window, so it is destroyed after them. The page is a child
    // of the window and goes with it, while the preferences still exist.
    std::unique_ptr<UserPreferences> owned;
    // Points to `owned` or to the caller's object and owns neither.
    UserPreferences *preferences = nullptr;
    std::unique_ptr<AppThemeController> theme;
    QWidget window;
    FakeLoginTask login;
    FakeUpdates updates;
    bool updatesReady = true;
    bool elevated = false;
    // The process's own elevation, as the program reads it, in place of `elevated`.
    bool systemElevation = false;
    // Not owned. Left null, it makes the page write straight to the preferences; set it before
    // open() to test with an engine.
    CentralEventProcessor *engine = nullptr;
    // Owned by the window. The pointer clears itself when a test deletes the page early.
    QPointer<SettingsPage> page;
};

// Reads the stored monitor flag for an area. Environment is the default branch, so a further
// AreaKind would be read as environment until it gets its own case.
bool monitorOf(UserPreferences &p, AreaKind area)
{
    switch (area) {
    case AreaKind::startup:
        return p.monitorStartup();
    case AreaKind::scheduledTasks:
        return p.monitorScheduledTasks();
    case AreaKind::services:
        return p.monitorServices();
    default:
        return p.monitorEnvironment();
    }
}

// Seconds for each area, whatever unit the picker shows: 5 minutes on the page is 300 here.
int intervalOf(UserPreferences &p, AreaKind area)
{
    switch (area) {
    case AreaKind::startup:
        return p.startupPollSeconds();
    case AreaKind::scheduledTasks:
        return p.scheduledTaskWatchSeconds();
    case AreaKind::services:
        return p.servicesPollSeconds();
    default:
        return p.environmentPollSeconds();
    }
}

// Enters a value as a user would. Selecting all first makes the typed text replace the old: "42"
// typed over "5" gives "42", not "542". Return commits it.
void press(QLineEdit *field, const QString &typed)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Holds one test per private slot; QtTest runs a slot once for each row of the slot with the same
// name and the suffix _data.
class TestSettingsPage : public QObject {
    Q_OBJECT

    std::optional<ScopedSimRoot> _root;

private Q_SLOTS:
    // Loads the icon font once, before a page is built, and fails the run early if that does not
    // work.
    void initTestCase() { QVERIFY(finished(runTask(AppAssetImage::ensureMaterialIconsLoaded()))); }
    // Runs before each test and each data row, so every one starts from a new root. cleanup()
    // drops it after the test's local fixture is gone.
    void init() { _root.emplace(); }
    void cleanup() { _root.reset(); }

    void opensWithTheStoredValues()
    {
        PageFixture f;
        QVERIFY(finished(runTask(f.preferences->setMonitorServices(false))));
        // 7200 s is 2 hours but also 120 whole minutes. The picker starts in minutes, so the test
        // expects 120 minutes and not 2 hours.
        QVERIFY(finished(runTask(f.preferences->setStartupPollSeconds(7200))));
        QVERIFY(finished(runTask(f.preferences->setThemeMode(QStringLiteral("light")))));
        QVERIFY(finished(runTask(f.preferences->setMinimiseToTray(false))));
        f.elevated = true;
        SettingsPage *page = f.open();

        QVERIFY(!page->monitorSwitch(AreaKind::services)->value());
        QVERIFY(page->monitorSwitch(AreaKind::startup)->value());
        // A new value keeps the unit shown while it is a whole number of it.
        QCOMPARE(page->intervalPicker(AreaKind::startup)->amount(), 120);
        QCOMPARE(page->intervalPicker(AreaKind::startup)->unit(), IntervalUnit::min);
        QCOMPARE(page->intervalPicker(AreaKind::scheduledTasks)->amount(), 5);
        QVERIFY(page->themeSegment(QStringLiteral("light"))->isChecked());
        QVERIFY(!page->themeSegment(QStringLiteral("system"))->isChecked());
        QVERIFY(!page->traySwitch()->value());
        QCOMPARE(page->permissionsPill()->text(), QStringLiteral("Running as Administrator"));
        QCOMPARE(page->versionLabel()->text(), QStringLiteral("Version 1.2.3"));
        // An interval group whose monitor is off is faded and takes no input.
        QVERIFY(!page->intervalGroup(AreaKind::services)->isEnabled());
        QVERIFY(page->intervalGroup(AreaKind::startup)->isEnabled());
    }

    // The pill tells this process's elevation, here the simulated machine's: green when elevated.
    void permissionsPillTellsTheProcessElevation_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("elevated") << true << "Running as Administrator" << QColor::fromRgba(0xFF10B981);
        QTest::newRow("standard") << false << "Standard privileges" << QColor::fromRgba(0xFFF59E0B);
    }
    void permissionsPillTellsTheProcessElevation()
    {
        QFETCH(bool, elevated);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        // Set before open(), because the page is expected to show the elevation as soon as it has
        // loaded.
        QVERIFY(machine.run({"control", "elevated", elevated ? "on" : "off"}));
        PageFixture f;
        f.systemElevation = true;
        SettingsPage *page = f.open();
        QCOMPARE(page->permissionsPill()->text(), text);
        QCOMPARE(page->permissionsPill()->palette().color(QPalette::WindowText), colour);
    }

    void withoutAnEngineChangesGoToThePreferences_data()
    {
        QTest::addColumn<AreaKind>("area");
        QTest::newRow("startup") << AreaKind::startup;
        QTest::newRow("scheduled tasks") << AreaKind::scheduledTasks;
        QTest::newRow("services") << AreaKind::services;
        QTest::newRow("environment") << AreaKind::environment;
    }

    // With `engine` left null, a typed interval and a switched monitor have to end up in the
    // preferences for each area.
    void withoutAnEngineChangesGoToThePreferences()
    {
        QFETCH(AreaKind, area);
        PageFixture f;
        SettingsPage *page = f.open();
        // Created after loading, so it counts only what the test does. The expected 1 comes from
        // the switch; storing the interval must not add to it.
        QSignalSpy flags(f.preferences, &UserPreferences::monitorFlagsVersionChanged);
        press(page->intervalPicker(area)->amountField(), QStringLiteral("42"));
        // The number is taken in the unit shown: seconds for scheduled tasks, giving 42, and
        // minutes for the others, giving 42 * 60 = 2520.
        QTRY_COMPARE(intervalOf(*f.preferences, area), area == AreaKind::scheduledTasks ? 42 : 42 * 60);

        QTest::mouseClick(page->monitorSwitch(area), Qt::LeftButton);
        QTRY_VERIFY(!monitorOf(*f.preferences, area));
        QVERIFY(!page->monitorSwitch(area)->value());
        // The flag count is compared only once the operation has ended, so a late second change
        // would not be missed while it runs.
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(flags.size(), 1);
        QVERIFY(!page->intervalGroup(area)->isEnabled());
    }

    void aTypedZeroStoresNothingAndShowsTheSavedValue()
    {
        PageFixture f;
        // 1 differs from the default of 5, so a field that fell back to the default instead of the
        // saved value would fail the test.
        QVERIFY(finished(runTask(f.preferences->setScheduledTaskWatchSeconds(1))));
        SettingsPage *page = f.open();
        QLineEdit *field = page->intervalPicker(AreaKind::scheduledTasks)->amountField();
        press(field, QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("1"));
        QCOMPARE(f.preferences->scheduledTaskWatchSeconds(), 1);
    }

    void hoursUpTo999AreStoredWhole()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        IntervalPicker *picker = page->intervalPicker(AreaKind::services);
        QLineEdit *field = picker->amountField();
        // Above the largest amount the field takes, so it is brought down to 999. In hours that
        // becomes 999 * 3600 = 3596400 s, which must be stored without loss.
        press(field, QStringLiteral("1500"));
        QCOMPARE(field->text(), QStringLiteral("999"));
        const int index = picker->unitBox()->findText(QStringLiteral("hours"));
        picker->unitBox()->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user, so the test emits it to act as one.
        Q_EMIT picker->unitBox()->activated(index);
        QTRY_COMPARE(f.preferences->servicesPollSeconds(), 999 * 3600);
    }

    void aFailedSaveShowsTheStoredValueAgain()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        // After open(), so the page has loaded the defaults and only the saves that follow fail.
        f.breakSaving();

        // Environment monitoring is on by default, so the click tries to turn it off; after the
        // failed save the switch must be on again.
        QTest::mouseClick(page->monitorSwitch(AreaKind::environment), Qt::LeftButton);
        QTRY_VERIFY(!page->isBusy());
        QVERIFY2(f.message().startsWith(QStringLiteral("Failed to update monitoring: ")), qPrintable(f.message()));
        QVERIFY(f.messageIsFailure());
        QVERIFY2(page->monitorSwitch(AreaKind::environment)->value(), "the value that failed is not in effect");

        // 9 minutes cannot be saved, so amount, text and unit all have to return to the stored 300
        // s, shown as 5 minutes.
        press(page->intervalPicker(AreaKind::startup)->amountField(), QStringLiteral("9"));
        QTRY_VERIFY(f.message().startsWith(QStringLiteral("Failed to save interval: ")));
        QVERIFY(f.messageIsFailure());
        QCOMPARE(page->intervalPicker(AreaKind::startup)->amount(), 5);
        QCOMPARE(page->intervalPicker(AreaKind::startup)->amountField()->text(), QStringLiteral("5"));
        QCOMPARE(page->intervalPicker(AreaKind::startup)->unit(), IntervalUnit::min);
    }

    // Covers the four combinations of stored preference and real task. Where they differ, the task
    // decides.
    void theSignInSwitchFollowsTheTask_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("exists");
        QTest::newRow("stored on, task deleted outside") << true << false;
        QTest::newRow("stored off, task present") << false << true;
        QTest::newRow("both on") << true << true;
        QTest::newRow("both off") << false << false;
    }

    void theSignInSwitchFollowsTheTask()
    {
        QFETCH(bool, stored);
        QFETCH(bool, exists);
        PageFixture f;
        QVERIFY(finished(runTask(f.preferences->setElevatedAtLogin(stored))));
        f.login.exists = exists;
        SettingsPage *page = f.open();
        QCOMPARE(page->loginSwitch()->value(), exists);
        // The page also corrects the stored value. That write may finish after the page counts as
        // loaded, hence the retrying compare.
        QTRY_COMPARE(f.preferences->elevatedAtLogin(), exists);
        QCOMPARE(f.open()->loginSwitch()->value(), exists);
        // Opening the page may only follow the task; it must not create or remove one to match the
        // preference.
        QCOMPARE(f.login.creates + f.login.removes, 0);
    }

    void aQueryThatCannotRunKeepsTheStoredValue()
    {
        PageFixture f;
        QVERIFY(finished(runTask(f.preferences->setElevatedAtLogin(true))));
        f.login.queryFails = true;
        SettingsPage *page = f.open();
        QVERIFY(page->loginSwitch()->value());
        // Nothing signals that a write did not happen, so the event loop gets a short time in
        // which a wrong one could show itself.
        QTest::qWait(20);
        QVERIFY(f.preferences->elevatedAtLogin());
    }

    // `on` is the state the click asks for, `succeeds` the answer of the fake, and `shown` the
    // switch afterwards: equal to `on` after success and the opposite after a refusal.
    void switchingSignInOnAndOff_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("created") << true << true << SettingsPage::loginTaskCreated << true;
        QTest::newRow("consent refused") << true << false << SettingsPage::loginTaskCreateFailed << false;
        QTest::newRow("a copy the user could replace: says why")
            << true << false
            << SettingsPage::loginTaskRefused + unsafeFolder +
                   QStringLiteral("' can be changed without administrator rights; install Quorvane in a protected "
                                  "folder such as Program Files.")
            << false;
        QTest::newRow("removed") << false << true << SettingsPage::loginTaskRemoved << false;
        QTest::newRow("removal refused") << false << false << SettingsPage::loginTaskRemoveFailed << true;
    }

    void switchingSignInOnAndOff()
    {
        QFETCH(bool, on);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        PageFixture f;
        // Task and preference both start opposite to `on`, so opening the page corrects nothing
        // and a single click asks for `on`.
        f.login.exists = !on;
        QVERIFY(finished(runTask(f.preferences->setElevatedAtLogin(!on))));
        f.login.createSucceeds = f.login.removeSucceeds = succeeds;
        // Recovers the reason from the expected message by cutting the leading loginTaskRefused
        // and the final full stop. The fake then gives only "'C:\Users\...' can be changed ...
        // Program Files", and the page has to add both ends again.
        if (text.startsWith(SettingsPage::loginTaskRefused))
            f.login.refusal = text.mid(SettingsPage::loginTaskRefused.size()).chopped(1);
        // Loading only queries, which does not pass the gate, so the page still opens. The click's
        // create or remove is then held, and the disabled controls and busy bar can be checked
        // without a race.
        f.login.gate.closed = true;
        SettingsPage *page = f.open();

        QTest::mouseClick(page->loginSwitch(), Qt::LeftButton);
        QTRY_VERIFY(page->isBusy());
        QVERIFY(!page->resetButton()->isEnabled());
        QVERIFY(!page->monitorSwitch(AreaKind::startup)->isEnabled());
        QVERIFY(page->busyBar()->isVisible());
        f.login.gate.open();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(f.message(), text);
        QCOMPARE(f.messageIsFailure(), !succeeds);
        QCOMPARE(page->loginSwitch()->value(), shown);
        QTRY_COMPARE(f.preferences->elevatedAtLogin(), shown);
        // A reopened page must agree, which shows that the result did not live only in the old
        // page's switch.
        QCOMPARE(f.open()->loginSwitch()->value(), shown);
    }

    void setUpElevatedSignIn()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        QTest::mouseClick(page->setUpLoginButton(), Qt::LeftButton);
        QTRY_COMPARE(f.message(), SettingsPage::loginTaskCreated);
        QCOMPARE(f.login.creates, 1);
        QVERIFY(page->loginSwitch()->value());

        // With the task already there, the button only reports it. The message is compared at once
        // and the create count stays at 1.
        QTest::mouseClick(page->setUpLoginButton(), Qt::LeftButton);
        QCOMPARE(f.message(), SettingsPage::alreadyConfigured);
        QVERIFY(!f.messageIsFailure());
        QCOMPARE(f.login.creates, 1);
    }

    void aResultAfterThePageWentAwayChangesNothing()
    {
        PageFixture f;
        f.login.gate.closed = true;
        SettingsPage *page = f.open();
        QTest::mouseClick(page->loginSwitch(), Qt::LeftButton);
        // The page goes while its request is held at the gate. The fake belongs to the fixture and
        // can still finish, but nothing may be written for a page that no longer exists.
        delete page;
        f.login.gate.open();
        QTest::qWait(20);
        QVERIFY(!f.preferences->elevatedAtLogin());
    }

    void resetAsksFirstAndRestoresTheDefaults()
    {
        PageFixture f;
        UserPreferences &p = *f.preferences;
        // Values other than the defaults, so that each later check can tell a restored value from
        // one the reset missed.
        QVERIFY(finished(runTask(p.setMonitorStartup(false))));
        QVERIFY(finished(runTask(p.setMonitorScheduledTasks(false))));
        QVERIFY(finished(runTask(p.setServicesPollSeconds(60))));
        QVERIFY(finished(runTask(p.setScheduledTaskWatchSeconds(30))));
        QVERIFY(finished(runTask(p.setMinimiseToTray(false))));
        QVERIFY(finished(runTask(p.setCheckForUpdates(false))));
        QVERIFY(finished(runTask(p.setThemeMode(QStringLiteral("dark")))));
        QVERIFY(finished(runTask(p.setElevatedAtLogin(true))));
        QVERIFY(finished(runTask(p.setColumnWidth(QStringLiteral("services"), QStringLiteral("Name"), 333))));
        // The mode was written straight to the preferences, past the theme controller, so the
        // controller has to read it again for the window to be dark.
        f.theme->applyFromPreferences();
        // Matches the stored preference. Otherwise opening the page would correct elevatedAtLogin
        // to false and hide whether the reset left it alone.
        f.login.exists = true;
        int layoutResets = 0;
        // Added after the column width was set, so only the reset is counted. The callback refers
        // to a local counter and is removed once that has been checked.
        const auto listener = p.addColumnLayoutListener([&layoutResets] { ++layoutResets; });
        SettingsPage *page = f.open();
        QCOMPARE(AppTheme::brightnessOf(page), Brightness::dark);

        // The first click only asks. Cancelling must leave everything as it was, which the 60 s
        // interval shows.
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QVERIFY(page->isConfirmingReset());
        QTest::mouseClick(page->cancelResetButton(), Qt::LeftButton);
        QVERIFY(!page->isConfirmingReset());
        QCOMPARE(p.servicesPollSeconds(), 60);

        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QTest::mouseClick(page->confirmResetButton(), Qt::LeftButton);
        QTRY_COMPARE(f.message(), SettingsPage::resetDone);
        QVERIFY(!page->isBusy());
        QVERIFY(p.monitorStartup() && p.monitorScheduledTasks() && p.monitorServices() && p.monitorEnvironment());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The defaults are 300 s for services, startup and environment, and 5 s for
        // scheduled tasks.
        QCOMPARE((QList<int>{p.servicesPollSeconds(), p.startupPollSeconds(), p.environmentPollSeconds(),
                             p.scheduledTaskWatchSeconds()}),
                 (QList<int>{300, 300, 300, 5}));
        QVERIFY(p.minimiseToTray() && p.checkForUpdates());
        QCOMPARE(p.themeMode(), QStringLiteral("system"));
        QVERIFY2(p.elevatedAtLogin(), "the reset leaves the sign-in task alone");
        QCOMPARE(f.login.removes, 0);
        QVERIFY(p.columnWidthsFor(QStringLiteral("services")).empty());
        QCOMPARE(layoutResets, 1);
        p.removeColumnLayoutListener(listener);

        // The page shows what is stored now, in the light theme.
        QCOMPARE(AppTheme::brightnessOf(page), Brightness::light);
        QVERIFY(page->monitorSwitch(AreaKind::startup)->value());
        QCOMPARE(page->intervalPicker(AreaKind::services)->amount(), 5);
        QCOMPARE(page->intervalPicker(AreaKind::scheduledTasks)->amount(), 5);
        QVERIFY(page->themeSegment(QStringLiteral("system"))->isChecked());
        QVERIFY(page->traySwitch()->value() && page->updateSwitch()->value());
        QVERIFY(page->loginSwitch()->value());
    }

    void aFailedResetSaysSo()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        f.breakSaving();
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QTest::mouseClick(page->confirmResetButton(), Qt::LeftButton);
        QTRY_VERIFY(f.message().startsWith(QStringLiteral("Failed to reset app defaults: ")));
        QVERIFY(f.messageIsFailure());
        // A failure must end the busy state too, or the page's controls would stay disabled.
        QVERIFY(!page->isBusy());
    }

    void themeSegmentsRethemeAtOnce()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        QVERIFY(page->themeSegment(QStringLiteral("system"))->isChecked());
        QTest::mouseClick(page->themeSegment(QStringLiteral("dark")), Qt::LeftButton);
        QTRY_COMPARE(AppTheme::brightnessOf(page), Brightness::dark);
        QVERIFY(page->themeSegment(QStringLiteral("dark"))->isChecked());
        QCOMPARE(f.preferences->themeMode(), QStringLiteral("dark"));
        // A window opened later (an alert window's own instance) reads the stored mode.
        UserPreferences later(preferencesFile);
        QVERIFY(finished(runTask(later.initialise())));
        AppThemeController laterTheme(later, [] { return false; });
        laterTheme.applyFromPreferences();
        // This controller also answers "system" with light, so dark can only come from the mode
        // saved in the file.
        QCOMPARE(laterTheme.brightness(), Brightness::dark);
    }

    void checkNow_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("updateAvailable");
        QTest::addColumn<QString>("text");
        // A check that could not be made never wears the success icon and colour.
        QTest::addColumn<bool>("failed");
        QTest::newRow("not ready yet") << false << false << SettingsPage::updatesNotReady << true;
        QTest::newRow("up to date") << true << false << QStringLiteral("Quorvane is up to date (version 1.2.3).")
                                    << false;
        QTest::newRow("the check failed")
            << true << false
            << QStringLiteral("Couldn't check for updates. Check your internet connection and try again.") << true;
        // The offer speaks for itself, so the page is expected to show no message; the empty text
        // stands for that.
        QTest::newRow("an update was offered") << true << true << QString() << false;
    }

    void checkNow()
    {
        QFETCH(bool, ready);
        QFETCH(bool, updateAvailable);
        QFETCH(QString, text);
        QFETCH(bool, failed);
        PageFixture f;
        f.updatesReady = ready;
        f.updates.outcome.updateAvailable = updateAvailable;
        // Replaces the whole outcome, with the failure flag set. The "not ready" row is left out
        // because there the page gets no update controller to ask.
        if (failed && ready)
            f.updates.outcome = {false, text, true};
        // Holds the check, so the page can be looked at while it is running.
        f.updates.gate.closed = true;
        UserPreferences *preferences = f.preferences;
        // A plain function that passes on the task of setCheckForUpdates(), with the pointer
        // captured by value. It turns the flag off during the check, as a user could from the
        // offer.
        f.updates.duringCheck = [preferences]() -> QCoro::Task<> { return preferences->setCheckForUpdates(false); };
        SettingsPage *page = f.open();
        // The version comes from the update controller, so without one the label stays hidden.
        QCOMPARE(page->versionLabel()->isVisible(), ready);

        QTest::mouseClick(page->checkNowButton(), Qt::LeftButton);
        if (ready) {
            QVERIFY(page->isCheckingNow());
            QVERIFY(!page->checkNowButton()->isVisible());
            // A second click during a running check must not start another; `checks` is compared
            // with 1 once the gate has opened.
            QTest::mouseClick(page->checkNowButton(), Qt::LeftButton);
            f.updates.gate.open();
            QTRY_VERIFY(!page->isCheckingNow());
            QCOMPARE(f.updates.checks, 1);
            QVERIFY2(!page->updateSwitch()->value(), "the flag is read again after the offer");
        }
        QCOMPARE(f.message(), text);
        if (!text.isEmpty()) {
            QCOMPARE(f.messageIsFailure(), failed);
            const auto *icon = PageMessageBar::of(page)->findChild<QLabel *>(QStringLiteral("settingsMessageIcon"));
            QVERIFY(icon);
            // The icon's description tells success from failure without comparing pixels.
            QCOMPARE(icon->accessibleDescription(), failed ? QStringLiteral("Failure") : QStringLiteral("Success"));
        }
    }

    // Walks through the visible widgets that can take focus. Each needs an accessible name or a
    // text of its own, or a screen reader would have nothing to announce. A widget without a
    // "text" property gives an empty string here.
    void everyControlHasAName()
    {
        PageFixture f;
        SettingsPage *page = f.open();
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus)
                continue;
            QVERIFY2(!widget->accessibleName().isEmpty() || !widget->property("text").toString().isEmpty(),
                     widget->metaObject()->className());
        }
        QLineEdit *field = page->intervalPicker(AreaKind::startup)->amountField();
        QCOMPARE(field->accessibleName(), QStringLiteral("Startup Apps: Poll every"));
    }

    // --- with the real engine (fake sources, hand-fired timers)

    void theEngineAppliesSwitchesAndIntervals()
    {
        EngineHarness h;
        QVERIFY(h.start());
        // The page shares the engine's preferences, so a change made through either is seen by
        // both.
        PageFixture f(&h.preferences());
        f.engine = &h.engine();
        TabsController tabs;
        // Built on the same preferences as the page, to show that switching a monitor off also
        // greys its entry in the rail.
        LeftNavigationRail rail(tabs, &h.preferences());
        SettingsPage *page = f.open();
        QCOMPARE(h.timers().active(EngineHarness::startupInterval).size(), 1);

        QTest::mouseClick(page->monitorSwitch(AreaKind::startup), Qt::LeftButton);
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(h.timers().active(EngineHarness::startupInterval).isEmpty());
        QCOMPARE(rail.item(1)->iconColour(), QColor::fromRgba(NavigationRailItem::switchedOffGrey));

        // 301 s shows as 301 seconds; 10 minutes restarts the services timer at 600 s.
        IntervalPicker *services = page->intervalPicker(AreaKind::services);
        QCOMPARE(services->unit(), IntervalUnit::sec);
        // Typed while the unit is still seconds, so it means 10 s at first; choosing minutes
        // afterwards makes it 600 s. The retrying compares wait for that final value.
        press(services->amountField(), QStringLiteral("10"));
        const int index = services->unitBox()->findText(QStringLiteral("minutes"));
        services->unitBox()->setCurrentIndex(index);
        Q_EMIT services->unitBox()->activated(index);
        QTRY_COMPARE(h.preferences().servicesPollSeconds(), 600);
        QTRY_COMPARE(h.timers().active(600s).size(), 1);
        // Changing the interval has to replace the services timer; one left at the old interval
        // would poll twice.
        QVERIFY(h.timers().active(EngineHarness::servicesInterval).isEmpty());
    }

    void whilePausedASwitchOnOnlySaves()
    {
        EngineHarness h;
        // Startup is not named here, so its monitor begins switched off and the click below turns
        // it on.
        QVERIFY(h.start({.services = true, .tasks = true, .environment = true}));
        QVERIFY(finished(runTask(h.engine().pauseAllMonitoring())));
        PageFixture f(&h.preferences());
        f.engine = &h.engine();
        SettingsPage *page = f.open();
        QVERIFY(!page->monitorSwitch(AreaKind::startup)->value());

        QTest::mouseClick(page->monitorSwitch(AreaKind::startup), Qt::LeftButton);
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(h.preferences().monitorStartup());
        // The choice is saved, but no timer may start while monitoring is paused. Resuming reads
        // the saved flag and starts exactly one.
        QVERIFY(h.timers().active(EngineHarness::startupInterval).isEmpty());

        QVERIFY(finished(runTask(h.engine().resumeAllMonitoring())));
        QCOMPARE(h.timers().active(EngineHarness::startupInterval).size(), 1);
    }

    void resetWithTheEngineRestartsWhatItTurnsOn()
    {
        EngineHarness h;
        // Services are left out, so the reset has to turn a stopped area on again as well as
        // restore the intervals.
        QVERIFY(h.start({.tasks = true, .environment = true, .startup = true}));
        PageFixture f(&h.preferences());
        f.engine = &h.engine();
        SettingsPage *page = f.open();
        QVERIFY(h.timers().active(EngineHarness::servicesInterval).isEmpty());
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QTest::mouseClick(page->confirmResetButton(), Qt::LeftButton);
        QTRY_COMPARE(f.message(), SettingsPage::resetDone);
        // Three areas share the 300 s default: services, startup and environment. Scheduled tasks
        // run at 5 s and are not counted. The compare does not retry, so the timers must be
        // running by the time the page reports success.
        QCOMPARE(h.timers().active(300s).size(), 3);
    }

    // --- look

    void scene_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    // Saves a picture of the page in each theme for looking at. It fails only if a step or the
    // saving fails; the picture is not compared with another.
    void scene()
    {
        QFETCH(QString, mode);
        PageFixture f;
        QVERIFY(finished(runTask(f.preferences->setMonitorServices(false))));
        // Set through the controller, so the theme of the window changes along with the stored
        // mode.
        QVERIFY(finished(runTask(f.theme->setThemeModeKey(mode))));
        SettingsPage *page = f.open();
        // The first click opens the reset question and the second produces a message. The picture
        // is taken once the message is there.
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        QTest::mouseClick(page->setUpLoginButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.message().isEmpty());
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        // QPixmap::save() does not create folders, so "scenes", next to the program's own folder,
        // is made first.
        QDir().mkpath(folder);
        QVERIFY(f.window.grab().save(folder + QStringLiteral("/settings_page_") + mode + QStringLiteral(".png")));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below it
// because Gate and the test class declare Q_OBJECT in this source file and not in a header.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
