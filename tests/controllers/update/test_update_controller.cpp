#include <QtTest>

#include <QCoro/QCoroTimer>

#include "controllers/update/update_controller.h"
#include "models/update/installer_launcher.h"
#include "models/update/update_service.h"
#include "services/user_preferences.h"
#include "support/await_task.h"

namespace {

using namespace std::chrono_literals;

class FakeUpdatePreferences : public UpdatePreferencesStore {
public:
    bool check = true;
    std::optional<QDateTime> last;
    bool checkForUpdates() const override { return check; }
    QCoro::Task<> setCheckForUpdates(bool enabled) override
    {
        check = enabled;
        co_return;
    }
    std::optional<QDateTime> lastUpdateCheckAt() const override { return last; }
    QCoro::Task<> setLastUpdateCheckAt(const QDateTime &time) override
    {
        last = time;
        co_return;
    }
};

class FakePrompter : public UpdatePrompter {
public:
    QList<UpdateChoice> answers;
    bool holdAnswer = false; // the offer stays open until released
    QList<std::pair<QString, QString>> messages;
    int asked = 0;
    bool lastTestMode = false;

    QCoro::Task<UpdateChoice> askToInstall(AppVersion, AppVersion, bool testMode) override
    {
        ++asked;
        lastTestMode = testMode;
        while (holdAnswer)
            co_await QCoro::sleepFor(5ms);
        co_return answers.isEmpty() ? UpdateChoice::later : answers.takeFirst();
    }
    QCoro::Task<QString> showProgress(ProgressTask task) override
    {
        const UpdatePrompter::ProgressReport ignored = [](std::optional<double>) {};
        QString file = co_await task(ignored);
        co_return file;
    }
    QCoro::Task<> showMessage(QString title, QString message) override
    {
        messages.append({title, message});
        co_return;
    }
};

class FakeLauncher : public InstallerLauncher {
public:
    InstallerLaunchResult result{true, false, QStringLiteral("Started")};
    bool refuseDigest = false;
    int launches = 0;
    QCoro::Task<InstallerLaunchResult> launch(QString, QString) override
    {
        ++launches;
        if (refuseDigest)
            throw UpdateVerificationException(QStringLiteral("the installer changed on disk before it was started"));
        co_return result;
    }
};

enum class DownloadOutcome { Ok, Verification, Network, DiskFull };

} // namespace

Q_DECLARE_METATYPE(UpdateCheckStatus)

class TestUpdateController : public QObject {
    Q_OBJECT

    FakeUpdatePreferences preferences;
    std::shared_ptr<FakePrompter> prompter;
    std::shared_ptr<FakeLauncher> launcher;
    QString published;
    DownloadOutcome download = DownloadOutcome::Ok;
    int exits = 0;
    int downloads = 0;
    int clientCloses = 0;
    UpdateDebugOptions options;

    std::unique_ptr<UpdateController> make()
    {
        UpdateService::Setup service;
        service.preferences = &preferences;
        service.fetchManifest = [this]() -> QCoro::Task<UpdateManifest> {
            co_return UpdateManifest{AppVersion::parse(published),
                                     QUrl(QStringLiteral("https://www.quorvane.example/x")),
                                     QString(64, QLatin1Char('a')), std::nullopt};
        };
        service.readRunningVersion = [] { return AppVersion(1, 0, 4); };
        service.installedCopy = true;
        service.options = options;
        UpdateController::Setup setup;
        setup.service = std::make_shared<UpdateService>(std::move(service));
        setup.preferences = &preferences;
        setup.download = [this](UpdateManifest, UpdateDownloader::Progress) -> QCoro::Task<QString> {
            ++downloads;
            if (download == DownloadOutcome::Verification)
                throw UpdateVerificationException(QStringLiteral("SHA-256 does not match the published value"));
            if (download == DownloadOutcome::Network)
                throw std::runtime_error("connection reset");
            if (download == DownloadOutcome::DiskFull)
                throw UpdateWriteException(QStringLiteral("cannot write C:\\Temp\\Quorvane-Setup-1.0.5-x64.exe: "
                                                          "No space left on device"));
            co_return QStringLiteral("/tmp/Quorvane-Setup-1.0.5-x64.exe");
        };
        setup.launcher = launcher;
        setup.prompter = prompter;
        setup.exitApp = [this]() -> QCoro::Task<> {
            ++exits;
            co_return;
        };
        setup.closeClient = [this] { ++clientCloses; };
        setup.options = options;
        return std::make_unique<UpdateController>(std::move(setup));
    }

private Q_SLOTS:
    void init()
    {
        preferences = FakeUpdatePreferences();
        prompter = std::make_shared<FakePrompter>();
        launcher = std::make_shared<FakeLauncher>();
        published = QStringLiteral("1.0.5");
        download = DownloadOutcome::Ok;
        exits = downloads = clientCloses = 0;
        options = {};
    }

    void startedHiddenOffersOnceOnTheFirstShow()
    {
        auto controller = make();
        awaitTask(controller->runStartupCheck(false));
        QCOMPARE(prompter->asked, 0);
        awaitTask(controller->onWindowShown());
        QCOMPARE(prompter->asked, 1);
        awaitTask(controller->onWindowShown());
        QCOMPARE(prompter->asked, 1);
    }

    void startedVisibleOffersAtOnce()
    {
        auto controller = make();
        awaitTask(controller->runStartupCheck(true));
        QCOMPARE(prompter->asked, 1);
        QVERIFY(!prompter->lastTestMode);
    }

    void nothingNewerOffersNothing()
    {
        published = QStringLiteral("1.0.4");
        auto controller = make();
        awaitTask(controller->runStartupCheck(true));
        QCOMPARE(awaitTask(controller->checkNow()).status, UpdateCheckStatus::upToDate);
        QCOMPARE(prompter->asked, 0);
    }

    void laterThenCheckNowOffersAgain()
    {
        prompter->answers = {UpdateChoice::later, UpdateChoice::later};
        auto controller = make();
        awaitTask(controller->runStartupCheck(true));
        QCOMPARE(awaitTask(controller->checkNow()).status, UpdateCheckStatus::updateAvailable);
        QCOMPARE(prompter->asked, 2);
        QCOMPARE(downloads, 0);
        QVERIFY(preferences.check);
    }

    void manualCheckDropsThePendingOffer()
    {
        auto controller = make();
        awaitTask(controller->runStartupCheck(false));
        awaitTask(controller->checkNow());
        QCOMPARE(prompter->asked, 1);
        awaitTask(controller->onWindowShown());
        QCOMPARE(prompter->asked, 1);
    }

    void stopCheckingTurnsThePreferenceOff()
    {
        prompter->answers = {UpdateChoice::stopChecking};
        auto controller = make();
        awaitTask(controller->checkNow());
        QVERIFY(!preferences.check);
        QVERIFY(!controller->isOffering());
    }

    void installOutcomes_data()
    {
        QTest::addColumn<int>("download");
        QTest::addColumn<int>("launch"); // 0 started, 1 refused, 2 dry run, 3 digest changed
        QTest::addColumn<int>("exitCount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("started installer exits once") << int(DownloadOutcome::Ok) << 0 << 1 << ""
                                                      << "";
        QTest::newRow("verification failure")
            << int(DownloadOutcome::Verification) << 0 << 0 << "Update not installed"
            << "The downloaded installer failed its security check (SHA-256 does not match the published value), so "
               "it was discarded and not run.";
        QTest::newRow("file changed before the start")
            << int(DownloadOutcome::Ok) << 3 << 0 << "Update not installed"
            << "The downloaded installer failed its security check (the installer changed on disk before it was "
               "started), so it was discarded and not run.";
        QTest::newRow("download failure")
            << int(DownloadOutcome::Network) << 0 << 0 << "Update not installed"
            << "The installer couldn't be downloaded. Check your internet connection and try again.";
        QTest::newRow("installer not saved: the disk, not the connection")
            << int(DownloadOutcome::DiskFull) << 0 << 0 << "Update not installed"
            << "The installer was downloaded but couldn't be saved on this computer (cannot write "
               "C:\\Temp\\Quorvane-Setup-1.0.5-x64.exe: No space left on device). Check that the disk has free "
               "space and can be written to, then try again.";
        QTest::newRow("refused at the prompt")
            << int(DownloadOutcome::Ok) << 1 << 0 << "Update not started"
            << "Windows did not start the installer (code 5). It may have been cancelled at the permission prompt.";
        QTest::newRow("dry run")
            << int(DownloadOutcome::Ok) << 2 << 0 << "Test mode: installer not run"
            << "The installer was downloaded and its SHA-256 matched.\n\nWould run: \"x\"\n\nBuild with "
               "QRV_UPDATE_REAL_INSTALL set to true to really run the installer.";
    }
    void installOutcomes()
    {
        QFETCH(int, download);
        QFETCH(int, launch);
        QFETCH(int, exitCount);
        QFETCH(QString, title);
        QFETCH(QString, message);
        this->download = DownloadOutcome(download);
        if (launch == 1)
            launcher->result = {false, false,
                                QStringLiteral("Windows did not start the installer (code 5). It may have been "
                                               "cancelled at the permission prompt.")};
        if (launch == 2)
            launcher->result = {false, true, QStringLiteral("Would run: \"x\"")};
        launcher->refuseDigest = launch == 3;
        prompter->answers = {UpdateChoice::install};
        auto controller = make();
        awaitTask(controller->checkNow());
        QCOMPARE(exits, exitCount);
        QCOMPARE(launcher->launches, this->download == DownloadOutcome::Ok ? 1 : 0);
        if (title.isEmpty()) {
            QVERIFY(prompter->messages.isEmpty());
        } else {
            QCOMPARE(prompter->messages.size(), 1);
            QCOMPARE(prompter->messages.first().first, title);
            QCOMPARE(prompter->messages.first().second, message);
        }
        QVERIFY(!controller->isOffering());
    }

    void secondOfferWhileOfferingIsIgnored()
    {
        prompter->holdAnswer = true;
        auto controller = make();
        auto first = controller->runStartupCheck(true);
        QTRY_COMPARE(prompter->asked, 1);
        QVERIFY(controller->isOffering());
        awaitTask(controller->checkNow());
        awaitTask(controller->onWindowShown());
        QCOMPARE(prompter->asked, 1);
        prompter->holdAnswer = false;
        QTRY_VERIFY(!controller->isOffering());
        QCOMPARE(prompter->asked, 1);
    }

    void testModeIsTold()
    {
        options.testManifestUrl = QUrl(QStringLiteral("http://127.0.0.1:1/latest.json"));
        auto controller = make();
        awaitTask(controller->checkNow());
        QVERIFY(prompter->lastTestMode);
    }

    void disposeClosesTheClientOnce()
    {
        auto controller = make();
        controller->dispose();
        controller->dispose();
        controller.reset();
        QCOMPARE(clientCloses, 1);
    }

    void settingsTexts_data()
    {
        QTest::addColumn<UpdateCheckStatus>("status");
        QTest::addColumn<bool>("withVersion");
        QTest::addColumn<QString>("text");
        QTest::newRow("disabled") << UpdateCheckStatus::disabled << false << "No update check was run.";
        QTest::newRow("checked today") << UpdateCheckStatus::alreadyCheckedToday << false << "No update check was run.";
        QTest::newRow("up to date") << UpdateCheckStatus::upToDate << true << "Quorvane is up to date (version 1.0.4).";
        QTest::newRow("up to date, version unknown")
            << UpdateCheckStatus::upToDate << false << "Quorvane is up to date.";
        QTest::newRow("available") << UpdateCheckStatus::updateAvailable << true << "Quorvane 1.0.5 is available.";
        QTest::newRow("other copy")
            << UpdateCheckStatus::availableButNotInstalledCopy << true
            << "Quorvane 1.0.5 is available. This copy is not the installed version, so download the update from "
               "www.quorvane.example.";
        QTest::newRow("failed") << UpdateCheckStatus::failed << true
                                << "Couldn't check for updates. Check your internet connection and try again.";
    }
    void settingsTexts()
    {
        QFETCH(UpdateCheckStatus, status);
        QFETCH(bool, withVersion);
        QFETCH(QString, text);
        UpdateCheckResult result;
        result.status = status;
        if (withVersion)
            result.runningVersion = AppVersion(1, 0, 4);
        if (status == UpdateCheckStatus::updateAvailable || status == UpdateCheckStatus::availableButNotInstalledCopy)
            result.manifest = UpdateManifest{AppVersion(1, 0, 5), QUrl(), QString(), std::nullopt};
        QCOMPARE(UpdateController::feedbackFor(result), text);
    }
};

QTEST_GUILESS_MAIN(TestUpdateController)
#include "test_update_controller.moc"
