#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "views/widgets/notes_field.h"

// The note editor on its own: when a typed note is handed over, and when it is not.

namespace {

// A window with the field and a second field to move the focus to.
struct Fixture {
    explicit Fixture(const QString &stored = {})
    {
        auto *layout = new QVBoxLayout(&window);
        field = new NotesField(stored, [this](const QString &text) {
            if (failing)
                throw std::runtime_error("store refused");
            submitted << text;
        });
        layout->addWidget(field);
        layout->addWidget(elsewhere = new QLineEdit);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
        window.activateWindow();
        field->setFocus();
    }
    void leave()
    {
        elsewhere->setFocus();
        QTRY_VERIFY(!field->hasFocus());
    }

    QWidget window;
    NotesField *field;
    QLineEdit *elsewhere;
    QStringList submitted;
    bool failing = false;
};

} // namespace

class TestNotesField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void enterSubmitsOnceAndLeavingAfterwardsNothing()
    {
        Fixture f(QStringLiteral("old"));
        QTRY_VERIFY(f.field->hasFocus());
        f.field->selectAll();
        QTest::keyClicks(f.field, QStringLiteral("new note"));
        QTest::keyClick(f.field, Qt::Key_Return);
        QCOMPARE(f.submitted, QStringList{"new note"});
        f.leave();
        QCOMPARE(f.submitted, QStringList{"new note"});
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed"); // "\b" deletes one character
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("typed and left") << ""
                                        << "abc" << QStringList{"abc"};
        QTest::newRow("typed then deleted back to the stored text") << "ab"
                                                                    << "c\b" << QStringList{};
        QTest::newRow("cleared") << "ab"
                                 << "\b\b" << QStringList{""};
    }
    void leaving()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        Fixture f(stored);
        QTRY_VERIFY(f.field->hasFocus());
        f.field->end(false);
        for (const QChar c : typed) {
            if (c == u'\b')
                QTest::keyClick(f.field, Qt::Key_Backspace);
            else
                QTest::keyClicks(f.field, QString(c));
        }
        f.leave();
        QCOMPARE(f.submitted, expected);
    }

    void storedNoteArrivingWhileTypingIsIgnored()
    {
        Fixture f(QStringLiteral("old"));
        QTRY_VERIFY(f.field->hasFocus());
        QTest::keyClicks(f.field, QStringLiteral("!"));
        f.field->setValue(QStringLiteral("from another window"));
        QCOMPARE(f.field->text(), QStringLiteral("old!"));
        f.leave();
        // Without focus a new stored note is taken as it is.
        f.field->setValue(QStringLiteral("from another window"));
        QCOMPARE(f.field->text(), QStringLiteral("from another window"));
        QCOMPARE(f.field->lastCommitted(), QStringLiteral("from another window"));
    }

    void failedStoreKeepsTheTextAndRetries()
    {
        Fixture f;
        f.failing = true;
        QTRY_VERIFY(f.field->hasFocus());
        QTest::keyClicks(f.field, QStringLiteral("try"));
        f.leave();
        QVERIFY(f.submitted.isEmpty());
        QCOMPARE(f.field->text(), QStringLiteral("try"));
        f.failing = false;
        f.field->setFocus();
        QTRY_VERIFY(f.field->hasFocus());
        f.leave();
        QCOMPARE(f.submitted, QStringList{"try"});
    }

    void destroyedFieldHandsOverItsText()
    {
        QStringList submitted;
        {
            NotesField field(QString(), [&submitted](const QString &text) { submitted << text; });
            field.setText(QStringLiteral("last words"));
        }
        QCOMPARE(submitted, QStringList{"last words"});
    }
};

QTEST_MAIN(TestNotesField)
#include "test_notes_field.moc"
