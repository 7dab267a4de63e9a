#include <QtTest>

#include "models/update/install_location.h"
#include "models/update/update_errors.h"
#include "models/update/update_service.h"
#include "services/user_preferences.h"
#include "support/await_task.h"

namespace {

class FakeUpdatePreferences : public UpdatePreferencesStore {
public:
    bool check = true;
    std::optional<QDateTime> last;
    bool failSave = false;
    int reads = 0;
    int writes = 0;

    bool checkForUpdates() const override { return check; }
    QCoro::Task<> setCheckForUpdates(bool enabled) override
    {
        check = enabled;
        co_return;
    }
    std::optional<QDateTime> lastUpdateCheckAt() const override
    {
        ++const_cast<FakeUpdatePreferences *>(this)->reads;
        return last;
    }
    QCoro::Task<> setLastUpdateCheckAt(const QDateTime &time) override
    {
        ++writes;
        if (failSave)
            throw std::runtime_error("disk full");
        last = time;
        co_return;
    }
};

UpdateManifest manifestOf(const QString &version)
{
    return UpdateManifest{AppVersion::parse(version), QUrl(QStringLiteral("https://www.quorvane.example/x.exe")),
                          QString(64, QLatin1Char('a')), std::nullopt};
}

const QDateTime noon(QDate(2025, 3, 5), QTime(12, 0), Qt::LocalTime);

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

    FakeUpdatePreferences preferences;
    int fetches = 0;

    UpdateService serviceFor(QString running, std::function<UpdateManifest()> manifest, bool installed = true,
                             UpdateDebugOptions options = {})
    {
        UpdateService::Setup setup;
        setup.preferences = &preferences;
        setup.fetchManifest = [this, manifest]() -> QCoro::Task<UpdateManifest> {
            ++fetches;
            co_return manifest();
        };
        setup.readRunningVersion = [running] { return AppVersion::parse(running); };
        setup.installedCopy = installed;
        setup.clock = [] { return noon; };
        setup.options = options;
        return UpdateService(std::move(setup));
    }

private Q_SLOTS:
    void init()
    {
        preferences = FakeUpdatePreferences();
        fetches = 0;
    }

    void disabledChecksTouchNothing()
    {
        preferences.check = false;
        UpdateService service = serviceFor("1.0.4", [] { return manifestOf("1.0.5"); });
        QCOMPARE(awaitTask(service.checkAutomatically()).status, UpdateCheckStatus::disabled);
        QCOMPARE(preferences.reads, 0);
        QCOMPARE(preferences.writes, 0);
        QCOMPARE(fetches, 0);
    }

    void dailyLimit_data()
    {
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<bool>("runs");
        QTest::newRow("never checked") << QDateTime() << true;
        QTest::newRow("earlier the same day") << QDateTime(noon.date(), QTime(0, 5), Qt::LocalTime) << false;
        QTest::newRow("late yesterday") << QDateTime(noon.date().addDays(-1), QTime(23, 50), Qt::LocalTime) << true;
        QTest::newRow("stored in UTC, same local day") << noon.toUTC().addSecs(-3600) << false;
        QTest::newRow("a later time (clock turned back)") << noon.addDays(1) << true;
    }
    void dailyLimit()
    {
        QFETCH(QDateTime, last);
        QFETCH(bool, runs);
        if (last.isValid())
            preferences.last = last;
        UpdateService service = serviceFor("1.0.4", [] { return manifestOf("1.0.4"); });
        const UpdateCheckResult result = awaitTask(service.checkAutomatically());
        QCOMPARE(result.status, runs ? UpdateCheckStatus::upToDate : UpdateCheckStatus::alreadyCheckedToday);
        QCOMPARE(fetches, runs ? 1 : 0);
        if (runs)
            QCOMPARE(preferences.last, std::optional<QDateTime>(noon));
    }

    void failedSaveOfTheCheckTimeStillChecks()
    {
        preferences.failSave = true;
        UpdateService service = serviceFor("1.0.4", [] { return manifestOf("1.0.5"); });
        QCOMPARE(awaitTask(service.checkAutomatically()).status, UpdateCheckStatus::updateAvailable);
    }

    void manualCheckIgnoresPreferenceAndLimit()
    {
        preferences.check = false;
        preferences.last = noon;
        UpdateService service = serviceFor("1.0.4", [] { return manifestOf("1.0.5"); });
        QCOMPARE(awaitTask(service._check()).status, UpdateCheckStatus::updateAvailable);
        QCOMPARE(preferences.writes, 0);
    }

    void comparison_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<UpdateCheckStatus>("status");
        QTest::newRow("same version") << "1.0.4" << true << false << UpdateCheckStatus::upToDate;
        QTest::newRow("older published") << "1.0.3" << true << false << UpdateCheckStatus::upToDate;
        QTest::newRow("newer, installed copy") << "1.0.5" << true << false << UpdateCheckStatus::updateAvailable;
        QTest::newRow("newer, other copy")
            << "1.0.5" << false << false << UpdateCheckStatus::availableButNotInstalledCopy;
        QTest::newRow("newer, other copy in test mode")
            << "1.0.5" << false << true << UpdateCheckStatus::updateAvailable;
    }
    void comparison()
    {
        QFETCH(QString, offered);
        QFETCH(bool, installed);
        QFETCH(bool, testMode);
        QFETCH(UpdateCheckStatus, status);
        UpdateDebugOptions options;
        if (testMode)
            options.testManifestUrl = QUrl(QStringLiteral("http://127.0.0.1:1/latest.json"));
        UpdateService service = serviceFor(
            "1.0.4", [offered] { return manifestOf(offered); }, installed, options);
        const UpdateCheckResult result = awaitTask(service._check());
        QCOMPARE(result.status, status);
        QCOMPARE(result.runningVersion->toString(), QStringLiteral("1.0.4"));
        QCOMPARE(result.manifest.has_value(), status != UpdateCheckStatus::upToDate);
    }

    void failuresBecomeFailedResults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("invalid manifest") << 0;
        QTest::newRow("HTTP status") << 1;
        QTest::newRow("any other error") << 2;
    }
    void failuresBecomeFailedResults()
    {
        QFETCH(int, kind);
        UpdateService service = serviceFor("1.0.4", [kind]() -> UpdateManifest {
            if (kind == 0)
                throw InvalidUpdateManifestException(QStringLiteral("expected a JSON object"));
            if (kind == 1)
                throw UpdateHttpException(QUrl(QStringLiteral("https://x/")), 503);
            throw std::runtime_error("time-out");
        });
        const UpdateCheckResult result = awaitTask(service._check());
        QCOMPARE(result.status, UpdateCheckStatus::failed);
        QVERIFY(result.error);
        QCOMPARE(result.runningVersion->toString(), QStringLiteral("1.0.4"));
        QVERIFY(!result.manifest);
    }

    void unreadableRunningVersion()
    {
        UpdateService service = serviceFor("not a version", [] { return manifestOf("1.0.5"); });
        const UpdateCheckResult result = awaitTask(service._check());
        QCOMPARE(result.status, UpdateCheckStatus::failed);
        QVERIFY(!result.runningVersion);
        QCOMPARE(fetches, 0);
        QVERIFY(!awaitTask(service.runningVersion()));
    }

    void versionOverrideOnlyInTestMode()
    {
        UpdateDebugOptions options;
        options.versionOverride = QStringLiteral("0.0.1");
        QVERIFY(UpdateService::readRunningVersion(options).toString() != QStringLiteral("0.0.1"));
        options.testManifestUrl = QUrl(QStringLiteral("http://127.0.0.1:1/latest.json"));
        QCOMPARE(UpdateService::readRunningVersion(options).toString(), QStringLiteral("0.0.1"));
    }

    void installedCopy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("programW6432");
        QTest::addColumn<QString>("programFiles");
        QTest::addColumn<bool>("installed");
        const QString pf = QStringLiteral("C:\\Program Files");
        QTest::newRow("installed") << "C:\\Program Files\\Quorvane\\quorvane.exe" << pf << pf << true;
        QTest::newRow("slashes, doubles and capitals") << "C:/PROGRAM FILES//Quorvane/quorvane.EXE"
                                                       << "" << pf << true;
        QTest::newRow("other drive") << "D:\\Tools\\Quorvane\\quorvane.exe" << pf << pf << false;
        QTest::newRow("x86 folder") << "C:\\Program Files (x86)\\Quorvane\\quorvane.exe" << pf << pf << false;
        QTest::newRow("ProgramW6432 alone") << "E:\\Apps\\Quorvane\\quorvane.exe"
                                            << "E:\\Apps" << pf << true;
        QTest::newRow("neither set") << "C:\\Program Files\\Quorvane\\quorvane.exe"
                                     << ""
                                     << "" << false;
        QTest::newRow("deeper folder") << "C:\\Program Files\\Quorvane\\bin\\quorvane.exe" << pf << pf << false;
    }
    void installedCopy()
    {
        QFETCH(QString, path);
        QFETCH(QString, programW6432);
        QFETCH(QString, programFiles);
        QFETCH(bool, installed);
        QProcessEnvironment environment;
        if (!programW6432.isEmpty())
            environment.insert(QStringLiteral("ProgramW6432"), programW6432);
        if (!programFiles.isEmpty())
            environment.insert(QStringLiteral("ProgramFiles"), programFiles);
        QCOMPARE(InstallLocation::isOfficialInstall(path, environment), installed);
    }

    void releaseBuildHasNoTestOptions()
    {
        // A build made without any test switch must not be in test mode; this fails a
        // developer's test build on purpose.
        const UpdateDebugOptions options = UpdateDebugOptions::fromBuild();
        QVERIFY(!options.testManifestUrl);
        QVERIFY(!options.ignoreDailyLimit);
        QVERIFY(!options.versionOverride);
        QVERIFY(!options.realInstall);
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
