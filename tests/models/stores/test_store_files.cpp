#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"
#include "models/os/host_paths.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/settings/app_settings.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/test_support.h"
#include "support/test_items.h"

using Json = nlohmann::ordered_json;

namespace {

// A folder holding one store file and its backup.
class StoreFolder {
public:
    QString path(const QString &name = QStringLiteral("startup.json")) const { return _dir.filePath(name); }
    QString backup() const { return path() + ".bak"; }

    void write(const QString &file, const QByteArray &bytes) const
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QByteArray read(const QString &file) const
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    QStringList entries() const { return QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir _dir;
};

std::shared_ptr<StartupEntity> entry(const QString &identity)
{
    return items::startupByIdentity(identity).detected(*ItemTime::parse("2024-05-01T09:30:12.345678"));
}

QByteArray startupFile(const QStringList &identities)
{
    Json array = Json::array();
    for (const QString &identity : identities)
        array.push_back(entry(identity)->toJson());
    return json_text::dumpBytes(array, 2);
}

QStringList identities(const StartupStore &store)
{
    QStringList ids;
    for (const auto &item : store.items())
        ids << item->identity;
    return ids;
}

} // namespace

class TestStoreFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { _root = std::make_unique<ScopedSimRoot>(); } // keeps the log out of the real home
    void cleanup() { _root.reset(); }

    void missingFileIsAFirstRun()
    {
        StoreFolder folder;
        const QString file = QDir(folder.path("deep/er")).filePath("Services.json");
        ServiceStore store(file);
        QVERIFY_THROWS_EXCEPTION(FirstRunException, awaitTask(store.loadFromFile()));
        // Its folders are made; the file itself is left to the baseline, so that a first run cut
        // short is a first run again, and a blank file never a record.
        QVERIFY(QFileInfo(file).absoluteDir().exists());
        QCOMPARE(folder.read(file), QByteArray("<missing>"));
        ServiceStore again(file);
        awaitTask(again.load());
        QVERIFY(again.isFirstRun());
        QVERIFY(!again.loadFailed());

        ServiceStore fresh(file + "2");
        awaitTask(fresh.load());
        QVERIFY(fresh.isFirstRun());
        QVERIFY(!fresh.loadFailed());

        fresh.add(items::service("A"));
        fresh.add(items::service("B"));
        awaitTask(fresh.startupRefreshComplete());
        QVERIFY(!fresh.isFirstRun());
        QCOMPARE(json_text::parse(folder.read(file + "2")).size(), std::size_t(2));
        // The baseline is its own backup from the start.
        QCOMPARE(folder.read(file + "2.bak"), folder.read(file + "2"));

        // The blank file an earlier version left at a first run: the first save backs up the
        // baseline, not the blank file it replaces.
        const QString older = file + "3";
        folder.write(older, QByteArray());
        ServiceStore legacy(older);
        legacy.add(items::service("A"));
        legacy.add(items::service("B"));
        awaitTask(legacy.save());
        QCOMPARE(folder.read(older + ".bak"), folder.read(older));
    }

    void windowsPathLandsUnderTheSimulatedMachine()
    {
        StartupStore store; // AppSettings::startupStoreFile()
        QCOMPARE(store.filePath(), AppSettings::startupStoreFile());
        awaitTask(store.load());
        QVERIFY(QFileInfo(_root->path() + "/drive_c/Users/User/AppData/Roaming/Quorvane").isDir());
        QCOMPARE(os::toHostPath(store.filePath()),
                 _root->path() + "/drive_c/Users/User/AppData/Roaming/Quorvane/startup.json");
    }

    // What a start makes of each state the store's files can be in. Only a store that never had
    // a record takes the first collection in as its baseline; every other state either loads a
    // record (so that whatever is not in it alerts) or keeps the source out with a message.
    void startStates_data()
    {
        QTest::addColumn<QByteArray>("file");   // "<missing>": none
        QTest::addColumn<QByteArray>("backup"); // "<missing>": none
        QTest::addColumn<bool>("setAside");     // a .corrupt from an earlier start lies beside
        QTest::addColumn<QString>("outcome");   // baseline, restore, keep out, alert
        QTest::addColumn<QStringList>("loaded");

        const QByteArray good = startupFile({"bak1", "bak2"});
        const QByteArray missing = "<missing>";
        const QByteArray truncated = "[{\"identity\": ";
        const QByteArray allRefused = "[1,\"two\",null,[3]]";
        const QStringList none;
        const QStringList fromBackup{"bak1", "bak2"};

        QTest::newRow("no file") << missing << missing << false << "baseline" << none;
        QTest::newRow("no file, broken backup") << missing << QByteArray("{") << false << "baseline" << none;
        QTest::newRow("no file, backup") << missing << good << false << "restore" << fromBackup;
        QTest::newRow("no file, set-aside file") << missing << missing << true << "keep out" << none;
        QTest::newRow("no file, set-aside file and backup") << missing << good << true << "keep out" << none;
        QTest::newRow("blank file") << QByteArray() << missing << false << "keep out" << none;
        QTest::newRow("blank file, backup") << QByteArray(" \n") << good << false << "restore" << fromBackup;
        QTest::newRow("blank file, blank backup") << QByteArray() << QByteArray() << false << "keep out" << none;
        QTest::newRow("truncated") << truncated << missing << false << "keep out" << none;
        QTest::newRow("truncated, backup") << truncated << good << false << "restore" << fromBackup;
        QTest::newRow("truncated, backup of another shape")
            << truncated << QByteArray("5") << false << "keep out" << none;
        QTest::newRow("NUL bytes, backup") << QByteArray(8, '\0') << good << false << "restore" << fromBackup;
        QTest::newRow("UTF-16, backup") << QByteArray("[\0]\0", 4) << good << false << "restore" << fromBackup;
        QTest::newRow("object") << QByteArray("{}") << missing << false << "keep out" << none;
        QTest::newRow("object, backup") << QByteArray("{}") << good << false << "restore" << fromBackup;
        QTest::newRow("number") << QByteArray("42") << missing << false << "keep out" << none;
        QTest::newRow("no element is an item") << allRefused << missing << false << "keep out" << none;
        QTest::newRow("no element is an item, backup") << allRefused << good << false << "restore" << fromBackup;
        // Written after a baseline that found nothing, or after the last entry was removed.
        QTest::newRow("taken, empty") << QByteArray("[]") << missing << false << "alert" << none;
        QTest::newRow("taken, empty, set-aside file") << QByteArray("[]") << good << true << "alert" << none;
        QTest::newRow("taken") << startupFile({"a"}) << good << false << "alert" << QStringList{"a"};
    }
    void startStates()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, backup);
        QFETCH(bool, setAside);
        QFETCH(QString, outcome);
        QFETCH(QStringList, loaded);
        StoreFolder folder;
        const QByteArray missing = "<missing>";
        const QByteArray earlier = "[{\"earlier";
        if (file != missing)
            folder.write(folder.path(), file);
        if (backup != missing)
            folder.write(folder.backup(), backup);
        if (setAside)
            folder.write(folder.path() + ".corrupt", earlier);

        StartupStore store(folder.path());
        QString failure;
        try {
            awaitTask(store.load());
        } catch (const AppException &error) {
            failure = error.message();
        }
        QCOMPARE(identities(store), loaded);
        QCOMPARE(store.isFirstRun(), outcome == "baseline");
        QCOMPARE(store.loadFailed(), outcome == "keep out");
        QCOMPARE(!failure.isEmpty(), outcome == "keep out");
        // The user is told of a record that came from the backup, and only then.
        QCOMPARE(!store.loadNotice().isEmpty(), outcome == "restore");
        QCOMPARE(folder.read(folder.backup()), backup); // the backup itself is never changed

        if (outcome == "restore") {
            QCOMPARE(folder.read(folder.path()), backup);
            QVERIFY2(store.loadNotice().contains(store.backupFilePath()), qPrintable(store.loadNotice()));
            // The bytes that could not be used are kept for the user, and the notice says where.
            QCOMPARE(folder.read(folder.path() + ".corrupt"), file);
            if (file != missing)
                QVERIFY(store.loadNotice().contains(store.brokenFilePath()));
        }
        if (outcome == "keep out") {
            if (setAside) {
                // Said at every start, with the way to start afresh.
                QCOMPARE(folder.read(folder.path() + ".corrupt"), earlier);
                QVERIFY2(failure.contains(store.brokenFilePath()) && failure.contains("moved away or deleted"),
                         qPrintable(failure));
            } else {
                QCOMPARE(folder.read(folder.path() + ".corrupt"), file);
            }
            QCOMPARE(folder.read(folder.path()), missing);
            // Nothing is written in its place, whatever is stored later in this run.
            awaitTask(store.addUpdate(entry("new")));
            awaitTask(store.addUpdate(entry("new2")));
            QCOMPARE(folder.read(folder.path()), missing);
        }
        if (outcome == "alert" || outcome == "baseline")
            QCOMPARE(folder.read(folder.path()), file);

        // The next start finds the same state again, never a first run it was not before.
        StartupStore next(folder.path());
        try {
            awaitTask(next.load());
        } catch (const AppException &) {
        }
        QCOMPARE(next.isFirstRun(), outcome == "baseline");
        QCOMPARE(next.loadFailed(), outcome == "keep out");
        QCOMPARE(identities(next), loaded);
    }

    // Records that each fail on their own: only a file none of whose elements is an item is
    // taken for broken (oneBadRecordDoesNotLoseTheRest keeps the rest of a mixed one).
    void itemsWithFieldsOfTheWrongTypes()
    {
        StoreFolder folder;
        const QString file = folder.path("Services.json");
        folder.write(file, R"([{"name": 5, "row": "x"}, {"name": [], "row": {}}])");
        ServiceStore store(file);
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(store.load()));
        QVERIFY(store.loadFailed());
        QVERIFY(!store.isFirstRun());
    }

    void unreadableFileIsNeitherDeletedNorOverwritten()
    {
        // A folder where the file should be: it exists but cannot be read, like a locked file.
        StoreFolder folder;
        QVERIFY(QDir().mkpath(folder.path()));
        folder.write(folder.backup(), startupFile({"bak1", "bak2"}));

        StartupStore store(folder.path());
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(store.load()));
        QVERIFY(store.loadFailed());
        QVERIFY(QFileInfo(folder.path()).isDir());

        // Its first addUpdate must not overwrite the record (nor the backup) it could not read.
        awaitTask(store.addUpdate(entry("new")));
        awaitTask(store.addUpdate(entry("new2")));
        QVERIFY(QFileInfo(folder.path()).isDir());
        QCOMPARE(folder.read(folder.backup()), startupFile({"bak1", "bak2"}));
    }

    void backupRule_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<bool>("backupRefreshed");
        QTest::newRow("none leaves the backup") << QStringList{} << false;
        QTest::newRow("one leaves the backup") << QStringList{"a"} << false;
        QTest::newRow("two refresh it from the previous file") << QStringList{"a", "b"} << true;
    }
    void backupRule()
    {
        QFETCH(QStringList, saved);
        QFETCH(bool, backupRefreshed);
        StoreFolder folder;
        const QByteArray previous = startupFile({"p1", "p2", "p3"});
        folder.write(folder.path(), previous);
        folder.write(folder.backup(), "older");

        StartupStore store(folder.path());
        awaitTask(store.load());
        while (!store.items().empty())
            awaitTask(store.deleteItem(store.items().front()));
        folder.write(folder.path(), previous);
        folder.write(folder.backup(), "older");
        for (const QString &id : saved)
            store.add(entry(id));
        awaitTask(store.save());

        QCOMPARE(folder.read(folder.backup()), backupRefreshed ? previous : QByteArray("older"));
        QCOMPARE(folder.read(folder.path()), startupFile(saved));
        // Written through a temporary file that is renamed over the old one: nothing is left beside.
        QCOMPARE(folder.entries(), QStringList({"startup.json", "startup.json.bak"}));
    }

    // The backup may be the previous file itself under a second name: each save must still leave
    // the record before it, untouched by the saves after, and a copy left by a save cut short is
    // no obstacle.
    void successiveSavesKeepThePreviousRecordAside()
    {
        StoreFolder folder;
        folder.write(folder.path(), startupFile({"p1", "p2"}));
        folder.write(folder.backup() + ".part", "torn");
        StartupStore store(folder.path());
        awaitTask(store.load());
        QByteArray before = folder.read(folder.path());
        for (const char *id : {"a", "b", "c"}) {
            store.add(entry(id));
            awaitTask(store.save());
            QCOMPARE(folder.read(folder.backup()), before);
            QCOMPARE(folder.entries(), QStringList({"startup.json", "startup.json.bak"}));
            const QByteArray now = folder.read(folder.path());
            QVERIFY(now != before);
            before = now;
        }
    }

    void fileFormat()
    {
        StoreFolder folder;
        ServiceStore store(folder.path("Services.json"));
        store.add(items::service("Spooler").with([](ServiceEntity &s) { s.setRow({"Spooler", "OK"}); }));
        awaitTask(store.save());
        const QString text = QString::fromUtf8(folder.read(folder.path("Services.json")));
        QVERIFY2(text.startsWith("[\n  {\n    \"name\": \"Spooler\",\n    \"applicationPathName\": \"\",\n"),
                 qPrintable(text));
        QVERIFY(text.contains("\n    \"row\": [\n      \"Spooler\",\n      \"OK\"\n    ]\n  }\n]"));

        StartupStore empty(folder.path());
        awaitTask(empty.save());
        QCOMPARE(folder.read(folder.path()), QByteArray("[]"));
    }

    void loadAndSaveKeepTheStoredTextExactly()
    {
        // Times with microseconds, trailing zero digits and zones; notes that are not ASCII.
        StoreFolder folder;
        Json array = Json::array();
        const char *times[] = {"2024-05-01T09:30:12.345678", "2024-05-01T09:30:12.345000", "2024-05-01T09:30:12Z",
                               "2024-05-01T09:30:12.000001+02:00"};
        for (const char *time : times) {
            auto item = entry(QString::fromLatin1(time));
            item->userNote = QString::fromUtf8("Notiz \xC3\xBC \xE2\x82\xAC");
            Json json = item->toJson();
            json["firstDetected"] = time;
            array.push_back(json);
        }
        const QByteArray original = json_text::dumpBytes(array, 2);
        folder.write(folder.path(), original);

        StartupStore store(folder.path());
        awaitTask(store.load());
        QCOMPARE(store.items().size(), std::size_t(4));
        awaitTask(store.save());
        QCOMPARE(folder.read(folder.path()), original);
    }

    void aFileReadInPiecesLoadsAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("lastNote"); // as the file holds it
        QTest::addColumn<QString>("lastNoteLoaded");
        QTest::newRow("sound file") << QByteArray("end \xE2\x82\xAC") << QString::fromUtf8("end \xE2\x82\xAC");
        // Found only near the end, after many items were read: they are read once, not twice.
        QTest::newRow("a byte that is not UTF-8 near the end")
            << QByteArray("end \xFF") << QStringLiteral("end \uFFFD");
    }
    void aFileReadInPiecesLoadsAsAWhole()
    {
        QFETCH(QByteArray, lastNote);
        QFETCH(QString, lastNoteLoaded);
        // Far larger than one read of the file, and full of characters of two to four bytes, so
        // that reads end inside characters, strings and records.
        StoreFolder folder;
        const QString note = QString::fromUtf8("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80 ").repeated(40);
        constexpr int count = 3000;
        QByteArray text = "[\n";
        for (int i = 0; i < count; ++i) {
            auto item = entry(QStringLiteral("Registry|HKCU\\Run|Item %1").arg(i));
            item->userNote = note + QString::number(i);
            text += json_text::dumpBytes(item->toJson(), 2) + ",\n";
        }
        auto last = entry(QStringLiteral("last"));
        last->userNote = QStringLiteral("@note@");
        text += json_text::dumpBytes(last->toJson(), 2).replace("@note@", lastNote) + "]";
        QVERIFY(text.size() > 4 * (qsizetype(1) << 18));
        folder.write(folder.path(), text);

        StartupStore store(folder.path());
        awaitTask(store.load());
        QCOMPARE(store.items().size(), std::size_t(count + 1));
        for (int i : {0, 1234, count - 1})
            QCOMPARE(store.items()[std::size_t(i)]->userNote, note + QString::number(i));
        QCOMPARE(store.items().back()->identity, QString("last"));
        QCOMPARE(store.items().back()->userNote, lastNoteLoaded);
    }

    void oneBadRecordDoesNotLoseTheRest()
    {
        StoreFolder folder;
        const QString file = folder.path("Services.json");
        auto good = [](const QString &name) { return items::service(name).item()->toJson(); };
        Json bad = good("Broken");
        bad.erase("row");
        Json array = Json::array({good("First"), bad, 42, good("Last")});
        folder.write(file, json_text::dumpBytes(array, 2));

        ServiceStore store(file);
        awaitTask(store.load());
        QCOMPARE(store.items().size(), std::size_t(2));
        QCOMPARE(store.items().front()->name, QString("First"));
        QCOMPARE(store.items().back()->name, QString("Last"));
        QVERIFY(!store.isFirstRun());
    }

    void taskStoreBaseline_data()
    {
        QTest::addColumn<QByteArray>("file"); // "<missing>": no file
        QTest::addColumn<bool>("baseline");
        auto task = [](const QString &uri) {
            auto t = std::make_shared<ScheduledTaskEntity>();
            t->setUri(uri);
            t->fullPath = "C:\\x";
            return t->toJson();
        };
        QTest::newRow("missing file") << QByteArray("<missing>") << true;
        QTest::newRow("only tasks without a path")
            << json_text::dumpBytes(Json::array({task(""), task("")}), 2) << true;
        QTest::newRow("stored tasks") << json_text::dumpBytes(Json::array({task(""), task("\\V\\T")}), 2) << false;
        QTest::newRow("empty array") << QByteArray("[]") << false;
        // Not taken again from the live list: the source stays out until the user sees to it.
        QTest::newRow("broken without backup fails") << QByteArray("[{") << false;
    }
    void taskStoreBaseline()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, baseline);
        StoreFolder folder;
        const QString path = folder.path("Scheduled Tasks.json");
        if (file != "<missing>")
            folder.write(path, file);

        ScheduledTaskStore store(path);
        int collections = 0;
        store.setLiveTaskCollector([&collections]() -> QCoro::Task<ScheduledTaskStore::List> {
            ++collections;
            auto live = std::make_shared<ScheduledTaskEntity>();
            live->setUri("\\Live\\One");
            co_return ScheduledTaskStore::List{live};
        });
        if (file == "[{") {
            QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(store.load()));
            QCOMPARE(folder.read(path + ".corrupt"), file);
        } else {
            awaitTask(store.load());
        }
        QCOMPARE(collections, baseline ? 1 : 0);
        if (baseline) {
            QCOMPARE(store.items().size(), std::size_t(1));
            QCOMPARE(store.items().front()->uri, QString("\\Live\\One"));
            QCOMPARE(json_text::parse(folder.read(path)).at(0)["uri"], Json("\\Live\\One"));
        }
    }

    void failingBaselineIsLoggedNotThrown()
    {
        StoreFolder folder;
        ScheduledTaskStore store(folder.path("Scheduled Tasks.json"));
        store.setLiveTaskCollector([]() -> QCoro::Task<ScheduledTaskStore::List> {
            throw AppException("catalogue failed");
            co_return ScheduledTaskStore::List{};
        });
        awaitTask(store.load());
        QVERIFY(store.items().empty());
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
};

QTEST_GUILESS_MAIN(TestStoreFiles)
#include "test_store_files.moc"
