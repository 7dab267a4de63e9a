#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>

#include <QCoro/QCoroTimer>

#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/feedback_dialog.h"
#include "support/await_task.h"

namespace {

using namespace std::chrono_literals;

// Answers every send as told; a held send waits until released.
struct FakeSender {
    QList<FeedbackInput> inputs;
    QString id = QStringLiteral("QRV-FEED-1-abc");
    QString error;
    bool hold = false;

    FeedbackDialog::Submit submit()
    {
        return [this](FeedbackInput input, FeedbackContext) -> QCoro::Task<QString> {
            return [](FakeSender *self, FeedbackInput input) -> QCoro::Task<QString> {
                self->inputs << input;
                while (self->hold)
                    co_await QCoro::sleepFor(5ms);
                if (!self->error.isEmpty())
                    throw std::runtime_error(self->error.toStdString());
                const QString answer = self->id;
                co_return answer;
            }(this, std::move(input));
        };
    }
};

const std::array<int, 3> wheelSteps = {-120, 120, -120};

QList<FeedbackDialog *> visibleDialogs()
{
    QList<FeedbackDialog *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<FeedbackDialog *>(widget); dialog && dialog->isVisible())
            found << dialog;
    }
    return found;
}

} // namespace

class TestFeedbackDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    FakeSender sender;

    std::unique_ptr<FeedbackDialog> make(const QString &location = QStringLiteral("Services"))
    {
        return std::make_unique<FeedbackDialog>(location, QStringLiteral("main"), std::nullopt, std::nullopt,
                                                sender.submit(), window.get());
    }

private Q_SLOTS:
    void initTestCase() { awaitTask(AppAssetImage::ensureMaterialIconsLoaded()); }
    void init()
    {
        sender = FakeSender();
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        window->show();
    }
    void cleanup() { window.reset(); }

    void doubleOpenShowsOneDialog()
    {
        auto first = FeedbackDialog::open(window.get(), QStringLiteral("Services"), {}, {}, QStringLiteral("main"),
                                          sender.submit());
        auto second = FeedbackDialog::open(window.get(), QStringLiteral("Services"), {}, {}, QStringLiteral("main"),
                                           sender.submit());
        awaitTask(std::move(second), 1000);
        QTRY_COMPARE(visibleDialogs().size(), 1);
        QVERIFY(FeedbackDialog::isOpenFor(window.get()));
        visibleDialogs().first()->reject();
        awaitTask(std::move(first));
        QVERIFY(!FeedbackDialog::isOpenFor(window.get()));
        // Another window has a flag of its own.
        QWidget other;
        other.show();
        QVERIFY(!FeedbackDialog::isOpenFor(&other));
    }

    void startsFreshWithBugAndDiagnostics()
    {
        auto dialog = make();
        QCOMPARE(dialog->typeBox()->currentText(), QStringLiteral("Bug"));
        QVERIFY(dialog->diagnosticsBox()->isChecked());
        QCOMPARE(dialog->messageEdit()->placeholderText(),
                 QStringLiteral("What happened? What did you expect? Any steps we can follow?"));
        dialog->typeBox()->setCurrentText(QStringLiteral("Idea"));
        QCOMPARE(dialog->messageEdit()->placeholderText(), QStringLiteral("What would you like Quorvane to do?"));
        QVERIFY(!dialog->messageEdit()->accessibleName().isEmpty());
        QVERIFY(!dialog->emailEdit()->accessibleName().isEmpty());
    }

    void locations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("help");
        const QString alert = QStringLiteral("Alert ") + QChar(0x2014) + QLatin1Char(' ');
        QTest::newRow("General") << "General"
                                 << "General" << false;
        QTest::newRow("Services") << "Services"
                                  << "Services" << false;
        QTest::newRow("Settings") << "Settings"
                                  << "Settings" << true;
        QTest::newRow("alert") << alert + "Services" << alert + "Services" << true;
        QTest::newRow("alert environment") << alert + "Environment" << alert + "Environment" << true;
        QTest::newRow("not in the list") << "startup-apps"
                                         << "General" << false;
    }
    void locations()
    {
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QFETCH(bool, help);
        auto dialog = make(location);
        dialog->show();
        QCOMPARE(dialog->locationBox()->currentText(), shown);
        QCOMPARE(dialog->helpButton()->isVisible(), help);
        if (help) {
            QString opened;
            dialog->setUrlOpener([&](const QString &address) { opened = address; });
            dialog->helpButton()->click();
            QCOMPARE(opened, location == QLatin1String("Settings")
                                 ? QStringLiteral("https://quorvane.example/guides/settings/")
                                 : QStringLiteral("https://quorvane.example/guides/alerts/"));
        }
    }

    void blankMessageIsRefused()
    {
        auto dialog = make();
        dialog->show();
        dialog->messageEdit()->setPlainText(QStringLiteral("  \n "));
        dialog->sendButton()->click();
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("Enter a message."));
        QVERIFY(sender.inputs.isEmpty());
    }

    void email_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("blank") << "   " << true;
        QTest::newRow("shortest") << "a@b.c" << true;
        QTest::newRow("blanks around") << "  me@example.org " << true;
        QTest::newRow("no dot after @") << "me@example" << false;
        QTest::newRow("two @") << "a@b@c.d" << false;
        QTest::newRow("blank inside") << "a b@c.d" << false;
        QTest::newRow("nothing before @") << "@c.d" << false;
        QTest::newRow("dot at the end") << "a@b." << false;
    }
    void email()
    {
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        auto dialog = make();
        dialog->show();
        dialog->messageEdit()->setPlainText(QStringLiteral(" It broke "));
        dialog->emailEdit()->setText(email);
        dialog->sendButton()->click();
        if (!accepted) {
            QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("Enter a valid email address or leave it blank."));
            QVERIFY(sender.inputs.isEmpty());
            return;
        }
        QTRY_VERIFY(dialog->isSent());
        QCOMPARE(sender.inputs.size(), 1);
        QCOMPARE(sender.inputs.first().message, QStringLiteral("It broke"));
        QCOMPARE(sender.inputs.first().email, email.trimmed());
        QCOMPARE(dialog->referenceLabel()->text(), sender.id);
        QCOMPARE(dialog->referenceLabel()->textFormat(), Qt::PlainText);
    }

    void serverErrorShowsUnderTheFormAndSendWorksAgain()
    {
        sender.error = QStringLiteral("Please wait and try again.");
        auto dialog = make();
        dialog->show();
        dialog->messageEdit()->setPlainText(QStringLiteral("Hello"));
        sender.hold = true;
        dialog->sendButton()->click();
        QVERIFY(dialog->isSending());
        QCOMPARE(dialog->sendButton()->text(), QStringLiteral("Sending..."));
        QVERIFY(!dialog->sendButton()->isEnabled());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        dialog->send(); // a second press while sending does nothing
        sender.hold = false;
        QTRY_VERIFY(!dialog->isSending());
        QCOMPARE(sender.inputs.size(), 1);
        QCOMPARE(dialog->errorLabel()->text(), sender.error);
        QVERIFY(dialog->errorLabel()->isVisible());
        QVERIFY(dialog->sendButton()->isEnabled());
        QCOMPARE(dialog->messageEdit()->toPlainText(), QStringLiteral("Hello"));
        sender.error.clear();
        dialog->sendButton()->click();
        QTRY_VERIFY(dialog->isSent());
    }

    // After a failed send, Send and the reason are in sight: the dialog opens as tall as its form
    // needs, within its maximum and the screen.
    void sendAndTheErrorAreInSightAfterAFailedSend()
    {
        sender.error = QStringLiteral("The server could not be reached. Nothing has been sent.");
        auto dialog = make();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->messageEdit()->setPlainText(QStringLiteral("Hello"));
        dialog->sendButton()->click();
        QTRY_VERIFY(!dialog->isSending());
        QCOMPARE(dialog->errorLabel()->text(), sender.error);
        QCoreApplication::processEvents();
        auto *scroll = dialog->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const QRect viewport = scroll->viewport()->rect();
        auto inSight = [&](QWidget *widget) {
            return viewport.contains(QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size()));
        };
        const int allowed = std::min(dialog->maximumHeight(), dialog->screen()->availableGeometry().height());
        QVERIFY2((inSight(dialog->sendButton()) && inSight(dialog->errorLabel())) || dialog->height() == allowed,
                 qPrintable(QString("dialog %1 high of %2 allowed").arg(dialog->height()).arg(allowed)));
    }

    // The wheel over Type or Location scrolls the dialog; the choice stays as the user made it.
    void theWheelOverADropDownLeavesItsChoice()
    {
        auto dialog = make();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        for (QComboBox *box : {dialog->typeBox(), dialog->locationBox()}) {
            const int before = box->currentIndex();
            box->setFocus();
            for (const int delta : wheelSteps) {
                QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(box, &wheel);
            }
            QCOMPARE(box->currentIndex(), before);
        }
    }

    void escapeDuringASendClosesAndDropsTheOutcome()
    {
        sender.hold = true;
        auto opened = FeedbackDialog::open(window.get(), QStringLiteral("Services"), {}, {}, QStringLiteral("main"),
                                           sender.submit());
        QTRY_COMPARE(visibleDialogs().size(), 1);
        FeedbackDialog *dialog = visibleDialogs().first();
        dialog->messageEdit()->setPlainText(QStringLiteral("Hello"));
        dialog->sendButton()->click();
        QVERIFY(dialog->isSending());
        QTest::keyClick(dialog, Qt::Key_Escape);
        awaitTask(std::move(opened));
        QTRY_VERIFY(visibleDialogs().isEmpty());
        sender.hold = false;
        QTest::qWait(30);
        QCOMPARE(sender.inputs.size(), 1);
    }

    void longReferenceIsCapped()
    {
        sender.id = QString(1000, QLatin1Char('x'));
        auto dialog = make();
        dialog->messageEdit()->setPlainText(QStringLiteral("Hello"));
        dialog->send();
        QTRY_VERIFY(dialog->isSent());
        QCOMPARE(dialog->referenceLabel()->text().size(), FeedbackDialog::maxReferenceLength);
    }

    void previewNoteFollowsTheCheckBox()
    {
        auto dialog = make();
        QVERIFY(dialog->previewNote()->text().contains(QStringLiteral("elevation")));
        dialog->diagnosticsBox()->setChecked(false);
        QCOMPARE(dialog->previewNote()->text(),
                 QStringLiteral("Preview includes message, type, location, timestamp, app version, and build number."));
    }

    void buttonRunsItsOperationOnClickAndShortcut()
    {
        int pressed = 0;
        FeedbackIconButton button([&] { ++pressed; }, window.get());
        button.show();
        QVERIFY(button.width() >= 40 && button.height() >= 40);
        QCOMPARE(button.toolTip(), QStringLiteral("Send feedback (Ctrl+Shift+F)"));
        QVERIFY(!button.accessibleName().isEmpty());
        button.click();
        QCOMPARE(pressed, 1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        button.setFocus();
        QTRY_VERIFY(button.hasFocus());
        QTest::keyClick(&button, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pressed, 2);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QVERIFY(QDir().mkpath(folder));
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto dialog = make(QStringLiteral("Settings"));
        AppTheme::apply(dialog.get(), AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
        dialog->resize(560, 720);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->sendButton()->click();
        QVERIFY(dialog->grab().save(QStringLiteral("%1/feedback-form-%2.png").arg(folder, suffix)));
        dialog->messageEdit()->setPlainText(QStringLiteral("The services page froze."));
        dialog->send();
        QTRY_VERIFY(dialog->isSent());
        QVERIFY(dialog->grab().save(QStringLiteral("%1/feedback-sent-%2.png").arg(folder, suffix)));
        FeedbackIconButton button([] {});
        AppTheme::apply(&button, AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
        button.show();
        QVERIFY(button.grab().save(QStringLiteral("%1/feedback-button-%2.png").arg(folder, suffix)));
    }
};

QTEST_MAIN(TestFeedbackDialog)
#include "test_feedback_dialog.moc"
