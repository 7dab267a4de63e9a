#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

// The multi-window facility: every top-level window of the process (the main window is 0,
// alert windows are its sub-windows) has its own object graph and meets the others only
// through text messages carried here. No window holds a pointer into another.

using WindowId = qint64;

inline constexpr WindowId MainWindowId = 0;

// A call that could not be carried: the window is not open, closed before it answered,
// has no handler, the factory failed, or the handler threw.
class WindowBrokerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One method call as the receiving window sees it. Passed by value so that a coroutine
// handler keeps its own copy across suspensions.
struct WindowMessage {
    WindowId sender = MainWindowId;
    QString method;
    QString arguments;
};

using WindowMethodHandler = std::function<QCoro::Task<QString>(WindowMessage message)>;

class WindowBroker;

// One window's end of the channel. Owned by the broker; it outlives the window's own objects,
// so they may keep a reference to it for as long as they live.
class WindowChannel : public QObject {
    Q_OBJECT
public:
    WindowId windowId() const { return _id; }

    // Answers the calls other windows make on this window; replaces any earlier handler.
    void setMethodHandler(WindowMethodHandler handler) { _handler = std::move(handler); }

    // Calls a method on another window. The call is delivered from the event loop, never inside
    // this call, and the reply reaches the caller from the event loop, never inside the handler.
    // Throws WindowBrokerError when the call cannot be answered; the caller is never resumed
    // once its own window's objects are gone.
    QCoro::Task<QString> invokeMethod(WindowId target, QString method, QString arguments);

    // Closes the window this channel belongs to (used by a window that closes itself).
    void closeOwnWindow();

private:
    friend class WindowBroker;
    WindowChannel(WindowBroker *broker, WindowId id);

    QPointer<WindowBroker> _broker;
    WindowId _id;
    WindowMethodHandler _handler;
};

// The top-level object of a sub-window as the broker sees it. The broker owns it, tells it
// its title and frame, and destroys it when the window closes. The app layer derives the real
// alert window's host from it; tests derive drivers.
class HostedWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void applyTitle(const QString &title) { Q_UNUSED(title) }
    // Physical pixels (the native frame the engine computes from the display's scale factor),
    // top-left origin of the virtual desktop; the window divides by its device pixel ratio.
    virtual void applyFrame(const QRectF &frame) { Q_UNUSED(frame) }
};

// Builds a new window's object graph from its start arguments ("multi_window", its id in
// decimal, the argument text) and its channel. Returning null or throwing fails the creation.
using WindowFactory = std::function<std::unique_ptr<HostedWindow>(WindowChannel &channel, QStringList arguments)>;

class WindowBroker : public QObject {
    Q_OBJECT
public:
    explicit WindowBroker(QObject *parent = nullptr);
    ~WindowBroker() override;

    void setWindowFactory(WindowFactory factory) { _factory = std::move(factory); }

    WindowChannel &mainChannel() { return *_main; }

    // Builds a new sub-window through the factory and answers its id; ids are never reused.
    QCoro::Task<WindowId> createWindow(QString argumentText);
    // The open sub-windows in the order they were made; a closed window is gone at once.
    QCoro::Task<QList<WindowId>> subWindowIds();
    QCoro::Task<void> setTitle(WindowId id, QString title);
    QCoro::Task<void> setFrame(WindowId id, QRectF frame);
    // The window leaves the list at once; its objects are destroyed from the event loop after
    // its own calls in flight have been failed, so nothing of it runs after it is gone.
    QCoro::Task<void> closeWindow(WindowId id);

    // What the broker last applied to an open window; none once it is closed.
    bool isOpen(WindowId id) const;
    std::optional<QString> windowTitle(WindowId id) const;
    std::optional<QRectF> windowFrame(WindowId id) const;
    QList<WindowId> openSubWindowIds() const;

Q_SIGNALS:
    void windowCreated(WindowId id);
    void windowClosed(WindowId id);

private:
    friend class WindowChannel;
    struct CallState;
    struct Call;
    struct Window;

    QCoro::Task<QString> invoke(WindowId sender, WindowId target, QString method, QString arguments);
    void deliver(quint64 callId);
    void finishCall(quint64 callId, std::optional<QString> reply, QString error);
    void abandonCallsFrom(WindowId id);
    void failCallsWith(WindowId id, const QString &error, bool resumeSender);
    void beginClose(WindowId id);
    void onRootDestroyed(WindowId id);
    Window *openWindow(WindowId id) const;
    WindowChannel *channelOf(WindowId id) const;

    WindowFactory _factory;
    std::unique_ptr<WindowChannel> _main;
    std::map<WindowId, std::unique_ptr<Window>> _windows;
    std::map<quint64, Call> _calls;
    WindowId _nextId = 1;
    quint64 _nextCallId = 1;
    bool _destroying = false;
};
