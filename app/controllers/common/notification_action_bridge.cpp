#include "controllers/common/notification_action_bridge.h"

#include <stdexcept>

#include "models/exceptions/error_text.h"
#include "services/log.h"

using Json = NotificationActionBridge::Json;

namespace {

Json parseMap(const QString &text)
{
    if (text.isEmpty())
        return Json::object();
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

QString textOrEmpty(const Json &map, const char *key)
{
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    // Another value is kept in its JSON form, so a log line can still name it.
    return QString::fromStdString(found->dump());
}

} // namespace

Json NotificationActionBridge::buildWindowArguments(const Json &notification)
{
    Json arguments = Json::object();
    arguments["notification"] = notification;
    return arguments;
}

QString NotificationActionBridge::windowArgumentText(const Json &notification)
{
    return toText(buildWindowArguments(notification));
}

QString NotificationActionBridge::windowArgumentText(const NotificationItem &notification)
{
    return windowArgumentText(notification.toJson());
}

Json NotificationActionBridge::buildArguments(const QString &action, const Json &notification, const QString &userNotes)
{
    Json arguments = Json::object();
    arguments["action"] = action.toStdString();
    arguments["notification"] = notification;
    arguments["userNotes"] = userNotes.toStdString();
    return arguments;
}

QString NotificationActionBridge::argumentText(const QString &action, const Json &notification,
                                               const QString &userNotes)
{
    return toText(buildArguments(action, notification, userNotes));
}

QString NotificationActionBridge::argumentText(const QString &action, const NotificationItem &notification,
                                               const QString &userNotes)
{
    return argumentText(action, notification.toJson(), userNotes);
}

Json NotificationActionBridge::buildNextResult(const NotificationItem &notification)
{
    return buildNextResult(notification.toJson());
}

Json NotificationActionBridge::buildNextResult(const Json &notification)
{
    Json result = Json::object();
    result["status"] = "next";
    result["notification"] = notification;
    return result;
}

Json NotificationActionBridge::buildCloseResult()
{
    Json result = Json::object();
    result["status"] = "close";
    return result;
}

QString NotificationActionBridge::errorReply(const QString &error)
{
    return QStringLiteral("error: ") + error;
}

QString NotificationActionBridge::toText(const Json &map)
{
    return QString::fromStdString(map.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
}

NotificationActionBridge::Decision NotificationActionBridge::readArguments(WindowId sender, const Json &arguments)
{
    Decision decision;
    decision.senderWindowId = sender;
    decision.action = textOrEmpty(arguments, "action");
    const auto notification = arguments.find("notification");
    if (notification == arguments.end() || !notification->is_object())
        throw std::runtime_error("notification payload missing");
    decision.notification = *notification;
    decision.userNotes = textOrEmpty(arguments, "userNotes");
    return decision;
}

QCoro::Task<QString> NotificationActionBridge::answerMethodCall(WindowMessage message, DecisionHandler handler)
{
    if (message.method != ActionMethod)
        co_return IgnoredReply;
    const Json arguments = Json::parse(message.arguments.toStdString(), nullptr, false);
    if (!arguments.is_object())
        co_return errorReply(QStringLiteral("invalid arguments"));

    QString failure;
    QString told;
    try {
        Decision decision = readArguments(message.sender, arguments);
        const Json result = co_await handler(std::move(decision));
        co_return toText(result);
    } catch (...) {
        failure = error_text::of(std::current_exception());
        told = error_text::forUser(std::current_exception());
    }
    Log(QStringLiteral("CentralEventProcessor")).e(QStringLiteral("Notification action failed"), failure);
    co_return errorReply(told);
}

NotificationItem NotificationActionBridge::Decision::readNotification() const
{
    NotificationItem item = NotificationItem::fromJson(notification);
    if (item.sourceItem)
        item.sourceItem->userNote = userNotes;
    return item;
}

NotificationItem NotificationActionBridge::readNotification(const Json &notification)
{
    return NotificationItem::fromJson(notification);
}

NotificationActionBridge::WindowStart NotificationActionBridge::readStartArguments(const QStringList &arguments)
{
    bool isNumber = false;
    const QString idText = arguments.value(1);
    const WindowId id = idText.toLongLong(&isNumber);
    if (!isNumber)
        throw std::runtime_error("invalid window id: \"" + idText.toStdString() + "\"");
    return WindowStart{id, readWindowArguments(arguments.value(2))};
}

Json NotificationActionBridge::readWindowArguments(const QString &argumentText)
{
    const Json decoded = parseMap(argumentText);
    const auto notification = decoded.find("notification");
    if (notification != decoded.end() && notification->is_object())
        return *notification;
    return decoded;
}

NotificationActionBridge::Reply NotificationActionBridge::readReply(const QString &replyText)
{
    Reply reply;
    if (replyText.startsWith(QStringLiteral("error:"))) {
        reply.kind = Reply::Kind::Error;
        reply.error = replyText;
        return reply;
    }
    const Json decoded = parseMap(replyText);
    const auto status = decoded.find("status");
    const auto notification = decoded.find("notification");
    if (status != decoded.end() && status->is_string() && status->get<std::string>() == "next" &&
        notification != decoded.end() && notification->is_object()) {
        reply.kind = Reply::Kind::Next;
        reply.notification = *notification;
    }
    return reply;
}
