#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroTimer>

#include "models/base/item_time.h"
#include "support/views/scripted_prompts.h"
#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/modal_host.h"
#include "views/page_continuation.h"
#include "views/page_message_bar.h"
#include "views/page_prompts.h"
#include "views/plain_text.h"
#include "views/widgets/filter_chip.h"

Q_DECLARE_METATYPE(std::optional<bool>)

// The pieces every page is built from: message bar, modal host, prompts, continuations,
// first-detected dates, filter chips and pills.

namespace {

struct Window {
    Window()
    {
        window.resize(800, 600);
        page = new QWidget(&window);
        page->setGeometry(0, 0, 800, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    QWidget window;
    QWidget *page;
};

// A dialog with a text field, as the properties dialogs have one.
QWidget *fieldDialog()
{
    auto *dialog = new QWidget;
    dialog->setAccessibleName(QStringLiteral("Properties"));
    auto *layout = new QVBoxLayout(dialog);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    dialog->resize(300, 200);
    return dialog;
}

QCoro::Task<int> later(int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    co_return value;
}

} // namespace

class TestPageToolkit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageBarShowsForFourSecondsOnlyOnAShownPage()
    {
        Window w;
        PageMessageBar *bar = PageMessageBar::show(w.page, QStringLiteral("Failed to remove: <b>denied</b>"));
        QVERIFY(bar);
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        QVERIFY(bar->isCounting());
        QCOMPARE(bar->intervalMs(), 4000);
        QVERIFY(!bar->accessibleName().isEmpty());
        // A newer text takes the same bar.
        QCOMPARE(PageMessageBar::show(w.page, QStringLiteral("second")), bar);
        QCOMPARE(bar->text(), QStringLiteral("second"));
        bar->expire();
        QVERIFY(!bar->isShowing());
        w.page->hide();
        QVERIFY(!PageMessageBar::show(w.page, QStringLiteral("too late")));
    }

    void hidingThePageEndsItsMessage()
    {
        Window w;
        PageMessageBar *bar = PageMessageBar::show(w.page, QStringLiteral("shown"));
        w.page->hide();
        w.page->show();
        QVERIFY(!bar->isShowing());
    }

    void modalHostDismissal_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("closed");
        QTest::newRow("dismissible: click beside it") << true << "outside" << true;
        QTest::newRow("dismissible: Escape") << true << "escape" << true;
        QTest::newRow("dismissible: click inside stays") << true << "inside" << false;
        QTest::newRow("editor: click beside it stays") << false << "outside" << false;
        QTest::newRow("editor: Escape stays") << false << "escape" << false;
    }
    void modalHostDismissal()
    {
        QFETCH(bool, dismissible);
        QFETCH(QString, gesture);
        QFETCH(bool, closed);
        Window w;
        std::optional<std::optional<QVariant>> answer;
        QWidget *dialog = fieldDialog();
        ModalHost *host =
            ModalHost::open(w.page, dialog, {dismissible}, [&answer](std::optional<QVariant> a) { answer = a; });
        QCOMPARE(ModalHost::of(w.page), host);
        if (gesture == QLatin1String("outside"))
            QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
        else if (gesture == QLatin1String("inside"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(dialog->findChild<QLineEdit *>(), Qt::Key_Escape);
        QCOMPARE(answer.has_value(), closed);
        if (closed) {
            QCOMPARE(*answer, std::optional<QVariant>()); // dismissed: no answer
            QVERIFY(!ModalHost::of(w.page));
        }
    }

    void dialogAnswersThroughItsHostAndAGonePageHearsNothing()
    {
        Window w;
        std::optional<QVariant> answer;
        QWidget *dialog = fieldDialog();
        ModalHost::open(w.page, dialog, {}, [&answer](std::optional<QVariant> a) { answer = a; });
        ModalHost::finish(dialog->findChild<QLineEdit *>(), true);
        QCOMPARE(answer, std::optional<QVariant>(true));

        int calls = 0;
        QPointer<QWidget> second = fieldDialog();
        ModalHost::open(w.page, second, {}, [&calls](std::optional<QVariant>) { ++calls; });
        delete w.page;
        QTRY_VERIFY(!second);
        QCOMPARE(calls, 0);
    }

    void realConfirmationAnswersByItsButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("Remove") << "Remove" << std::optional<bool>(true);
        QTest::newRow("Cancel") << "Cancel" << std::optional<bool>(false);
        QTest::newRow("beside it") << "" << std::optional<bool>();
    }
    void realConfirmationAnswersByItsButtons()
    {
        QFETCH(QString, button);
        QFETCH(std::optional<bool>, expected);
        Window w;
        WidgetPrompts prompts;
        bool answered = false;
        std::optional<bool> answer;
        prompts.confirm(w.page, {QStringLiteral("Remove service?"), QStringLiteral("This permanently deletes it.")},
                        [&](std::optional<bool> a) {
                            answered = true;
                            answer = a;
                        });
        ModalHost *host = ModalHost::of(w.page);
        QVERIFY(host);
        QVERIFY(!answered); // open() returns at once, no nested loop
        if (button.isEmpty()) {
            QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QPushButton *target = nullptr;
            for (QPushButton *b : host->findChildren<QPushButton *>())
                if (b->text() == button)
                    target = b;
            QVERIFY(target);
            QVERIFY(!target->accessibleName().isEmpty());
            target->click();
        }
        QVERIFY(answered);
        QCOMPARE(answer, expected);
    }

    void realMenuAnswersTheChosenValueOrNone()
    {
        Window w;
        WidgetPrompts prompts;
        std::optional<std::optional<QString>> chosen;
        prompts.menu(w.page, w.window.mapToGlobal(QPoint(50, 50)),
                     {{QStringLiteral("Open"), QStringLiteral("open")},
                      {QStringLiteral("Remove"), QStringLiteral("remove"), false}},
                     [&chosen](std::optional<QString> value) { chosen = value; });
        QMenu *menu = w.page->findChild<QMenu *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
        QVERIFY(!menu->actions().at(1)->isEnabled());
        menu->actions().at(0)->trigger();
        menu->hide();
        QTRY_VERIFY(chosen.has_value());
        QCOMPARE(*chosen, std::optional<QString>(QStringLiteral("open")));

        chosen.reset();
        prompts.menu(w.page, w.window.mapToGlobal(QPoint(50, 50)), {{QStringLiteral("Open"), QStringLiteral("open")}},
                     [&chosen](std::optional<QString> value) { chosen = value; });
        QMenu *second = nullptr;
        QTRY_VERIFY((second = w.page->findChildren<QMenu *>().value(w.page->findChildren<QMenu *>().size() - 1)) &&
                    second->isVisible());
        second->hide();
        QTRY_VERIFY(chosen.has_value());
        QCOMPARE(*chosen, std::optional<QString>());
    }

    void scriptedPromptsAnswerLaterAndOnlyALivingPage()
    {
        Window w;
        ScriptedPrompts prompts;
        prompts.queueConfirm(true);
        std::optional<bool> answer;
        prompts.confirm(w.page, {QStringLiteral("Remove?"), QStringLiteral("Sure?")},
                        [&answer](std::optional<bool> a) { answer = a; });
        QVERIFY(!answer); // like the real one: on a later turn
        QTRY_COMPARE(answer, std::optional<bool>(true));
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked.first().title, QStringLiteral("Remove?"));

        int calls = 0;
        prompts.menu(w.page, {}, {}, [&calls](std::optional<QString>) { ++calls; });
        QVERIFY(prompts.hasPending());
        delete w.page;
        prompts.answerPendingMenu(QStringLiteral("x"));
        QTest::qWait(1);
        QCOMPARE(calls, 0);
    }

    void continuationsDieWithTheirPage()
    {
        Window w;
        QList<int> results;
        page_continuation::whenDone(
            w.page, later(1), [&results](int v) { results << v; }, [](std::exception_ptr) {});
        QTRY_COMPARE(results, QList<int>{1});
        page_continuation::whenDone(
            w.page, later(2), [&results](int v) { results << v; }, [](std::exception_ptr) {});
        w.page->hide();
        QTest::qWait(20);
        QCOMPARE(results, QList<int>{1});

        int calls = 0;
        auto guarded = page_continuation::guarded(w.page, [&calls](int add) { calls += add; });
        w.page->show();
        guarded(3);
        delete w.page;
        guarded(4);
        QCOMPARE(calls, 3);
    }

    void firstDetectedFormat_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Tests run with TZ=UTC, so local time is the stored time.
        QTest::newRow("two-digit day and month") << "2025-03-05T09:07:12.345"
                                                 << "05/03/2025 09:07";
        QTest::newRow("a zone is turned into local time") << "2025-12-31T23:30:00+02:00"
                                                          << "31/12/2025 21:30";
        QTest::newRow("not a time: as written") << "soon"
                                                << "soon";
    }
    void firstDetectedFormat()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(first_detected::format(stored), shown);
        if (const auto time = ItemTime::parse(stored))
            QCOMPARE(first_detected::sortText(*time), stored);
    }

    void chipsAndPills()
    {
        QList<bool> changes;
        FilterChip chip(QStringLiteral("Registry"), true, [&changes](bool on) { changes << on; });
        QCOMPARE(chip.height(), 32);
        QCOMPARE(chip.accessibleName(), QStringLiteral("Registry"));
        const FilterChip::Colours on = chip.colours();
        chip.click();
        QCOMPARE(changes, QList<bool>{false});
        QVERIFY(chip.colours().text != on.text);

        ColourPill pill(QStringLiteral("Services"), QColor::fromRgba(0xFF3B82F6), true,
                        [&changes](bool v) { changes << v; });
        QCOMPARE(pill.colours().fill, AppTheme::withOpacity(QColor::fromRgba(0xFF3B82F6), 0.12));
        QCOMPARE(pill.colours().border, AppTheme::withOpacity(QColor::fromRgba(0xFF3B82F6), 0.45));
        pill.click();
        QCOMPARE(pill.colours().fill, QColor(Qt::white));
        QCOMPARE(pill.colours().border, QColor::fromRgba(0xFFD1D5DB));
        QCOMPARE(pill.colours().text, QColor::fromRgba(0xFF111827));
        QCOMPARE(changes, (QList<bool>{false, false}));
    }

    void tooltipsShowItemTextsAsWritten()
    {
        const QString tip = plain_text::toolTip(QStringLiteral("<b>x</b> & y\nline two"));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        QVERIFY(!tip.contains(QStringLiteral("<b>")));
        QCOMPARE(plain_text::toolTip(QString()), QString());
    }
};

QTEST_MAIN(TestPageToolkit)
#include "test_page_toolkit.moc"
