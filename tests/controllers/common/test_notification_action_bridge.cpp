#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

#include "controllers/common/notification_action_bridge.h"
#include "controllers/common/window_broker.h"
#include "models/common/notification_item.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/startup/startup_entity.h"
#include "support/alert_window_driver.h"
#include "support/task_outcome.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;
using Bridge = NotificationActionBridge;

namespace {

// Keys deliberately out of alphabetical order: they must cross in the order they were written.
const char *const StartupAlert =
    "{\"sourceType\":\"STARTUP_APPLICATION\",\"eventType\":\"entryCreate\",\"changeDescription\":\"New value\","
    "\"typeString\":\"Startup App\",\"sourceItem\":{\"name\":\"Updater\",\"identity\":\"HKCU\\\\Run\\\\Updater\"},"
    "\"storedItem\":null}";
const char *const ServiceAlert =
    "{\"sourceType\":\"service\",\"eventType\":\"entryModify\",\"changeDescription\":\"Start type\","
    "\"typeString\":\"Service\",\"sourceItem\":{\"name\":\"Spooler\"},\"storedItem\":{\"name\":\"Spooler\"}}";

Json record(const char *text)
{
    return Json::parse(text);
}

QString text(const char *json)
{
    return QString::fromUtf8(json);
}

} // namespace

class TestNotificationActionBridge : public QObject {
    Q_OBJECT
    ScopedSimRoot _root; // failed decisions are logged

private Q_SLOTS:
    void buildsMessagesInTheirKeyOrder_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        const Json alert = record(StartupAlert);
        QTest::newRow("start arguments") << Bridge::windowArgumentText(alert)
                                         << QString("{\"notification\":") + StartupAlert + "}";
        QTest::newRow("decision") << Bridge::argumentText(Bridge::Reject, alert, "looks odd")
                                  << QString("{\"action\":\"reject\",\"notification\":") + StartupAlert +
                                         ",\"userNotes\":\"looks odd\"}";
        QTest::newRow("decision keeps non-ASCII notes")
            << Bridge::argumentText(Bridge::AlwaysIgnore, Json::object(), QString::fromUtf8("Grüße \"x\""))
            << QString::fromUtf8("{\"action\":\"alwaysIgnore\",\"notification\":{},\"userNotes\":\"Grüße \\\"x\\\"\"}");
        QTest::newRow("next") << Bridge::toText(Bridge::buildNextResult(alert))
                              << QString("{\"status\":\"next\",\"notification\":") + StartupAlert + "}";
        QTest::newRow("close") << Bridge::toText(Bridge::buildCloseResult()) << text("{\"status\":\"close\"}");
        QTest::newRow("error") << Bridge::errorReply("Access denied") << text("error: Access denied");
    }

    void buildsMessagesInTheirKeyOrder()
    {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void answersMethodCalls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notes");

        const QString alert = text(StartupAlert);
        const QString next = QString("{\"status\":\"next\",\"notification\":") + ServiceAlert + "}";
        QTest::newRow("decision") << "notificationAction"
                                  << "{\"action\":\"accept\",\"notification\":" + alert + ",\"userNotes\":\"ok\"}"
                                  << next << true << "accept"
                                  << "ok";
        QTest::newRow("notes absent read as empty")
            << "notificationAction"
            << "{\"action\":\"reject\",\"notification\":" + alert + "}" << next << true << "reject"
            << "";
        QTest::newRow("action absent, notes null")
            << "notificationAction"
            << "{\"notification\":" + alert + ",\"userNotes\":null}" << next << true << ""
            << "";
        QTest::newRow("action not a text keeps its JSON form")
            << "notificationAction"
            << "{\"action\":5,\"notification\":" + alert + "}" << next << true << "5"
            << "";
        QTest::newRow("another method") << "notificationShown"
                                        << "{\"notification\":" + alert + "}"
                                        << "ignored" << false << ""
                                        << "";
        QTest::newRow("arguments a list") << "notificationAction"
                                          << "[1,2]"
                                          << "error: invalid arguments" << false << ""
                                          << "";
        QTest::newRow("arguments not JSON") << "notificationAction"
                                            << "{action"
                                            << "error: invalid arguments" << false << ""
                                            << "";
        QTest::newRow("arguments empty") << "notificationAction"
                                         << ""
                                         << "error: invalid arguments" << false << ""
                                         << "";
        QTest::newRow("record missing") << "notificationAction"
                                        << "{\"action\":\"accept\"}"
                                        << "error: notification payload missing" << false << ""
                                        << "";
        QTest::newRow("record not a map") << "notificationAction"
                                          << "{\"action\":\"accept\",\"notification\":\"Updater\"}"
                                          << "error: notification payload missing" << false << ""
                                          << "";
    }

    void answersMethodCalls()
    {
        QFETCH(QString, method);
        QFETCH(QString, arguments);
        QFETCH(QString, reply);
        QFETCH(bool, handled);
        QFETCH(QString, action);
        QFETCH(QString, notes);

        std::optional<Bridge::Decision> seen;
        auto handler = [&seen](Bridge::Decision decision) -> QCoro::Task<Json> {
            seen = decision;
            co_return Bridge::buildNextResult(record(ServiceAlert));
        };
        auto outcome = runTask(Bridge::answerMethodCall(WindowMessage{4, method, arguments}, handler));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<QString>(reply));
        QCOMPARE(seen.has_value(), handled);
        if (seen) {
            QCOMPARE(seen->senderWindowId, WindowId(4));
            QCOMPARE(seen->action, action);
            QCOMPARE(seen->userNotes, notes);
            QCOMPARE(seen->notification, record(StartupAlert));
        }
    }

    void failedDecisionAnswersErrorText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reply");
        QTest::newRow("revert refused") << "Access denied"
                                        << "error: Access denied";
        QTest::newRow("non-exception") << ""
                                       << "error: unknown error";
        // The user reads the refusal's words, not the error's kind nor its plain cause.
        QTest::newRow("refused by Windows") << "refused:Service not removed: ERROR: The operation timed out."
                                            << "error: Service not removed: ERROR: The operation timed out.";
    }

    void failedDecisionAnswersErrorText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reply);
        auto handler = [failure](Bridge::Decision) -> QCoro::Task<Json> {
            if (failure.isEmpty())
                throw 1;
            if (failure.startsWith("refused:"))
                throw ItemNotRemovedException(failure.mid(8));
            throw std::runtime_error(failure.toStdString());
        };
        const QString arguments = Bridge::argumentText(Bridge::Reject, record(StartupAlert), {});
        auto outcome = runTask(Bridge::answerMethodCall(WindowMessage{1, Bridge::ActionMethod, arguments}, handler));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<QString>(reply));
    }

    void readsStartArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<WindowId>("windowId");
        QTest::addColumn<QString>("notification");
        const QString alert = text(StartupAlert);
        QTest::newRow("wrapped record") << QStringList{"multi_window", "3", "{\"notification\":" + alert + "}"}
                                        << WindowId(3) << alert;
        QTest::newRow("bare record") << QStringList{"multi_window", "12", alert} << WindowId(12) << alert;
        QTest::newRow("wrapper holding no map reads the whole map")
            << QStringList{"multi_window", "2", "{\"notification\":\"x\",\"a\":1}"} << WindowId(2)
            << text("{\"notification\":\"x\",\"a\":1}");
        QTest::newRow("no argument text") << QStringList{"multi_window", "1"} << WindowId(1) << "{}";
        QTest::newRow("argument text not a map") << QStringList{"multi_window", "1", "[1]"} << WindowId(1) << "{}";
    }

    void readsStartArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(WindowId, windowId);
        QFETCH(QString, notification);
        const auto start = Bridge::readStartArguments(arguments);
        QCOMPARE(start.windowId, windowId);
        QCOMPARE(Bridge::toText(start.notification), notification);
    }

    void startWithoutNumericWindowIdFails()
    {
        const QStringList cases[] = {{"multi_window"}, {"multi_window", "two", "{}"}, {"multi_window", "", "{}"}};
        for (const QStringList &arguments : cases)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, Bridge::readStartArguments(arguments));
    }

    void readsReplies_data()
    {
        using Kind = Bridge::Reply::Kind;
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        const QString alert = text(ServiceAlert);
        QTest::newRow("next") << "{\"status\":\"next\",\"notification\":" + alert + "}" << int(Kind::Next) << alert;
        QTest::newRow("next without a map closes")
            << text("{\"status\":\"next\",\"notification\":\"x\"}") << int(Kind::Close) << "";
        QTest::newRow("next without a record closes") << text("{\"status\":\"next\"}") << int(Kind::Close) << "";
        QTest::newRow("close") << text("{\"status\":\"close\"}") << int(Kind::Close) << "";
        QTest::newRow("ignored closes") << "ignored" << int(Kind::Close) << "";
        QTest::newRow("no value closes") << "" << int(Kind::Close) << "";
        QTest::newRow("error keeps its whole text")
            << "error: invalid arguments" << int(Kind::Error) << "error: invalid arguments";
    }

    void readsReplies()
    {
        QFETCH(QString, reply);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        const auto read = Bridge::readReply(reply);
        QCOMPARE(int(read.kind), kind);
        if (read.kind == Bridge::Reply::Kind::Next)
            QCOMPARE(Bridge::toText(read.notification), detail);
        if (read.kind == Bridge::Reply::Kind::Error)
            QCOMPARE(read.error, detail);
    }

    void typedRecordsCrossIntact()
    {
        auto entry = std::make_shared<StartupEntity>();
        entry->name = "Updater";
        entry->identity = "Registry|HKCU|Updater";
        entry->command = entry->applicationPathName = "C:\\Tools\\updater.exe";
        NotificationItem alert(EventType::ENTRY_CREATE, entry, SourceTypeEnum::STARTUP_APPLICATION);
        alert.changeDescription = "New Run value";

        const auto start = Bridge::readStartArguments({"multi_window", "1", Bridge::windowArgumentText(alert)});
        QCOMPARE(Bridge::readNotification(start.notification).toJson(), alert.toJson());
        const auto next = Bridge::readReply(Bridge::toText(Bridge::buildNextResult(alert)));
        QCOMPARE(Bridge::readNotification(next.notification).toJson(), alert.toJson());

        const Json arguments = Json::parse(Bridge::argumentText(Bridge::Accept, alert, "seen before").toStdString());
        const NotificationItem decided = Bridge::readArguments(1, arguments).readNotification();
        QCOMPARE(decided.sourceItem->userNote, QString("seen before"));
        QCOMPARE(decided.notificationName, QString("Updater"));

        // A malformed record fails the decision with the record's own error text.
        auto handler = [](Bridge::Decision decision) -> QCoro::Task<Json> {
            decision.readNotification();
            co_return Bridge::buildCloseResult();
        };
        const QString malformed = "{\"action\":\"accept\",\"notification\":{\"sourceType\":\"x\"}}";
        auto outcome = runTask(Bridge::answerMethodCall(WindowMessage{1, Bridge::ActionMethod, malformed}, handler));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<QString>("error: Unknown source type in alert: x"));
    }

    // The whole conversation through the broker, with a driver in the alert window's place.
    void alertWindowConversation()
    {
        WindowBroker broker;
        AlertWindowDrivers drivers(broker);
        QList<Bridge::Decision> decisions;
        QList<Json> queue{record(ServiceAlert)};
        bool refuseNext = false;
        auto decide = [&](Bridge::Decision decision) -> QCoro::Task<Json> {
            decisions.append(decision);
            if (std::exchange(refuseNext, false))
                throw std::runtime_error("Access denied");
            if (queue.isEmpty())
                co_return Bridge::buildCloseResult();
            co_return Bridge::buildNextResult(queue.takeFirst());
        };
        broker.mainChannel().setMethodHandler(
            [&decide](WindowMessage message) { return Bridge::answerMethodCall(std::move(message), decide); });

        auto created = runTask(broker.createWindow(Bridge::windowArgumentText(record(StartupAlert))));
        QVERIFY(!created->failed());
        QPointer<AlertWindowDriver> window = drivers.driver(*created->value);
        QVERIFY(window);
        QSignalSpy replies(window.data(), &AlertWindowDriver::replyReceived);
        QCOMPARE(window->notification(), record(StartupAlert));

        refuseNext = true;
        window->decide(Bridge::Reject, "first try");
        QVERIFY(window->isSending());
        QTRY_VERIFY(!window->isSending());
        QCOMPARE(window->errorText(), QString("error: Access denied"));
        QCOMPARE(window->notification(), record(StartupAlert));

        window->decide(Bridge::Reject);
        QTRY_COMPARE(window->replies().size(), 2);
        QCOMPARE(window->notification(), record(ServiceAlert));
        QVERIFY(window->errorText().isEmpty());

        window->decide(Bridge::Accept, "known");
        QTRY_COMPARE(replies.size(), 3);
        QCOMPARE(replies.last().first().toString(), text("{\"status\":\"close\"}"));
        QVERIFY(!broker.isOpen(*created->value));
        QTRY_VERIFY(!window);
        QVERIFY(drivers.driver(*created->value) == nullptr);

        QCOMPARE(decisions.size(), 3);
        for (const auto &decision : decisions)
            QCOMPARE(decision.senderWindowId, *created->value);
        QCOMPARE(decisions[0].userNotes, QString("first try"));
        QCOMPARE(decisions[1].notification, record(StartupAlert));
        QCOMPARE(decisions[2].action, Bridge::Accept);
        QCOMPARE(decisions[2].notification, record(ServiceAlert));
        QCOMPARE(decisions[2].userNotes, QString("known"));
        QCOMPARE(drivers.started().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestNotificationActionBridge)
#include "test_notification_action_bridge.moc"
