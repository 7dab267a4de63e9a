#include <QtTest>

#include <QCoro/QCoroSignal>

#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/scheduledtasks/live_task_catalogue.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "services/log.h"
#include "support/await_task.h"
#include "task_machine.h"

namespace {

// Holds a collection suspended until the test opens it. A signal of its own: a private signal
// (QObject::objectNameChanged) reaches an awaiting coroutine through a null QPrivateSignal
// reference, which UBSan stops at.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

using Json = nlohmann::ordered_json;
using List = ScheduledTaskStore::List;

const QString storeFile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\Scheduled Tasks.json");
const QString storedFolder = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\Tasks");

QByteArray readHost(const QString &hostPath)
{
    QFile file(hostPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList storedUris(const QByteArray &bytes)
{
    QStringList uris;
    for (const Json &task : json_text::parse(bytes))
        uris << QString::fromStdString(task.value("uri", ""));
    uris.sort();
    return uris;
}

std::shared_ptr<ScheduledTaskEntity> liveTask(const QString &uri)
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->setUri(uri);
    return task;
}

// Records the errors logged while it lives.
class ErrorLog {
public:
    ErrorLog()
    {
        _id = Log::addListener([this](const Log::Record &r) {
            if (r.level >= Log::Severe)
                errors << r.loggerName + ": " + r.message;
        });
    }
    ~ErrorLog() { Log::removeListener(_id); }
    QStringList errors;

private:
    int _id = 0;
};

} // namespace

class TestScheduledTaskStoreBaseline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The catalogue cannot run, so the baseline reads the task files themselves.
    void firstStartTakesTheBaselineAndCopiesEachReadableFile()
    {
        TaskMachine machine;
        machine.addTask("\\Updater");
        machine.addTask("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", {"--arguments", "-c -h"});
        machine.addTask("\\Vendor\\Agent", {"--disabled"});
        machine.addTask("\\Vendor\\Secret");
        machine.protect(TaskMachine::windowsFile("\\Vendor\\Secret"));
        machine.failPowershell(1);

        ErrorLog log;
        ScheduledTaskStore store;
        awaitTask(store.load());

        const QStringList all{"\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", "\\Updater", "\\Vendor\\Agent",
                              "\\Vendor\\Secret"};
        QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), all);
        QCOMPARE(store.items().size(), std::size_t(4));
        for (const QString &uri : all) {
            const QByteArray copy = readHost(machine.hostOf(storedFolder + uri));
            if (uri == "\\Vendor\\Secret")
                QCOMPARE(copy, QByteArray("<missing>"));
            else
                QCOMPARE(copy, readHost(machine.host(uri)));
        }
        // An unreadable task file is no fault of the program's: nothing is logged for it.
        for (const QString &error : log.errors)
            QVERIFY2(!error.contains("Copying task"), qPrintable(error));
    }

    void whichRecordsTakeABaseline_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("collections");
        QTest::addColumn<bool>("keptOut"); // the record is broken: the source stays out, no baseline
        QTest::newRow("missing") << QByteArray("<missing>") << 1 << false;
        QTest::newRow("holds []") << QByteArray("[]") << 0 << false;
        // Taking the live list in place of a broken record would let in whatever changed meanwhile.
        QTest::newRow("holds an object, not an array") << QByteArray("{}") << 0 << true;
        QTest::newRow("holds null") << QByteArray("null") << 0 << true;
        QTest::newRow("no record readable") << QByteArray("[1, \"x\"]") << 0 << true;
        QTest::newRow("empty file") << QByteArray("") << 0 << true;
        QTest::newRow("a stored task") << QByteArray(R"([{"type":"SCHEDULED_TASK","name":"T","uri":"\\T"}])") << 0
                                       << false;
    }
    void whichRecordsTakeABaseline()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, collections);
        QFETCH(bool, keptOut);
        TaskMachine machine;
        if (file != "<missing>") {
            QDir().mkpath(QFileInfo(machine.hostOf(storeFile)).absolutePath());
            QFile out(machine.hostOf(storeFile));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        int collected = 0;
        ScheduledTaskStore store;
        store.setLiveTaskSource([&collected]() -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
            ++collected;
            co_return ScheduledTaskStore::LiveTaskCollection{List{liveTask("\\Live")}, {}, false};
        });
        if (keptOut) {
            QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(store.load()));
            QCOMPARE(readHost(machine.hostOf(storeFile + ".corrupt")), file);
        } else {
            awaitTask(store.load());
        }
        QCOMPARE(collected, collections);
        if (collections)
            QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), QStringList{"\\Live"});
    }

    // An empty baseline would stand for good; one the catalogue could not vouch for is retried.
    void emptyBaselineIsSavedOnlyWhenTheCatalogueVouchedForIt_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<int>("collectionsOverTwoStarts");
        QTest::newRow("errors only") << QStringList{"Could not retrieve tasks"} << false << 2;
        QTest::newRow("warnings only") << QStringList{} << true << 2;
        QTest::newRow("a clean empty answer") << QStringList{} << false << 1;
    }
    void emptyBaselineIsSavedOnlyWhenTheCatalogueVouchedForIt()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, warned);
        QFETCH(int, collectionsOverTwoStarts);
        TaskMachine machine;
        int collected = 0;
        for (int start = 0; start < 2; ++start) {
            ScheduledTaskStore store;
            store.setLiveTaskSource([&]() -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
                ++collected;
                co_return ScheduledTaskStore::LiveTaskCollection{List{}, messages, warned};
            });
            awaitTask(store.load());
            QVERIFY(store.items().empty());
        }
        QCOMPARE(collected, collectionsOverTwoStarts);
    }

    // Until a baseline is saved the store is pending: no change writes the record (it would
    // stand as the baseline) and a retake collects again, until one is saved. A clean empty
    // answer is a baseline like any other.
    void aBaselineNotSavedStaysPendingUntilRetaken_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("pending");
        QTest::newRow("errors only") << QStringList{"Could not retrieve tasks"} << false << false << true;
        QTest::newRow("warnings only") << QStringList{} << true << false << true;
        QTest::newRow("the collection failed") << QStringList{} << false << true << true;
        QTest::newRow("a clean empty answer") << QStringList{} << false << false << false;
    }
    void aBaselineNotSavedStaysPendingUntilRetaken()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, warned);
        QFETCH(bool, fails);
        QFETCH(bool, pending);
        TaskMachine machine;
        int collected = 0;
        bool answers = false;
        ScheduledTaskStore store;
        store.setLiveTaskSource([&]() -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
            ++collected;
            if (answers)
                co_return ScheduledTaskStore::LiveTaskCollection{List{liveTask("\\Live")}, {}, false};
            if (fails)
                throw std::runtime_error("no task catalogue could be read");
            co_return ScheduledTaskStore::LiveTaskCollection{List{}, messages, warned};
        });
        awaitTask(store.load());
        QCOMPARE(store.baselinePending(), pending);
        awaitTask(store.addUpdate(liveTask("\\New")));
        awaitTask(store.deleteItem(liveTask("\\Gone")));
        if (!pending) {
            QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), QStringList{"\\New"});
            awaitTask(store.retakeBaseline());
            QCOMPARE(collected, 1);
            return;
        }
        QVERIFY(store.items().empty());
        QCOMPARE(readHost(machine.hostOf(storeFile)), QByteArray("<missing>"));
        awaitTask(store.retakeBaseline());
        QVERIFY(store.baselinePending());
        QCOMPARE(readHost(machine.hostOf(storeFile)), QByteArray("<missing>"));

        answers = true;
        awaitTask(store.retakeBaseline());
        QVERIFY(!store.baselinePending());
        QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), QStringList{"\\Live"});
        awaitTask(store.retakeBaseline());
        QCOMPARE(collected, 3);
        awaitTask(store.addUpdate(liveTask("\\New")));
        QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), (QStringList{"\\Live", "\\New"}));
    }

    // One take at a time: a retake asked for while one is collecting adds no second collection.
    void aRetakeWhileOneCollectsCollectsOnce()
    {
        TaskMachine machine;
        int collected = 0;
        Gate gate;
        bool held = false;
        ScheduledTaskStore store;
        store.setLiveTaskSource([&]() -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
            ++collected;
            return [](Gate *gate, const bool *held) -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
                if (*held)
                    co_await qCoro(gate, &Gate::opened);
                co_return ScheduledTaskStore::LiveTaskCollection{List{liveTask("\\Live")}, {}, *held};
            }(&gate, &held);
        });
        held = true;
        auto loading = store.load();
        // The record is read off the GUI thread first; the baseline's collection follows.
        QTRY_COMPARE(collected, 1);
        QVERIFY(store.baselinePending());
        awaitTask(store.retakeBaseline());
        QCOMPARE(collected, 1);
        held = false;
        gate.open();
        awaitTask(std::move(loading));
        QVERIFY(!store.baselinePending());
        QCOMPARE(collected, 1);
    }

    // The catalogue's source hands the store what tells "no tasks" from "not read"; the first
    // baseline shares the start's read, and one taken again reads Windows anew rather than the
    // answer that could not be trusted.
    void theCatalogueSourceTakesTheBaselineAgainFromAFreshRead()
    {
        TaskMachine machine;
        int reads = 0;
        const std::vector<LiveTaskCatalogue::LiveCollection> answers{{List{}, {}, true},
                                                                     {List{liveTask("\\Live")}, {}, false}};
        LiveTaskCatalogue::Readers readers;
        readers.collectLive = [&]() -> QCoro::Task<LiveTaskCatalogue::LiveCollection> {
            co_return answers.at(std::size_t(reads++));
        };
        readers.loadFolders = []() -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{}; };
        ScheduledTaskStore store;
        LiveTaskCatalogue catalogue(store, readers);
        store.setLiveTaskSource(catalogue.baselineSource());
        awaitTask(store.load());
        QVERIFY(store.baselinePending());
        QCOMPARE(readHost(machine.hostOf(storeFile)), QByteArray("<missing>"));
        // What the start warms and the page shows is that same read.
        QVERIFY(awaitTask(catalogue.loadLiveTasks()).has_value());
        QCOMPARE(reads, 1);

        awaitTask(store.retakeBaseline());
        QCOMPARE(reads, 2);
        QVERIFY(!store.baselinePending());
        QCOMPARE(storedUris(readHost(machine.hostOf(storeFile))), QStringList{"\\Live"});
    }

    // A collector that answers tasks alone cannot vouch for an empty list either.
    void emptyAnswerOfAPlainCollectorIsNotSaved()
    {
        TaskMachine machine;
        int collected = 0;
        for (int start = 0; start < 2; ++start) {
            ScheduledTaskStore store;
            store.setLiveTaskCollector([&collected]() -> QCoro::Task<List> {
                ++collected;
                co_return List{};
            });
            awaitTask(store.load());
        }
        QCOMPARE(collected, 2);
    }

    // A stored record or catalogue path is no licence to write outside the stored folder or
    // to copy a file that is not a task file.
    void hostileTasksCannotEscapeTheStoredFolder()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Real");
        QDir().mkpath(machine.hostOf("C:\\Users\\User\\Documents"));
        QFile secret(machine.hostOf("C:\\Users\\User\\Documents\\secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();

        ScheduledTaskStore store;
        auto climbing = std::make_shared<ScheduledTaskEntity>();
        climbing->fullPath = TaskMachine::windowsFile("\\Vendor\\Real");
        climbing->setUri("\\..\\..\\..\\..\\Startup\\evil.exe"); // name and folders from the uri
        climbing->fullPath.clear();
        store.copyTaskToStoredDirectory(*climbing);

        auto foreign = std::make_shared<ScheduledTaskEntity>();
        foreign->fullPath = "C:\\Users\\User\\Documents\\secret.txt";
        foreign->setUri("\\Vendor\\Stolen");
        store.copyTaskToStoredDirectory(*foreign);

        auto fileWithHostileName = std::make_shared<ScheduledTaskEntity>();
        fileWithHostileName->fullPath = TaskMachine::windowsFile("\\Vendor\\Real");
        fileWithHostileName->name = "..";
        store.copyTaskToStoredDirectory(*fileWithHostileName);

        QStringList written;
        QDirIterator it(machine.root() + "/drive_c", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains("/System32/Tasks/") && !path.contains("/Quorvane/logs/"))
                written << path.mid(machine.root().size());
        }
        QCOMPARE(written, QStringList{"/drive_c/Users/User/Documents/secret.txt"});
    }

    void acceptingAStoredTaskRefreshesItsCopyInPlace()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Agent");
        ScheduledTaskStore store;
        auto first = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Agent"));
        awaitTask(store.addUpdate(first));
        store.copyTaskToStoredDirectory(*first);

        QCOMPARE(machine.winsim({"task", "disable", "\\Vendor\\Agent"}), 0);
        auto changed = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Agent"));
        awaitTask(store.addUpdate(changed));
        store.copyTaskToStoredDirectory(*changed);

        QCOMPARE(store.items().size(), std::size_t(1));
        QCOMPARE(store.items().front()->startupState(), QString("Disabled"));
        QCOMPARE(readHost(machine.hostOf(storedFolder + "\\Vendor\\Agent")), readHost(machine.host("\\Vendor\\Agent")));
    }
};

QTEST_GUILESS_MAIN(TestScheduledTaskStoreBaseline)
#include "test_scheduled_task_store_baseline.moc"
