/*
 * Checks that a store announces its changes by row position precisely enough for a listener to
 * keep an identical list. The tests change startup, service and scheduled task stores while a
 * Mirror, connected beforehand, applies the reset, added, replaced and removed signals to its own
 * rows. They then compare the recorded events and the resulting rows with the expected ones and
 * with the store. The load test counts resets with signal spies instead. Files lie in one
 * temporary folder, under a simulated root made anew for each test.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/test_support.h"
#include "support/test_items.h"

namespace {

std::shared_ptr<StartupEntity> startup(const QString &identity, const QString &command = QStringLiteral("a.exe"))
{
    // The command alone: these entries show no path.
    return items::startupByIdentity(identity).set(&StartupEntity::command, command);
}

std::shared_ptr<ServiceEntity> service(const QString &name)
{
    return items::service(name);
}

// The command is part of the key so that an update under the same identity shows: "b=a.exe"
// becomes "b=new.exe". With the identity alone, a missed replacement would go unnoticed.
QString keyOf(const StartupEntity &entry)
{
    return entry.identity + QLatin1Char('=') + entry.command;
}
QString keyOf(const ServiceEntity &entry)
{
    return entry.name;
}
QString keyOf(const ScheduledTaskEntity &task)
{
    return task.uri;
}

// A page's copy of a store's rows, kept only from the store's announcements: after every change
// it must hold what the store holds, in the same order.
template <class Store> class Mirror {
public:
    // Starts empty and does not copy rows already stored, so it must be made before the store gets
    // its first row. Otherwise a first "added 3" would point past the end of the empty list.
    explicit Mirror(const Store &store) : _store(store)
    {
        StoreChanges &changes = store.changes();
        QObject::connect(&changes, &StoreChanges::reset, &_context, [this] {
            events << QStringLiteral("reset");
            rows.clear();
            for (const auto &item : _store.items())
                rows << keyOf(*item);
        });
        // The row is read from the store while the signal is being handled, so the store must have
        // inserted the item before it announces the position.
        QObject::connect(&changes, &StoreChanges::added, &_context, [this](qsizetype at) {
            events << QStringLiteral("added %1").arg(at);
            rows.insert(at, keyOf(*_store.items()[std::size_t(at)]));
        });
        QObject::connect(&changes, &StoreChanges::replaced, &_context, [this](qsizetype at) {
            events << QStringLiteral("replaced %1").arg(at);
            rows[at] = keyOf(*_store.items()[std::size_t(at)]);
        });
        // Uses the position alone, since the store may no longer hold the item.
        QObject::connect(&changes, &StoreChanges::removed, &_context, [this](qsizetype at) {
            events << QStringLiteral("removed %1").arg(at);
            rows.removeAt(at);
        });
    }

    QStringList storeRows() const
    {
        QStringList keys;
        for (const auto &item : _store.items())
            keys << keyOf(*item);
        return keys;
    }

    // The events since the last call.
    QStringList take() { return std::exchange(events, {}); }

    QStringList rows;
    QStringList events;

private:
    const Store &_store;
    // Receiver of the connections: its destruction cuts them, so no lambda runs with a dangling
    // this. As the last member it goes first, while rows and events still exist.
    QObject _context;
};

} // namespace

class TestStoreChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { _root = std::make_unique<ScopedSimRoot>(); }
    void cleanup() { _root.reset(); }

    void addUpdateAndDeleteAnnounceEachRow()
    {
        StartupStore store(_dir.filePath("startup.json"));
        Mirror mirror(store);
        awaitTask(store.addUpdate(startup("a")));
        awaitTask(store.addUpdate(startup("b")));
        awaitTask(store.addUpdate(startup("c")));
        QCOMPARE(mirror.take(), QStringList({"added 0", "added 1", "added 2"}));

        // The identity "b" is already stored at position 1, so the entry is replaced there and
        // keeps its place.
        awaitTask(store.addUpdate(startup("b", "new.exe")));
        QCOMPARE(mirror.take(), QStringList{"replaced 1"});
        QCOMPARE(mirror.rows, QStringList({"a=a.exe", "b=new.exe", "c=a.exe"}));

        awaitTask(store.deleteItem(startup("a")));
        QCOMPARE(mirror.take(), QStringList{"removed 0"});
        // Nothing stored under that identity: nothing to announce.
        awaitTask(store.deleteItem(startup("gone")));
        // An entry with an empty identity is not stored, so it is not announced either.
        awaitTask(store.addUpdate(startup(QString())));
        QCOMPARE(mirror.take(), QStringList());
        QCOMPARE(mirror.rows, mirror.storeRows());
    }

    void aLoadResetsAndAReloadedStoreReadsItsFile()
    {
        {
            // The inner scope ends the writer first, so the second store can get the variable only
            // from the file.
            EnvironmentStore writer(_dir.filePath("env.json"));
            auto variable = std::make_shared<EnvironmentVariableEntity>();
            variable->name = "PATH";
            variable->userMachineType = "User";
            awaitTask(writer.addUpdate(variable));
        }
        EnvironmentStore store(_dir.filePath("env.json"));
        QSignalSpy reset(&store.changes(), &StoreChanges::reset);
        awaitTask(store.load());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(store.items().size(), std::size_t(1));

        // A first run is a reset too: the page's rows from before must go.
        StartupStore empty(_dir.filePath("none.json"));
        QSignalSpy firstRun(&empty.changes(), &StoreChanges::reset);
        awaitTask(empty.load());
        QCOMPARE(firstRun.count(), 1);
        QVERIFY(empty.isFirstRun());
    }

    // Merging and deleting service instances removes rows in the middle; announced from the back,
    // every position is still right when the listener applies it.
    void serviceInstancesLeaveFromTheBack()
    {
        ServiceStore store(_dir.filePath("services.json"));
        Mirror mirror(store);
        for (const char *name : {"CDPUserSvc_a1a1a", "Spooler", "CDPUserSvc_b2b2b", "Fax", "CDPUserSvc_c3c3c"})
            store.add(service(name));
        // The instances' template, without which their names would be services of their own.
        store.add(items::service(QStringLiteral("CDPUserSvc")).perUserTemplate().item());
        QCOMPARE(mirror.take().size(), 6);

        // The instances sit at 0, 2 and 4. Removing 4 first leaves 2 valid; removing 2 first would
        // have moved the last one to 3. The new name then takes over row 0.
        awaitTask(store.addUpdate(service("CDPUserSvc_d4d4d")));
        QCOMPARE(mirror.take(), QStringList({"removed 4", "removed 2", "replaced 0"}));
        QCOMPARE(mirror.rows, QStringList({"CDPUserSvc_d4d4d", "Spooler", "Fax", "CDPUserSvc"}));
        QCOMPARE(mirror.rows, mirror.storeRows());

        // Unlike addUpdate, add appends without merging, so two instances are stored, at 0 and 4.
        // Deleting by a third instance's name removes both and leaves the template.
        store.add(service("CDPUserSvc_e5e5e"));
        awaitTask(store.deleteItem(service("CDPUserSvc_f6f6f")));
        QCOMPARE(mirror.take(), QStringList({"added 4", "removed 4", "removed 0"}));
        QCOMPARE(mirror.rows, QStringList({"Spooler", "Fax", "CDPUserSvc"}));
        QCOMPARE(mirror.rows, mirror.storeRows());
    }

    // The task store's baseline replaces its list as a whole, also when it is refused.
    void aTaskBaselineIsAReset()
    {
        using List = ScheduledTaskStore::List;
        ScheduledTaskStore store(_dir.filePath("tasks.json"));
        // There is no tasks.json yet, so load takes its rows from this collector.
        store.setLiveTaskCollector([]() -> QCoro::Task<List> {
            auto task = std::make_shared<ScheduledTaskEntity>();
            task->setUri("\\Vendor\\Update");
            co_return List{task};
        });
        Mirror mirror(store);
        awaitTask(store.load());
        // Asks only that something was announced, not which events; the row comparisons below
        // check the outcome.
        QVERIFY(!mirror.take().isEmpty());
        QCOMPARE(mirror.rows, QStringList{"\\Vendor\\Update"});
        QCOMPARE(mirror.rows, mirror.storeRows());
    }

private:
    // Shared by all tests of the run, unlike the root, hence a different file name for each store
    // that must start without a record.
    QTemporaryDir _dir;
    std::unique_ptr<ScopedSimRoot> _root;
};

QTEST_GUILESS_MAIN(TestStoreChanges)
#include "test_store_changes.moc"
