#include <QtTest>

#include "models/exceptions/item_not_removed_exception.h"
#include "models/base/csv_fields.h"
#include "models/startup/startup_entity.h"
#include "support/await_task.h"

// Startup entries from the listing's CSV records, and the rules that need no machine.
class TestStartupEntryRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitsFields_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("comma inside quotes") << "\"a,b\",c" << QStringList{"a,b", "c"};
        QTest::newRow("doubled quote is one quote") << "\"say \"\"hi\"\"\",x" << QStringList{"say \"hi\"", "x"};
        QTest::newRow("empty quoted field") << "\"\",\"b\"" << QStringList{"", "b"};
        QTest::newRow("trailing comma gives an empty last field") << "a," << QStringList{"a", ""};
        QTest::newRow("empty record is one empty field") << "" << QStringList{""};
        QTest::newRow("line break inside quotes") << "\"one\ntwo\",x" << QStringList{"one\ntwo", "x"};
        QTest::newRow("value ending in an escaped quote") << "\"ends \"\"\",x" << QStringList{"ends \"", "x"};
        QTest::newRow("quote in the middle of a bare field") << "ab\"c,d\"e" << QStringList{"abc,de"};
    }
    void splitsFields()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, fields);
        QCOMPARE(csv::splitFields(record), fields);
    }

    void readsAnEntryByPosition()
    {
        const auto entry = StartupEntity::fromCsv(
            "\"Registry\",\"Updater\",\"\"\"C:\\Program Files\\Vendor\\up.exe\"\" --a,b\","
            "\"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\",\"True\",\"Vendor\",\"id-1\",\"extra\"");
        QCOMPARE(entry->startupType, QString("Registry"));
        QCOMPARE(entry->name, QString("Updater"));
        QCOMPARE(entry->command, QString("\"C:\\Program Files\\Vendor\\up.exe\" --a,b"));
        QCOMPARE(entry->applicationPathName, entry->command);
        QCOMPARE(entry->location, QString("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
        QVERIFY(entry->status());
        QCOMPARE(entry->startupState(), QString("Enabled"));
        QCOMPARE(entry->publisher, QString("Vendor"));
        QCOMPARE(entry->identity, QString("id-1"));
    }

    void enabledFlag_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank around true is not true") << " true" << false;
        QTest::newRow("1 is not true") << "1" << false;
        QTest::newRow("mixed case") << "tRuE" << true;
        QTest::newRow("one letter short") << "tru" << false;
        QTest::newRow("one letter more") << "truee" << false;
        // Look-alikes outside ASCII.
        QTest::newRow("full-width t") << QString::fromUtf16(u"\uFF54rue") << false;
        QTest::newRow("letter t with a mark") << QString::fromUtf16(u"\u0163rue") << false;
    }
    void enabledFlag()
    {
        QFETCH(QString, flag);
        QFETCH(bool, enabled);
        const auto entry = StartupEntity::fromCsv("Folder,n,c,l," + flag + ",p,id");
        QCOMPARE(entry->status(), enabled);
        QCOMPARE(entry->startupState(), enabled ? QString("Enabled") : QString("Disabled"));
    }

    void shortRecordIsAnEmptyEntry()
    {
        const auto entry = StartupEntity::fromCsv("\"Folder\",\"n\",\"c\",\"l\",\"True\",\"p\"");
        QVERIFY(entry->isEmpty());
        QCOMPARE(entry->startupType, QString("Registry"));
        QCOMPARE(entry->identity, QString());
    }

    void elevationRule_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("elevated");
        const QString run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
        QTest::newRow("machine Run key") << "Registry"
                                         << "HKLM" + run << "x" << true;
        QTest::newRow("machine key in lower case") << "Registry"
                                                   << "hklm" + run << "x" << true;
        QTest::newRow("32-bit machine key") << "Registry"
                                            << "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
                                            << "x" << true;
        QTest::newRow("user Run key") << "Registry"
                                      << "HKCU" + run << "x" << false;
        QTest::newRow("HKLM without a backslash is not the machine hive") << "Registry"
                                                                          << "HKLMX" + run << "x" << false;
        QTest::newRow("all-users startup folder")
            << "Folder"
            << "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\a.lnk"
            << "x" << true;
        QTest::newRow("all-users folder named only in the identity") << "Folder"
                                                                     << "a.lnk"
                                                                     << "Folder|C:\\programdata\\x" << true;
        QTest::newRow("user startup folder")
            << "Folder"
            << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\a.lnk"
            << "x" << false;
        QTest::newRow("Store entries never") << "Store"
                                             << "HKLM" + run << "Store|C:\\ProgramData\\" << false;
    }
    void elevationRule()
    {
        QFETCH(QString, type);
        QFETCH(QString, location);
        QFETCH(QString, identity);
        QFETCH(bool, elevated);
        StartupEntity entry;
        entry.startupType = type;
        entry.location = location;
        entry.identity = identity;
        QCOMPARE(entry.requiresElevation(), elevated);
    }

    void storeRemovalIsRefusedWithoutRunningAnything()
    {
        StartupEntity entry;
        entry.startupType = "Store";
        entry.identity = "Store|Vendor.App_8wekyb3d8bbwe|AppStartup";
        try {
            awaitTask(entry.remove());
            QFAIL("a Store entry was removed");
        } catch (const ItemNotRemovedException &error) {
            QCOMPARE(error.message(), QString("Removing Store startup tasks is not supported"));
        }
    }
};

QTEST_GUILESS_MAIN(TestStartupEntryRules)
#include "test_startup_entry_rules.moc"
