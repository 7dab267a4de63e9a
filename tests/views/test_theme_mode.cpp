#include <QtTest>

#include <QProcess>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "controllers/home/app_theme_controller.h"
#include "models/os/system_theme.h"
#include "services/user_preferences.h"
#include "support/test_support.h"

Q_DECLARE_METATYPE(ThemeMode)

class TestThemeMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void appliesStoredModeAndTellsOnlyOnChange();
    void setThemeModeKeyStoresThenApplies();
    void failingStoreKeepsTheMode();
    void systemModeFollowsTheSystem();
    void storedModeReachesAWindowOpenedLater();
    void simulatedSystemSetting_data();
    void simulatedSystemSetting();
    void winsimSettingIsRead();
};

void TestThemeMode::parse_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ThemeMode>("mode");

    QTest::newRow("light") << "light" << ThemeMode::light;
    QTest::newRow("dark") << "dark" << ThemeMode::dark;
    QTest::newRow("system") << "system" << ThemeMode::system;
    QTest::newRow("nothing stored") << QString() << ThemeMode::system;
    QTest::newRow("Dark: other letter case is system") << "Dark" << ThemeMode::system;
    QTest::newRow("LIGHT: other letter case is system") << "LIGHT" << ThemeMode::system;
    QTest::newRow("blank around it is system") << " dark" << ThemeMode::system;
    QTest::newRow("unknown text") << "sepia" << ThemeMode::system;
}

void TestThemeMode::parse()
{
    QFETCH(QString, stored);
    QFETCH(ThemeMode, mode);
    QCOMPARE(AppThemeController::parseThemeMode(stored), mode);
}

void TestThemeMode::appliesStoredModeAndTellsOnlyOnChange()
{
    QString stored = QStringLiteral("dark");
    AppThemeController controller([&stored] { return stored; }, {}, [] { return false; });
    QCOMPARE(controller.themeMode(), ThemeMode::system); // until the preferences are read
    QSignalSpy modes(&controller, &AppThemeController::themeModeChanged);
    QSignalSpy brightnesses(&controller, &AppThemeController::brightnessChanged);

    controller.applyFromPreferences();
    QCOMPARE(controller.themeMode(), ThemeMode::dark);
    QCOMPARE(controller.brightness(), Brightness::dark);
    controller.applyFromPreferences();
    QCOMPARE(modes.size(), 1);
    QCOMPARE(brightnesses.size(), 1);

    // system on a light machine after light: the mode changes, the brightness does not.
    stored = QStringLiteral("light");
    controller.applyFromPreferences();
    stored = QStringLiteral("whatever");
    controller.applyFromPreferences();
    QCOMPARE(controller.themeMode(), ThemeMode::system);
    QCOMPARE(modes.size(), 3);
    QCOMPARE(brightnesses.size(), 2);
}

void TestThemeMode::setThemeModeKeyStoresThenApplies()
{
    QString stored = QStringLiteral("system");
    QStringList writes;
    AppThemeController controller([&stored] { return stored; },
                                  [&stored, &writes](const QString &key) -> QCoro::Task<> {
                                      writes << key;
                                      stored = key;
                                      co_return;
                                  },
                                  [] { return false; });
    controller.applyFromPreferences();

    QCoro::waitFor(controller.setThemeModeKey(QStringLiteral("dark")));
    QCOMPARE(writes, QStringList{QStringLiteral("dark")});
    QCOMPARE(controller.themeMode(), ThemeMode::dark);
    QCOMPARE(AppThemeController::themeModeKey(controller.themeMode()), QStringLiteral("dark"));
}

void TestThemeMode::failingStoreKeepsTheMode()
{
    QString stored = QStringLiteral("light");
    AppThemeController controller([&stored] { return stored; },
                                  [](const QString &) -> QCoro::Task<> {
                                      throw std::runtime_error("preferences not initialised");
                                      co_return;
                                  },
                                  [] { return false; });
    controller.applyFromPreferences();
    QSignalSpy modes(&controller, &AppThemeController::themeModeChanged);

    bool failed = false;
    const QString key = QStringLiteral("dark");
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await controller.setThemeModeKey(key);
        } catch (const std::runtime_error &) {
            failed = true;
        }
    };
    QCoro::waitFor(attempt());
    QVERIFY(failed);
    QCOMPARE(controller.themeMode(), ThemeMode::light);
    QCOMPARE(modes.size(), 0);
}

void TestThemeMode::systemModeFollowsTheSystem()
{
    bool systemDark = true;
    QString stored = QStringLiteral("system");
    AppThemeController controller([&stored] { return stored; }, {}, [&systemDark] { return systemDark; });
    controller.applyFromPreferences();
    QCOMPARE(controller.brightness(), Brightness::dark);

    QSignalSpy brightnesses(&controller, &AppThemeController::brightnessChanged);
    systemDark = false;
    controller.refreshSystemTheme();
    QCOMPARE(brightnesses.size(), 1);
    QCOMPARE(controller.brightness(), Brightness::light);

    // A chosen mode ignores the system.
    stored = QStringLiteral("light");
    controller.applyFromPreferences();
    systemDark = true;
    controller.refreshSystemTheme();
    QCOMPARE(controller.brightness(), Brightness::light);
    QCOMPARE(brightnesses.size(), 1);
}

void TestThemeMode::storedModeReachesAWindowOpenedLater()
{
    ScopedSimRoot root;
    UserPreferences mainPreferences;
    const auto noSystem = [] { return false; };
    AppThemeController main(mainPreferences, noSystem);

    // Before the preferences are open, storing fails and nothing changes.
    bool failed = false;
    const QString dark = QStringLiteral("dark");
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await main.setThemeModeKey(dark);
        } catch (const std::exception &) {
            failed = true;
        }
    };
    QCoro::waitFor(attempt());
    QVERIFY(failed);
    QCOMPARE(main.themeMode(), ThemeMode::system);

    QCoro::waitFor(mainPreferences.initialise());
    main.applyFromPreferences();
    QCoro::waitFor(main.setThemeModeKey(dark));
    QCOMPARE(main.brightness(), Brightness::dark);

    UserPreferences alertPreferences;
    QCoro::waitFor(alertPreferences.initialise());
    AppThemeController alert(alertPreferences, noSystem);
    alert.applyFromPreferences();
    QCOMPARE(alert.themeMode(), ThemeMode::dark);
}

void TestThemeMode::simulatedSystemSetting_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<bool>("dark");

    const QByteArray key = R"("path": "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize")";
    const auto file = [&key](const QByteArray &value) {
        return R"({"keys": [{"path": "HKCU\\Software"}, {)" + key + R"(, "values": [)" + value + "]}]}";
    };
    QTest::newRow("no registry file") << QByteArray() << false;
    QTest::newRow("AppsUseLightTheme 0 is dark")
        << file(R"({"name": "AppsUseLightTheme", "kind": "REG_DWORD", "data": 0})") << true;
    QTest::newRow("AppsUseLightTheme 1 is light")
        << file(R"({"name": "AppsUseLightTheme", "kind": "REG_DWORD", "data": 1})") << false;
    QTest::newRow("names without regard to case")
        << QByteArray(R"({"keys": [{"path": "hkcu\\software\\microsoft\\windows\\currentversion\\themes\\PERSONALIZE",)"
                      R"( "values": [{"name": "appsuselighttheme", "kind": "REG_DWORD", "data": 0}]}]})")
        << true;
    QTest::newRow("a text value is not read")
        << file(R"({"name": "AppsUseLightTheme", "kind": "REG_SZ", "data": "0"})") << false;
    QTest::newRow("only the system theme set")
        << file(R"({"name": "SystemUsesLightTheme", "kind": "REG_DWORD", "data": 0})") << false;
    QTest::newRow("broken state file") << QByteArray("{\"keys\": [") << false;
}

void TestThemeMode::simulatedSystemSetting()
{
    QFETCH(QByteArray, registry);
    QFETCH(bool, dark);

    ScopedSimRoot root;
    if (!registry.isEmpty()) {
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("state")));
        QFile file(root.path() + QStringLiteral("/state/registry.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(registry);
    }
    QCOMPARE(os::systemPrefersDark(), dark);
}

void TestThemeMode::winsimSettingIsRead()
{
    const QString winsim = qEnvironmentVariable("QUORVANE_WINSIM");
    if (winsim.isEmpty())
        QSKIP("QUORVANE_WINSIM is not set");
    ScopedSimRoot root;
    const auto setLightTheme = [&](const QString &value) {
        QProcess process;
        process.start(winsim,
                      {QStringLiteral("--root"), root.path(), QStringLiteral("reg"), QStringLiteral("set"),
                       QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                       QStringLiteral("AppsUseLightTheme"), QStringLiteral("REG_DWORD"), value});
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    QVERIFY(setLightTheme(QStringLiteral("0")));
    QVERIFY(os::systemPrefersDark());
    QVERIFY(setLightTheme(QStringLiteral("1")));
    QVERIFY(!os::systemPrefersDark());
}

QTEST_GUILESS_MAIN(TestThemeMode)
#include "test_theme_mode.moc"
