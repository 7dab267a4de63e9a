/*
 * Drives EnvironmentEditDialog through its public methods and synthetic input: a case builds the
 * dialog from a variable, or from nothing for a new one, edits its fields, then reads
 * buildResult() or calls handleSave(). Saves supplies the dialog's callbacks, records what is
 * handed over and leaves the answer waiting in an AnswerGate, so a case can look at the dialog in
 * the middle of a save. Page adds a window and a ModalHost for the cases about closing, answers
 * and on-screen size; the others use a bare dialog. A slot ending in _data fills the table for the
 * slot of the same name, which then runs once per row.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "support/views/answer_gate.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/environment_variable_editor.h"

// The environment variable editor: its two modes and what switching between them keeps, what
// Save hands over, the refusals before saving, a failed or slow save, and its size.

namespace {

// A shown 1000 x 800 window with a page widget over its whole area, and a host that lays the
// dialog over that page. The size matters: the expected dialog sizes below are shares of these
// numbers.
struct Page {
    Page()
    {
        window.resize(1000, 800);
        AppTheme::apply(&window, AppTheme::mainTheme(Brightness::light));
        page = new QWidget(&window);
        page->setGeometry(0, 0, 1000, 800);
        window.show();
        // QVERIFY would merely return from the constructor and let the case run on with a hidden
        // window, so a window that never appears ends the process instead.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    EnvironmentEditDialog *open(EnvironmentEditDialog *dialog)
    {
        // Closing appends one entry, so an empty list means "still open" while a nullopt entry
        // means "closed without an answer".
        host = ModalHost::open(page, dialog, {false}, [this](std::optional<QVariant> a) { answers << a; });
        return dialog;
    }
    QWidget window;
    // A child of the window, which deletes it.
    QWidget *page;
    QPointer<ModalHost> host;
    QList<std::optional<QVariant>> answers;
};

// The value comes first because it is what most callers vary; the entity itself takes scope, name,
// value.
EnvironmentVariableEntity variable(const QString &value, const QString &scope = QStringLiteral("User"),
                                   const QString &name = QStringLiteral("Path"))
{
    return EnvironmentVariableEntity(scope, name, value);
}

// The page's save: records what it was handed and answers through the gate.
struct Saves {
    // Holds a save open until the case settles it: refuse() gives an error text that is shown as
    // it is, fail() one that is shown behind "Exception: ", and succeed() ends the save.
    AnswerGate gate;
    QList<std::shared_ptr<EnvironmentVariableEntity>> handed;
    QStringList existing; // "User|path" in lower case
    // Both lambdas capture this object, so it has to outlive the dialog that holds them; the cases
    // declare it before the dialog or the page.
    EnvironmentEditorCallbacks callbacks()
    {
        return {[this](std::shared_ptr<EnvironmentVariableEntity> v) {
                    handed << v;
                    return gate.call(v->value);
                },
                [this](const QString &scope, const QString &name) -> std::optional<QString> {
                    // The comparison ignores case but the stored spelling is returned: with
                    // "User|Path" listed, asking for "User" and "PATH" gives "Path", the name the
                    // refusal then quotes. section() from field 1 takes everything after the first
                    // bar, so a name with a bar in it would stay whole.
                    for (const QString &key : existing)
                        if (key.compare(scope + '|' + name, Qt::CaseInsensitive) == 0)
                            return key.section('|', 1);
                    // No value means that the name is free in that scope.
                    return std::nullopt;
                }};
    }
};

} // namespace

class TestEnvironmentVariableEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A semicolon alone does not make a path list: "a;b" opens as a single value, and so does one
    // path without a semicolon. The last column is what the path mode must show once it is
    // switched on.
    void opensInTheModeOfTheValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("multiPath");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("a path list") << "C:\\A;%SystemRoot%\\B" << true << QStringList{"C:\\A", "%SystemRoot%\\B"};
        QTest::newRow("no path sign") << "a;b" << false << QStringList{"a;b"};
        QTest::newRow("one path") << "C:\\Tools" << false << QStringList{"C:\\Tools"};
    }
    void opensInTheModeOfTheValue()
    {
        QFETCH(QString, value);
        QFETCH(bool, multiPath);
        QFETCH(QStringList, paths);
        EnvironmentEditDialog dialog(variable(value), false, {});
        QCOMPARE(dialog.multiPath(), multiPath);
        QCOMPARE(dialog.titleLabel()->text(), QString("Edit environment variable"));
        QVERIFY(!dialog.scopeBox()->isEnabled());
        QVERIFY(dialog.nameField()->isReadOnly());
        // Switched on in each row, whichever mode the dialog chose, so that the split can be
        // compared too. "a;b" has to stay one path here, not become two.
        dialog.setMultiPath(true);
        QCOMPARE(dialog.pathTexts(), paths);
    }

    void aNewVariableStartsEmpty()
    {
        EnvironmentEditDialog dialog(std::nullopt, true, {});
        QCOMPARE(dialog.titleLabel()->text(), QString("New environment variable"));
        QCOMPARE(dialog.scope(), QString("User"));
        QVERIFY(dialog.scopeBox()->isEnabled());
        QVERIFY(!dialog.nameField()->isReadOnly());
        QVERIFY(dialog.nameField()->text().isEmpty() && dialog.valueField()->toPlainText().isEmpty());
        QVERIFY(!dialog.multiPath());
        QVERIFY(dialog.pathTexts().isEmpty());
        // In a new variable the typed text becomes one path, semicolon included. A dialog opened
        // on an existing path list does split such an edit, as switchingModesKeepsTheLastEdit
        // shows.
        dialog.valueField()->setPlainText("C:\\New;D:\\Other");
        dialog.setMultiPath(true);
        QCOMPARE(dialog.pathTexts(), QStringList{"C:\\New;D:\\Other"});

        EnvironmentEditDialog blank(std::nullopt, true, {});
        blank.setMultiPath(true);
        // One empty path, not an empty list: switching on leaves a field to type into even when
        // there is no value.
        QCOMPARE(blank.pathTexts(), QStringList{""});
    }

    void switchingModesKeepsTheLastEdit()
    {
        EnvironmentEditDialog dialog(variable("C:\\A;C:\\B"), false, {});
        QVERIFY(dialog.multiPath());
        // Switching off untouched keeps the value exactly.
        dialog.setMultiPath(false);
        QCOMPARE(dialog.valueField()->toPlainText(), QString("C:\\A;C:\\B"));
        dialog.setMultiPath(true);

        // The keys land behind the text already in the field, so "C:\B" becomes "C:\B\bin".
        QTest::keyClicks(dialog.pathFields()[1], "\\bin");
        dialog.addPathButton()->click();
        QTest::keyClicks(dialog.pathFields()[2], "D:\\New");
        dialog.setMultiPath(false);
        QCOMPARE(dialog.valueField()->toPlainText(), QString("C:\\A;C:\\B\\bin;D:\\New"));
        // The result is read from the mode now in force, here the single value, and must match
        // what the paths were joined to.
        QCOMPARE(dialog.buildResult()->value, QString("C:\\A;C:\\B\\bin;D:\\New"));

        // And back: an edit of the single value becomes the paths.
        dialog.valueField()->setPlainText("E:\\One;F:\\Two");
        dialog.setMultiPath(true);
        // The inner parentheses keep the comma between the braces from being taken as a separator
        // of macro arguments.
        QCOMPARE(dialog.pathTexts(), (QStringList{"E:\\One", "F:\\Two"}));
    }

    // A path made of blanks is left out of the joined value, while blanks around a real path are
    // kept: "  C:\A ", "C:\B" and "   " give "  C:\A ;C:\B".
    void savedPathsDropBlanksAndKeepSurroundingBlanks()
    {
        EnvironmentEditDialog dialog(variable("C:\\A;C:\\B"), false, {});
        dialog.pathFields()[0]->setText("  C:\\A ");
        dialog.addPath("   ");
        QCOMPARE(dialog.buildResult()->value, QString("  C:\\A ;C:\\B"));
        // Removing index 0 moves the others up, so the loop empties the list without counting. No
        // paths at all must give an empty value.
        while (!dialog.pathFields().isEmpty())
            dialog.removePath(0);
        QCOMPARE(dialog.buildResult()->value, QString());
    }

    void machineScopeShowsTheAdministratorNote()
    {
        EnvironmentEditDialog dialog(std::nullopt, true, {});
        // isVisible() is false for the children of a hidden window, so without this the check for
        // the Machine scope could not pass.
        dialog.show();
        QVERIFY(!dialog.machineNote()->isVisible());
        dialog.setScope("Machine");
        QVERIFY(dialog.machineNote()->isVisible());
        dialog.setScope("User");
        QVERIFY(!dialog.machineNote()->isVisible());
    }

    // Takes one dialog through the whole life of a save: ignored, pending, refused, failed, and at
    // last accepted. The steps build on each other, as each retry starts from the state the last
    // answer left.
    void saveFlow()
    {
        Saves saves;
        Page page;
        EnvironmentEditDialog *dialog = page.open(new EnvironmentEditDialog(std::nullopt, true, saves.callbacks()));
        dialog->handleSave(); // blank name: nothing
        QVERIFY(saves.handed.isEmpty() && !dialog->errorText());

        // A new name is trimmed before it is handed over, the value is not: "  Tools " arrives as
        // "Tools", " C:\Tools " unchanged.
        dialog->nameField()->setText("  Tools ");
        dialog->valueField()->setPlainText(" C:\\Tools ");
        dialog->handleSave();
        QVERIFY(dialog->isSaving());
        // A save in progress locks the inputs and both buttons, so neither an edit nor Cancel can
        // cross it. The accessible name tells which control failed.
        for (QWidget *control : QList<QWidget *>{dialog->scopeBox(), dialog->valueField(), dialog->multiPathSwitch(),
                                                 dialog->saveButton(), dialog->cancelButton()})
            QVERIFY2(!control->isEnabled(), qPrintable(control->accessibleName()));
        dialog->handleSave(); // a second press while saving
        QCOMPARE(saves.handed.size(), 1);
        QCOMPARE(saves.handed[0]->name, QString("Tools"));
        QCOMPARE(saves.handed[0]->value, QString(" C:\\Tools "));

        // The answer reaches the dialog through the event loop, hence the retrying check after it.
        saves.gate.refuse("first failure");
        QTRY_VERIFY(!dialog->isSaving());
        QCOMPARE(dialog->errorText(), std::optional<QString>("first failure"));
        // A retry clears the old error at once, before its own answer is known.
        dialog->handleSave();
        QVERIFY(!dialog->errorText());
        saves.gate.fail("second failure");
        QTRY_COMPARE(dialog->errorLabel()->text(), QString("Exception: second failure"));
        QVERIFY(dialog->saveButton()->isEnabled());
        // Neither failure closed the dialog: the user's input stays for another try.
        QVERIFY(page.answers.isEmpty());

        // Success closes the host and deletes the dialog, so its end is watched through a QPointer
        // and the raw pointer is not used after that.
        QPointer<EnvironmentEditDialog> guard(dialog);
        dialog->handleSave();
        saves.gate.succeed();
        QTRY_COMPARE(page.answers.size(), 1);
        QCOMPARE(page.answers[0], std::optional<QVariant>(QVariant(true)));
        QTRY_VERIFY(!guard);
    }

    void cancelClosesWithoutAnAnswer()
    {
        Page page;
        EnvironmentEditDialog *dialog = page.open(new EnvironmentEditDialog(variable("x"), false, {}));
        dialog->cancelButton()->click();
        QTRY_COMPARE(page.answers.size(), 1);
        QVERIFY(!page.answers[0]);
    }

    // buildResult() has to start from the record it was given: the note, the ignore mark and the
    // detection time are not touched here and must come out as they went in. A result built from
    // the visible fields alone would lose them.
    void anEditKeepsWhatTheRecordKnows()
    {
        EnvironmentVariableEntity existing = variable("C:\\Old");
        existing.userNote = QStringLiteral("team tools");
        existing.alwaysIgnore = true;
        existing.firstDetected = *ItemTime::parse(QStringLiteral("2023-01-02T03:04:05"));
        EnvironmentEditDialog dialog(existing, false, {});
        dialog.valueField()->setPlainText("C:\\New");
        const auto edited = dialog.buildResult();
        QCOMPARE(edited->value, QString("C:\\New"));
        QCOMPARE(edited->userNote, QString("team tools"));
        QVERIFY(edited->alwaysIgnore);
        QCOMPARE(edited->firstDetected, existing.firstDetected);
    }

    // An empty error means that the save goes through. Names are compared within one scope and
    // without regard to case, so "PATH" clashes with the User variable Path while the same name
    // under Machine is free.
    void namesWindowsCannotTakeOrThatExistAreRefused_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("same name in another case") << "User"
                                                   << "PATH"
                                                   << "A User variable named Path already exists. Edit it instead.";
        QTest::newRow("equals sign") << "User"
                                     << "A=B"
                                     << "A variable name cannot contain \"=\".";
        QTest::newRow("the other scope is free") << "Machine"
                                                 << "Path"
                                                 << "";
        QTest::newRow("blanks only") << "User"
                                     << " \t "
                                     << "A variable name cannot consist of blanks only.";
    }
    void namesWindowsCannotTakeOrThatExistAreRefused()
    {
        QFETCH(QString, scope);
        QFETCH(QString, name);
        QFETCH(QString, error);
        Saves saves;
        saves.existing << "User|Path";
        EnvironmentEditDialog dialog(std::nullopt, true, saves.callbacks());
        dialog.setScope(scope);
        dialog.nameField()->setText(name);
        dialog.handleSave();
        // A missing error is read as an empty string, so one comparison serves both the refused
        // and the permitted rows.
        QCOMPARE(dialog.errorText().value_or(QString()), error);
        QCOMPARE(saves.handed.size(), error.isEmpty() ? 1 : 0);
        // The dialog is never shown in this case, so isVisible() would be false; isVisibleTo()
        // asks whether the label would show along with it.
        if (!error.isEmpty())
            QVERIFY(dialog.errorLabel()->isVisibleTo(&dialog));
        saves.gate.succeed();
    }

    // An existing variable is saved under its own name, blanks and all (" lead" trimmed would be
    // "lead", another variable), and its value as it stands in the field: no-break spaces and
    // line separators stay; only the field's paragraph breaks are the line feeds they stand for.
    void anExistingVariableIsSavedExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("a leading blank") << " lead"
                                         << "x";
        QTest::newRow("a trailing tab") << "lead\t"
                                        << "x";
        QTest::newRow("blanks only") << "  "
                                     << "x";
        // QPlainTextEdit's toPlainText() turns U+00A0 into an ordinary space and U+2028 into a
        // line feed, so this row and the next fail if the value is read that way.
        QTest::newRow("a no-break space in the name and the value") << "a\u00a0b"
                                                                    << "1\u00a02";
        QTest::newRow("a line separator in the value") << "Path"
                                                       << "a\u2028b";
        QTest::newRow("line feeds and blanks around the value") << "Path"
                                                                << " \na\n\n b \n";
    }
    void anExistingVariableIsSavedExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        Saves saves;
        EnvironmentEditDialog dialog(variable(value, "User", name), false, saves.callbacks());
        QVERIFY(dialog.nameField()->isReadOnly());
        // Saved without an edit: whatever differs afterwards was changed by loading and reading
        // back.
        dialog.handleSave();
        QCOMPARE(saves.handed.size(), 1);
        QCOMPARE(saves.handed[0]->name, name);
        QCOMPARE(saves.handed[0]->value, value);
        saves.gate.succeed();
    }

    void aSaveAnsweredAfterTheEditorIsGoneIsDropped()
    {
        Saves saves;
        // On the heap, so that it can be deleted while its save still waits in the gate.
        auto *dialog = new EnvironmentEditDialog(variable("x"), false, saves.callbacks());
        dialog->handleSave();
        delete dialog;
        saves.gate.succeed();
        // Lets the released save run to its end; it must not touch the deleted dialog, and the
        // gate must be left with nothing waiting.
        QCoreApplication::processEvents();
        QCOMPARE(saves.gate.waiting(), 0);
    }

    // The request is raised to 420 x 360 first and then cut to the window's share, so the window
    // has the last word. For 400 x 300 that is 400 * 0.95 = 380 and 300 * 0.92 = 276, both below
    // the minimum.
    void shownSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("default") << QSize(560, 520) << QSize(1000, 800) << QSize(560, 520);
        QTest::newRow("not below the minimum") << QSize(100, 100) << QSize(1000, 800) << QSize(420, 360);
        QTest::newRow("not beyond 95 % x 92 %") << QSize(5000, 5000) << QSize(1000, 800) << QSize(950, 736);
        QTest::newRow("a small window wins") << QSize(560, 520) << QSize(400, 300) << QSize(380, 276);
    }
    void shownSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, window);
        QFETCH(QSize, shown);
        QCOMPARE(EnvironmentEditDialog::shownSize(requested, window), shown);
    }

    void theGripResizesWithinTheWindow()
    {
        Page page;
        EnvironmentEditDialog *dialog = page.open(new EnvironmentEditDialog(variable("x"), false, {}));
        QCOMPARE(dialog->size(), QSize(560, 520));
        // 560 - 500 = 60 and 520 - 500 = 20 both fall below the minimum, so the size stops at 420
        // x 360.
        dialog->onResizeDrag(QPoint(-500, -500));
        QCOMPARE(dialog->size(), QSize(420, 360));
        dialog->onResizeDrag(QPoint(2000, 2000));
        QCOMPARE(dialog->size(), QSize(950, 736));
        // The page widget has no layout and keeps its 1000 x 800, so the new size shows that the
        // limit follows the window: 800 * 0.95 = 760 and 600 * 0.92 = 552.
        page.window.resize(800, 600);
        QTRY_COMPARE(dialog->size(), QSize(760, 552));
    }
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file, not in a header.
QTEST_MAIN(TestEnvironmentVariableEditor)
#include "test_environment_variable_editor.moc"
