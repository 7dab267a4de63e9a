/*
 * Drives the three properties dialogs with fixed entities and with callbacks that stand in for the
 * page. Where an answer has to be slow, the callback returns gate.call(...), so the dialog stays
 * busy until the test calls succeed, refuse or fail, and gate.calls tells which requests got
 * through. Answers arrive through the event loop: the busy state is checked right after a request,
 * the settled state with the QTRY macros. Tests about closing open the dialog in a modal host
 * through Page and watch a QPointer for its deletion; the others build it on the stack and read
 * its parts directly.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

#include "support/views/answer_gate.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/scheduled_task_properties_dialog.h"
#include "views/widgets/service_properties_dialog.h"
#include "views/widgets/startup_properties_dialog.h"

using properties_kit::PropertyBox;

// The startup, scheduled task and service properties dialogs: what they show, how their
// switches and actions follow the page's answers (success, refusal, a thrown error, a slow
// answer while the user clicks again, an answer after the dialog is gone) and when the note
// is handed over.

namespace {

// A page in a themed window; dialogs open in its modal host as the pages open them.
struct Page {
    // Returns once the window is exposed, because the tests send mouse and key events to it and
    // measure widgets in it. A failed QVERIFY would only return from this constructor and let the
    // test run on, so a window that does not appear ends the whole run with qFatal.
    Page()
    {
        window.resize(1000, 800);
        AppTheme::apply(&window, AppTheme::mainTheme(Brightness::light));
        page = new QWidget(&window);
        page->setGeometry(0, 0, 1000, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    // Returns the dialog with its own type, so a test can reach accessors such as notesEdit() that
    // the common base may not offer. The callback captures this, so a Page must stay where it was
    // built while a dialog is open. It counts the closing and ignores the value the dialog closed
    // with.
    template <class Dialog> Dialog *open(Dialog *dialog)
    {
        host = ModalHost::open(page, dialog, {true}, [this](std::optional<QVariant>) { ++closed; });
        return dialog;
    }
    // Clicks near the host's top left corner, where the tests count on there being no dialog. It
    // uses the host of the latest open(), so a dialog has to be open first.
    void clickBeside() { QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5)); }
    QWidget window;
    QWidget *page;
    // Becomes null when the host is destroyed, so it does not dangle after the dialog has closed.
    QPointer<ModalHost> host;
    // Number of close callbacks so far. Comparing it with 1 shows that a closing was reported, and
    // not reported twice.
    int closed = 0;
};

// Builds an entry whose command has both quotes and an argument. The result of parse() is
// dereferenced unchecked, so the date text has to stay parseable. It is 3 April, which the details
// test expects day first as 03/04/2024 09:05.
StartupEntity startupEntry(const QString &state)
{
    StartupEntity e;
    e.name = QStringLiteral("Northwind Sync");
    e.identity = QStringLiteral("HKCU|Run|Northwind Sync");
    e.command = QStringLiteral("\"C:\\Program Files\\Northwind\\sync.exe\" --tray");
    e.applicationPathName = e.command;
    e.location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    e.setStartupState(state);
    e.firstDetected = *ItemTime::parse(QStringLiteral("2024-04-03T09:05:00"));
    return e;
}

// The state is the text "true" or "false", not a bool, and an empty runState leaves the pill to
// follow that state. Author, description, arguments and the times stay unset, and the test of the
// details relies on that.
ScheduledTaskEntity task(const QString &state, const QString &runState = {})
{
    ScheduledTaskEntity t;
    t.setUri(QStringLiteral("\\Northwind\\Nightly Sync"));
    t.fullPath = QStringLiteral("C:\\Windows\\System32\\Tasks\\Northwind\\Nightly Sync");
    t.command = QStringLiteral("C:\\Program Files\\Northwind\\sync.exe");
    t.setState(state);
    t.runState = runState;
    return t;
}

// The process id depends on the state: "0" for Stopped and "4242" for anything else, including
// Paused and an empty state. The status line test looks for that 4242.
ServiceEntity service(const QString &state, const QString &startMode = QStringLiteral("Manual"))
{
    ServiceEntity s;
    s.name = QStringLiteral("NwSync");
    s.displayName = QStringLiteral("Northwind Sync Service");
    s.pathName = QStringLiteral("\"C:\\Program Files\\Northwind\\svc.exe\" -k run");
    s.state = state;
    s.startMode = startMode;
    s.processId = state == QLatin1String("Stopped") ? QStringLiteral("0") : QStringLiteral("4242");
    return s;
}

// Sends real key presses, so the text passes through the editor's own key handling, which
// setPlainText does not do. The cursor goes to the end first because setPlainText leaves it at the
// start, and typed letters would otherwise land in front of the existing text.
void typeInto(QPlainTextEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestPropertiesDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- startup ---

    void startupOpensWithTheEntrysState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("on");
        QTest::newRow("Enabled") << "Enabled" << true;
        QTest::newRow("Disabled") << "Disabled" << false;
        QTest::newRow("any other text, even in another case") << "enabled" << false;
    }
    // Switch, pill text and pill colour are compared together because they must agree. With the
    // state "enabled" in lower case the switch is off and the pill is a red Disabled, so the match
    // is exact and any unknown text counts as off.
    void startupOpensWithTheEntrysState()
    {
        QFETCH(QString, state);
        QFETCH(bool, on);
        StartupPropertiesDialog dialog(startupEntry(state), {});
        QCOMPARE(dialog.enabledSwitch()->value(), on);
        QCOMPARE(dialog.statusPill()->text(), on ? QString("Enabled") : QString("Disabled"));
        QCOMPARE(dialog.statusPill()->colours(), on ? properties_kit::greenPill() : properties_kit::redPill());
        QCOMPARE(dialog.title(), QString("Northwind Sync Properties"));
    }

    // With the command cleared, the Command row has to fall back to the application path, and its
    // copy button has to copy that same fallback.
    void startupDetails()
    {
        StartupEntity entry = startupEntry("Enabled");
        entry.command.clear();
        entry.applicationPathName = QStringLiteral("C:\\Tools\\agent.exe");
        StartupPropertiesDialog dialog(entry, {});
        QCOMPARE(dialog.details()->valueOf("Command"), QString("C:\\Tools\\agent.exe"));
        QCOMPARE(dialog.details()->valueOf("Publisher"), PropertyBox::notAvailable);
        QCOMPARE(dialog.details()->valueOf("First detected"), QString("03/04/2024 09:05"));
        dialog.details()->copyButton("Command")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("C:\\Tools\\agent.exe"));
        // The confirmation belongs to the pressed button alone, so the button of the Name row
        // keeps its caption.
        QCOMPARE(dialog.details()->copyButton("Command")->text(), QString("Copied"));
        QCOMPARE(dialog.details()->copyButton("Name")->text(), QString("Copy"));
    }

    // The shared entry changes after the dialog was built. A dialog that held on to the caller's
    // object would show Replaced and Disabled after the rebuild, so the old name and state prove
    // the copy.
    void startupShowsItsOwnCopyOfTheEntry()
    {
        auto stored = std::make_shared<StartupEntity>(startupEntry("Enabled"));
        StartupPropertiesDialog dialog(*stored, {});
        stored->name = QStringLiteral("Replaced");
        stored->setStartupState(QStringLiteral("Disabled"));
        dialog.changeEnabled(true); // a rebuild
        QCOMPARE(dialog.entry().name, QString("Northwind Sync"));
        QCOMPARE(dialog.statusPill()->text(), QString("Enabled"));
    }

    // The entry starts as Disabled, so the switch ends up on only after a success. A refusal shows
    // its text unchanged, while a thrown error gets "Exception: " in front.
    void startupSwitchFollowsThePagesAnswer_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << "succeed" << true << "";
        QTest::newRow("refusal") << "refuse" << false << "Access denied";
        QTest::newRow("thrown error") << "fail" << false << "Exception: consent refused";
    }
    void startupSwitchFollowsThePagesAnswer()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, on);
        QFETCH(QString, error);
        AnswerGate gate;
        // The callbacks are passed by position: the switch comes first and the note second. The
        // wanted value is recorded as "on" or "off", so gate.calls shows the direction of a
        // request as well as its number.
        StartupPropertiesDialog dialog(startupEntry("Disabled"),
                                       {[&gate](bool wanted) { return gate.call(wanted ? "on" : "off"); }, {}});
        dialog.show();
        QTest::mouseClick(dialog.enabledSwitch(), Qt::LeftButton);
        // The gate has not answered yet, so the dialog must already be busy and its switch locked.
        // The lock keeps the user from asking again before the first answer is in.
        QVERIFY(dialog.isChangingEnabled());
        QVERIFY(!dialog.enabledSwitch()->isEnabled());
        // A second click while the first is on its way does nothing.
        dialog.changeEnabled(true);
        QCOMPARE(gate.calls, QStringList{"on"});

        if (outcome == QLatin1String("succeed"))
            gate.succeed();
        else if (outcome == QLatin1String("refuse"))
            gate.refuse("Access denied");
        else
            gate.fail("consent refused");
        QTRY_VERIFY(!dialog.isChangingEnabled());
        QVERIFY(dialog.enabledSwitch()->isEnabled());
        QCOMPARE(dialog.enabledSwitch()->value(), on);
        QCOMPARE(dialog.statusPill()->text(), on ? QString("Enabled") : QString("Disabled"));
        // isVisibleTo asks whether the label is hidden within the dialog, regardless of whether
        // the dialog itself is on screen. An empty expected error therefore means a hidden label,
        // not just an empty one.
        QCOMPARE(dialog.errorLabel()->isVisibleTo(&dialog), !error.isEmpty());
        QCOMPARE(dialog.errorLabel()->text(), error);
    }

    // Deletes the dialog while its request is still waiting and then lets the request succeed. The
    // gate is declared before the page, so it is destroyed after it and the callback's reference
    // stays valid for as long as the dialog can exist.
    void anAnswerAfterTheDialogIsGoneIsDropped()
    {
        AnswerGate gate;
        Page page;
        auto *dialog = page.open(
            new StartupPropertiesDialog(startupEntry("Disabled"), {[&gate](bool) { return gate.call("on"); }, {}}));
        dialog->changeEnabled(true);
        QPointer<StartupPropertiesDialog> guard(dialog);
        page.clickBeside();
        // The answer may be given only after the dialog has really been deleted, otherwise the
        // test would cover an ordinary success.
        QTRY_VERIFY(!guard);
        gate.succeed();
        // Gives a continuation queued by the answer the chance to run while the dialog is gone. A
        // continuation that still used the dialog would do so here, inside the test.
        QCoreApplication::processEvents();
        QCOMPARE(gate.waiting(), 0);
        QCOMPARE(page.closed, 1);
    }

    // The expected list holds every hand-over, so a note delivered twice would show as two
    // entries. Cancel has one row of its own because the service dialog is the one whose
    // cancelButton() is used here.
    void notesAreHandedOverOnlyWhenTheUserKeepsThem_data()
    {
        QTest::addColumn<QString>("dialogKind");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("stored");
        for (const QString kind : {"startup", "task", "service"}) {
            QTest::addRow("%s: close button drops", qPrintable(kind)) << kind << "close" << QStringList{};
            QTest::addRow("%s: click beside keeps", qPrintable(kind)) << kind << "beside" << QStringList{"edited"};
            QTest::addRow("%s: Escape keeps", qPrintable(kind)) << kind << "escape" << QStringList{"edited"};
            QTest::addRow("%s: apply, apply, close", qPrintable(kind)) << kind << "apply" << QStringList{"edited"};
            QTest::addRow("%s: OK or Save keeps", qPrintable(kind)) << kind << "ok" << QStringList{"edited"};
        }
        QTest::newRow("service: Cancel drops") << "service"
                                               << "cancel" << QStringList{};
    }
    // Runs one way of closing on one kind of dialog and compares the notes the page received. The
    // list of notes is declared before the page, because the callback refers to it and the dialog
    // may still hand a note over while it closes.
    void notesAreHandedOverOnlyWhenTheUserKeepsThem()
    {
        QFETCH(QString, dialogKind);
        QFETCH(QString, ending);
        QFETCH(QStringList, stored);
        QStringList notes;
        const auto onNotes = [&notes](const QString &text) { notes << text; };
        Page page;
        properties_kit::PropertiesDialog *dialog = nullptr;
        properties_kit::NotesEdit *edit = nullptr;
        QPushButton *apply = nullptr;
        QPushButton *ok = nullptr;
        QPushButton *cancel = nullptr;
        // The dialog kinds are handled through their common base, but the editor and the footer
        // buttons are fetched while the concrete type is known. Save takes the place of OK for a
        // service, and cancel stays null for the other two kinds, so a "cancel" row with one of
        // those would crash.
        if (dialogKind == QLatin1String("startup")) {
            auto *d = page.open(new StartupPropertiesDialog(startupEntry("Enabled"), {{}, onNotes}));
            dialog = d, edit = d->notesEdit(), apply = d->applyButton(), ok = d->okButton();
        } else if (dialogKind == QLatin1String("task")) {
            auto *d = page.open(new ScheduledTaskPropertiesDialog(task("true"), {{}, onNotes, {}, {}}));
            dialog = d, edit = d->notesEdit(), apply = d->applyButton(), ok = d->okButton();
        } else {
            auto *d = page.open(new ServicePropertiesDialog(service("Running"), {{}, {}, onNotes}));
            dialog = d, edit = d->notesEdit(), apply = d->applyButton(), ok = d->saveButton(),
            cancel = d->cancelButton();
        }
        // Closing deletes the dialog, and the plain pointers to it and its buttons dangle from
        // then on. Only this guard may be looked at afterwards.
        QPointer<QWidget> guard(dialog);
        edit->setPlainText(QStringLiteral("edited"));
        if (ending == QLatin1String("close"))
            dialog->closeButton()->click();
        else if (ending == QLatin1String("beside"))
            page.clickBeside();
        else if (ending == QLatin1String("escape"))
            QTest::keyClick(page.host, Qt::Key_Escape);
        else if (ending == QLatin1String("ok"))
            ok->click();
        else if (ending == QLatin1String("cancel"))
            cancel->click();
        else {
            // The first click hands "edited" over and makes it the kept text, so the second has
            // nothing new to deliver. Comparing before the closing shows that Apply delivered the
            // note and not the way the dialog ended.
            apply->click();
            apply->click();
            QCOMPARE(notes, stored);
            dialog->closeButton()->click();
        }
        // The final comparison waits for the deletion, so a note handed over late, during the
        // closing itself, is counted too.
        QTRY_VERIFY(!guard);
        QCOMPARE(notes, stored);
    }

    // --- scheduled task ---

    void taskPill_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("runState");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("enabled, not running") << "true"
                                              << ""
                                              << "Ready"
                                              << "blue";
        QTest::newRow("disabled") << "false"
                                  << ""
                                  << "Disabled"
                                  << "red";
        // A run state that is present wins over the enabled state: a disabled task that is running
        // is shown as Running in green, not as Disabled in red.
        QTest::newRow("running whatever the switch says") << "false"
                                                          << "Running"
                                                          << "Running"
                                                          << "green";
        // The run state text is shown as it stands, but being queued does not count as running, so
        // the pill keeps the blue of an enabled task.
        QTest::newRow("queued, enabled") << "true"
                                         << "Queued"
                                         << "Queued"
                                         << "blue";
    }
    void taskPill()
    {
        QFETCH(QString, state);
        QFETCH(QString, runState);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        ScheduledTaskPropertiesDialog dialog(task(state, runState), {});
        QCOMPARE(dialog.statusPill()->text(), text);
        // Turns the colour names of the table into pill colours. A name missing from this map
        // would give default colours without any message, so a new colour in the table needs an
        // entry here.
        const QMap<QString, properties_kit::PillColours> colours{{"blue", properties_kit::bluePill()},
                                                                 {"red", properties_kit::redPill()},
                                                                 {"green", properties_kit::greenPill()}};
        QCOMPARE(dialog.statusPill()->colours(), colours.value(colour));
    }

    // The pill is derived from the state the dialog holds, so a successful answer has to update
    // that state as well as the switch. A dialog that changed only its switch would still show a
    // blue Ready here.
    void aDisabledTaskTurnsRedWithoutReopening()
    {
        AnswerGate gate;
        ScheduledTaskPropertiesDialog dialog(task("true"), {[&gate](bool) { return gate.call("off"); }, {}, {}, {}});
        dialog.changeEnabled(false);
        QVERIFY(dialog.isBusy());
        gate.succeed();
        QTRY_VERIFY(!dialog.isBusy());
        QCOMPARE(dialog.statusPill()->text(), QString("Disabled"));
        QCOMPARE(dialog.statusPill()->colours(), properties_kit::redPill());
        QVERIFY(!dialog.enabledSwitch()->value());
    }

    // The labels in the loop are fields the builder leaves unset, so they show the text for a
    // missing value.
    void taskDetailsShowNotAvailableAndCopyAsHeld()
    {
        ScheduledTaskPropertiesDialog dialog(task("true"), {});
        for (const char *label : {"Author", "Description", "Next run time", "Last run time", "Last modified"})
            QCOMPARE(dialog.details()->valueOf(label), PropertyBox::notAvailable);
        // Puts a known text on the clipboard first. Going from "before" to empty proves that the
        // button did copy, and that it copied the held empty value and not a text shown in its
        // place.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        dialog.details()->copyButton("Arguments")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(dialog.details()->copyButton("Arguments")->text(), QString("Copied"));
        QCOMPARE(dialog.details()->valueOf("Task path"), task("true").fullPath);
    }

    // An open button exists only when its callback was passed, and the divider goes with them. The
    // second dialog gets both callbacks and shares one gate between them, so each request is
    // answered before the next one starts.
    void taskOpenButtons()
    {
        ScheduledTaskPropertiesDialog none(task("true"), {});
        QVERIFY(!none.openTaskButton() && !none.openLocationButton() && !none.hasOpenDivider());

        AnswerGate gate;
        ScheduledTaskPropertiesDialog both(
            task("true"), {{}, {}, [&gate] { return gate.call("task"); }, [&gate] { return gate.call("location"); }});
        both.show();
        QVERIFY(both.openTaskButton() && both.openLocationButton() && both.hasOpenDivider());
        both.openLocationButton()->click();
        gate.refuse("No path available for this task");
        QTRY_COMPARE(both.errorLabel()->text(), QString("No path available for this task"));
        QVERIFY(both.errorLabel()->isVisible());
        // Starting another action must clear the old error at once, before its own answer arrives.
        // Otherwise the refusal for the location would stand there as if it belonged to opening
        // the task.
        both.openTaskButton()->click();
        QVERIFY(!both.errorLabel()->isVisible());
        gate.fail("Explorer did not start");
        QTRY_COMPARE(both.errorLabel()->text(), QString("Exception: Explorer did not start"));
        // The extra parentheses are needed because the preprocessor would split the braced list at
        // its comma and pass the macro one argument too many.
        QCOMPARE(gate.calls, (QStringList{"location", "task"}));
    }

    // --- service ---

    void startTypeNormaliser_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("delayed");
        QTest::addColumn<QString>("shown");
        // The delayed flag changes Auto only; a disabled service with the flag set stays Disabled.
        // Case and surrounding blanks do not count, so " AUTOMATIC " becomes Automatic. Whatever
        // is not recognised, such as Boot, System or an empty text, becomes Manual.
        QTest::newRow("Auto, delayed") << "Auto" << true << "Automatic (Delayed Start)";
        QTest::newRow("Auto") << "Auto" << false << "Automatic";
        QTest::newRow("automatic in any case") << " AUTOMATIC " << false << "Automatic";
        QTest::newRow("the delayed text itself") << "automatic (delayed start)" << false << "Automatic (Delayed Start)";
        QTest::newRow("Disabled") << "disabled" << true << "Disabled";
        QTest::newRow("Boot") << "Boot" << false << "Manual";
        QTest::newRow("System") << "System" << false << "Manual";
        QTest::newRow("empty") << "" << false << "Manual";
    }
    void startTypeNormaliser()
    {
        QFETCH(QString, mode);
        QFETCH(bool, delayed);
        QFETCH(QString, shown);
        QCOMPARE(ServicePropertiesDialog::normaliseStartType(mode, delayed), shown);
    }

    // Values without blanks (a long program path, a task named by a GUID) break inside the
    // dialog: every control stays within it, and the body is never wider than what it shows.
    void unbreakableValuesStayInsideTheDialog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("service with a long path") << "service";
        QTest::newRow("startup entry with a long command") << "startup";
        QTest::newRow("task named by a GUID") << "task";
    }
    void unbreakableValuesStayInsideTheDialog()
    {
        QFETCH(QString, kind);
        // 39 characters of folders, 70 times x and 24 characters of file name make 133 without a
        // single blank, so wrapping at words cannot break it.
        const QString longPath = QStringLiteral("C:\\ProgramData\\Vendor\\DisplayContainer\\") +
                                 QString(70, QLatin1Char('x')) + QStringLiteral("\\Display.NvContainer.exe");
        // Guards the test data itself: a shorter path, or one with a blank, could fit without any
        // special breaking, and the test would pass without proving anything.
        QVERIFY(longPath.size() >= 125 && !longPath.contains(QLatin1Char(' ')));
        const QString guidName = QStringLiteral("VendorUpdateTaskMachineUA{A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF}");
        Page page;
        properties_kit::PropertiesDialog *dialog = nullptr;
        if (kind == "service") {
            ServiceEntity s = service("Running");
            s.name = QStringLiteral("VendorDisplayContainerLS");
            s.pathName = longPath;
            dialog = page.open(new ServicePropertiesDialog(s, {}));
        } else if (kind == "startup") {
            StartupEntity e = startupEntry("Enabled");
            e.command = longPath;
            dialog = page.open(new StartupPropertiesDialog(e, {}));
        } else {
            ScheduledTaskEntity t = task("true");
            t.setUri(QLatin1Char('\\') + guidName);
            t.name = guidName;
            t.fullPath = QStringLiteral("C:\\Windows\\System32\\Tasks\\") + guidName;
            t.command = longPath;
            t.author = QStringLiteral("VENDOR\\updater");
            dialog = page.open(new ScheduledTaskPropertiesDialog(t, {}));
        }
        // Widths mean nothing before the dialog is shown and its layout has run, so the test waits
        // for the exposure and then handles the pending events before it measures.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::processEvents();
        QVERIFY(dialog->width() <= page.window.width());
        auto *scroll = dialog->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // A body wider than the viewport would have to be scrolled sideways or be cut off. The
        // message carries both widths so that a failure can be judged from the log.
        QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                 qPrintable(
                     QString("body %1, viewport %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
        int checked = 0;
        // Looks at the buttons and labels at any depth, and includes those scrolled out of sight,
        // since isVisibleTo leaves out only what is hidden within the dialog. Plain containers are
        // skipped.
        for (QWidget *child : dialog->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(dialog) ||
                (!qobject_cast<QAbstractButton *>(child) && !qobject_cast<QLabel *>(child)))
                continue;
            // A child's own position is relative to its parent, so it is mapped to the dialog
            // before the comparison. A label at x 20 with a width of 500 ends at 520 and fails in
            // a dialog 510 wide.
            const QPoint at = child->mapTo(dialog, QPoint(0, 0));
            QVERIFY2(at.x() >= 0 && at.x() + child->width() <= dialog->width(),
                     qPrintable(QString("%1 '%2' at x %3 to %4, the dialog ends at %5")
                                    .arg(child->metaObject()->className(), child->accessibleName())
                                    .arg(at.x())
                                    .arg(at.x() + child->width())
                                    .arg(dialog->width())));
            ++checked;
        }
        // Without this the loop would also pass if it found nothing to check.
        QVERIFY(checked > 10);
        // What the dialog shows and copies is the value as stored.
        const QString copied = kind == "task" ? guidName : longPath;
        const QString label = kind == "service" ? "Path to executable" : kind == "startup" ? "Command" : "Name";
        // The row may be in any of the dialog's boxes, so every box is asked and one exact match
        // is enough. A value shortened, or broken up with inserted characters, would not match.
        QStringList values;
        for (const PropertyBox *box : dialog->findChildren<PropertyBox *>())
            values << box->valueOf(label);
        QVERIFY2(values.contains(copied), qPrintable(values.join(" | ")));
    }

    void serviceButtons_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("startMode");
        QTest::addColumn<QString>("acceptPause");
        QTest::addColumn<QStringList>("enabled");
        // The last column lists the enabled buttons in the order Start, Stop, Pause, Resume, in
        // which the test collects them. A disabled service cannot be started, an empty acceptPause
        // still allows pausing, "False" does not, and a paused service offers Resume in place of
        // Pause. An unknown state enables nothing.
        QTest::newRow("stopped") << "Stopped"
                                 << "Manual"
                                 << "" << QStringList{"Start"};
        QTest::newRow("stopped and disabled") << "Stopped"
                                              << "Disabled"
                                              << "" << QStringList{};
        QTest::newRow("running, pause allowed when empty") << "Running"
                                                           << "Auto"
                                                           << "" << QStringList{"Stop", "Pause"};
        QTest::newRow("running, pause refused") << "Running"
                                                << "Auto"
                                                << "False" << QStringList{"Stop"};
        QTest::newRow("running, pause yes") << "Running"
                                            << "Auto"
                                            << "yes" << QStringList{"Stop", "Pause"};
        QTest::newRow("paused") << "Paused"
                                << "Auto"
                                << "True" << QStringList{"Stop", "Resume"};
        QTest::newRow("unknown status") << ""
                                        << "Auto"
                                        << "True" << QStringList{};
    }
    void serviceButtons()
    {
        QFETCH(QString, state);
        QFETCH(QString, startMode);
        QFETCH(QString, acceptPause);
        QFETCH(QStringList, enabled);
        ServiceEntity s = service(state, startMode);
        s.acceptPause = acceptPause;
        ServicePropertiesDialog dialog(s, {});
        // Collects the labels of the enabled buttons and compares the whole list, so a button that
        // is enabled by mistake fails the test just as a missing one does.
        QStringList shown;
        for (const char *label : {"Start", "Stop", "Pause", "Resume"})
            if (dialog.actionButton(label)->isEnabled())
                shown << label;
        QCOMPARE(shown, enabled);
        if (state.isEmpty())
            QCOMPARE(dialog.statusText(), QString("Unknown"));
    }

    // Covers a choice that changes nothing, a refusal and a success in one dialog, because each
    // step depends on the state the one before it left behind.
    void startTypeChangeFollowsThePagesAnswer()
    {
        AnswerGate gate;
        ServicePropertiesDialog dialog(service("Stopped", "Disabled"),
                                       {[&gate](const QString &type) { return gate.call(type); }, {}, {}});
        QVERIFY(!dialog.actionButton("Start")->isEnabled());
        // No request may go out here, or the page would be asked to store what is already set.
        dialog.changeStartType("Disabled"); // the one already selected
        QVERIFY(gate.calls.isEmpty());

        dialog.changeStartType("Automatic");
        QVERIFY(!dialog.startTypeBox()->isEnabled());
        dialog.changeStartType("Manual"); // while the first is on its way
        gate.refuse("Access denied");
        QTRY_VERIFY(!dialog.isChangingStartType());
        QCOMPARE(gate.calls, QStringList{"Automatic"});
        // A refusal puts the box back to the type that still holds. Leaving Automatic there would
        // show a setting the service does not have.
        QCOMPARE(dialog.selectedStartType(), QString("Disabled"));
        QCOMPARE(dialog.startTypeBox()->currentText(), QString("Disabled"));
        QCOMPARE(dialog.startTypeError(), std::optional<QString>("Access denied"));

        dialog.changeStartType("Manual");
        // The old error has to go when the new request starts, not when its answer arrives.
        QVERIFY(!dialog.startTypeError());
        gate.succeed();
        QTRY_COMPARE(dialog.selectedStartType(), QString("Manual"));
        QVERIFY(dialog.startTypeBox()->isEnabled());
        // Start was locked because of the Disabled start type alone. With Manual accepted, the
        // stopped service can be started, so the buttons have to be worked out again after the
        // change.
        QVERIFY(dialog.actionButton("Start")->isEnabled());
    }

    // Follows a service from running to stopped and back, checking that buttons, pill and status
    // line move together with each answer.
    void aSuccessfulStopShowsStoppedWithoutTheProcess()
    {
        AnswerGate gate;
        ServicePropertiesDialog dialog(service("Running"),
                                       {{}, [&gate](const QString &action) { return gate.call(action); }, {}});
        QCOMPARE(dialog.statusLine()->text(), QString("Running (PID 4242)"));
        dialog.actionButton("Stop")->click();
        for (const char *label : {"Start", "Stop", "Pause", "Resume"})
            QVERIFY(!dialog.actionButton(label)->isEnabled());
        // Calls the method directly because the Pause button is locked by now. The dialog must
        // refuse a second action itself and not rely on its buttons, so the gate sees "stop"
        // alone.
        dialog.runServiceControl("pause"); // while the stop is on its way
        gate.succeed();
        QTRY_VERIFY(!dialog.isRunningAction());
        QCOMPARE(gate.calls, QStringList{"stop"});
        QCOMPARE(dialog.statusPill()->text(), QString("Stopped"));
        QCOMPARE(dialog.statusPill()->colours(), properties_kit::redPill());
        QCOMPARE(dialog.statusLine()->text(), QString("Stopped"));
        QVERIFY(dialog.actionButton("Start")->isEnabled());
        QVERIFY(!dialog.actionButton("Stop")->isEnabled());

        dialog.actionButton("Start")->click();
        gate.succeed();
        QTRY_COMPARE(dialog.statusText(), QString("Running"));
        // The answer brings no process id, so the line shows Running without a number. The 4242
        // belonged to the process that was stopped and must not come back.
        QCOMPARE(dialog.statusLine()->text(), QString("Running"));
        QCOMPARE(dialog.statusPill()->colours(), properties_kit::greenPill());
    }

    void aFailedServiceActionShowsItsTextAndTheRealState_data()
    {
        QTest::addColumn<bool>("thrown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << false << "Access denied";
        QTest::newRow("thrown") << true << "Exception: the service did not answer";
    }
    // A failed action leaves the service as it was, so the dialog shows the error next to the old
    // state and does not assume that Resume worked.
    void aFailedServiceActionShowsItsTextAndTheRealState()
    {
        QFETCH(bool, thrown);
        QFETCH(QString, shown);
        AnswerGate gate;
        ServicePropertiesDialog dialog(service("Paused"),
                                       {{}, [&gate](const QString &action) { return gate.call(action); }, {}});
        dialog.show();
        dialog.actionButton("Resume")->click();
        if (thrown)
            gate.fail("the service did not answer");
        else
            gate.refuse("Access denied");
        QTRY_VERIFY(!dialog.isRunningAction());
        QCOMPARE(dialog.actionError(), std::optional<QString>(shown));
        // The error must not displace the status: the widget around the status line has to stay
        // visible beside it.
        QVERIFY(dialog.statusLine()->parentWidget()->isVisible());
        QCOMPARE(dialog.statusText(), QString("Paused"));
        // The buttons were locked during the action and have to return to those of a paused
        // service, so that the user can try again or stop it.
        QVERIFY(dialog.actionButton("Resume")->isEnabled());
        QVERIFY(dialog.actionButton("Stop")->isEnabled());
        QVERIFY(!dialog.actionButton("Start")->isEnabled());
    }

    // The footer and the Apply button both depend on whether the text differs from the last one
    // handed over. Apply makes the current text the new reference, so both fall back without the
    // dialog being closed.
    void serviceNotesFooterAndApply()
    {
        QStringList notes;
        ServicePropertiesDialog dialog(service("Running"), {{}, {}, [&notes](const QString &n) { notes << n; }});
        QCOMPARE(dialog.footerText()->text(), QString("No unsaved changes"));
        QVERIFY(!dialog.applyButton()->isEnabled());
        dialog.notesEdit()->setPlainText("checked");
        QCOMPARE(dialog.footerText()->text(), QString("Unsaved changes"));
        QVERIFY(dialog.applyButton()->isEnabled());
        dialog.applyButton()->click();
        QCOMPARE(notes, QStringList{"checked"});
        QCOMPARE(dialog.footerText()->text(), QString("No unsaved changes"));
        QVERIFY(!dialog.applyButton()->isEnabled());
    }

    // The limit is 500 characters and applies to what the user adds, not to a note that is already
    // longer.
    void serviceNoteLimitStopsTypingButKeepsALongerNote()
    {
        ServicePropertiesDialog full(service("Running"), {});
        full.show();
        full.notesEdit()->setPlainText(QString(499, QChar(u'a')));
        // One place is left after 499 characters, so "b" goes in while "c" and "d" are refused.
        typeInto(full.notesEdit(), "bcd");
        QCOMPARE(full.notesEdit()->toPlainText(), QString(499, QChar(u'a')) + "b");
        QMimeData pasted;
        pasted.setText("xyz");
        // Pasting takes another way into the editor than typing, so it needs the limit as well.
        // With 500 characters present, nothing of "xyz" may be added.
        full.notesEdit()->insertFromMimeData(&pasted);
        QCOMPARE(full.notesEdit()->toPlainText().size(), 500);

        ServiceEntity longNote = service("Running");
        longNote.userNote = QString(600, QChar(u'n'));
        ServicePropertiesDialog kept(longNote, {});
        kept.show();
        // The stored 600 characters must load whole: cutting them to 500 would lose text as soon
        // as the note is saved.
        QCOMPARE(kept.notesEdit()->toPlainText().size(), 600);
        typeInto(kept.notesEdit(), "more");
        QCOMPARE(kept.notesEdit()->toPlainText().size(), 600);
        // Above the limit more text is refused, but deleting has to work, or the user could not
        // shorten the note. One Backspace takes it from 600 to 599.
        QTest::keyClick(kept.notesEdit(), Qt::Key_Backspace);
        QCOMPARE(kept.notesEdit()->toPlainText().size(), 599);
    }

    // Without a display name, both the title and the Display name row use the service name. The
    // start parameters field is there but locked and empty, so just its placeholder is seen.
    void serviceTitleAndStartParameters()
    {
        ServiceEntity s = service("Running");
        s.displayName.clear();
        ServicePropertiesDialog dialog(s, {});
        QCOMPARE(dialog.title(), QString("NwSync Properties"));
        QCOMPARE(dialog.details()->valueOf("Display name"), QString("NwSync"));
        QVERIFY(!dialog.startParameters()->isEnabled());
        QVERIFY(dialog.startParameters()->text().isEmpty());
        QCOMPARE(dialog.startParameters()->placeholderText(), QString("Optional parameters..."));
    }
};

// Supplies a main() that creates the application object the widgets need. The moc include after it
// is required because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestPropertiesDialogs)
#include "test_properties_dialogs.moc"
