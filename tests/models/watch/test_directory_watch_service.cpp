#include "models/os/directory_watch_service.h"
#include "watch_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <set>

namespace {

// What the service reported, as "entryCreate C:\..." texts in arrival order.
class Recorder {
public:
    explicit Recorder(DirectoryWatchService &service)
    {
        QObject::connect(&service, &DirectoryWatchService::eventReceived,
                         [this](const EventMessage &event) { events << event.toString(); });
    }
    // Distinct texts: the platform may report one write as several modifications.
    std::set<QString> distinct() const { return {events.begin(), events.end()}; }
    QStringList events;
};

QString created(const QString &relative)
{
    return QStringLiteral("entryCreate ") + TaskFolder::windows(relative);
}
QString modified(const QString &relative)
{
    return QStringLiteral("entryModify ") + TaskFolder::windows(relative);
}
QString deleted(const QString &relative)
{
    return QStringLiteral("entryDelete ") + TaskFolder::windows(relative);
}

std::set<QString> setOf(const QStringList &list)
{
    return {list.begin(), list.end()};
}

} // namespace

class TestDirectoryWatchService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changesInNestedFoldersCarryWindowsPaths()
    {
        TaskFolder tasks;
        tasks.write(QStringLiteral("Top"));
        tasks.write(QStringLiteral("Vendor/Old"));
        QDir().mkpath(tasks.host(QStringLiteral("Vendor/Sub")));
        DirectoryWatchService service(TaskFolder::windowsFolder());
        QVERIFY(service.isWatching());
        Recorder recorder(service);

        tasks.write(QStringLiteral("Vendor/Sub/New"));
        tasks.write(QStringLiteral("Top"), "<Task>changed</Task>");
        tasks.remove(QStringLiteral("Vendor/Old"));
        service.deliverQueued();

        QCOMPARE(recorder.distinct(),
                 setOf({created(QStringLiteral("Vendor/Sub/New")), modified(QStringLiteral("Vendor/Sub/New")),
                        modified(QStringLiteral("Top")), deleted(QStringLiteral("Vendor/Old"))}));
        QCOMPARE(recorder.events.first(), created(QStringLiteral("Vendor/Sub/New")));
        QCOMPARE(recorder.events.last(), deleted(QStringLiteral("Vendor/Old")));
    }

    // The new folder's watch comes after its files were written: they are found by the
    // folder's scan, the folders themselves are never reported, and later files are seen.
    void folderCreatedWithFilesAlreadyInside()
    {
        TaskFolder tasks;
        DirectoryWatchService service(TaskFolder::windowsFolder());
        Recorder recorder(service);

        tasks.write(QStringLiteral("Fresh/One"));
        tasks.write(QStringLiteral("Fresh/Deep/Deeper/Two"));
        service.deliverQueued();
        QCOMPARE(recorder.distinct(),
                 setOf({created(QStringLiteral("Fresh/One")), created(QStringLiteral("Fresh/Deep/Deeper/Two"))}));

        recorder.events.clear();
        tasks.write(QStringLiteral("Fresh/Deep/Deeper/Three"));
        service.deliverQueued();
        QVERIFY(recorder.distinct().contains(created(QStringLiteral("Fresh/Deep/Deeper/Three"))));
    }

    void movesIntoAndOutOfTheTree_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        // Written after the move: inside the tree it is reported, outside it is not.
        QTest::addColumn<QString>("laterFile");
        QTest::addColumn<QStringList>("laterExpected");

        QTest::newRow("file moved in") << "file in" << QStringList{created("Moved")} << QString() << QStringList{};
        QTest::newRow("file moved out") << "file out" << QStringList{deleted("Leaving")} << QString() << QStringList{};
        QTest::newRow("file renamed inside")
            << "file rename" << QStringList{deleted("Leaving"), created("Renamed")} << QString() << QStringList{};
        QTest::newRow("folder with files moved in")
            << "folder in" << QStringList{created("Arrived/A"), created("Arrived/Sub/B")} << "Arrived/Sub/C"
            << QStringList{created("Arrived/Sub/C"), modified("Arrived/Sub/C")};
        QTest::newRow("folder with files moved out")
            << "folder out" << QStringList{deleted("Group/A"), deleted("Group/Sub/B")} << "outside:Group/Sub/C"
            << QStringList{};
        QTest::newRow("folder renamed inside")
            << "folder rename"
            << QStringList{deleted("Group/A"), deleted("Group/Sub/B"), created("Renamed/A"), created("Renamed/Sub/B")}
            << "Renamed/Sub/C" << QStringList{created("Renamed/Sub/C"), modified("Renamed/Sub/C")};
    }

    void movesIntoAndOutOfTheTree()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        QFETCH(QString, laterFile);
        QFETCH(QStringList, laterExpected);

        TaskFolder tasks;
        tasks.write(QStringLiteral("Leaving"));
        tasks.write(QStringLiteral("Group/A"));
        tasks.write(QStringLiteral("Group/Sub/B"));
        TaskFolder::writeFile(tasks.outside(QStringLiteral("Moved")));
        TaskFolder::writeFile(tasks.outside(QStringLiteral("Arrived/A")));
        TaskFolder::writeFile(tasks.outside(QStringLiteral("Arrived/Sub/B")));
        DirectoryWatchService service(TaskFolder::windowsFolder());
        Recorder recorder(service);

        if (scenario == "file in")
            TaskFolder::move(tasks.outside(QStringLiteral("Moved")), tasks.host(QStringLiteral("Moved")));
        else if (scenario == "file out")
            TaskFolder::move(tasks.host(QStringLiteral("Leaving")), tasks.outside(QStringLiteral("Leaving")));
        else if (scenario == "file rename")
            TaskFolder::move(tasks.host(QStringLiteral("Leaving")), tasks.host(QStringLiteral("Renamed")));
        else if (scenario == "folder in")
            TaskFolder::move(tasks.outside(QStringLiteral("Arrived")), tasks.host(QStringLiteral("Arrived")));
        else if (scenario == "folder out")
            TaskFolder::move(tasks.host(QStringLiteral("Group")), tasks.outside(QStringLiteral("Group")));
        else if (scenario == "folder rename")
            TaskFolder::move(tasks.host(QStringLiteral("Group")), tasks.host(QStringLiteral("Renamed")));
        service.deliverQueued();
        QCOMPARE(recorder.distinct(), setOf(expected));

        if (laterFile.isEmpty())
            return;
        recorder.events.clear();
        if (laterFile.startsWith(QStringLiteral("outside:")))
            TaskFolder::writeFile(tasks.outside(laterFile.mid(8)));
        else
            tasks.write(laterFile);
        service.deliverQueued();
        QCOMPARE(recorder.distinct(), setOf(laterExpected));
    }

    void deliversOnTheEventLoop()
    {
        TaskFolder tasks;
        DirectoryWatchService service(TaskFolder::windowsFolder());
        Recorder recorder(service);
        tasks.write(QStringLiteral("Nested/Task"));
        QTRY_VERIFY(recorder.distinct().contains(created(QStringLiteral("Nested/Task"))));
    }

    // Fills the kernel's queue while nothing reads it, then changes files whose
    // notifications are therefore lost: the service must say so, and the watcher must have
    // caught up with what it missed arriving and leaving.
    void lostNotificationsAreReportedAndCaughtUp()
    {
        QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        QVERIFY(limitFile.open(QIODevice::ReadOnly));
        const int limit = limitFile.readAll().trimmed().toInt();
        if (limit <= 0 || limit > 100'000)
            QSKIP("the inotify queue is too large to fill in a test");

        TaskFolder tasks;
        tasks.write(QStringLiteral("Sub/Known"));
        QDir().mkpath(tasks.host(QStringLiteral("Flood")));
        DirectoryWatchService service(TaskFolder::windowsFolder());
        QSignalSpy overflowed(&service, &DirectoryWatchService::overflowed);
        Recorder recorder(service);

        for (int i = 0; i <= limit; ++i) {
            QFile file(tasks.host(QStringLiteral("Flood/f%1").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        tasks.remove(QStringLiteral("Sub/Known"));
        tasks.write(QStringLiteral("Sub/Late"));
        service.deliverQueued();

        QCOMPARE(overflowed.count(), 1);
        QVERIFY(recorder.distinct().contains(deleted(QStringLiteral("Sub/Known"))));
        QVERIFY(recorder.distinct().contains(created(QStringLiteral("Sub/Late"))));

        recorder.events.clear();
        tasks.write(QStringLiteral("Sub/After"));
        service.deliverQueued();
        QVERIFY(recorder.distinct().contains(created(QStringLiteral("Sub/After"))));
    }

    void filesListsTheWholeTree()
    {
        TaskFolder tasks;
        tasks.write(QStringLiteral("B"));
        tasks.write(QStringLiteral("A/Inner"));
        QDir().mkpath(tasks.host(QStringLiteral("Empty")));
        DirectoryWatchService service(TaskFolder::windowsFolder());
        QCOMPARE(service.files(), QStringList({TaskFolder::windows("A/Inner"), TaskFolder::windows("B")}));
    }

    void missingFolderIsNotWatched()
    {
        TaskFolder tasks;
        DirectoryWatchService service(TaskFolder::windowsFolder() + QStringLiteral("\\Absent"));
        QVERIFY(!service.isWatching());
        QVERIFY(service.files().isEmpty());
        service.deliverQueued();
        service.shutdown();
    }

    void nothingArrivesAfterShutdown()
    {
        TaskFolder tasks;
        DirectoryWatchService service(TaskFolder::windowsFolder());
        Recorder recorder(service);
        service.shutdown();
        tasks.write(QStringLiteral("Late"));
        service.deliverQueued();
        QCoreApplication::processEvents();
        QVERIFY(recorder.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDirectoryWatchService)
#include "test_directory_watch_service.moc"
