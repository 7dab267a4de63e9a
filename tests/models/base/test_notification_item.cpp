#include <QtTest>

#include "models/base/json_text.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/app_exception.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/test_items.h"

using Json = nlohmann::ordered_json;
using ItemPointer = std::shared_ptr<BaseAppItem>;
Q_DECLARE_METATYPE(ItemPointer)
Q_DECLARE_METATYPE(SourceTypeEnum)
Q_DECLARE_METATYPE(EventType)

namespace {

ItemPointer startupEntry(const QString &name, const QString &identity)
{
    return items::startup(name).identity(identity).command("C:\\Tools\\run.exe");
}

ItemPointer taskWithoutCommand()
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->setUri("\\Vendor\\Disk Cleanup");
    return task;
}

} // namespace

class TestNotificationItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void derivesTexts_data()
    {
        QTest::addColumn<ItemPointer>("item");
        QTest::addColumn<SourceTypeEnum>("kind");
        QTest::addColumn<EventType>("event");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("typeString");

        QTest::newRow("startup without a name is titled by identity")
            << startupEntry("", "Registry|HKCU|x") << SourceTypeEnum::STARTUP_APPLICATION << EventType::ENTRY_CREATE
            << "Registry|HKCU|x"
            << "C:\\Tools\\run.exe"
            << "New Startup App detected"
            << "Startup App";
        QTest::newRow("startup with a name") << startupEntry("Runner", "id") << SourceTypeEnum::STARTUP_APPLICATION
                                             << EventType::ENTRY_DELETE << "Runner"
                                             << "C:\\Tools\\run.exe"
                                             << "Startup App deletion detected"
                                             << "Startup App";

        QTest::newRow("service: caption and name")
            << ItemPointer(
                   items::service("Spooler").caption("Print Spooler").shownPath("C:\\Windows\\System32\\spoolsv.exe"))
            << SourceTypeEnum::service << EventType::ENTRY_MODIFY << "Print Spooler (Spooler)"
            << "C:\\Windows\\System32\\spoolsv.exe"
            << "Service change detected"
            << "Service";

        QTest::newRow("environment uses its long noun")
            << ItemPointer(std::make_shared<EnvironmentVariableEntity>("User", "Path", "C:\\a"))
            << SourceTypeEnum::ENVIRONMENT_VARIABLE << EventType::ENTRY_MODIFY << "Scope: User\nName: Path"
            << "Value: C:\\a"
            << "Environment Variable change detected"
            << "Environment";

        auto task = std::make_shared<ScheduledTaskEntity>();
        task->setUri("\\Vendor\\Updater");
        task->command = "C:\\up.exe";
        task->commandArguments = "/quiet";
        QTest::newRow("task with a command")
            << ItemPointer(task) << SourceTypeEnum::SCHEDULED_TASK << EventType::ENTRY_RENAME << "Updater"
            << "C:\\up.exe /quiet"
            << "Scheduled Task rename was detected"
            << "Scheduled Task";
        QTest::newRow("task without a command shows its path")
            << taskWithoutCommand() << SourceTypeEnum::SCHEDULED_TASK << EventType::ENTRY_CREATE << "Disk Cleanup"
            << "\\Vendor\\Disk Cleanup"
            << "New Scheduled Task detected"
            << "Scheduled Task";
    }
    void derivesTexts()
    {
        QFETCH(ItemPointer, item);
        QFETCH(SourceTypeEnum, kind);
        QFETCH(EventType, event);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, summary);
        QFETCH(QString, typeString);
        NotificationItem alert(event, item, kind);
        QCOMPARE(alert.notificationName, title);
        QCOMPARE(alert.notificationDetail, detail);
        QCOMPARE(alert.getSummaryText(), summary);
        QCOMPARE(alert.typeString, typeString);
        QCOMPARE(alert.changeDescription, QString());
        QVERIFY(alert.sourceItem == item); // the same object, not a copy
        QVERIFY(!alert.storedItem);
    }

    void jsonRoundTrip()
    {
        NotificationItem alert(EventType::ENTRY_CREATE, startupEntry("Runner", "id"),
                               SourceTypeEnum::STARTUP_APPLICATION);
        alert.changeDescription = "New entry";
        Json json = alert.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList(
                           {"sourceType", "eventType", "changeDescription", "typeString", "sourceItem", "storedItem"}));
        QCOMPARE(json["sourceType"], Json("STARTUP_APPLICATION"));
        QCOMPARE(json["eventType"], Json("entryCreate"));
        QCOMPARE(json["sourceItem"]["identity"], Json("id"));
        QVERIFY(json["storedItem"].is_null());

        // What the JSON says about texts wins; title and detail are derived again.
        json["typeString"] = "Custom";
        json["sourceItem"]["name"] = "Renamed";
        json["storedItem"] = startupEntry("Old", "id")->toJson();
        const NotificationItem read = NotificationItem::fromJson(json_text::parse(json_text::dumpBytes(json)));
        QCOMPARE(read.sourceType, SourceTypeEnum::STARTUP_APPLICATION);
        QCOMPARE(read.eventType, EventType::ENTRY_CREATE);
        QCOMPARE(read.changeDescription, QString("New entry"));
        QCOMPARE(read.typeString, QString("Custom"));
        QCOMPARE(read.notificationName, QString("Renamed"));
        QVERIFY(read.storedItem);
        QCOMPARE(read.storedItem->name, QString("Old"));

        json.erase("storedItem");
        QVERIFY(!NotificationItem::fromJson(json).storedItem);
    }

    void malformedMessagesFail_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("replacement"); // JSON text; empty: the key is removed
        QTest::newRow("unknown kind") << "sourceType"
                                      << "\"Service\"";
        QTest::newRow("missing event") << "eventType"
                                       << "";
        QTest::newRow("missing item") << "sourceItem"
                                      << "";
        QTest::newRow("item of unknown type") << "sourceItem"
                                              << "{\"type\": \"INSTALLED_APP\"}";
        QTest::newRow("typeString not a text") << "typeString"
                                               << "3";
        QTest::newRow("missing changeDescription") << "changeDescription"
                                                   << "";
    }
    void malformedMessagesFail()
    {
        QFETCH(QString, key);
        QFETCH(QString, replacement);
        Json json =
            NotificationItem(EventType::ENTRY_MODIFY, startupEntry("a", "b"), SourceTypeEnum::STARTUP_APPLICATION)
                .toJson();
        if (replacement.isEmpty())
            json.erase(key.toStdString());
        else
            json[key.toStdString()] = Json::parse(replacement.toStdString());
        QVERIFY_THROWS_EXCEPTION(AppException, NotificationItem::fromJson(json));
    }

    void onlineSearchText()
    {
        NotificationItem alert(EventType::ENTRY_CREATE, taskWithoutCommand(), SourceTypeEnum::SCHEDULED_TASK);
        QCOMPARE(alert.getOnlineSearchText("Name"), QString("Scheduled+Task+Disk+Cleanup"));
        alert.sourceItem->applicationPathName = "C:\\\\Program Files\\\\x.exe";
        QCOMPARE(alert.getOnlineSearchText("Path"), QString("Scheduled+Task+C:/Program+Files/x.exe"));
        QCOMPARE(alert.getOnlineSearchText("Other"), QString("Scheduled+Task+"));
    }
};

QTEST_GUILESS_MAIN(TestNotificationItem)
#include "test_notification_item.moc"
