#include <QtTest>

#include "models/services/windows_service_names.h"

class TestWindowsServiceNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table()
    {
        const auto &rows = WindowsServiceList::services();
        QCOMPARE(rows.size(), std::size_t(283));
        QCOMPARE(rows.front().name, QString("AarSvc_"));
        QCOMPARE(rows.back().name, QString("XTU3SERVICE"));
        QCOMPARE(std::count_if(rows.begin(), rows.end(), [](const auto &row) { return row.name.endsWith('_'); }), 23);
        QVERIFY(std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row.vendor == "Microsoft"; }));
    }

    void isMicrosoft_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("per-user instance of a stem") << "CDPUserSvc_4b2c1" << true;
        QTest::newRow("bare stem without underscore") << "CDPUserSvc" << false;
        QTest::newRow("whole name") << "Spooler" << true;
        QTest::newRow("case matters") << "spooler" << false;
        QTest::newRow("short row is not a prefix") << "platformHelper" << false;
        QTest::newRow("Power does not claim PowerSaveHelper") << "PowerSaveHelper" << false;
        QTest::newRow("longer row of a shared prefix") << "edgeupdatem" << true;
        QTest::newRow("name with a dot") << "diagnosticshub.standardcollector.service" << true;
        QTest::newRow("name with a blank") << "GameInput Service" << true;
        QTest::newRow("vendor suffix on a whole row") << "Spooler_x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isMicrosoft()
    {
        QFETCH(QString, name);
        QFETCH(bool, builtIn);
        QCOMPARE(WindowsServiceList::isMicrosoft(name), builtIn);
    }
};

QTEST_GUILESS_MAIN(TestWindowsServiceNames)
#include "test_windows_service_names.moc"
