/*
 * Checks that the stores read and write their JSON files on worker threads, deliver results on the
 * caller's thread and keep the files whole. runTask() starts a coroutine and returns an outcome
 * that can be polled, while awaitTask() waits for the end; the tests use the first to look at the
 * state in between. The helpers at the top build items and the exact bytes a store should leave on
 * disk. For the kill test the executable starts itself again, and main() then saves in a loop
 * instead of running tests.
 */
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

#include "models/base/base_store.h"
#include "models/base/json_text.h"
#include "models/environmentvariables/environment_store.h"
#include "models/exceptions/app_exception.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/task_outcome.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

namespace {

// The same number always gives the same identity, so entry(i, note) passed to addUpdate() replaces
// item i instead of adding one. The fixed time keeps the bytes equal from call to call, which the
// file comparisons rely on.
std::shared_ptr<StartupEntity> entry(int i, const QString &note = {})
{
    auto item = std::make_shared<StartupEntity>();
    item->identity = QStringLiteral("Registry|HKCU\\Run|App %1").arg(i);
    item->name = QStringLiteral("App %1").arg(i);
    item->command = item->applicationPathName = QStringLiteral("C:\\Apps\\%1\\app.exe --start").arg(i);
    item->userNote = note;
    item->firstDetected = *ItemTime::parse("2024-05-01T09:30:12.345678");
    return item;
}

// The type is chosen at compile time, and any type not named here is treated as a startup entry.
// The number goes into the name, variable or URI, so the items of one file stay distinct.
template <class Entity> Json itemJson(int i)
{
    if constexpr (std::is_same_v<Entity, ServiceEntity>) {
        ServiceEntity service;
        service.name = QStringLiteral("Service%1").arg(i);
        return service.toJson();
    } else if constexpr (std::is_same_v<Entity, EnvironmentVariableEntity>) {
        return EnvironmentVariableEntity("User", QStringLiteral("VAR%1").arg(i), "value").toJson();
    } else if constexpr (std::is_same_v<Entity, ScheduledTaskEntity>) {
        ScheduledTaskEntity task;
        task.setUri(QStringLiteral("\\Vendor\\Task %1").arg(i));
        return task.toJson();
    } else {
        return entry(i)->toJson();
    }
}

template <class Entity> QByteArray storeFile(int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(itemJson<Entity>(i));
    return json_text::dumpBytes(array, 2);
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes), bytes.size());
}

// The marker lets a test tell a file that cannot be opened from an empty one. It is not valid JSON
// either, so a check that parses the bytes fails on it too.
QByteArray read(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

// The text a store of these items has on disk.
QByteArray fileOf(const StartupStore &store)
{
    Json array = Json::array();
    for (const auto &item : store.items())
        array.push_back(item->toJson());
    return json_text::dumpBytes(array, 2);
}

// A store whose text takes a while to make, on the worker that writes it.
class SlowStore : public BaseStore {
public:
    using BaseStore::BaseStore;
    QCoro::Task<> saveSlowly(std::string text)
    {
        // The text is captured by value because the function runs on a worker. The 300 ms pause
        // there makes sure the write is still pending when the test goes on.
        std::function<std::string(std::size_t)> serialise = [text](std::size_t) {
            QThread::msleep(300);
            return text;
        };
        QCoro::Task<> saving = saveInBackground(std::move(serialise), 1);
        co_await saving;
    }
};

// Waits for what the worker threads still do, then for what they handed back.
void settleWorkers()
{
    // Workers come first: they may post results until they finish, so handling events earlier
    // could miss some. Several rounds follow because one handled event can post another.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Stores a changed note and records whether the file held it when the save answered.
QCoro::Task<> storeNote(StartupStore *store, std::shared_ptr<StartupEntity> item, QString path, bool *onDisk)
{
    // Read before the item is moved into addUpdate(); afterwards the pointer would be empty.
    const QString note = item->userNote;
    QCoro::Task<> storing = store->addUpdate(std::move(item));
    co_await storing;
    *onDisk = QString::fromUtf8(read(path)).contains(note);
}

template <class Store> void loadOffTheGuiThread(const QByteArray &file, int expected)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.json"));
    write(path, file);
    Store store(path);
    // Gives the scheduled task store an empty list of live tasks, so the expected count rests on
    // the file alone.
    if constexpr (std::is_same_v<Store, ScheduledTaskStore>)
        store.setLiveTaskCollector([]() -> QCoro::Task<ScheduledTaskStore::List> { co_return {}; });
    QThread *installedOn = nullptr;
    std::size_t installed = 0;
    // Connected without a receiver object, the lambda runs directly in the thread that emits the
    // signal, so currentThread() tells where the items were installed. The size taken there shows
    // that they were already in place when reset was announced.
    QObject::connect(&store.changes(), &StoreChanges::reset, [&] {
        installedOn = QThread::currentThread();
        installed = store.items().size();
    });

    auto loaded = runTask(store.load());
    // The caller goes on at once: reading and decoding happen elsewhere.
    QVERIFY(!loaded->done);
    QVERIFY(store.items().empty());
    QTRY_VERIFY(loaded->done);
    QCOMPARE(loaded->error, QString());
    QCOMPARE(installedOn, QThread::currentThread());
    QCOMPARE(installed, std::size_t(expected));
    QCOMPARE(store.items().size(), std::size_t(expected));
}

} // namespace

class TestStoreBackgroundIo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { _root = std::make_unique<ScopedSimRoot>(); }
    void cleanup()
    {
        settleWorkers();
        _root.reset();
    }

    void loadsOffTheGuiThreadAndInstallsOnIt_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("startup") << 0;
        QTest::newRow("services") << 1;
        QTest::newRow("environment") << 2;
        QTest::newRow("scheduled tasks") << 3;
    }
    void loadsOffTheGuiThreadAndInstallsOnIt()
    {
        QFETCH(int, kind);
        constexpr int count = 500;
        // The store type is a template argument and cannot come from a data row, so the row's
        // number is mapped to it here.
        switch (kind) {
        case 0:
            loadOffTheGuiThread<StartupStore>(storeFile<StartupEntity>(count), count);
            break;
        case 1:
            loadOffTheGuiThread<ServiceStore>(storeFile<ServiceEntity>(count), count);
            break;
        case 2:
            loadOffTheGuiThread<EnvironmentStore>(storeFile<EnvironmentVariableEntity>(count), count);
            break;
        default:
            loadOffTheGuiThread<ScheduledTaskStore>(storeFile<ScheduledTaskEntity>(count), count);
            break;
        }
    }

    void brokenFileLoadedInTheBackgroundFollowsTheFailurePolicy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        // The first object is complete and the second is cut off, so a loader that kept what it
        // had read so far would end up with one item.
        const QByteArray broken = "[{\"identity\": \"a\"}, {";
        write(path, broken);
        StartupStore store(path);
        auto loaded = runTask(store.load());
        QVERIFY(!loaded->done);
        QTRY_VERIFY(loaded->done);
        QVERIFY(loaded->failed());
        QVERIFY(store.loadFailed());
        // Nothing of the broken file's readable start was taken in.
        QVERIFY(store.items().empty());
        // The unreadable bytes are moved aside, not copied: they are found unchanged under
        // .corrupt, and the original path is free.
        QCOMPARE(read(path + ".corrupt"), broken);
        QCOMPARE(read(path), QByteArray("<missing>"));
    }

    void storeGoneBeforeItsLoadEndsIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        write(path, storeFile<StartupEntity>(5000));
        bool resumed = false;
        {
            auto store = std::make_unique<StartupStore>(path);
            QObject::connect(&store->changes(), &StoreChanges::reset, [&] { resumed = true; });
            auto loaded = runTask(store->load());
            // The block ends with the load still pending, which destroys first the outcome and
            // then the store. Whatever the worker hands back afterwards must find nothing to
            // resume.
            QVERIFY(!loaded->done);
        }
        settleWorkers();
        QVERIFY(!resumed);
        QCOMPARE(read(path), storeFile<StartupEntity>(5000));
    }

    void burstOfSavesEndsWithTheLastContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        StartupStore store(path);
        for (int i = 0; i < 500; ++i)
            store.add(entry(i));
        awaitTask(store.save());

        constexpr int decisions = 40;
        std::vector<std::shared_ptr<TaskOutcome<void>>> saves;
        bool onDisk[decisions] = {};
        // The coroutines start one after another without waiting and share one store. Each gets a
        // pointer to its own flag, so the array has to outlive them.
        for (int i = 0; i < decisions; ++i)
            saves.push_back(runTask(storeNote(&store, entry(i, QStringLiteral("<note %1>").arg(i)), path, &onDisk[i])));
        // Whenever the file is read meanwhile, it is a whole record: the old one or a newer one.
        while (!saves.back()->done) {
            // A half-written file would make the parser throw. The size stays 500 because the
            // notes replace items 0 to 39 and add none.
            const Json file = json_text::parse(read(path));
            QVERIFY(file.is_array());
            QCOMPARE(file.size(), std::size_t(500));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (int i = 0; i < decisions; ++i) {
            QTRY_VERIFY(saves[i]->done);
            QVERIFY2(onDisk[i], qPrintable(QString::number(i))); // each answered once its content was written
        }
        QCOMPARE(read(path), fileOf(store));
        QVERIFY(QString::fromUtf8(read(path)).contains("<note 39>"));
        // Hidden files are listed too, so a temporary file left behind by one of the saves would
        // be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"startup.json", "startup.json.bak"}));
    }

    void savesStillWaitingAreWrittenWhenTheStoreGoes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        QByteArray expected;
        {
            StartupStore store(path);
            for (int i = 0; i < 1000; ++i)
                store.add(entry(i));
            awaitTask(store.save());
            // The outcomes are dropped at once; the requested saves must not depend on anyone
            // waiting for them.
            for (int i = 0; i < 10; ++i)
                runTask(store.addUpdate(entry(i, QStringLiteral("last words %1").arg(i))));
            // Taken from memory while the store still exists; the last check compares the file
            // with it after the destructor has run.
            expected = fileOf(store);
        }
        // No event loop ran: the store's end wrote them.
        QCOMPARE(read(path), expected);
    }

    void flushWritesWhatWasAskedFor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        StartupStore store(path);
        for (int i = 0; i < 1000; ++i)
            store.add(entry(i));
        auto saved = runTask(store.save());
        runTask(store.addUpdate(entry(1, "flushed")));
        // Blocks until the file holds the note added after the first save as well, not just what
        // that save had asked for.
        store.flushSaves();
        QCOMPARE(read(path), fileOf(store));
        // The content is on disk, but the waiting coroutine gets its answer through the event
        // loop, which QTRY_VERIFY keeps running.
        QTRY_VERIFY(saved->done);
    }

    // The writer is slow for certain here: a flush that returned before it finished would find
    // nothing on disk.
    void flushWaitsForASlowWriter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("slow.json");
        SlowStore store(path);
        auto saved = runTask(store.saveSlowly("[\n  1\n]"));
        QVERIFY(!saved->done);
        store.flushSaves();
        QCOMPARE(read(path), QByteArray("[\n  1\n]"));
        QTRY_VERIFY(saved->done);
    }

    void aStoreThatCouldNotLoadStillRefusesToSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        QVERIFY(QDir().mkpath(path)); // unreadable: a folder where the file should be
        StartupStore store(path);
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(store.load()));
        // The change is accepted in memory without an exception, although the file may not be
        // written after the failed load.
        awaitTask(store.addUpdate(entry(1)));
        store.flushSaves();
        QVERIFY(QFileInfo(path).isDir());
    }

    // A process killed at any moment of its saves leaves a whole record and a whole backup: the
    // backup is replaced in one step, never removed first.
    void killedWhileSavingLeavesAWholeRecordAndBackup()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("startup.json");
        write(path, storeFile<StartupEntity>(3));
        write(path + ".bak", storeFile<StartupEntity>(3));
        // A fixed seed gives the same series of waits in each run of the test.
        QRandomGenerator random(46);
        int broken = 0;
        for (int kill = 0; kill < 40; ++kill) {
            QProcess saver;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The child is this same executable without arguments; the variable is what sends its
            // main() into the saving loop.
            environment.insert(QStringLiteral("STORE_SAVER_FILE"), path);
            saver.setProcessEnvironment(environment);
            saver.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(saver.waitForReadyRead(10000)); // it has loaded and saves from now on
            // Waits between 5 and 59 ms, since the upper bound is excluded, so the kills hit
            // different moments of a save.
            QThread::msleep(random.bounded(5, 60));
            saver.kill();
            QVERIFY(saver.waitForFinished(10000));
            for (const QString &file : {path, path + ".bak"}) {
                const QByteArray bytes = read(file);
                bool whole = false;
                try {
                    whole = json_text::parse(bytes).size() == 3;
                } catch (const std::exception &) {
                }
                // Bytes that do not parse and records without exactly three items both count as
                // broken. They are counted and logged rather than failing at once, so the
                // remaining rounds still run.
                if (!whole) {
                    ++broken;
                    qWarning() << "after kill" << kill << file << bytes.left(40);
                }
            }
        }
        QCOMPARE(broken, 0);
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
};

// Run with STORE_SAVER_FILE set: saves a changed note to that store again and again until killed.
int saveUntilKilled(const QString &path)
{
    StartupStore store(path);
    awaitTask(store.load());
    std::fputs("saving\n", stdout);
    // Output to a pipe is buffered, so without the flush the line would stay in this process and
    // the parent's wait for it would time out.
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        // Works on a copy, so the store's own item changes only through addUpdate(). The index
        // runs 0, 1, 2, 0 and so on, which needs the three items the parent wrote; the copied
        // identity keeps their number at three.
        auto item = std::make_shared<StartupEntity>(*store.items().at(std::size_t(i % 3)));
        item->userNote = QStringLiteral("note %1").arg(i);
        awaitTask(store.addUpdate(item));
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Checked before the tests are set up, so the child never runs them and starts no children of
    // its own. The application object has to exist already, because the saves wait on its event
    // loop.
    if (const QString saverFile = qEnvironmentVariable("STORE_SAVER_FILE"); !saverFile.isEmpty())
        return saveUntilKilled(saverFile);
    TestStoreBackgroundIo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_store_background_io.moc"
