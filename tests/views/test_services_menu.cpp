#include <QtTest>

#include "views/pages/services_page.h"

// The service menu decides what the user may try on a service from what Windows reported,
// which arrives as loosely written text: these rows are the readings that go wrong first.
class TestServicesMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void enabledEntries_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("startMode");
        QTest::addColumn<QString>("acceptPause");
        QTest::addColumn<QString>("path");
        // start, stop, pause, resume, restart, explorer, mmc, properties, remove
        QTest::addColumn<QString>("enabled");

        QTest::newRow("running, pause not accepted") << "Running"
                                                     << "OK"
                                                     << "Auto"
                                                     << "False"
                                                     << "C:\\svc.exe"
                                                     << "01001111"
                                                        "1";
        QTest::newRow("running, pause flag unreported") << "Running"
                                                        << "OK"
                                                        << "Auto"
                                                        << ""
                                                        << "C:\\svc.exe"
                                                        << "01101111"
                                                           "1";
        QTest::newRow("running, pause flag yes") << " running "
                                                 << ""
                                                 << "Manual"
                                                 << " Yes "
                                                 << ""
                                                 << "01101011"
                                                    "1";
        QTest::newRow("stopped and disabled, any case and blanks") << "Stopped"
                                                                   << "OK"
                                                                   << "  DISABLED "
                                                                   << "False"
                                                                   << "C:\\svc.exe"
                                                                   << "00000111"
                                                                      "1";
        QTest::newRow("stopped, manual") << "Stopped"
                                         << "OK"
                                         << "Manual"
                                         << "False"
                                         << "C:\\svc.exe"
                                         << "10000111"
                                            "1";
        QTest::newRow("paused") << "Paused"
                                << "OK"
                                << "Auto"
                                << "True"
                                << "C:\\svc.exe"
                                << "01011111"
                                   "1";
        QTest::newRow("empty state falls back to the status") << ""
                                                              << "Stopped"
                                                              << "Manual"
                                                              << ""
                                                              << "C:\\svc.exe"
                                                              << "10000111"
                                                                 "1";
        QTest::newRow("blank path has nothing to open") << "Running"
                                                        << "OK"
                                                        << "Auto"
                                                        << "True"
                                                        << "   "
                                                        << "01101011"
                                                           "1";
        QTest::newRow("an unknown state allows only what needs no state") << "Start Pending"
                                                                          << "OK"
                                                                          << "Auto"
                                                                          << "True"
                                                                          << "C:\\svc.exe"
                                                                          << "00000111"
                                                                             "1";
    }

    void enabledEntries()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QString, startMode);
        QFETCH(QString, acceptPause);
        QFETCH(QString, path);
        QFETCH(QString, enabled);

        ServiceEntity service;
        service.name = QStringLiteral("svc");
        service.state = state;
        service.serviceStatus = status;
        service.startMode = startMode;
        service.acceptPause = acceptPause;
        service.pathName = path;
        const QList<PromptMenuEntry> entries = servicesContextMenuItems(&service);
        QString actual;
        for (const PromptMenuEntry &entry : entries)
            actual += entry.enabled ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(actual, enabled);
    }

    void labelsAndValuesWithoutAService()
    {
        const QList<PromptMenuEntry> entries = servicesContextMenuItems(nullptr);
        QStringList labels, values;
        for (const PromptMenuEntry &entry : entries) {
            labels << entry.label;
            values << entry.value;
            QVERIFY2(entry.enabled, qPrintable(entry.label));
        }
        QCOMPARE(labels, (QStringList{"Start", "Stop", "Pause", "Resume", "Restart", "Open in Explorer",
                                      "Open Windows Services App", "Properties", QStringLiteral("Delete\u2026")}));
        QCOMPARE(values, (QStringList{"start", "stop", "pause", "resume", "restart", "explorer", "mmc", "properties",
                                      "remove"}));
        QCOMPARE(_serviceRuntimeState(nullptr), QString());
    }

    void cimFlags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allows");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blank") << "  " << true;
        QTest::newRow("True") << "True" << true;
        QTest::newRow("YES padded") << " YES " << true;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("truthy but not listed") << "on" << false;
    }

    void cimFlags()
    {
        QFETCH(QString, text);
        QFETCH(bool, allows);
        QCOMPARE(_serviceCimFlagAllows(text), allows);
    }
};

QTEST_GUILESS_MAIN(TestServicesMenu)
#include "test_services_menu.moc"
