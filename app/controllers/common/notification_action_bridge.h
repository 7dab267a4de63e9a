#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>

#include "controllers/common/window_broker.h"
#include "models/common/notification_item.h"

// The three messages between the main window and an alert window: the start arguments, the
// user's decision and the main window's reply. Maps travel as their JSON text; the reply texts
// "ignored" and "error: ..." travel as they are.
class NotificationActionBridge {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString ActionMethod = QStringLiteral("notificationAction");
    static inline const QString Accept = QStringLiteral("accept");
    static inline const QString Reject = QStringLiteral("reject");
    static inline const QString AlwaysIgnore = QStringLiteral("alwaysIgnore");
    static inline const QString Dismissed = QStringLiteral("dismissed");
    static inline const QString IgnoredReply = QStringLiteral("ignored");

    // {"notification": record}
    static Json buildWindowArguments(const Json &notification);
    static QString windowArgumentText(const Json &notification);
    static QString windowArgumentText(const NotificationItem &notification);

    // {"action", "notification", "userNotes"}
    static Json buildArguments(const QString &action, const Json &notification, const QString &userNotes);
    static QString argumentText(const QString &action, const Json &notification, const QString &userNotes);
    static QString argumentText(const QString &action, const NotificationItem &notification, const QString &userNotes);

    // {"status": "next", "notification": record} and {"status": "close"}
    static Json buildNextResult(const Json &notification);
    static Json buildNextResult(const NotificationItem &notification);
    static Json buildCloseResult();
    static QString errorReply(const QString &error);

    static QString toText(const Json &map);

    // A decision as the main window reads it; the sender is the alert window that sent it.
    struct Decision {
        WindowId senderWindowId = MainWindowId;
        QString action;
        Json notification;
        QString userNotes;

        // The alert record rebuilt from its JSON, with the user's note on its item; throws
        // AppException when the record is malformed.
        NotificationItem readNotification() const;
    };

    // Answers the reply map (next or close) for a decision, or throws with the error's text.
    using DecisionHandler = std::function<QCoro::Task<Json>(Decision decision)>;

    // The main window's side of every method call: "ignored" for another method, "error: invalid
    // arguments" when they are not a map, "error: " + the text of anything thrown while reading or
    // handling the decision (logged), otherwise the handler's map as JSON text.
    static QCoro::Task<QString> answerMethodCall(WindowMessage message, DecisionHandler handler);

    // Reads a decision's argument text; throws std::runtime_error("notification payload missing")
    // when it holds no alert record. Absent or non-text "action" and "userNotes" read as empty.
    static Decision readArguments(WindowId sender, const Json &arguments);

    // The alert window's start: its id from the second argument (throws when it is not a
    // number) and the alert record from the third, wrapped in "notification" or bare.
    struct WindowStart {
        WindowId windowId = MainWindowId;
        Json notification = Json::object();
    };
    static WindowStart readStartArguments(const QStringList &arguments);
    static Json readWindowArguments(const QString &argumentText);
    // The record of the start arguments or of a "next" reply; throws AppException when malformed.
    static NotificationItem readNotification(const Json &notification);

    // How the alert window follows a reply: an "error:" text is shown, "next" with a record
    // shows it, anything else closes the window.
    struct Reply {
        enum class Kind { Next, Close, Error };
        Kind kind = Kind::Close;
        Json notification;
        QString error;
    };
    static Reply readReply(const QString &replyText);
};
