/*
 * Drives the real alert window against a simulated machine and checks what each decision leaves in
 * the registry, the environment and the store files. What the machine holds when the harness
 * starts becomes the baseline; a change made afterwards and collected with poll() raises the
 * alert. The helpers find the window, click only what a user could reach and read records back
 * from disk. Engine and window both work through the event loop, so later effects are waited for
 * with the QTRY macros. Several tests end with one more poll that must raise nothing, which shows
 * that machine and store agree again.
 */
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <optional>

#include "controllers/common/central_event_processor.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "support/views/windowed_engine_harness.h"
#include "support/e2e_steps.h"
#include "support/test_machine.h"
#include "views/widgets/notification_dialog.h"

// The monitoring engine end to end with the program's own alert window on the broker: the
// decisions are made by clicking its buttons, and the simulated machine and the store files are
// read back afterwards.
namespace {

using Json = nlohmann::ordered_json;
using e2e::idle;
using e2e::poll;
using Sources = EngineHarness::Sources;

const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// In milliseconds, and only an upper bound: the waits end as soon as their condition holds.
constexpr int Slow = 20000; // a collection or a decision runs real processes

// The window once it has fitted itself and is on screen.
NotificationDialog *shownWindow(WindowedEngineHarness &h)
{
    // The harness is asked again on each turn because the window appears only with the alert. When
    // the time runs out the caller gets null, so its QVERIFY fails before anything is
    // dereferenced.
    if (!QTest::qWaitFor([&] { return h.alertWindow() && h.alertWindow()->isVisible(); }, Slow))
        return nullptr;
    return h.alertWindow();
}

// The name the window shows; the parts of an alert replaced by the next one go with the loop.
QString shownName(NotificationDialog *window)
{
    // More than one nameText can exist while replaced parts wait for deletion. The last one found
    // counts as the current alert's, and a window with none gives an empty string.
    const auto views = window->findChildren<QTextEdit *>(QStringLiteral("nameText"));
    return views.isEmpty() ? QString() : views.last()->toPlainText();
}

// A button that isn't found counts as not offered, so the names passed here must follow the object
// names in the dialog, above all in checks that expect false.
bool offered(NotificationDialog *window, const QString &button)
{
    auto *found = window->findChild<QPushButton *>(button);
    // isVisibleTo() tells whether the button would show if the window did, so click() tests the
    // window's own visibility separately.
    return found && found->isVisibleTo(window) && found->isEnabled();
}

// Clicks a button as the user does: only once the window is on screen and the button can be reached.
bool click(NotificationDialog *window, const QString &button)
{
    // Null is tested first, so a QPointer whose dialog has already been deleted gives false here.
    if (!window || !window->isVisible() || !offered(window, button))
        return false;
    QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
    // True means that the click was sent, not that the decision has succeeded; callers wait for
    // its effects themselves.
    return true;
}

// The stored record of an item, read from the store file on disk.
std::optional<Json> stored(const QString &windowsFile, const QString &name)
{
    const QByteArray bytes = EngineHarness::readHostFile(os::toHostPath(windowsFile));
    // With exceptions switched off, a missing or half-written file gives a discarded value, which
    // is no array. The result is then nullopt, and a QTRY check simply reads the file again.
    const Json array = Json::parse(bytes.toStdString(), nullptr, false);
    if (!array.is_array())
        return std::nullopt;
    for (const Json &item : array) {
        // is_object() has to come first, since value() throws on anything else.
        if (item.is_object() && item.value("name", std::string()) == name.toStdString())
            return item;
    }
    return std::nullopt;
}

// A missing record, a missing key and a value that is no string all give an empty string. A
// comparison with QString() therefore doesn't prove that the record exists.
QString field(const std::optional<Json> &record, const char *key)
{
    return record && record->contains(key) && (*record)[key].is_string()
               ? QString::fromStdString((*record)[key].get<std::string>())
               : QString();
}

// Returns the whole line of the listing whose second tab-separated field is the name, or an empty
// string. Fields count from 0, so the name is field 1.
QString variableLine(const TestMachine &machine, const QString &name)
{
    const QStringList lines = machine.winsim({"env", "list"}).output.split(QLatin1Char('\n'));
    for (const QString &entry : lines) {
        if (entry.section(QLatin1Char('\t'), 1, 1) == name)
            return entry;
    }
    return {};
}

} // namespace

// Each test builds its own machine and harness, so nothing carries over. The machine is declared
// first and thus destroyed last, which keeps it there while the harness shuts down.
class TestAlertWindowEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A reject that waits on the consent prompt keeps the alert in sight, saying so; a refusal
    // is then said in words, without the names of the program's error classes.
    void aRejectWaitingOnTheConsentPromptStaysInSight()
    {
        const QString machineRun = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        WindowedEngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        // Set only after the baseline is complete, so that the next poll sees the value as new.
        QVERIFY(machine.run({"reg", "set", machineRun, "Protected", "REG_SZ", "C:\\protected.exe"}));
        QVERIFY(machine.run({"reg", "admin", machineRun, "on"}));
        // The prompt is held open, so the reject can't finish and the window can be examined while
        // it waits.
        QVERIFY(machine.run({"control", "consent", "delay"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);
        QVERIFY(click(window, "rejectButton"));
        QVERIFY(click(window, "confirmRejectButton"));
        auto *progress = window->findChild<QLabel *>(QStringLiteral("progressBanner"));
        QVERIFY(progress);
        // One pending entry shows that the removal has reached the engine and hasn't ended; the
        // checks below are about that state.
        QTRY_VERIFY_WITH_TIMEOUT(h.engine().pendingStartupEntries().size() == 1, Slow);
        // A fixed pause, because the window is visible already: a QTRY check would pass at once
        // and miss a window that closes a moment later.
        QTest::qWait(200);
        QVERIFY(window->isVisible());
        QVERIFY(progress->isVisible());
        // No second decision may be made while the first is still running.
        QVERIFY(!offered(window, "acceptButton"));

        QVERIFY(machine.run({"control", "consent", "refuse"}));
        QTRY_VERIFY_WITH_TIMEOUT(window->errorText().has_value(), Slow);
        const QString said = *window->errorText();
        QVERIFY2(!said.contains("ItemNotRemovedException") && !said.contains("Exception: error:") &&
                     !said.contains("Cause:"),
                 qPrintable(said));
        QVERIFY(window->isVisible());
        QVERIFY(!progress->isVisible());
        // The user may decide again.
        QVERIFY(offered(window, "confirmRejectButton") || offered(window, "acceptButton"));
        // The refused removal has left the value in place, so the message in the window matches
        // the machine.
        QVERIFY(machine.registryValue(machineRun, "Protected"));
    }

    // Known is in the baseline and Intruder comes later, so the test also shows that a reject
    // touches only its own value.
    void rejectAndConfirmRemovesTheNewRunValue()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        WindowedEngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "Intruder", "REG_SZ", "C:\\Temp\\intruder.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);
        QCOMPARE(h.windowsCreated(), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane ALERT"));
        QCOMPARE(shownName(window), QStringLiteral("Intruder"));

        // Reject only asks: nothing is sent until the removal is confirmed.
        QVERIFY(click(window, "rejectButton"));
        QVERIFY(window->isVisible());
        QVERIFY(!offered(window, "acceptButton"));
        // Lets the event loop run, so that a removal sent before the confirmation would show up in
        // the registry check below.
        QTest::qWait(50);
        QVERIFY(machine.registryValue(UserRun, "Intruder"));
        QVERIFY(click(window, "confirmRejectButton"));

        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        // The QPointer becomes null only when the dialog is deleted, which can come after the
        // broker has dropped its id, hence a second wait.
        QTRY_VERIFY(!window);
        QVERIFY(!machine.registryValue(UserRun, "Intruder"));
        QVERIFY(machine.registryValue(UserRun, "Known"));
        // The store may be written after the window has gone, so the file is read until the record
        // is missing. Known can then be checked without waiting.
        QTRY_VERIFY(!stored(AppSettings::startupStoreFile(), "Intruder"));
        QVERIFY(stored(AppSettings::startupStoreFile(), "Known"));
        QVERIFY(!h.engine().alertWindowActive());

        // Had the value stayed on the machine or in the store alone, this collection would find a
        // difference and raise another alert.
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.windowsCreated(), 1);
    }

    // Without a mouse or eyes: a reader hears which item the alert is about, and Tab and Space
    // alone reject it and confirm, removing the value from Windows.
    void anAlertIsDecidedWithTheKeyboardAlone()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        WindowedEngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QVERIFY(machine.run({"reg", "set", UserRun, "Intruder", "REG_SZ", "C:\\Temp\\intruder.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);

        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface *name =
            QAccessible::queryAccessibleInterface(window->findChildren<QTextEdit *>(QStringLiteral("nameText")).last());
        QCOMPARE(name->text(QAccessible::Name), QString("Name"));
        // The description carries the value, so a reader speaks it together with the label; the
        // text interface below must give the same content.
        QCOMPARE(name->text(QAccessible::Description), QString("Intruder"));
        QVERIFY(name->textInterface());
        QCOMPARE(name->textInterface()->text(0, name->textInterface()->characterCount()), QString("Intruder"));
        QAccessibleInterface *path =
            QAccessible::queryAccessibleInterface(window->findChildren<QTextEdit *>(QStringLiteral("pathText")).last());
        QCOMPARE(path->text(QAccessible::Description), QString("C:\\Temp\\intruder.exe"));

        // Presses Tab until the named button has the focus, without any mouse. The limit of 30
        // ends the loop when the button can't be reached by Tab at all.
        const auto tabTo = [&](const QString &button) {
            window->activateWindow();
            for (int i = 0; i < 30; ++i) {
                QWidget *focused = window->focusWidget();
                if (focused && focused->objectName() == button)
                    return true;
                // With no focused child yet, the key goes to the window itself.
                QTest::keyClick(focused ? focused : window.data(), Qt::Key_Tab);
            }
            return false;
        };
        QVERIFY(tabTo("rejectButton"));
        QTest::keyClick(window->focusWidget(), Qt::Key_Space);
        // The confirm button must be on offer before tabbing on, as Tab passes over hidden and
        // disabled widgets.
        QTRY_VERIFY(offered(window, "confirmRejectButton"));
        // The first Space only asks; the value is still there until the second one confirms.
        QVERIFY(machine.registryValue(UserRun, "Intruder"));
        QVERIFY(tabTo("confirmRejectButton"));
        QTest::keyClick(window->focusWidget(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        QVERIFY(!machine.registryValue(UserRun, "Intruder"));
    }

    void acceptKeepsTheValueAndTheTypedNote()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        WindowedEngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "Helper", "REG_SZ", "C:\\helper.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);
        QCOMPARE(shownName(window), QStringLiteral("Helper"));

        // A reject called off leaves the alert to decide as before.
        QVERIFY(click(window, "rejectButton"));
        QVERIFY(click(window, "cancelRejectButton"));
        QVERIFY(offered(window, "acceptButton"));
        QVERIFY(!window->isConfirmingReject());

        auto *note = window->findChild<QPlainTextEdit *>(QStringLiteral("noteField"));
        QVERIFY(note);
        // The viewport is the part of a text edit that receives mouse events, so the click that
        // gives the focus goes there, while the keys go to the edit.
        QTest::mouseClick(note->viewport(), Qt::LeftButton);
        QTest::keyClicks(note, QStringLiteral("my sync tool"));
        QVERIFY(click(window, "acceptButton"));

        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        QTRY_VERIFY(!window);
        QVERIFY(machine.registryValue(UserRun, "Helper"));
        QTRY_COMPARE(field(stored(AppSettings::startupStoreFile(), "Helper"), "userNote"),
                     QStringLiteral("my sync tool"));

        // A further collection must neither report the accepted value again nor overwrite the
        // typed note in its record.
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.windowsCreated(), 1);
        QVERIFY(machine.registryValue(UserRun, "Helper"));
        QCOMPARE(field(stored(AppSettings::startupStoreFile(), "Helper"), "userNote"), QStringLiteral("my sync tool"));
    }

    void theSameWindowShowsTheQueuedAlertAndClosesAfterIt()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        WindowedEngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "First", "REG_SZ", "C:\\first.exe"}));
        QVERIFY(machine.run({"reg", "set", UserRun, "Second", "REG_SZ", "C:\\second.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);
        // Two values were found, one is on show and one waits: the queue doesn't count the alert
        // in the window.
        QCOMPARE(h.engine().alertQueue().size(), 1);
        const QString first = shownName(window);
        // The order of the two alerts isn't assumed. If the window shows First, the next must be
        // Second, and the other way round.
        const QString second = first == "First" ? QStringLiteral("Second") : QStringLiteral("First");
        // Needed because the line above would pair any unexpected name with First.
        QVERIFY2(first == "First" || first == "Second", qPrintable(first));

        // The note belongs to the first alert only.
        QTest::keyClicks(window->findChild<QPlainTextEdit *>(QStringLiteral("noteField")),
                         QStringLiteral("first note"));
        QVERIFY(click(window, "acceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(shownName(window), second, Slow);
        // The same dialog object has to be reused, with its note field emptied for the new alert.
        QVERIFY(shownWindow(h) == window.data());
        QCOMPARE(window->findChild<QPlainTextEdit *>(QStringLiteral("noteField"))->toPlainText(), QString());
        QCOMPARE(h.windowsCreated(), 1);

        QVERIFY(click(window, "alwaysIgnoreButton"));
        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        QTRY_VERIFY(!window);
        QCOMPARE(h.windowsCreated(), 1);
        QVERIFY(machine.registryValue(UserRun, "First"));
        QVERIFY(machine.registryValue(UserRun, "Second"));
        // The default is false, so a missing record or flag keeps the wait going instead of
        // passing.
        QTRY_VERIFY(
            stored(AppSettings::startupStoreFile(), second).value_or(Json::object()).value("alwaysIgnore", false));
        QCOMPARE(field(stored(AppSettings::startupStoreFile(), first), "userNote"), QStringLiteral("first note"));
        QCOMPARE(field(stored(AppSettings::startupStoreFile(), second), "userNote"), QString());
        // The default is true here for the opposite reason: a missing record or flag must fail the
        // check.
        QVERIFY(!stored(AppSettings::startupStoreFile(), first).value_or(Json::object()).value("alwaysIgnore", true));

        QVERIFY(poll(h, EngineHarness::startupInterval));
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.windowsCreated(), 1);
    }

    // Of the deletions only a variable's can be undone: Reject writes it back; a deleted Run value
    // offers Accept, which drops it from the store.
    void aDeletionIsUndoneOnlyForAVariable_data()
    {
        QTest::addColumn<bool>("variable");
        // The text expected in the name field; for a variable it holds the scope and the name on
        // two lines.
        QTest::addColumn<QString>("shown");
        QTest::newRow("environment variable deleted") << true << "Scope: User\nName: TOOLS";
        QTest::newRow("run value deleted") << false << "Tool";
    }
    void aDeletionIsUndoneOnlyForAVariable()
    {
        QFETCH(bool, variable);
        QFETCH(QString, shown);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"env", "set", "user", "TOOLS", "C:\\Tools"}));
        QVERIFY(machine.run({"env", "set", "user", "KEEP", "kept"})); // the listing never comes back empty
        QVERIFY(machine.run({"reg", "set", UserRun, "Tool", "REG_SZ", "C:\\tool.exe"}));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        WindowedEngineHarness h(Sources::system);
        // Only the source under test is switched on, so one interval and one store file matter in
        // each row.
        QVERIFY(h.start({.environment = variable, .startup = !variable}));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        const QString store = variable ? AppSettings::environmentStoreFile() : AppSettings::startupStoreFile();
        const QString name = variable ? QStringLiteral("TOOLS") : QStringLiteral("Tool");
        // A deletion can be noticed only against a stored record, so the item must be in the file
        // before it is removed.
        QTRY_VERIFY(stored(store, name));

        if (variable)
            QVERIFY(machine.run({"env", "delete", "user", "TOOLS"}));
        else
            QVERIFY(machine.run({"reg", "delete", UserRun, "Tool"}));
        const auto interval = variable ? EngineHarness::environmentInterval : EngineHarness::startupInterval;
        QVERIFY(poll(h, interval));
        QPointer<NotificationDialog> window = shownWindow(h);
        QVERIFY(window);
        QCOMPARE(shownName(window), shown);
        // Reject must be on offer for the variable and absent for the Run value.
        QCOMPARE(offered(window, "rejectButton"), variable);

        if (variable) {
            QVERIFY(click(window, "rejectButton"));
            QVERIFY(window->rejectQuestion().startsWith(QStringLiteral("Revert the change")));
            QVERIFY(click(window, "confirmRejectButton"));
        } else {
            QVERIFY(click(window, "acceptButton"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        QTRY_VERIFY(!window);
        if (variable) {
            // Everything from field 3 on is the value, so a tab inside it wouldn't cut it short.
            QCOMPARE(variableLine(machine, "TOOLS").section('\t', 3), QStringLiteral("C:\\Tools"));
            QCOMPARE(field(stored(store, name), "value"), QStringLiteral("C:\\Tools"));
        } else {
            QVERIFY(!machine.registryValue(UserRun, "Tool"));
            QTRY_VERIFY(!stored(store, name));
            // Accepting the deletion drops one record and leaves the rest of the store alone.
            QVERIFY(stored(store, "Known"));
        }

        QVERIFY(poll(h, interval));
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.windowsCreated(), 1);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The .moc include
// follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAlertWindowEndToEnd)
#include "test_alert_window_e2e.moc"
