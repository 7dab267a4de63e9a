/*
 * Drives the service, startup, environment and scheduled task stores through in-memory adds,
 * saving updates, deletions and lookups, then checks list order, object identity and the JSON on
 * disk. Small builders at the top make items with fixed dates, so expected timestamps can be
 * written out. Tasks returned by the stores are awaited before the result is read, because both
 * list and file are checked right after. Many checks compare pointers rather than contents, which
 * tells a replaced record from one left in place.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "models/base/json_text.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/test_support.h"
#include "support/test_items.h"

namespace {

// The text has to be one that ItemTime::parse accepts, because the result is dereferenced at once.
ItemTime at(const char *text)
{
    return *ItemTime::parse(QString::fromLatin1(text));
}

// The default date matters only where a test compares dates; the others need just a name that
// decides the identity.
std::shared_ptr<ServiceEntity> service(const QString &name, const char *detected = "2024-05-10T00:00:00.000",
                                       const QString &caption = {})
{
    return items::service(name).caption(caption).detected(at(detected));
}

// CDPUserSvc as the listing shows it: a per-user template, whose instances are its records.
std::shared_ptr<ServiceEntity> perUserTemplate()
{
    return items::service(QStringLiteral("CDPUserSvc"))
        .perUserTemplate()
        .detected(at("2024-05-10T00:00:00.000"))
        .item();
}

std::shared_ptr<StartupEntity> startup(const QString &identity, const QString &type = QStringLiteral("Registry"),
                                       const char *detected = "2024-05-10T00:00:00.000")
{
    return items::startupByIdentity(identity).type(type).detected(at(detected));
}

// Keeps the order of the list, so comparisons made through it check positions as well as
// membership. Startup tests rely on the builder giving an entry a name equal to its short
// identity, such as "b".
template <class List> QStringList names(const List &items)
{
    QStringList out;
    for (const auto &item : items)
        out << item->name;
    return out;
}

// Returns a marker instead of an empty array when the file cannot be opened, so a file that was
// never written is told apart from one written empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestStoreOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and every data row, so no two of them share a simulated
    // root. cleanup() releases it before the next one is made.
    void init() { _root = std::make_unique<ScopedSimRoot>(); }
    void cleanup() { _root.reset(); }

    void serviceInstancesMergeIntoOneEntry()
    {
        ServiceStore store(_dir.filePath("merge.json"));
        store.add(service("Spooler"));
        store.add(service("CDPUserSvc_a1b2c", "2024-05-03T08:00:00.000"));
        store.add(service("Other"));
        store.add(service("CDPUserSvc_b2c3d", "2024-05-01T08:00:00.000001"));
        store.add(perUserTemplate());
        // Carries a later date than both stored instances, so keeping its own date would show up
        // below.
        auto fresh = service("CDPUserSvc_c3d4e", "2024-06-01T00:00:00.000", "New caption");
        awaitTask(store.addUpdate(fresh));

        // The new instance takes position 1, where the first old instance was, and the second old
        // instance disappears. The template is not merged, so five stored records become four.
        QCOMPARE(names(store.items()), QStringList({"Spooler", "CDPUserSvc_c3d4e", "Other", "CDPUserSvc"}));
        QVERIFY(store.items()[1] == fresh);
        // The earliest date among the replaced instances wins, 1 May over 3 May, and its
        // microsecond digits must survive the merge.
        QCOMPARE(fresh->firstDetected.toText(), QString("2024-05-01T08:00:00.000001"));
        QCOMPARE(json_text::parse(fileBytes(store.filePath())).size(), std::size_t(4));
    }

    // Beside a service that is no per-user template, a name of an instance's shape is a service of
    // its own: stored, decided on and removed alone.
    void instanceLookAlikesOfAPlainServiceAreServicesOfTheirOwn()
    {
        ServiceStore store(_dir.filePath("look-alikes.json"));
        auto spooler = service("Spooler");
        store.add(spooler);
        awaitTask(store.addUpdate(service("Spooler_abcdef")));
        awaitTask(store.addUpdate(service("Spooler_1a2b3c4d")));
        QCOMPARE(names(store.items()), QStringList({"Spooler", "Spooler_abcdef", "Spooler_1a2b3c4d"}));
        // The suffix has the shape of an instance's, but no per-user template called Spooler is
        // stored, so neither Spooler nor its look-alikes may answer.
        QVERIFY(!store.findCounterpart(*service("Spooler_fedcba")));
        QVERIFY(store.findCounterpart(*service("Spooler_abcdef")) == store.items()[1]);

        awaitTask(store.deleteItem(service("Spooler_abcdef")));
        QCOMPARE(names(store.items()), QStringList({"Spooler", "Spooler_1a2b3c4d"}));
        // Removing the plain service must not take Spooler_1a2b3c4d with it, unlike removing a
        // per-user template, which also removes its instances.
        awaitTask(store.deleteItem(service("Spooler")));
        QCOMPARE(names(store.items()), QStringList({"Spooler_1a2b3c4d"}));
    }

    void aDecisionOnAnInstanceLeavesItsTemplateAlone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("instanceName"); // as the decision names it
        QTest::addColumn<QStringList>("namesAfter");

        const QStringList both{"CDPUserSvc", "CDPUserSvc_4a2b1", "Spooler"};
        QTest::newRow("accepted start type") << "startType"
                                             << "CDPUserSvc_4a2b1" << both;
        QTest::newRow("note") << "note"
                              << "CDPUserSvc_4a2b1" << both;
        QTest::newRow("always ignore") << "ignore"
                                       << "CDPUserSvc_4a2b1" << both;
        // The stored instance is 4a2b1 and the decision names 9f9f9. The new one replaces the old
        // in the same position instead of being appended after Spooler.
        QTest::newRow("new suffix after sign-in")
            << "startType"
            << "CDPUserSvc_9f9f9" << QStringList{"CDPUserSvc", "CDPUserSvc_9f9f9", "Spooler"};
        QTest::newRow("removal") << "remove"
                                 << "CDPUserSvc_4a2b1" << QStringList{"CDPUserSvc", "Spooler"};
    }
    void aDecisionOnAnInstanceLeavesItsTemplateAlone()
    {
        QFETCH(QString, operation);
        QFETCH(QString, instanceName);
        QFETCH(QStringList, namesAfter);

        // The rows reuse one file name. That works because a store reads its file only in load(),
        // which is not called here, so every row starts with an empty list.
        ServiceStore store(_dir.filePath("instance.json"));
        auto templateRecord = perUserTemplate();
        // These values differ from those set on the decided instance, so a decision that leaked
        // into the template would be visible.
        templateRecord->startMode = "Manual";
        templateRecord->userNote = "template note";
        store.add(templateRecord);
        store.add(service("CDPUserSvc_4a2b1"));
        store.add(service("Spooler"));

        // A separate object, not the stored one, so the store has to find the matching instance by
        // name.
        auto decided = service(instanceName);
        decided->startMode = "Disabled";
        if (operation == "note")
            decided->userNote = "instance note";
        if (operation == "ignore")
            decided->alwaysIgnore = true;
        if (operation == "remove")
            awaitTask(store.deleteItem(decided));
        else
            awaitTask(store.addUpdate(decided));

        QCOMPARE(names(store.items()), namesAfter);
        // Checks for the very same object in first place: a template replaced by an equal copy
        // would fail here.
        QVERIFY(store.items().front() == templateRecord);
        QCOMPARE(templateRecord->startMode, QString("Manual"));
        QCOMPARE(templateRecord->userNote, QString("template note"));
        QVERIFY(!templateRecord->alwaysIgnore);
        // The file is checked too, since a record could be right in memory and still be saved
        // under the wrong name or with the instance's start mode.
        const auto saved = json_text::parse(fileBytes(store.filePath()));
        QCOMPARE(int(saved.size()), int(namesAfter.size()));
        QCOMPARE(QString::fromStdString(saved[0]["name"].get<std::string>()), QString("CDPUserSvc"));
        QCOMPARE(QString::fromStdString(saved[0]["startMode"].get<std::string>()), QString("Manual"));
    }

    void serviceIdentityKeepsOtherUnderscores()
    {
        ServiceStore store(_dir.filePath("spooler.json"));
        store.add(service("Spooler"));
        awaitTask(store.addUpdate(service("Spooler_x")));
        QCOMPARE(names(store.items()), QStringList({"Spooler", "Spooler_x"}));
        // An exact name comes first. Failing that, a suffix shaped like an instance's is dropped:
        // Spooler_1a2b3 leads to Spooler, while the two characters of Spooler_1a are too few and
        // find nothing.
        QVERIFY(store.findByService(*service("Spooler_x")) == store.items()[1]);
        QVERIFY(store.findByService(*service("Spooler_1a2b3")) == store.items()[0]);
        QVERIFY(store.findByService(*service("Spooler_1a"))->isEmpty());
        // A miss in findByService or findByName gives an empty item rather than null, so callers
        // test isEmpty(). findCounterpart and findEqual give null instead.
        QVERIFY(store.findByService(*service("Fax"))->isEmpty());
        // Service names are matched with case, unlike environment variable names.
        QVERIFY(store.findByName("spooler")->isEmpty());
    }

    void emptyItemsAreNeverStored()
    {
        const QString servicesFile = _dir.filePath("empty-services.json");
        ServiceStore services(servicesFile);
        // An item without a name is dropped before the save, so the call must not even create the
        // file.
        awaitTask(services.addUpdate(service("")));
        QVERIFY(services.items().empty());
        QVERIFY(!QFile::exists(servicesFile)); // nothing saved

        const QString startupFile = _dir.filePath("empty-startup.json");
        StartupStore entries(startupFile);
        awaitTask(entries.addUpdate(startup("")));
        // The in-memory path needs the same guard as addUpdate, or a later save would write the
        // empty entry.
        entries.add(startup(""));
        QVERIFY(entries.items().empty());
        QVERIFY(!QFile::exists(startupFile));
    }

    void replacingKeepsTheEarlierFirstDetected()
    {
        StartupStore store(_dir.filePath("first.json"));
        store.add(startup("a", "Registry", "2024-01-01T00:00:00.000007"));
        auto changed = startup("a", "Folder", "2024-09-09T00:00:00.000");
        awaitTask(store.addUpdate(changed));
        QCOMPARE(store.items().size(), std::size_t(1));
        // The store keeps the object it was given and writes the earlier date into it, so the
        // caller's pointer shows the change. The type "Folder" does not make it another entry, as
        // the identity is the same.
        QVERIFY(store.items()[0] == changed);
        QCOMPARE(changed->firstDetected.toText(), QString("2024-01-01T00:00:00.000007"));

        // A new item is stamped when it is first stored.
        const ItemTime before = ItemTime::now();
        // The year 2000 passed in has to be overwritten. The reference time is taken before the
        // call, so a fresh stamp can equal it but not precede it.
        auto added = startup("b", "Registry", "2000-01-01T00:00:00.000");
        awaitTask(store.addUpdate(added));
        QVERIFY(added->firstDetected >= before);
    }

    void environmentNamesMatchWithoutCase()
    {
        EnvironmentStore store(_dir.filePath("env.json"));
        auto path = std::make_shared<EnvironmentVariableEntity>("User", "Path", "C:\\a");
        store.add(path);
        store.add(std::make_shared<EnvironmentVariableEntity>("Machine", "Path", "C:\\Windows"));

        const EnvironmentVariableEntity rewritten("User", "PATH", "C:\\a");
        QVERIFY(store.find(rewritten) == path); // so no "new PATH" plus "Path removed"
        QVERIFY(store.find(EnvironmentVariableEntity("User", "Temp", ""))->isEmpty());

        // Replaces the User variable in place although the spelling differs. The Machine variable
        // of the same name is another identity, so the count stays at two.
        awaitTask(store.addUpdate(std::make_shared<EnvironmentVariableEntity>("User", "PATH", "C:\\b")));
        QCOMPARE(store.items().size(), std::size_t(2));
        QCOMPARE(store.items()[0]->value, QString("C:\\b"));

        // The value is empty while the stored one is C:\b: deletion goes by scope and name alone.
        awaitTask(store.deleteItem(std::make_shared<EnvironmentVariableEntity>("User", "path", "")));
        QCOMPARE(store.items().size(), std::size_t(1));
        QCOMPARE(store.items()[0]->userMachineType, QString("Machine"));
    }

    void deleteRemovesFirstOrAllInstances()
    {
        StartupStore entries(_dir.filePath("del-startup.json"));
        entries.add(startup("a"));
        entries.add(startup("b"));
        awaitTask(entries.deleteItem(startup("a")));
        QCOMPARE(names(entries.items()), QStringList({"b"}));
        QCOMPARE(json_text::parse(fileBytes(entries.filePath())).size(), std::size_t(1));

        ServiceStore services(_dir.filePath("del-services.json"));
        services.add(service("CDPUserSvc_a1b2c"));
        services.add(service("Spooler"));
        services.add(service("CDPUserSvc_b2c3d"));
        // No template record is stored here; the item passed in is marked as one, and that is
        // enough to remove both instances wherever they stand in the list.
        awaitTask(services.deleteItem(perUserTemplate()));
        QCOMPARE(names(services.items()), QStringList({"Spooler"}));

        ScheduledTaskStore tasks(_dir.filePath("del-tasks.json"));
        auto task = std::make_shared<ScheduledTaskEntity>();
        task->setUri("\\V\\T");
        awaitTask(tasks.addUpdate(task));
        auto samePath = std::make_shared<ScheduledTaskEntity>();
        samePath->setUri("\\V\\T");
        // The path differs but the URI is the same, so the second addUpdate replaces the first
        // task and the count stays at one.
        samePath->fullPath = "C:\\elsewhere";
        awaitTask(tasks.addUpdate(samePath));
        QCOMPARE(tasks.items().size(), std::size_t(1));
        awaitTask(tasks.deleteItem(samePath));
        QVERIFY(tasks.items().empty());
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty is everything") << "" << QStringList{"Spooler", "Vendor", "WSearch"};
        QTest::newRow("star is everything") << "*" << QStringList{"Spooler", "Vendor", "WSearch"};
        // Spooler matches through its caption and WSearch through its description, so the row
        // covers more than one field.
        QTest::newRow("caption without case") << "micro" << QStringList{"Spooler", "WSearch"};
        QTest::newRow("description") << "INDEX" << QStringList{"WSearch"};
        // The backslash is matched literally, as part of the path C:\Vendor\bin\helper.exe.
        QTest::newRow("path name") << "vendor\\bin" << QStringList{"Vendor"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
        // The text is upper-cased before it is looked for: a dotless i is an I.
        QTest::newRow("dotless i") << QString(QChar(0x131)) + "ndex" << QStringList{"WSearch"};
    }
    // Results are expected in stored order, so the order of the adds below must match that of the
    // expected lists.
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        ServiceStore store(_dir.filePath("search.json"));
        store.add(service("Spooler", "2024-05-10T00:00:00.000", "Microsoft Print Spooler"));
        auto vendor = service("Vendor", "2024-05-10T00:00:00.000", "Vendor Helper");
        vendor->pathName = "C:\\Vendor\\bin\\helper.exe";
        store.add(vendor);
        auto search = service("WSearch", "2024-05-10T00:00:00.000", "Windows Search");
        search->description = "Content indexing by Microsoft";
        store.add(search);
        const auto result = store.search(text);
        QCOMPARE(names(result), found);
    }

    void visibleViews()
    {
        ServiceStore services(_dir.filePath("visible-services.json"));
        services.add(service("Spooler"));
        services.add(service("CDPUserSvc_4b2c1"));
        services.add(service("platformHelper"));
        // With the flag set, Spooler and the CDPUserSvc instance are left out; without it all
        // three are returned. The empty text filters nothing.
        QCOMPARE(names(services.getVisibleServices(true, "")), QStringList({"platformHelper"}));
        QCOMPARE(services.getVisibleServices(false, "").size(), std::size_t(3));

        StartupStore entries(_dir.filePath("visible-startup.json"));
        entries.add(startup("reg", "Registry"));
        entries.add(startup("dir", "Folder"));
        entries.add(startup("app", "Store"));
        entries.add(startup("odd", "Other"));
        // Only the middle flag is set, which admits the Registry entry and hides those of type
        // Folder and Store. The type "Other" belongs to none of the flags and is kept in both
        // calls.
        QCOMPARE(names(entries.getVisibleEntries("", false, true, false)), QStringList({"reg", "odd"}));
        // Here the outer flags admit both Folder and Store, and the text "d" then leaves out "app"
        // while "dir" and "odd" contain it.
        QCOMPARE(names(entries.getVisibleEntries("d", true, false, true)), QStringList({"dir", "odd"}));
        QVERIFY(entries.find(*startup("none"))->isEmpty());
    }

    // Lookups answer from an index the store keeps beside its list; after every kind of change
    // it must still name the first stored item of each identity, as a scan of the list would.
    void lookupsFollowEveryChange()
    {
        StartupStore store(_dir.filePath("index-startup.json"));
        // The reference answer: the first item in list order with this identity, or null. It reads
        // the list directly and so does not depend on the index.
        const auto scan = [&store](const QString &identity) -> std::shared_ptr<StartupEntity> {
            for (const auto &item : store.items())
                if (item->identity == identity)
                    return item;
            return nullptr;
        };
        const QStringList identities{"a", "b", "c", "d"};
        // Returns a bool rather than using QVERIFY inside, since that would leave only the lambda
        // and not the test. Identities not stored yet are asked for as well, which checks that
        // misses give null on both sides.
        const auto agrees = [&] {
            for (const QString &identity : identities) {
                if (store.findEqual(*startup(identity)) != scan(identity))
                    return false;
            }
            return true;
        };
        auto first = startup("a");
        store.add(first);
        store.add(startup("b"));
        store.add(startup("a")); // a duplicate from a hand-edited file: the first one answers
        QVERIFY(agrees());
        QVERIFY(store.findEqual(*startup("a")) == first);

        awaitTask(store.addUpdate(startup("a"))); // replaces the first, the duplicate stays behind
        QVERIFY(agrees());
        QVERIFY(store.findEqual(*startup("a")) != first);

        awaitTask(store.deleteItem(startup("a"))); // the duplicate now answers
        QVERIFY(agrees());
        QVERIFY(store.findEqual(*startup("a")));
        // Removes the last "a", leaving only "b". The next addUpdate appends "c" and saves, so the
        // file holds b and c.
        awaitTask(store.deleteItem(startup("a")));
        awaitTask(store.addUpdate(startup("c")));
        // Added in memory only and not followed by a save, so "d" is missing from the reloaded
        // store below.
        store.add(startup("d"));
        QVERIFY(agrees());
        QVERIFY(!store.findEqual(*startup("a")));

        // Loading has to build the index as well as the list: "c" must be found at position 1
        // without any further change.
        StartupStore reloaded(store.filePath());
        awaitTask(reloaded.load());
        QCOMPARE(names(reloaded.items()), QStringList({"b", "c"}));
        QVERIFY(reloaded.findEqual(*startup("c")) == reloaded.items()[1]);
    }

    void serviceCounterpartFollowsChanges()
    {
        ServiceStore store(_dir.filePath("index-services.json"));
        auto templateEntry = perUserTemplate();
        store.add(templateEntry);
        // With no instance stored, an unknown suffix falls back to the template.
        QVERIFY(store.findCounterpart(*service("CDPUserSvc_5e7a0")) == templateEntry);

        auto instance = service("CDPUserSvc_4b2c1");
        store.add(instance); // an instance is preferred over the template for other suffixes
        QVERIFY(store.findCounterpart(*service("CDPUserSvc_5e7a0")) == instance);
        // The template's own name still finds the template, even though an instance is now stored.
        QVERIFY(store.findCounterpart(*service("CDPUserSvc")) == templateEntry);
        QVERIFY(store.containsName("CDPUserSvc_4b2c1"));

        auto merged = service("CDPUserSvc_9f0a1");
        // The instances become this one; the template stays a record of its own.
        awaitTask(store.addUpdate(merged));
        QCOMPARE(names(store.items()), QStringList({"CDPUserSvc", "CDPUserSvc_9f0a1"}));
        // The replaced name must leave the name lookup too, or it would lead to a record that is
        // no longer in the list.
        QVERIFY(!store.containsName("CDPUserSvc_4b2c1"));
        QVERIFY(store.findCounterpart(*service("CDPUserSvc")) == templateEntry);
        QVERIFY(store.findCounterpart(*service("CDPUserSvc_5e7a0")) == merged);
        QVERIFY(store.findByName("CDPUserSvc_9f0a1") == merged);

        // The item passed in is not marked as a template, but the stored record of that name is,
        // so its instance goes as well.
        awaitTask(store.deleteItem(service("CDPUserSvc")));
        QVERIFY(!store.findCounterpart(*service("CDPUserSvc_9f0a1")));
        QVERIFY(store.findByName("CDPUserSvc_9f0a1")->isEmpty());
    }

    // The name lookups grow with the store: each name is found as the first of its name at
    // every size, through growth, a deletion and a second service of a stored name.
    void serviceNamesAreFoundPastEveryGrowth()
    {
        ServiceStore store(_dir.filePath("growing-services.json"));
        // Keeps every service in the order it was added and is never shortened, so added[8] stays
        // Svc8 after Svc7 leaves the store, and check() goes on asking for the deleted name.
        std::vector<std::shared_ptr<ServiceEntity>> added;
        const auto check = [&] {
            for (const auto &item : added) {
                // Finds the expected record by walking the list. When the name is gone, findByName
                // must give an empty item and containsName must be false.
                const auto first = std::find_if(store.items().begin(), store.items().end(),
                                                [&](const auto &stored) { return stored->name == item->name; });
                QVERIFY2(first != store.items().end() ? store.findByName(item->name) == *first
                                                      : store.findByName(item->name)->isEmpty(),
                         qPrintable(item->name));
                QCOMPARE(store.containsName(item->name), first != store.items().end());
            }
            QVERIFY(!store.containsName("Svc1000"));
        };
        for (int i = 0; i < 300; ++i) {
            added.push_back(service(QStringLiteral("Svc%1").arg(i)));
            store.add(added.back());
            // Checks at 21 and at 300 items only. Every check walks the list once per name, so
            // running it after each add would cost far more.
            if (i == 20 || i == 299)
                check();
        }
        awaitTask(store.deleteItem(service("Svc7")));
        check();
        auto again = service("Svc8");
        store.add(again); // a second record of a stored name is not the one found
        QVERIFY(store.findByName("Svc8") == added[8]);
        check();
    }

    // A lookup may try a guessed position first; a wrong or stale guess must still find the
    // first stored item of the identity, as the plain lookup does.
    void aGuessedPositionFindsWhatTheLookupFinds()
    {
        // This local variable hides the helper function startup() inside the test, which is why
        // the items below are built through items::startupByIdentity.
        StartupStore startup(_dir.filePath("guessed-startup.json"));
        const std::shared_ptr<StartupEntity> a = items::startupByIdentity("Registry|HKCU\\Run|A");
        const std::shared_ptr<StartupEntity> b = items::startupByIdentity("Registry|HKCU\\Run|B");
        startup.add(a);
        startup.add(b);
        // B is at position 1 of two items, so 1 is a correct guess, 0 names the wrong item, and 2
        // and 99 lie past the end and must not be read.
        for (std::size_t guess : {0, 1, 2, 99})
            QCOMPARE(startup.positionOfEqual(*b, guess), std::size_t(1));
        const std::shared_ptr<StartupEntity> c = items::startupByIdentity("Registry|HKCU\\Run|C");
        // Guess 0 is a valid position but holds A. An identity that is not stored has to end in
        // npos, not in the guessed position.
        QCOMPARE(startup.positionOfEqual(*c, 0), IdentityIndex<StartupEntity>::npos);
        // Once an identity is stored twice, the guess never answers for the second record.
        const std::shared_ptr<StartupEntity> twin = items::startupByIdentity("Registry|HKCU\\Run|A");
        startup.add(twin);
        // The guess names exactly where the twin is stored, yet the answer is 0, because the first
        // record of an identity speaks for it.
        QCOMPARE(startup.positionOfEqual(*twin, 2), std::size_t(0));

        ServiceStore services(_dir.filePath("guessed-services.json"));
        services.add(service("Spooler"));
        services.add(service("Fax"));
        for (std::size_t guess : {0, 1, 2, 99}) {
            // findNamed takes the position by reference and changes it, so each guess is copied
            // first. After a hit it is one past the item found: Fax is at 1, so next becomes 2
            // whatever the guess was.
            std::size_t next = guess;
            QCOMPARE(services.findNamed(u"Fax", next), services.items()[1]);
            QCOMPARE(next, std::size_t(2));
        }
        std::size_t next = 0;
        // The case differs, so there is no match. A miss gives null and leaves the position at 0.
        QVERIFY(!services.findNamed(u"fax", next));
        QCOMPARE(next, std::size_t(0));
        services.add(service("Spooler"));
        // Position 2 holds the second Spooler, so the guess matches by name, but the first record
        // at 0 has to be returned.
        next = 2;
        QCOMPARE(services.findNamed(u"Spooler", next), services.items()[0]);
    }

    void environmentNamesHashAlikeWithoutCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("live");
        QTest::newRow("ascii") << "Path"
                               << "PATH";
        QTest::newRow("latin letters beyond ascii") << QString::fromUtf8("Äpfel_ß") << QString::fromUtf8("äPFEL_ß");
        // These letters take two UTF-16 units each, so folding case one unit at a time would miss
        // that the two spellings are equal.
        QTest::newRow("letters outside the basic plane")
            << QString::fromUtf8("\xF0\x90\x90\x80x") << QString::fromUtf8("\xF0\x90\x90\xA8X");
    }

    void environmentNamesHashAlikeWithoutCase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, live);
        const EnvironmentVariableEntity a("User", stored, "1");
        const EnvironmentVariableEntity b("User", live, "1");
        QVERIFY(a.equals(b));
        // Equal items must have equal hashes. If these differed, the index could look in the wrong
        // place and miss an item that equals() accepts.
        QCOMPARE(a.hashCode(), b.hashCode());
        EnvironmentStore store(_dir.filePath("hash-env.json"));
        store.add(std::make_shared<EnvironmentVariableEntity>("User", stored, "1"));
        QVERIFY(store.findEqual(b));
        // The scope is part of the identity, so the same name under Machine is not found.
        QVERIFY(!store.findEqual(EnvironmentVariableEntity("Machine", live, "1")));
    }

    void firstRunCompletesWithOneSave()
    {
        const QString file = _dir.filePath("fresh-env.json");
        EnvironmentStore store(file);
        // The file does not exist yet, and loading without one is what marks the store as being on
        // its first run.
        awaitTask(store.load());
        QVERIFY(store.isFirstRun());
        store.add(std::make_shared<EnvironmentVariableEntity>("User", "A", "1"));
        QCOMPARE(fileBytes(file), QByteArray("<missing>")); // a collection only fills memory
        // Ends the first run and writes everything collected so far in one save, here a single
        // variable.
        awaitTask(store.startupRefreshComplete());
        QVERIFY(!store.isFirstRun());
        QCOMPARE(json_text::parse(fileBytes(file)).size(), std::size_t(1));

        // With the file removed, a second save would create it again, so its absence shows that
        // nothing was written.
        QFile::remove(file);
        awaitTask(store.startupRefreshComplete()); // no longer a first run: nothing written
        QVERIFY(!QFile::exists(file));
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
    // Lives as long as the test object, so files from earlier tests are still there. Tests that
    // load or check for a missing file need a name of their own.
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(TestStoreOperations)
#include "test_store_operations.moc"
