#include <QtTest>

#include "models/common/launch_visibility.h"

class TestLaunchVisibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLastShowArgumentWins_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("shown");

        QTest::newRow("no argument") << QStringList{} << true;
        QTest::newRow("hidden") << QStringList{"--show=false"} << false;
        QTest::newRow("capitals and blanks, then shown") << QStringList{"  --SHOW=FALSE\t", "--show=true"} << true;
        QTest::newRow("shown, then hidden") << QStringList{"--show=true", "--show=false"} << false;
        QTest::newRow("others are ignored") << QStringList{"--show=false", "--show", "--show=no", "x"} << false;
        QTest::newRow("a blank inside is not trimmed") << QStringList{"--show = false"} << true;
    }

    void theLastShowArgumentWins()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, shown);
        QCOMPARE(LaunchVisibility::shouldShowWindow(arguments), shown);
    }
};

QTEST_GUILESS_MAIN(TestLaunchVisibility)
#include "test_launch_visibility.moc"
