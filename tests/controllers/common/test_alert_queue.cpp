/*
 * Checks the text key that tells one queued alert from another, and the queue rules built on that
 * key. The keys table compares notificationQueueKey with literal strings for startup entries,
 * services, tasks, environment variables and alerts without an item. The two queue tests wrap
 * notifications with queued(), which works out the key from the item, and follow them through
 * enqueue, takeFirst, pushFront and remove. Event and identity both enter the key, so two alerts
 * collide when both agree. A changed key format breaks the literals here as well as the duplicate
 * checks.
 */
#include <QtTest>

#include "controllers/common/alert_queue.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/test_items.h"

namespace {

NotificationItem startupAlert(EventType event, const QString &identity)
{
    std::shared_ptr<StartupEntity> entry = items::startupByIdentity(identity);
    return NotificationItem(event, entry, SourceTypeEnum::STARTUP_APPLICATION);
}

NotificationItem serviceAlert(const QString &name)
{
    std::shared_ptr<ServiceEntity> service = items::service(name);
    return NotificationItem(EventType::ENTRY_MODIFY, service, SourceTypeEnum::service);
}

QueuedAlert queued(NotificationItem item)
{
    // Worked out before the item is moved into the result; after the move the item may no longer
    // hold what the key is made from.
    const QString key = notificationQueueKey(item);
    return QueuedAlert{key, std::move(item), 0};
}

} // namespace

class TestAlertQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // The identity goes in as it is, bars included, so this key has five bar-separated parts
        // and cannot be split back into fields reliably. It is good for comparing, not for
        // parsing.
        QTest::newRow("startup by identity")
            << notificationQueueKey(startupAlert(EventType::ENTRY_CREATE, "HKCU|Run|A"))
            << "startup|EventType.ENTRY_CREATE|HKCU|Run|A";
        QTest::newRow("service by its full name") << notificationQueueKey(serviceAlert("CDPUserSvc_4b2c1"))
                                                  << "service|EventType.ENTRY_MODIFY|CDPUserSvc_4b2c1";
        // A task contributes two parts, its uri and its file path, so both are set here.
        auto task = std::make_shared<ScheduledTaskEntity>();
        task->setUri("\\Vendor\\Update");
        task->fullPath = "C:\\Windows\\System32\\Tasks\\Vendor\\Update";
        QTest::newRow("task by uri and file")
            << notificationQueueKey(NotificationItem(EventType::ENTRY_DELETE, task, SourceTypeEnum::SCHEDULED_TASK))
            << "task|EventType.ENTRY_DELETE|\\Vendor\\Update|C:\\Windows\\System32\\Tasks\\Vendor\\Update";
        auto variable = std::make_shared<EnvironmentVariableEntity>("Machine", "Path", "C:\\x");
        QTest::newRow("environment by scope and name")
            << notificationQueueKey(
                   NotificationItem(EventType::ENTRY_MODIFY, variable, SourceTypeEnum::ENVIRONMENT_VARIABLE))
            << "env|EventType.ENTRY_MODIFY|Machine|Path";

        // A task known only from its file keeps the empty uri part.
        auto fileOnly = std::make_shared<ScheduledTaskEntity>();
        fileOnly->fullPath = "C:\\Windows\\System32\\Tasks\\Orphan";
        QTest::newRow("task with no uri")
            << notificationQueueKey(NotificationItem(EventType::ENTRY_CREATE, fileOnly, SourceTypeEnum::SCHEDULED_TASK))
            << "task|EventType.ENTRY_CREATE||C:\\Windows\\System32\\Tasks\\Orphan";
        // An empty scope leaves two bars in a row, env|EventType.ENTRY_DELETE||TEMP, so the name
        // cannot slide into the place of the scope.
        auto noScope = std::make_shared<EnvironmentVariableEntity>("", "TEMP", "x");
        QTest::newRow("variable with no scope")
            << notificationQueueKey(
                   NotificationItem(EventType::ENTRY_DELETE, noScope, SourceTypeEnum::ENVIRONMENT_VARIABLE))
            << "env|EventType.ENTRY_DELETE||TEMP";
        // With a null item the key falls back on the source type's full name, the event and the
        // two texts. The prefix is then SourceTypeEnum.service rather than service.
        NotificationItem missing(EventType::ENTRY_MODIFY, nullptr, SourceTypeEnum::service);
        missing.notificationName = "Spooler";
        missing.notificationDetail = "C:\\Windows\\spoolsv.exe";
        QTest::newRow("no item: named by the alert's texts")
            << notificationQueueKey(missing)
            << "SourceTypeEnum.service|EventType.ENTRY_MODIFY|Spooler|C:\\Windows\\spoolsv.exe";
        // Empty texts keep their places, the last one too.
        QTest::newRow("no item and no texts")
            << notificationQueueKey(
                   NotificationItem(EventType::ENTRY_CREATE, nullptr, SourceTypeEnum::STARTUP_APPLICATION))
            << "SourceTypeEnum.STARTUP_APPLICATION|EventType.ENTRY_CREATE||";
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(key, expected);
    }

    void duplicatesAreDroppedOnlyForTheSameKey()
    {
        AlertQueue queue;
        QVERIFY(queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "A"))));
        QVERIFY(!queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "A"))));
        // A creation and a deletion of one identity are two alerts.
        QVERIFY(queue.enqueue(queued(startupAlert(EventType::ENTRY_DELETE, "A"))));
        // Per-user instances share a stored counterpart but not an alert.
        QVERIFY(queue.enqueue(queued(serviceAlert("CDPUserSvc_1"))));
        QVERIFY(queue.enqueue(queued(serviceAlert("CDPUserSvc_2"))));
        // Five calls, four alerts: A created, A deleted and the two service instances; the second
        // creation of A was refused.
        QCOMPARE(queue.size(), 4);

        // Taken out, the key may queue again.
        QCOMPARE(queue.takeFirst()->key, QStringLiteral("startup|EventType.ENTRY_CREATE|A"));
        QVERIFY(queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "A"))));
        QCOMPARE(queue.alerts().back().key, QStringLiteral("startup|EventType.ENTRY_CREATE|A"));
    }

    void anAlertPutBackGoesFirstAndStaysUnique()
    {
        AlertQueue queue;
        queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "A")));
        queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "B")));
        // Taking A out frees its key, so the enqueue that follows is accepted and B and a second A
        // are waiting when the first A comes back.
        QueuedAlert a = *queue.takeFirst();
        // Raised again while it was away, then put back: one copy, at the front.
        queue.enqueue(queued(startupAlert(EventType::ENTRY_CREATE, "A")));
        // Marks the copy that was away. The copy raised meanwhile was queued without this mark, so
        // finding 1 at the front proves that pushFront kept the returned alert and dropped the
        // other.
        a.failedOpenings = 1;
        queue.pushFront(a);
        QCOMPARE(queue.size(), 2);
        QCOMPARE(queue.alerts().front().key, a.key);
        QCOMPARE(queue.alerts().front().failedOpenings, 1);

        // One removal clears the key completely: the second remove answers false, and the one
        // alert left is B.
        QVERIFY(queue.remove(a.key));
        QVERIFY(!queue.contains(a.key));
        QVERIFY(!queue.remove(a.key));
        QCOMPARE(queue.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include has to follow because a
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAlertQueue)
#include "test_alert_queue.moc"
