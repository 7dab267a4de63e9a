#include <QtTest>

#include <optional>

#include "models/os/windows_environment.h"
#include "models/settings/app_settings.h"
#include "support/test_support.h"

namespace {

const QString unset = QStringLiteral("<unset>");

void setVariable(const QString &name, const QString &value)
{
    os::setSimulatedVariable(name, value == unset ? std::nullopt : std::optional(value));
}

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theApplicationDataFolder_data()
    {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("userProfile");
        QTest::addColumn<QString>("knownFolder");
        QTest::addColumn<QString>("expected");

        QTest::newRow("APPDATA") << "C:\\Users\\Ann\\AppData\\Roaming"
                                 << "C:\\Users\\Bob" << unset << "C:\\Users\\Ann\\AppData\\Roaming";
        QTest::newRow("empty APPDATA counts as unset")
            << ""
            << "C:\\Users\\Bob" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        // The program's folder would sit at a root, mixed with others, or wherever it was started.
        QTest::newRow("APPDATA at a drive root counts as unset")
            << "C:\\"
            << "C:\\Users\\Bob" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        QTest::newRow("APPDATA as a bare drive counts as unset")
            << "D:"
            << "C:\\Users\\Bob" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        QTest::newRow("APPDATA as the current drive's root counts as unset")
            << "\\"
            << "C:\\Users\\Bob" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        QTest::newRow("relative APPDATA counts as unset")
            << "AppData\\Roaming"
            << "C:\\Users\\Bob" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        QTest::newRow("APPDATA on a share") << "\\\\server\\home\\ann"
                                            << "C:\\Users\\Bob" << unset << "\\\\server\\home\\ann";
        QTest::newRow("profile with a trailing separator")
            << unset << "C:\\Users\\Bob\\" << unset << "C:\\Users\\Bob\\AppData\\Roaming";
        QTest::newRow("empty profile too: the known folder") << ""
                                                             << ""
                                                             << "E:\\Roam"
                                                             << "E:\\Roam";
        QTest::newRow("nothing at all") << unset << unset << ""
                                        << "";
    }

    void theApplicationDataFolder()
    {
        QFETCH(QString, appData);
        QFETCH(QString, userProfile);
        QFETCH(QString, knownFolder);
        QFETCH(QString, expected);
        ScopedSimRoot root;
        setVariable(QStringLiteral("APPDATA"), appData);
        setVariable(QStringLiteral("userprofile"), userProfile); // names without case
        if (knownFolder != unset)
            os::setSimulatedKnownRoamingFolder(knownFolder);

        QCOMPARE(AppSettings::applicationDataPath(), expected);
        if (expected.isEmpty()) {
            // Never the shared "\Quorvane\" at a drive root.
            QCOMPARE(AppSettings::workingDirectory(), QString());
            QCOMPARE(AppSettings::startupStoreFile(), QString());
            QCOMPARE(AppSettings::logDirectory(), QString());
        } else {
            QCOMPARE(AppSettings::workingDirectory(), expected + "\\Quorvane\\");
        }
    }

    void theWorkingFilesHaveSingleSeparators()
    {
        ScopedSimRoot root;
        setVariable(QStringLiteral("APPDATA"), QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\"));
        const QString folder = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\");
        QCOMPARE(AppSettings::workingDirectory(), folder);
        QCOMPARE(AppSettings::startupStoreFile(), folder + "startup.json");
        QCOMPARE(AppSettings::servicesStoreFile(), folder + "Services.json");
        QCOMPARE(AppSettings::environmentStoreFile(), folder + "environment.json");
        QCOMPARE(AppSettings::scheduledTasksStoreFile(), folder + "Scheduled Tasks.json");
        QCOMPARE(AppSettings::scheduledStoreDirectory(), folder + "Tasks\\");
        QCOMPARE(AppSettings::preferencesFile(), folder + "preferences.json");
        QCOMPARE(AppSettings::logDirectory(), folder + "logs");
    }

    void theTaskFolder_data()
    {
        QTest::addColumn<QString>("windir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("WINDIR") << "D:\\WinNT"
                                << "D:\\WinNT\\System32\\Tasks";
        QTest::newRow("WINDIR with a trailing separator") << "D:\\WinNT\\"
                                                          << "D:\\WinNT\\System32\\Tasks";
        QTest::newRow("WINDIR unset") << unset << "C:\\Windows\\System32\\Tasks";
        QTest::newRow("WINDIR empty") << ""
                                      << "C:\\Windows\\System32\\Tasks";
    }

    void theTaskFolder()
    {
        QFETCH(QString, windir);
        QFETCH(QString, expected);
        ScopedSimRoot root;
        setVariable(QStringLiteral("WINDIR"), windir);
        QCOMPARE(AppSettings::scheduledTasksDirectory(), expected);
    }

    void theTemporaryFolder_data()
    {
        QTest::addColumn<QString>("tmp");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TMP first") << "C:\\T1\\"
                                   << "C:\\T2"
                                   << "C:\\T1";
        QTest::newRow("then TEMP") << ""
                                   << "C:\\T2"
                                   << "C:\\T2";
        QTest::newRow("then the profile") << unset << unset << "C:\\Users\\User";
    }

    void theTemporaryFolder()
    {
        QFETCH(QString, tmp);
        QFETCH(QString, temp);
        QFETCH(QString, expected);
        ScopedSimRoot root;
        setVariable(QStringLiteral("TMP"), tmp);
        setVariable(QStringLiteral("TEMP"), temp);
        QCOMPARE(os::temporaryFolder(), expected);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
