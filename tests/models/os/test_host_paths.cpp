#include <QDir>
#include <QFile>
#include <QtTest>

#include "models/os/host_paths.h"
#include "support/test_support.h"

class TestHostPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapsDrivePathsWithoutCase()
    {
        ScopedSimRoot root;
        QVERIFY(QDir().mkpath(root.path() + "/drive_c/Windows/System32"));
        QCOMPARE(os::toHostPath("C:\\WINDOWS\\system32\\Tasks"), root.path() + "/drive_c/Windows/System32/Tasks");
        QCOMPARE(os::toHostPath("c:/Users//User\\"), root.path() + "/drive_c/Users/User");
        QCOMPARE(os::toHostPath("relative\\path"), QString());
        QCOMPARE(os::toWindowsPath(root.path() + "/drive_c/Windows/System32"), QString("C:\\Windows\\System32"));
        QCOMPARE(os::toWindowsPath("/elsewhere"), QString());
    }

    void joinsWithSingleSeparators()
    {
        QCOMPARE(os::joinWindowsPath({"C:\\a\\", "\\b", "c"}), QString("C:\\a\\b\\c"));
        QCOMPARE(os::joinWindowsPath({"", "x"}), QString("x"));
    }
};

QTEST_GUILESS_MAIN(TestHostPaths)
#include "test_host_paths.moc"
