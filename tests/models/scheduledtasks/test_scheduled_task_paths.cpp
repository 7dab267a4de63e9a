#include <QtTest>

#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_paths.h"
#include "support/test_support.h"

// Task paths come from task files and from the catalogue's output; none may name a file
// outside the folder it is joined to.
class TestScheduledTaskPaths : public QObject {
    Q_OBJECT

    const QString tasks = QStringLiteral("C:\\Windows\\System32\\Tasks");

private Q_SLOTS:
    void init() { _root = std::make_unique<ScopedSimRoot>(); }
    void cleanup() { _root.reset(); }

    void sanitisesSegments_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain name") << "ScheduledDefrag"
                                    << "ScheduledDefrag";
        QTest::newRow("blanks and dots inside stay") << "Task v1.2 (daily)"
                                                     << "Task v1.2 (daily)";
        QTest::newRow("parent") << ".."
                                << "";
        QTest::newRow("current") << "."
                                 << "";
        QTest::newRow("only dots and blanks") << ". . ."
                                              << "";
        QTest::newRow("trailing dots and blanks") << "Name. . "
                                                  << "Name";
        QTest::newRow("forbidden characters") << "a<b>c:d\"e|f?g*h"
                                              << "a_b_c_d_e_f_g_h";
        QTest::newRow("control characters") << QString("a\tb") + QChar(0x01) << "a_b_";
        QTest::newRow("device name") << "CON"
                                     << "_CON";
        QTest::newRow("device name any case, with extension") << "lpt1.txt"
                                                              << "_lpt1.txt";
        QTest::newRow("device name after trimming") << "nul. "
                                                    << "_nul";
        QTest::newRow("not a device name") << "CONSOLE"
                                           << "CONSOLE";
        QTest::newRow("drive letter") << "C:"
                                      << "C_";
    }
    void sanitisesSegments()
    {
        QFETCH(QString, segment);
        QFETCH(QString, safe);
        QCOMPARE(task_paths::sanitiseSegment(segment), safe);
    }

    void diskPathForTaskPath_data()
    {
        QTest::addColumn<QString>("taskPath");
        QTest::addColumn<QString>("disk"); // "" for none
        QTest::newRow("doubled leading backslash") << "\\\\Vendor\\Task" << tasks + "\\Vendor\\Task";
        QTest::newRow("forward slashes, blanks around") << "  /Vendor/Task " << tasks + "\\Vendor\\Task";
        QTest::newRow("single backslash") << "\\"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("climbing out") << "\\..\\..\\..\\Users\\User\\evil" << tasks + "\\Users\\User\\evil";
        QTest::newRow("only climbing") << "\\..\\.."
                                       << "";
        QTest::newRow("drive inside") << "\\C:\\Windows\\win.ini" << tasks + "\\C_\\Windows\\win.ini";
    }
    void diskPathForTaskPath()
    {
        QFETCH(QString, taskPath);
        QFETCH(QString, disk);
        QCOMPARE(ScheduledTaskEntity::diskPathForTaskPath(taskPath).value_or(QString()), disk);
    }

    void storedCopyStaysInsideItsFolder_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("copy"); // "" for none
        const QString stored = "C:\\Store\\Tasks\\";
        QTest::newRow("nested task") << "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"
                                     << stored + "Microsoft\\Windows\\Defrag\\ScheduledDefrag";
        QTest::newRow("root task") << "\\Updater" << stored + "Updater";
        QTest::newRow("climbing folders")
            << "\\..\\..\\..\\Users\\User\\Startup\\evil" << stored + "Users\\User\\Startup\\evil";
        QTest::newRow("name is a parent") << "\\Vendor\\.."
                                          << "";
        QTest::newRow("device name") << "\\Vendor\\AUX" << stored + "Vendor\\_AUX";
        // The name is the last backslash segment: its slashes become "_", not folders.
        QTest::newRow("forward-slash climb") << "/../../x/../y" << stored + "x\\_.._.._x_.._y";
    }
    void storedCopyStaysInsideItsFolder()
    {
        QFETCH(QString, uri);
        QFETCH(QString, copy);
        ScheduledTaskEntity task;
        task.setUri(uri);
        const auto location = task_paths::storedCopyLocation("C:\\Store\\Tasks\\", task.getRelativePath(), task.name);
        QCOMPARE(location ? location->file : QString(), copy);
        if (location)
            QVERIFY(task_paths::isAtOrBelow(location->folder, "C:\\Store\\Tasks"));
    }

    void joinUnderRefusesWhatIsNotAPlainName()
    {
        QCOMPARE(task_paths::joinUnder("C:\\T", {"a", "b"}).value_or(QString()), QString("C:\\T\\a\\b"));
        QCOMPARE(task_paths::joinUnder("/tmp/t/", {"a"}).value_or(QString()), QString("/tmp/t/a"));
        QVERIFY(!task_paths::joinUnder("C:\\T", {"..", "x"}));
        QVERIFY(!task_paths::joinUnder("C:\\T", {"a\\..\\..\\x"}));
        QVERIFY(!task_paths::joinUnder("C:\\T", {}));
        QVERIFY(task_paths::isAtOrBelow("c:\\t\\A", "C:\\T"));
        QVERIFY(!task_paths::isAtOrBelow("C:\\T2\\a", "C:\\T"));
        QVERIFY(!task_paths::isAtOrBelow("C:\\T\\..\\x", "C:\\T"));
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
};

QTEST_GUILESS_MAIN(TestScheduledTaskPaths)
#include "test_scheduled_task_paths.moc"
