#include <QtTest>

#include "controllers/common/pending_changes.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/startup/startup_entity.h"

namespace {

std::shared_ptr<StartupEntity> entry(const QString &identity)
{
    auto item = std::make_shared<StartupEntity>();
    item->identity = identity;
    return item;
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &uri)
{
    auto item = std::make_shared<ScheduledTaskEntity>();
    item->setUri(uri);
    return item;
}

} // namespace

class TestPendingChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsAreCountedAndReleasedOnlyByTheirHolder()
    {
        PendingChangeList pending;
        auto page = pending.hold(entry("A"));
        {
            auto decision = pending.hold(entry("A"));
            QVERIFY(pending.isHeld(*entry("A")));
        }
        // The decision let go of its own hold; the page still holds the item.
        QVERIFY(pending.isHeld(*entry("A")));
        QVERIFY(pending.contains(*entry("A"), 0));
        page.release();
        QVERIFY(!pending.isHeld(*entry("A")));
        // Releasing twice takes nothing from anyone else.
        auto other = pending.hold(entry("A"));
        page.release();
        QVERIFY(pending.isHeld(*entry("A")));
    }

    void aHoldMovedKeepsOneRelease()
    {
        PendingChangeList pending;
        PendingChangeList::Hold outer;
        {
            auto inner = pending.hold(entry("A"));
            outer = std::move(inner);
        }
        QVERIFY(pending.isHeld(*entry("A")));
        outer = PendingChangeList::Hold();
        QVERIFY(pending.isEmpty());
    }

    void aHoldOutlivingItsListDoesNothing()
    {
        PendingChangeList::Hold hold;
        {
            PendingChangeList pending;
            hold = pending.hold(entry("A"));
        }
        hold.release();
        QVERIFY(!hold.isHeld());
    }

    void anAbsorbingEntrySwallowsOneEventUntilItExpires()
    {
        PendingChangeList pending;
        pending.absorbOnce(task("\\A"), 90'000);
        QVERIFY(pending.contains(*task("\\A"), 1'000));
        QVERIFY(!pending.isHeld(*task("\\A")));
        QVERIFY(pending.consumeAbsorbing(*task("\\A"), 1'000));
        QVERIFY(!pending.consumeAbsorbing(*task("\\A"), 1'000));

        // Not consumed in time: a later genuine change is not swallowed.
        pending.absorbOnce(task("\\A"), 90'000);
        QVERIFY(!pending.contains(*task("\\A"), 90'000));
        QVERIFY(!pending.consumeAbsorbing(*task("\\A"), 90'000));
        QVERIFY(pending.isEmpty());
    }

    void changesAreStampedForCollectionsThatStartedBefore()
    {
        PendingChangeList pending;
        const quint64 before = pending.generation();
        QVERIFY(!pending.changedSince(entry("A"), before));
        pending.hold(entry("A")).release();
        QVERIFY(pending.changedSince(entry("A"), before));
        QVERIFY(!pending.changedSince(entry("B"), before));
        // A collection that started after the change sees it as it is.
        QVERIFY(!pending.changedSince(entry("A"), pending.generation()));
    }
};

QTEST_GUILESS_MAIN(TestPendingChanges)
#include "test_pending_changes.moc"
