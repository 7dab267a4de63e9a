#include "controllers/common/window_broker.h"

#include <coroutine>
#include <utility>

#include "services/log.h"

namespace {

WindowBrokerError brokerError(const QString &text)
{
    return WindowBrokerError(text.toStdString());
}

QString windowName(WindowId id)
{
    return QStringLiteral("window %1").arg(id);
}

} // namespace

struct WindowBroker::CallState {
    std::optional<QString> reply;
    QString error;
    std::coroutine_handle<> waiter;
};

struct WindowBroker::Call {
    WindowId sender = MainWindowId;
    WindowId target = MainWindowId;
    QString method;
    QString arguments;
    std::shared_ptr<CallState> state;
};

struct WindowBroker::Window {
    std::unique_ptr<WindowChannel> channel;
    QPointer<HostedWindow> root;
    QMetaObject::Connection rootWatch;
    QString title;
    std::optional<QRectF> frame;
    bool closing = false;
};

namespace {

// Suspends the caller until the broker posts the call's outcome to the caller's channel.
template <typename State> struct ReplyAwaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};

} // namespace

WindowChannel::WindowChannel(WindowBroker *broker, WindowId id) : _broker(broker), _id(id)
{
}

QCoro::Task<QString> WindowChannel::invokeMethod(WindowId target, QString method, QString arguments)
{
    QPointer<WindowBroker> broker = _broker;
    if (!broker)
        throw brokerError(QStringLiteral("the window broker is gone"));
    co_return co_await broker->invoke(_id, target, std::move(method), std::move(arguments));
}

void WindowChannel::closeOwnWindow()
{
    if (_broker && _id != MainWindowId)
        _broker->beginClose(_id);
}

WindowBroker::WindowBroker(QObject *parent) : QObject(parent), _main(new WindowChannel(this, MainWindowId))
{
}

WindowBroker::~WindowBroker()
{
    // Callers still waiting are abandoned, not resumed: their windows go with the broker.
    _destroying = true;
    _calls.clear();
    for (auto &[id, window] : _windows) {
        QObject::disconnect(window->rootWatch);
        delete window->root.data();
    }
    _windows.clear();
    _main.reset();
}

QCoro::Task<WindowId> WindowBroker::createWindow(QString argumentText)
{
    if (!_factory)
        throw brokerError(QStringLiteral("no window factory is registered"));

    const WindowId id = _nextId++;
    // Registered before the factory runs, so the window may already call out while it is built.
    auto &window = _windows[id];
    window = std::make_unique<Window>();
    window->channel.reset(new WindowChannel(this, id));

    const QStringList arguments{QStringLiteral("multi_window"), QString::number(id), argumentText};
    std::unique_ptr<HostedWindow> root;
    QString failure;
    try {
        root = _factory(*window->channel, arguments);
        if (!root)
            failure = QStringLiteral("the window factory made no window");
    } catch (const std::exception &error) {
        failure = QStringLiteral("the window factory failed: ") + QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("the window factory failed");
    }
    if (!failure.isEmpty()) {
        // Whatever the half-built window sent is dropped with it.
        abandonCallsFrom(id);
        failCallsWith(id, windowName(id) + QStringLiteral(" failed to open"), false);
        _windows.erase(id);
        throw brokerError(failure);
    }

    Window &made = *_windows.at(id);
    made.root = root.release();
    made.rootWatch = connect(made.root.data(), &QObject::destroyed, this, [this, id] { onRootDestroyed(id); });
    Q_EMIT windowCreated(id);
    co_return id;
}

QCoro::Task<QList<WindowId>> WindowBroker::subWindowIds()
{
    co_return openSubWindowIds();
}

QCoro::Task<void> WindowBroker::setTitle(WindowId id, QString title)
{
    Window *window = openWindow(id);
    if (!window)
        throw brokerError(windowName(id) + QStringLiteral(" is not open"));
    window->title = title;
    if (window->root)
        window->root->applyTitle(title);
    co_return;
}

QCoro::Task<void> WindowBroker::setFrame(WindowId id, QRectF frame)
{
    Window *window = openWindow(id);
    if (!window)
        throw brokerError(windowName(id) + QStringLiteral(" is not open"));
    window->frame = frame;
    if (window->root)
        window->root->applyFrame(frame);
    co_return;
}

QCoro::Task<void> WindowBroker::closeWindow(WindowId id)
{
    if (id == MainWindowId)
        throw brokerError(QStringLiteral("the main window is not closed through the broker"));
    if (!openWindow(id))
        throw brokerError(windowName(id) + QStringLiteral(" is not open"));
    beginClose(id);
    co_return;
}

bool WindowBroker::isOpen(WindowId id) const
{
    return openWindow(id) != nullptr;
}

std::optional<QString> WindowBroker::windowTitle(WindowId id) const
{
    if (const Window *window = openWindow(id))
        return window->title;
    return std::nullopt;
}

std::optional<QRectF> WindowBroker::windowFrame(WindowId id) const
{
    if (const Window *window = openWindow(id))
        return window->frame;
    return std::nullopt;
}

QList<WindowId> WindowBroker::openSubWindowIds() const
{
    QList<WindowId> ids;
    for (const auto &[id, window] : _windows) {
        if (!window->closing)
            ids.append(id);
    }
    return ids;
}

QCoro::Task<QString> WindowBroker::invoke(WindowId sender, WindowId target, QString method, QString arguments)
{
    if (_destroying)
        throw brokerError(QStringLiteral("the window broker is gone"));
    // A closing window's own code may still run until it is destroyed; its new calls fail at once
    // so that none of them waits past that point.
    if (sender != MainWindowId && !openWindow(sender))
        throw brokerError(windowName(sender) + QStringLiteral(" is closed"));
    if (target != MainWindowId && !openWindow(target))
        throw brokerError(windowName(target) + QStringLiteral(" is not open"));

    auto state = std::make_shared<CallState>();
    const quint64 callId = _nextCallId++;
    _calls.emplace(callId, Call{sender, target, std::move(method), std::move(arguments), state});
    QMetaObject::invokeMethod(
        this, [this, callId] { deliver(callId); }, Qt::QueuedConnection);

    // Nothing of the broker is touched after this point: it may be gone when the caller resumes.
    ReplyAwaiter<CallState> awaiter{state};
    co_await awaiter;
    if (!state->reply)
        throw brokerError(state->error);
    co_return *state->reply;
}

namespace {

QCoro::Task<void> answerCall(WindowMethodHandler handler, WindowMessage message,
                             std::function<void(std::optional<QString>, QString)> finish)
{
    std::optional<QString> reply;
    QString error;
    const WindowId sender = message.sender;
    const QString method = message.method;
    try {
        reply = co_await handler(std::move(message));
    } catch (const std::exception &caught) {
        error = QString::fromUtf8(caught.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!reply)
        Log(QStringLiteral("WindowBroker"))
            .e(QStringLiteral("Method call %1 from %2 failed").arg(method, windowName(sender)), error);
    finish(std::move(reply), error);
}

} // namespace

void WindowBroker::deliver(quint64 callId)
{
    const auto found = _calls.find(callId);
    if (found == _calls.end())
        return;
    const Call &call = found->second;
    WindowChannel *target = call.target == MainWindowId ? _main.get() : nullptr;
    if (call.target != MainWindowId) {
        if (Window *window = openWindow(call.target))
            target = window->channel.get();
    }
    if (!target) {
        finishCall(callId, std::nullopt, windowName(call.target) + QStringLiteral(" is not open"));
        return;
    }
    if (!target->_handler) {
        finishCall(callId, std::nullopt, windowName(call.target) + QStringLiteral(" does not answer calls"));
        return;
    }

    const WindowId targetId = call.target;
    QPointer<WindowBroker> self(this);
    // The handler's task runs on by itself; its outcome counts only while the call is still open.
    answerCall(target->_handler, WindowMessage{call.sender, call.method, call.arguments},
               [self, callId, targetId](std::optional<QString> reply, QString error) {
                   if (!self)
                       return;
                   if (!reply)
                       error = windowName(targetId) + QStringLiteral(" failed to answer: ") + error;
                   self->finishCall(callId, std::move(reply), error);
               });
}

void WindowBroker::finishCall(quint64 callId, std::optional<QString> reply, QString error)
{
    const auto found = _calls.find(callId);
    if (found == _calls.end())
        return;
    const WindowId sender = found->second.sender;
    std::shared_ptr<CallState> state = found->second.state;
    _calls.erase(found);
    state->reply = std::move(reply);
    state->error = std::move(error);

    // Posted to the caller's own channel: when that window is destroyed first, the resumption
    // is dropped with it instead of running into freed objects.
    WindowChannel *channel = channelOf(sender);
    if (!channel)
        return;
    QMetaObject::invokeMethod(
        channel,
        [state] {
            if (auto waiter = std::exchange(state->waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void WindowBroker::abandonCallsFrom(WindowId id)
{
    std::erase_if(_calls, [id](const auto &entry) { return entry.second.sender == id; });
}

void WindowBroker::failCallsWith(WindowId id, const QString &error, bool resumeSender)
{
    QList<quint64> toFail;
    for (const auto &[callId, call] : _calls) {
        if (call.target == id || (resumeSender && call.sender == id))
            toFail.append(callId);
    }
    for (quint64 callId : toFail)
        finishCall(callId, std::nullopt, error);
}

void WindowBroker::beginClose(WindowId id)
{
    Window *window = _destroying ? nullptr : openWindow(id);
    if (!window)
        return;
    window->closing = true;
    // The window's own waiting calls are resumed (with the failure) before its objects are
    // destroyed: both are posted, and posted events run in order.
    failCallsWith(id, windowName(id) + QStringLiteral(" closed"), true);
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto found = _windows.find(id);
            if (found == _windows.end())
                return;
            std::unique_ptr<Window> closed = std::move(found->second);
            _windows.erase(found);
            QObject::disconnect(closed->rootWatch);
            delete closed->root.data();
        },
        Qt::QueuedConnection);
    Q_EMIT windowClosed(id);
}

void WindowBroker::onRootDestroyed(WindowId id)
{
    if (_destroying)
        return;
    const auto found = _windows.find(id);
    if (found == _windows.end())
        return;
    std::unique_ptr<Window> gone = std::move(found->second);
    _windows.erase(found);
    // Its objects are already gone, so its own waiting calls must never resume.
    abandonCallsFrom(id);
    failCallsWith(id, windowName(id) + QStringLiteral(" closed"), false);
    if (!gone->closing)
        Q_EMIT windowClosed(id);
}

WindowBroker::Window *WindowBroker::openWindow(WindowId id) const
{
    const auto found = _windows.find(id);
    if (found == _windows.end() || found->second->closing)
        return nullptr;
    return found->second.get();
}

WindowChannel *WindowBroker::channelOf(WindowId id) const
{
    if (id == MainWindowId)
        return _main.get();
    const auto found = _windows.find(id);
    return found == _windows.end() ? nullptr : found->second->channel.get();
}
