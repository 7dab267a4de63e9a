#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include "controllers/common/window_broker.h"

// Plays an alert window on the broker's channel: it reads its start arguments, sends the
// user's decision to window 0 and follows the reply as the real window does (the next alert
// in the same window, an "error:" text kept on screen, anything else closes the window).
class AlertWindowDriver : public HostedWindow {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    AlertWindowDriver(WindowChannel &channel, QStringList arguments);

    WindowId windowId() const { return _channel.windowId(); }
    const QStringList &startArguments() const { return _arguments; }
    // The alert on show: the start record, then each record a "next" reply handed over.
    const Json &notification() const { return _notification; }
    QString title() const { return _title; }
    QRectF frame() const { return _frame; }

    // Every reply text in arrival order, and the failures of sends that got no reply.
    const QStringList &replies() const { return _replies; }
    const QStringList &failures() const { return _failures; }
    // The last "error:" reply or failed send; cleared by the next decision.
    QString errorText() const { return _errorText; }
    bool isSending() const { return _sending; }
    // Method calls other windows made on this one ("method arguments" per call); each is answered "ok".
    const QStringList &receivedCalls() const { return _received; }

    // Sends "notificationAction" for the alert on show and follows the reply.
    void decide(const QString &action, const QString &userNotes = {});
    // Sends any method and argument text to window 0; the reply is recorded, not followed.
    void send(const QString &method, const QString &arguments);
    // The user closes the window with its title-bar button: nothing is sent.
    void closeWithoutDecision();

    void applyTitle(const QString &title) override { _title = title; }
    void applyFrame(const QRectF &frame) override;
    // The next frame the broker applies throws, as a window that breaks after it was made.
    void failNextFrame() { _failFrame = true; }

Q_SIGNALS:
    void replyReceived(const QString &reply);

private:
    QCoro::Task<void> sendToMain(QString method, QString arguments, bool follow);

    WindowChannel &_channel;
    QStringList _arguments;
    Json _notification;
    QString _title;
    QRectF _frame;
    QStringList _replies;
    QStringList _failures;
    QStringList _received;
    QString _errorText;
    bool _sending = false;
    bool _failFrame = false;
};

// Registers itself as the broker's window factory, so every window the engine opens is a
// driver that a test can reach by id.
class AlertWindowDrivers : public QObject {
    Q_OBJECT
public:
    explicit AlertWindowDrivers(WindowBroker &broker);
    ~AlertWindowDrivers() override;

    // Null once the window is closed.
    AlertWindowDriver *driver(WindowId id) const;
    AlertWindowDriver *latest() const;
    QList<AlertWindowDriver *> openDrivers() const;
    // Start arguments of every window made so far, closed ones included.
    const QList<QStringList> &started() const { return _started; }

    // The next `count` creations throw from the factory with this text.
    void failNextCreations(int count, const QString &why = QStringLiteral("window creation refused"));
    // The next `count` windows are made and then fail when their frame is applied.
    void failNextFrames(int count) { _frameFailuresLeft = count; }

Q_SIGNALS:
    void driverStarted(AlertWindowDriver *driver);

private:
    QPointer<WindowBroker> _broker;
    QList<QPointer<AlertWindowDriver>> _drivers;
    QList<QStringList> _started;
    int _failuresLeft = 0;
    int _frameFailuresLeft = 0;
    QString _failureText;
};
