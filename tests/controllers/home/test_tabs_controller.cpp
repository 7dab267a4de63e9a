#include <QSignalSpy>
#include <QtTest>

#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"

class TestTabsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachSourceHasItsPage_data()
    {
        QTest::addColumn<SourceTypeEnum>("source");
        QTest::addColumn<int>("page");
        QTest::newRow("service") << SourceTypeEnum::service << 3;
        QTest::newRow("scheduled task") << SourceTypeEnum::SCHEDULED_TASK << 2;
        QTest::newRow("environment variable") << SourceTypeEnum::ENVIRONMENT_VARIABLE << 4;
        QTest::newRow("startup program") << SourceTypeEnum::STARTUP_APPLICATION << 1;
        QTest::newRow("installed application") << SourceTypeEnum::INSTALLED_APP << 0;
    }

    void eachSourceHasItsPage()
    {
        QFETCH(SourceTypeEnum, source);
        QFETCH(int, page);
        TabsController tabs;
        tabs.selectIndex(5);
        tabs.goToSource(source);
        QCOMPARE(tabs.selectedIndex(), page);
    }

    void observersHearOnlyChanges()
    {
        TabsController tabs;
        QSignalSpy changed(&tabs, &TabsController::selectedIndexChanged);
        QCOMPARE(tabs.selectedIndex(), 0);
        tabs.selectIndex(0);
        tabs.selectIndex(2);
        tabs.selectIndex(2);
        tabs.selectIndex(7);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 7);
    }

    void aPendingItemIsTakenOnceByItsOwnPage()
    {
        TabsController tabs;
        int pendingWhenSelected = -1;
        connect(&tabs, &TabsController::selectedIndexChanged, this,
                [&] { pendingWhenSelected = tabs.pendingOpenItem().has_value(); });

        tabs.requestOpenItem(SourceTypeEnum::service, QStringLiteral("Spooler"));
        QCOMPARE(tabs.selectedIndex(), 3);
        QCOMPARE(pendingWhenSelected, 1); // the page that builds on the switch finds it

        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::STARTUP_APPLICATION), std::nullopt);
        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::service), std::optional<QString>("Spooler"));
        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::service), std::nullopt);
    }

    void aLaterRequestReplacesAnEarlierOne()
    {
        TabsController tabs;
        tabs.requestOpenItem(SourceTypeEnum::service, QStringLiteral("Spooler"));
        tabs.requestOpenItem(SourceTypeEnum::ENVIRONMENT_VARIABLE, QStringLiteral("User|Path"));
        QCOMPARE(tabs.selectedIndex(), 4);
        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::service), std::nullopt);
        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::ENVIRONMENT_VARIABLE), std::optional<QString>("User|Path"));
    }

    void anEmptyKeySwitchesAndLeavesTheEarlierRequest()
    {
        TabsController tabs;
        tabs.requestOpenItem(SourceTypeEnum::SCHEDULED_TASK, QString());
        QCOMPARE(tabs.selectedIndex(), 2);
        QVERIFY(!tabs.pendingOpenItem());

        tabs.requestOpenItem(SourceTypeEnum::service, QStringLiteral("Spooler"));
        tabs.requestOpenItem(SourceTypeEnum::STARTUP_APPLICATION, QString());
        QCOMPARE(tabs.selectedIndex(), 1);
        QCOMPARE(tabs.takePendingEntityKey(SourceTypeEnum::service), std::optional<QString>("Spooler"));
    }

    void sessionFlagsReadTheDefaultUntilSet()
    {
        MonitoringTabSessions sessions;
        TableTabSession &services = sessions.services;
        QCOMPARE(services.flag(QStringLiteral("hideMicrosoft"), false), false);
        QCOMPARE(services.flag(QStringLiteral("hideMicrosoft")), true);
        services.setFlag(QStringLiteral("hideMicrosoft"), false);
        QCOMPARE(services.flag(QStringLiteral("hideMicrosoft")), false);
        services.setFlag(QStringLiteral("hideMicrosoft"), true);
        QCOMPARE(services.flag(QStringLiteral("hideMicrosoft"), false), true);
        // Each page keeps its own state.
        QCOMPARE(sessions.startup.flag(QStringLiteral("hideMicrosoft"), false), false);
        QCOMPARE(sessions.startup.folderPath, QStringLiteral("/"));
        QVERIFY(!sessions.startup.sortColumn);
        QVERIFY(sessions.startup.ascending);
    }
};

QTEST_GUILESS_MAIN(TestTabsController)
#include "test_tabs_controller.moc"
