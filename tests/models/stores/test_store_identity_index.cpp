/*
 * Replays short scripts of edits against an EnvironmentStore and, after each step, compares the
 * store's indexed lookups with answers worked out by walking its list. A data row supplies the
 * script; the test parses a step, applies it to the current store, waits for any task it returns
 * and calls checkAgainstScan. The probes stay the same throughout, so names that are absent,
 * deleted or spelled in another case are asked for as well as stored ones.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "models/environmentvariables/environment_store.h"
#include "support/await_task.h"
#include "support/test_support.h"

namespace {

// The store's identity index must answer every lookup as a scan of the list from the front
// would, whatever the list has been through.
void checkAgainstScan(const EnvironmentStore &store, const QStringList &probes)
{
    const auto &items = store.items();
    // Compares each pair once and stops at the first match, giving the expected duplicate flag
    // without asking the index.
    bool twice = false;
    for (std::size_t i = 0; i < items.size() && !twice; ++i)
        for (std::size_t j = i + 1; j < items.size() && !twice; ++j)
            twice = items[i]->equals(*items[j]);
    QCOMPARE(store.holdsSameIdentityTwice(), twice);
    for (const QString &probe : probes) {
        // Splits at the first colon: "User:PATH" becomes scope User and name PATH. No value is
        // set, so equality has to rest on scope and name.
        const EnvironmentVariableEntity item(probe.section(':', 0, 0), probe.section(':', 1));
        std::size_t expected = IdentityIndex<EnvironmentVariableEntity>::npos;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->equals(item)) {
                expected = i;
                break;
            }
        }
        QCOMPARE(store.positionOfEqual(item), expected);
        // Compares pointers, so an equal item from a later position would fail. A miss must give
        // null.
        const auto found = store.findEqual(item);
        QVERIFY2(found == (expected == IdentityIndex<EnvironmentVariableEntity>::npos ? nullptr : items[expected]),
                 qPrintable(probe));
    }
}

} // namespace

class TestStoreIdentityIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { _root = std::make_unique<ScopedSimRoot>(); }
    void cleanup() { _root.reset(); }

    // Steps: "+Scope:Name=value" adds in memory, "=Scope:Name=value" is addUpdate (replace the
    // first equal or append, then save), "-Scope:Name" deletes the first equal, "*N" adds the
    // variables V0 .. V<N-1>, "reload" reads the saved file into a new store.
    void lookupsMatchAScanAfterEveryStep_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("appends") << QStringList{"+User:A=1", "+User:B=1", "+Machine:A=1"};
        QTest::newRow("one identity in two spellings is stored twice")
            << QStringList{"+User:Path=1", "+User:PATH=2", "+User:B=1"};
        QTest::newRow("a replacement keeps its place") << QStringList{"+User:A=1", "+User:B=1", "=User:a=2"};
        QTest::newRow("a replacement of the first of two") << QStringList{"+User:A=1", "+User:a=2", "=User:A=3"};
        QTest::newRow("an update of an unknown name appends") << QStringList{"+User:A=1", "=User:New=1"};
        QTest::newRow("a deletion moves the later items")
            << QStringList{"+User:A=1", "+User:B=1", "+User:C=1", "-User:a", "+User:A=2"};
        QTest::newRow("deleting the first of two finds the second")
            << QStringList{"+User:A=1", "+User:B=1", "+User:a=2", "-User:A", "-User:A"};
        // After V3 is deleted, 99 items remain and V99 sits at 98. The second "*100" appends from
        // 99 on, so V3 is then found at 102 while V99 is still answered by position 98.
        QTest::newRow("growth past every resize, then the same names again")
            << QStringList{"*100", "-User:V3", "=User:V99=x", "*100"};
        QTest::newRow("reload") << QStringList{"=User:A=1", "=User:B=2", "=Machine:A=3",
                                               "reload",    "-User:A",   "+User:b=4"};
    }
    void lookupsMatchAScanAfterEveryStep()
    {
        QFETCH(QStringList, steps);
        // Gives each row its own file, since _dir is shared by all rows and "reload" must read
        // only what its own row saved.
        const QString file = _dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".json");
        auto store = std::make_unique<EnvironmentStore>(file);
        QStringList probes{"User:A",    "user:A",  "Machine:A", "User:a",   "User:Absent",
                           "User:PATH", "User:V3", "User:v99",  "User:New", "User:B"};
        for (const QString &step : steps) {
            // The first character is the operator. "=User:a=2" gives scope User, name a and value
            // 2; for "reload" and "*N" these parts are not used.
            const QString scope = step.mid(1).section(':', 0, 0);
            const QString name = step.mid(1).section(':', 1).section('=', 0, 0);
            const QString value = step.mid(1).section('=', 1);
            if (step == QLatin1String("reload")) {
                store = std::make_unique<EnvironmentStore>(file);
                awaitTask(store->load());
            } else if (step.startsWith('*')) {
                for (int i = 0; i < step.mid(1).toInt(); ++i)
                    store->add(std::make_shared<EnvironmentVariableEntity>("User", QStringLiteral("V%1").arg(i), "n"));
            } else if (step.startsWith('+')) {
                store->add(std::make_shared<EnvironmentVariableEntity>(scope, name, value));
            } else if (step.startsWith('=')) {
                awaitTask(store->addUpdate(std::make_shared<EnvironmentVariableEntity>(scope, name, value)));
            } else {
                awaitTask(store->deleteItem(std::make_shared<EnvironmentVariableEntity>(scope, name)));
            }
            checkAgainstScan(*store, probes);
            // A failed check in checkAgainstScan returns only from that helper, so the loop has to
            // stop here itself and name the step.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("after ") + step));
        }
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(TestStoreIdentityIndex)
#include "test_store_identity_index.moc"
