#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <QCoro/QCoroTimer>

#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/update_dialogs.h"
#include "support/await_task.h"

namespace {

using namespace std::chrono_literals;

template <typename T> T *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestUpdateDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QString folder;

private Q_SLOTS:
    void initTestCase()
    {
        awaitTask(AppAssetImage::ensureMaterialIconsLoaded());
        folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QVERIFY(QDir().mkpath(folder));
    }
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
    }
    void cleanup() { window.reset(); }

    void offerAnswersOnlyThroughItsButtons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<UpdateChoice>("choice");
        QTest::newRow("install") << "update-install" << UpdateChoice::install;
        QTest::newRow("later") << "update-later" << UpdateChoice::later;
        QTest::newRow("stop checking") << "update-stop-checking" << UpdateChoice::stopChecking;
    }
    void offerAnswersOnlyThroughItsButtons()
    {
        QFETCH(QString, key);
        QFETCH(UpdateChoice, choice);
        DialogUpdatePrompter prompter([this] { return window.get(); });
        auto asked = prompter.askToInstall(AppVersion(1, 0, 4), AppVersion(1, 0, 5), false);
        UpdateAvailableDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<UpdateAvailableDialog>()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Quorvane 1.0.5 is available"));
        QVERIFY(!dialog->badge());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->close());
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        auto *button = dialog->findChild<QPushButton *>(key);
        QVERIFY(button);
        QVERIFY(!button->accessibleName().isEmpty());
        button->click();
        QCOMPARE(awaitTask(std::move(asked)), choice);
    }

    void offerShowsTheTestBadgeInTestModeOnly()
    {
        UpdateAvailableDialog test(AppVersion(1, 0, 4), AppVersion(1, 0, 5), true);
        QVERIFY(test.badge());
        QCOMPARE(test.badge()->text(), QStringLiteral("Test mode: the installer will not be run"));
    }

    void forcedCloseCountsAsLater()
    {
        QCOMPARE(UpdateAvailableDialog::choiceOf(QDialog::Rejected), UpdateChoice::later);
        QCOMPARE(UpdateAvailableDialog::choiceOf(QDialog::Accepted), UpdateChoice::later);
    }

    void progressFollowsTheReportsAndClosesAtTheEnd()
    {
        DialogUpdatePrompter prompter([this] { return window.get(); });
        QList<int> maxima;
        bool release = false;
        UpdatePrompter::ProgressTask task = [&](UpdatePrompter::ProgressReport report) -> QCoro::Task<QString> {
            report(0.5);
            while (!release)
                co_await QCoro::sleepFor(5ms);
            report(std::nullopt);
            co_return QStringLiteral("file");
        };
        auto running = prompter.showProgress(task);
        UpdateProgressDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<UpdateProgressDialog>()));
        QCOMPARE(dialog->bar()->maximum(), 1000);
        QCOMPARE(dialog->bar()->value(), 500);
        QCOMPARE(dialog->bar()->width(), 320);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->close());
        QVERIFY(dialog->isVisible());
        release = true;
        QCOMPARE(awaitTask(std::move(running)), QStringLiteral("file"));
        QTRY_VERIFY(!openDialog<UpdateProgressDialog>());
    }

    void progressPassesTheTaskErrorOnAndCloses()
    {
        DialogUpdatePrompter prompter([this] { return window.get(); });
        UpdatePrompter::ProgressTask task = [](UpdatePrompter::ProgressReport) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(20ms);
            throw std::runtime_error("broken");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(prompter.showProgress(task)));
        QTRY_VERIFY(!openDialog<UpdateProgressDialog>());
    }

    void messageIsPlainSelectableText()
    {
        DialogUpdatePrompter prompter([this] { return window.get(); });
        auto shown = prompter.showMessage(QStringLiteral("Update not started"), QStringLiteral("<b>code 5</b>"));
        UpdateMessageDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<UpdateMessageDialog>()));
        QCOMPARE(dialog->messageLabel()->textFormat(), Qt::PlainText);
        QVERIFY(dialog->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTest::keyClick(dialog, Qt::Key_Escape);
        awaitTask(std::move(shown));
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
        const Theme theme = AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        UpdateAvailableDialog offer(AppVersion(1, 0, 4), AppVersion(1, 0, 5), true);
        UpdateProgressDialog progress;
        progress.setFraction(0.42);
        UpdateMessageDialog message(
            QStringLiteral("Update not installed"),
            QStringLiteral("The downloaded installer failed its security check (SHA-256 does not match the published "
                           "value), so it was discarded and not run."));
        const QList<std::pair<QDialog *, QString>> dialogs = {{&offer, QStringLiteral("offer")},
                                                              {&progress, QStringLiteral("progress")},
                                                              {&message, QStringLiteral("message")}};
        for (const auto &[dialog, name] : dialogs) {
            AppTheme::apply(dialog, theme);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(dialog->grab().save(QStringLiteral("%1/update-%2-%3.png").arg(folder, name, suffix)));
            dialog->done(0);
        }
    }
};

QTEST_MAIN(TestUpdateDialogs)
#include "test_update_dialogs.moc"
