#include "support/alert_window_driver.h"

#include <stdexcept>
#include <utility>

#include "controllers/common/notification_action_bridge.h"

AlertWindowDriver::AlertWindowDriver(WindowChannel &channel, QStringList arguments)
    : _channel(channel), _arguments(std::move(arguments))
{
    _notification = NotificationActionBridge::readStartArguments(_arguments).notification;
    _channel.setMethodHandler([this](WindowMessage message) -> QCoro::Task<QString> {
        _received.append(message.method + QLatin1Char(' ') + message.arguments);
        co_return QStringLiteral("ok");
    });
}

void AlertWindowDriver::applyFrame(const QRectF &frame)
{
    if (std::exchange(_failFrame, false))
        throw std::runtime_error("the window could not be placed");
    _frame = frame;
}

void AlertWindowDriver::decide(const QString &action, const QString &userNotes)
{
    if (_sending)
        return;
    sendToMain(NotificationActionBridge::ActionMethod,
               NotificationActionBridge::argumentText(action, _notification, userNotes), true);
}

void AlertWindowDriver::send(const QString &method, const QString &arguments)
{
    sendToMain(method, arguments, false);
}

void AlertWindowDriver::closeWithoutDecision()
{
    _channel.closeOwnWindow();
}

QCoro::Task<void> AlertWindowDriver::sendToMain(QString method, QString arguments, bool follow)
{
    _sending = true;
    _errorText.clear();
    QString reply;
    try {
        reply = co_await _channel.invokeMethod(MainWindowId, std::move(method), std::move(arguments));
    } catch (const std::exception &error) {
        _sending = false;
        _errorText = QString::fromUtf8(error.what());
        _failures.append(_errorText);
        co_return;
    }
    _sending = false;
    _replies.append(reply);
    Q_EMIT replyReceived(reply);
    if (!follow)
        co_return;
    const auto read = NotificationActionBridge::readReply(reply);
    switch (read.kind) {
    case NotificationActionBridge::Reply::Kind::Next:
        _notification = read.notification;
        break;
    case NotificationActionBridge::Reply::Kind::Error:
        _errorText = read.error;
        break;
    case NotificationActionBridge::Reply::Kind::Close:
        _channel.closeOwnWindow();
        break;
    }
}

AlertWindowDrivers::AlertWindowDrivers(WindowBroker &broker) : _broker(&broker)
{
    broker.setWindowFactory([this](WindowChannel &channel, QStringList arguments) {
        _started.append(arguments);
        if (_failuresLeft > 0) {
            --_failuresLeft;
            throw std::runtime_error(_failureText.toStdString());
        }
        auto driver = std::make_unique<AlertWindowDriver>(channel, std::move(arguments));
        if (_frameFailuresLeft > 0) {
            --_frameFailuresLeft;
            driver->failNextFrame();
        }
        _drivers.append(driver.get());
        Q_EMIT driverStarted(driver.get());
        return std::unique_ptr<HostedWindow>(std::move(driver));
    });
}

AlertWindowDrivers::~AlertWindowDrivers()
{
    if (_broker)
        _broker->setWindowFactory({});
}

AlertWindowDriver *AlertWindowDrivers::driver(WindowId id) const
{
    for (const auto &driver : _drivers) {
        if (driver && driver->windowId() == id)
            return _broker && _broker->isOpen(id) ? driver.data() : nullptr;
    }
    return nullptr;
}

AlertWindowDriver *AlertWindowDrivers::latest() const
{
    const auto open = openDrivers();
    return open.isEmpty() ? nullptr : open.last();
}

QList<AlertWindowDriver *> AlertWindowDrivers::openDrivers() const
{
    QList<AlertWindowDriver *> open;
    for (const auto &driver : _drivers) {
        if (driver && _broker && _broker->isOpen(driver->windowId()))
            open.append(driver);
    }
    return open;
}

void AlertWindowDrivers::failNextCreations(int count, const QString &why)
{
    _failuresLeft = count;
    _failureText = why;
}
