#include "models/scheduledtasks/scheduled_tasks_watcher.h"
#include "watch_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

class FakeSettleTimer : public SettleTimer {
public:
    qint64 now() const override { return _now; }
    void start(qint64 delayMs) override
    {
        _deadline = _now + delayMs;
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

    // Moves the clock on, firing the timer when its deadline is reached on the way.
    void advance(qint64 ms)
    {
        const qint64 target = _now + ms;
        while (_active && _deadline <= target) {
            _now = _deadline;
            _active = false;
            onTimeout();
        }
        _now = target;
    }

private:
    qint64 _now = 1'000'000;
    qint64 _deadline = 0;
    bool _active = false;
};

// Reports exactly what a test tells it to.
class FakeDirectoryWatcher : public os::DirectoryWatcher {
public:
    bool start(const QString &, QString *) override { return true; }
    void stop() override { stopped = true; }
    void report(os::DirectoryChange::Kind kind, const QString &hostPath = {}) { Q_EMIT changed({kind, hostPath}); }
    bool stopped = false;
};

QString text(EventType type, const QString &relative)
{
    return EventMessage(type, TaskFolder::windows(relative)).toString();
}

QStringList texts(const QList<EventMessage> &events)
{
    QStringList out;
    for (const EventMessage &event : events) {
        if (event.source != SourceTypeEnum::SCHEDULED_TASK)
            out << QStringLiteral("(no source) ") + event.toString();
        else
            out << event.toString();
    }
    return out;
}

// A watcher over the simulated task folder with a fake clock and, unless real is asked
// for, a platform watcher the test drives.
struct Harness {
    explicit Harness(bool realWatcher = false, const QStringList &existingFiles = {})
    {
        for (const QString &file : existingFiles)
            tasks.write(file);
        auto fakeTimer = std::make_unique<FakeSettleTimer>();
        timer = fakeTimer.get();
        std::unique_ptr<os::DirectoryWatcher> fakeWatcher;
        if (!realWatcher) {
            fakeWatcher = std::make_unique<FakeDirectoryWatcher>();
            platform = static_cast<FakeDirectoryWatcher *>(fakeWatcher.get());
        }
        watcher = std::make_unique<ScheduledTasksWatcher>(ScheduledTasksWatcher::Setup{
            TaskFolder::windowsFolder(), [this] { return seconds; }, std::move(fakeTimer), std::move(fakeWatcher)});
        spy = std::make_unique<QSignalSpy>(watcher.get(), &ScheduledTasksWatcher::batchReady);
    }

    void event(EventType type, const QString &relative)
    {
        watcher->processEvent(EventMessage(type, TaskFolder::windows(relative)));
    }
    QStringList batch(int index = 0) const { return texts(spy->at(index).at(0).value<QList<EventMessage>>()); }

    TaskFolder tasks;
    int seconds = 5;
    FakeSettleTimer *timer = nullptr;
    FakeDirectoryWatcher *platform = nullptr;
    std::unique_ptr<ScheduledTasksWatcher> watcher;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

class TestScheduledTasksWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheLatestEventPerFile_data()
    {
        QTest::addColumn<QStringList>("events"); // "<kind letter>:<file>", C/M/D
        QTest::addColumn<QStringList>("expected");

        const QString a = TaskFolder::windows("A");
        const QString b = TaskFolder::windows("B");
        QTest::newRow("three modifications: one modification")
            << QStringList{"M:A", "M:A", "M:A"} << QStringList{"entryModify " + a};
        QTest::newRow("created then modified: the modification")
            << QStringList{"C:A", "M:A"} << QStringList{"entryModify " + a};
        QTest::newRow("created then deleted: the deletion")
            << QStringList{"C:A", "D:A"} << QStringList{"entryDelete " + a};
        QTest::newRow("A, B, A: sent as A, B")
            << QStringList{"C:A", "C:B", "M:A"} << QStringList{"entryModify " + a, "entryCreate " + b};
        QTest::newRow("names differing in case: one file")
            << QStringList{"D:A", "C:a"} << QStringList{"entryCreate " + TaskFolder::windows("a")};
    }

    void keepsTheLatestEventPerFile()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        Harness h;
        for (const QString &e : events) {
            const EventType type = e.startsWith('C')   ? EventType::ENTRY_CREATE
                                   : e.startsWith('M') ? EventType::ENTRY_MODIFY
                                                       : EventType::ENTRY_DELETE;
            h.event(type, e.mid(2));
        }
        h.timer->advance(4999);
        QCOMPARE(h.spy->count(), 0);
        h.timer->advance(1);
        QCOMPARE(h.spy->count(), 1);
        QCOMPARE(h.batch(), expected);
        QVERIFY(h.watcher->pendingEvents().isEmpty());
    }

    // Each event restarts the wait with the interval read at that moment.
    void eachEventRestartsTheQuietInterval()
    {
        Harness h;
        h.event(EventType::ENTRY_CREATE, "A");
        h.timer->advance(4000);
        h.event(EventType::ENTRY_CREATE, "B");
        h.timer->advance(4000);
        QCOMPARE(h.spy->count(), 0);
        h.seconds = 2;
        h.event(EventType::ENTRY_CREATE, "C");
        h.timer->advance(1999);
        QCOMPARE(h.spy->count(), 0);
        h.timer->advance(1);
        QCOMPARE(h.spy->count(), 1);
        QCOMPARE(h.batch().size(), 3);

        // The next burst is a batch of its own.
        h.event(EventType::ENTRY_DELETE, "A");
        h.timer->advance(2000);
        QCOMPARE(h.spy->count(), 2);
        QCOMPARE(h.batch(1), QStringList{text(EventType::ENTRY_DELETE, "A")});
    }

    void intervalsBelowOneSecondCountAsOne_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("releasedAfterMs");
        QTest::newRow("zero") << 0 << qint64(1000);
        QTest::newRow("negative") << -30 << qint64(1000);
        QTest::newRow("one") << 1 << qint64(1000);
        QTest::newRow("default five") << 5 << qint64(5000);
    }

    void intervalsBelowOneSecondCountAsOne()
    {
        QFETCH(int, seconds);
        QFETCH(qint64, releasedAfterMs);
        Harness h;
        h.seconds = seconds;
        h.event(EventType::ENTRY_MODIFY, "A");
        h.timer->advance(releasedAfterMs - 1);
        QCOMPARE(h.spy->count(), 0);
        h.timer->advance(1);
        QCOMPARE(h.spy->count(), 1);
    }

    // A task rewritten every four seconds with a five-second interval is never quiet.
    void aBurstThatNeverPausesIsReleasedAfterSixtySeconds()
    {
        Harness h;
        const qint64 start = h.timer->now();
        qint64 releasedAt = -1;
        QObject::connect(h.watcher.get(), &ScheduledTasksWatcher::batchReady,
                         [&] { releasedAt = h.timer->now() - start; });
        for (int i = 0; i < 20; ++i) {
            h.event(EventType::ENTRY_MODIFY, i % 2 ? "A" : "B");
            h.timer->advance(4000);
            if (h.spy->count() > 0)
                break;
        }
        QCOMPARE(h.spy->count(), 1);
        QCOMPARE(releasedAt, ScheduledTasksWatcher::maximumHoldMs);
        QCOMPARE(h.batch(), QStringList({text(EventType::ENTRY_MODIFY, "B"), text(EventType::ENTRY_MODIFY, "A")}));

        // The cap counts from the first event of each batch, not from the watcher's start.
        h.event(EventType::ENTRY_MODIFY, "C");
        h.timer->advance(5000);
        QCOMPARE(h.spy->count(), 2);
    }

    void foldersAreNotReported()
    {
        Harness h;
        QDir().mkpath(h.tasks.host("Vendor"));
        h.event(EventType::ENTRY_CREATE, "Vendor");
        QVERIFY(h.watcher->pendingEvents().isEmpty());
        h.timer->advance(10'000);
        QCOMPARE(h.spy->count(), 0);
    }

    void stopDropsPendingEventsAndEndsTheWatch()
    {
        Harness h;
        h.event(EventType::ENTRY_CREATE, "A");
        h.watcher->stop();
        QVERIFY(h.platform->stopped);
        h.platform->report(os::DirectoryChange::Kind::Added, h.tasks.host("B"));
        h.event(EventType::ENTRY_CREATE, "C");
        h.timer->advance(60'000);
        QCOMPARE(h.spy->count(), 0);
    }

    // After lost notifications every task file is reported as modified, so the engine
    // compares them all; what was already pending for a vanished file stays.
    void lostNotificationsReportEveryTaskFile()
    {
        Harness h;
        h.tasks.write("Root");
        h.tasks.write("Vendor/Inner/Deep");
        h.platform->report(os::DirectoryChange::Kind::Removed, h.tasks.host("Gone"));
        h.platform->report(os::DirectoryChange::Kind::Overflow);
        h.timer->advance(5000);
        QCOMPARE(h.spy->count(), 1);
        QCOMPARE(h.batch(), QStringList({text(EventType::ENTRY_DELETE, "Gone"), text(EventType::ENTRY_MODIFY, "Root"),
                                         text(EventType::ENTRY_MODIFY, "Vendor/Inner/Deep")}));
    }

    // Real files through the platform watcher: creations, changes and deletions in nested
    // folders, a new folder among them, come out as one batch with one event per file.
    void nestedChangesArriveAsOneBatch()
    {
        Harness h(true, {"Old", "Vendor/Daily"});
        h.tasks.write("New/Nested/Weekly");
        h.tasks.write("Vendor/Daily", "<Task>first</Task>");
        h.tasks.write("Vendor/Daily", "<Task>second</Task>");
        h.tasks.remove("Old");
        h.tasks.write("Top");
        h.watcher->directoryWatcher()->deliverQueued();
        h.timer->advance(4999);
        QCOMPARE(h.spy->count(), 0);
        h.timer->advance(1);
        QCOMPARE(h.spy->count(), 1);
        QCOMPARE(h.batch(), QStringList({text(EventType::ENTRY_CREATE, "New/Nested/Weekly"),
                                         text(EventType::ENTRY_MODIFY, "Vendor/Daily"),
                                         text(EventType::ENTRY_DELETE, "Old"), text(EventType::ENTRY_MODIFY, "Top")}));
    }
};

QTEST_GUILESS_MAIN(TestScheduledTasksWatcher)
#include "test_scheduled_tasks_watcher.moc"
