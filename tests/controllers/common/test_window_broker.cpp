#include <QPointer>
#include <QtTest>

#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>
#include <stdexcept>

#include "controllers/common/window_broker.h"
#include "support/task_outcome.h"
#include "support/test_support.h"

namespace {

// Holds a handler suspended until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A sub-window that only records what it is told.
class ProbeWindow : public HostedWindow {
public:
    ProbeWindow(WindowChannel &channel, QStringList arguments) : channel(channel), arguments(std::move(arguments)) {}
    void applyTitle(const QString &text) override { title = text; }
    void applyFrame(const QRectF &rect) override { frame = rect; }

    WindowChannel &channel;
    QStringList arguments;
    QString title;
    QRectF frame;
};

QCoro::Task<QString> echo(WindowMessage message)
{
    co_return QStringLiteral("%1|%2|%3").arg(message.sender).arg(message.method, message.arguments);
}

QCoro::Task<QString> answerWhenOpened(Gate *gate, QString reply)
{
    co_await qCoro(gate, &Gate::opened);
    co_return reply;
}

struct Broker {
    WindowBroker broker;
    QList<QPointer<ProbeWindow>> windows;
    std::function<void(ProbeWindow &)> onCreate;

    Broker()
    {
        broker.setWindowFactory([this](WindowChannel &channel, QStringList arguments) {
            auto window = std::make_unique<ProbeWindow>(channel, std::move(arguments));
            windows.append(window.get());
            if (onCreate)
                onCreate(*window);
            return std::unique_ptr<HostedWindow>(std::move(window));
        });
    }

    // Creation runs to its end without suspending.
    WindowId open(const QString &argumentText = QStringLiteral("{}"))
    {
        auto outcome = runTask(broker.createWindow(argumentText));
        return outcome->value.value_or(-1);
    }

    QList<WindowId> listed()
    {
        auto outcome = runTask(broker.subWindowIds());
        return outcome->value.value_or(QList<WindowId>{});
    }
};

enum class Loss { NeverOpened, ClosedBeforeDelivery, ClosedWhileAnswering, DestroyedWhileAnswering };

} // namespace

Q_DECLARE_METATYPE(Loss)

class TestWindowBroker : public QObject {
    Q_OBJECT
    ScopedSimRoot _root; // the broker logs failed calls

private Q_SLOTS:
    void opensWindowsWithStartArgumentsTitleAndFrame()
    {
        Broker fixture;
        const QString argumentText = QStringLiteral(R"({"notification":{"a":1}})");
        const WindowId first = fixture.open(argumentText);
        const WindowId second = fixture.open();
        QCOMPARE(first, WindowId(1));
        QCOMPARE(second, WindowId(2));
        QCOMPARE(fixture.windows[0]->arguments, QStringList({"multi_window", "1", argumentText}));
        QCOMPARE(fixture.windows[0]->channel.windowId(), first);
        QCOMPARE(fixture.listed(), QList<WindowId>({1, 2}));

        const QString title = QStringLiteral("Quorvane ALERT");
        const QRectF frame(1400, 160, 500, 920);
        QVERIFY(!runTask(fixture.broker.setTitle(second, title))->failed());
        QVERIFY(!runTask(fixture.broker.setFrame(second, frame))->failed());
        QCOMPARE(fixture.windows[1]->title, title);
        QCOMPARE(fixture.windows[1]->frame, frame);
        QCOMPARE(fixture.broker.windowTitle(second), std::optional<QString>(title));
        QCOMPARE(fixture.broker.windowFrame(second), std::optional<QRectF>(frame));
        QCOMPARE(fixture.broker.windowFrame(first), std::optional<QRectF>());
    }

    void closedWindowLeavesListAtOnceAndObjectsLater()
    {
        Broker fixture;
        QSignalSpy closed(&fixture.broker, &WindowBroker::windowClosed);
        const WindowId first = fixture.open();
        const WindowId second = fixture.open();

        QVERIFY(!runTask(fixture.broker.closeWindow(first))->failed());
        QCOMPARE(fixture.listed(), QList<WindowId>({second}));
        QVERIFY(!fixture.broker.isOpen(first));
        QCOMPARE(fixture.broker.windowTitle(first), std::optional<QString>());
        QVERIFY2(fixture.windows[0], "destroyed from the event loop, not inside the close");
        QTRY_VERIFY(!fixture.windows[0]);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).value<WindowId>(), first);

        // A window that destroys its own objects is gone too, and ids are never reused.
        delete fixture.windows[1].data();
        QCOMPARE(fixture.listed(), QList<WindowId>());
        QCOMPARE(closed.count(), 2);
        QCOMPARE(fixture.open(), WindowId(3));
    }

    void failingFactoryOpensNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("factory throws") << "throw"
                                        << "the window factory failed: no display";
        QTest::newRow("factory makes nothing") << "null"
                                               << "the window factory made no window";
        QTest::newRow("no factory registered") << "none"
                                               << "no window factory is registered";
        QTest::newRow("window calls out, then its start fails") << "call then throw"
                                                                << "the window factory failed: no display";
    }

    void failingFactoryOpensNothing()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        WindowBroker broker;
        int mainCalls = 0;
        broker.mainChannel().setMethodHandler([&mainCalls](WindowMessage) -> QCoro::Task<QString> {
            ++mainCalls;
            co_return QString();
        });
        std::shared_ptr<TaskOutcome<QString>> startCall;
        if (failure != "none") {
            broker.setWindowFactory([&](WindowChannel &channel, QStringList) -> std::unique_ptr<HostedWindow> {
                if (failure == "null")
                    return nullptr;
                if (failure == "call then throw")
                    startCall = runTask(channel.invokeMethod(MainWindowId, "hello", "{}"));
                throw std::runtime_error("no display");
            });
        }

        auto outcome = runTask(broker.createWindow("{}"));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->error, expected);
        QVERIFY(broker.openSubWindowIds().isEmpty());
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(mainCalls, 0);
        if (startCall)
            QVERIFY2(!startCall->done, "the half-built window's call is dropped with it, never resumed");

        // The next creation is unaffected.
        broker.setWindowFactory([](WindowChannel &channel, QStringList arguments) {
            return std::make_unique<ProbeWindow>(channel, arguments);
        });
        auto next = runTask(broker.createWindow("{}"));
        QVERIFY(!next->failed());
        QCOMPARE(broker.openSubWindowIds(), QList<WindowId>({*next->value}));
    }

    void callsCarrySenderAndReplyBothWays()
    {
        Broker fixture;
        fixture.broker.mainChannel().setMethodHandler(echo);
        fixture.onCreate = [](ProbeWindow &window) { window.channel.setMethodHandler(echo); };
        const WindowId first = fixture.open();
        const WindowId second = fixture.open();

        auto toMain =
            runTask(fixture.windows[1]->channel.invokeMethod(MainWindowId, "notificationAction", "{\"x\":1}"));
        auto toWindow = runTask(fixture.broker.mainChannel().invokeMethod(first, "ping", "[]"));
        auto between = runTask(fixture.windows[0]->channel.invokeMethod(second, "ping", "\"text\""));
        QTRY_VERIFY(toMain->done && toWindow->done && between->done);
        QCOMPARE(toMain->value, std::optional<QString>(QString("2|notificationAction|{\"x\":1}")));
        QCOMPARE(toWindow->value, std::optional<QString>(QString("0|ping|[]")));
        QCOMPARE(between->value, std::optional<QString>(QString("1|ping|\"text\"")));

        // A handler may call back into its caller while the caller waits for it.
        WindowChannel *callback = &fixture.windows[0]->channel;
        callback->setMethodHandler([callback](WindowMessage message) -> QCoro::Task<QString> {
            return [](WindowChannel *channel, WindowMessage message) -> QCoro::Task<QString> {
                const QString method = QStringLiteral("inner");
                const QString inner = co_await channel->invokeMethod(MainWindowId, method, message.arguments);
                co_return QStringLiteral("outer(") + inner + QLatin1Char(')');
            }(callback, std::move(message));
        });
        auto nested = runTask(fixture.broker.mainChannel().invokeMethod(first, "outer", "7"));
        QTRY_VERIFY(nested->done);
        QCOMPARE(nested->value, std::optional<QString>(QString("outer(1|inner|7)")));
    }

    void deliveryAndReplyAreQueued()
    {
        Broker fixture;
        const WindowId id = fixture.open();
        bool handlerRan = false;
        bool postedByHandlerRan = false;
        bool replySeenAfterHandlerPost = false;
        fixture.broker.mainChannel().setMethodHandler([&](WindowMessage) -> QCoro::Task<QString> {
            handlerRan = true;
            // Posted while the handler runs: a reply that is queued runs after it.
            QMetaObject::invokeMethod(
                qApp, [&postedByHandlerRan] { postedByHandlerRan = true; }, Qt::QueuedConnection);
            co_return QStringLiteral("done");
        });

        auto call = [&]() -> QCoro::Task<QString> {
            const QString method = QStringLiteral("m");
            const QString arguments = QStringLiteral("{}");
            const QString reply = co_await fixture.windows[0]->channel.invokeMethod(MainWindowId, method, arguments);
            replySeenAfterHandlerPost = postedByHandlerRan;
            co_return reply;
        };
        auto outcome = runTask(call());
        QVERIFY2(!handlerRan, "the handler must not run inside the sender's call");
        QVERIFY(!outcome->done);
        QTRY_VERIFY(outcome->done);
        QVERIFY(handlerRan);
        QVERIFY2(replySeenAfterHandlerPost, "the reply must not be delivered inside the handler");
        QCOMPARE(outcome->value, std::optional<QString>(QString("done")));
        Q_UNUSED(id)
    }

    void callToWindowThatIsGoneFails_data()
    {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<QString>("expected");
        QTest::newRow("window never opened") << Loss::NeverOpened << "window 7 is not open";
        QTest::newRow("closed before delivery") << Loss::ClosedBeforeDelivery << "window 1 closed";
        QTest::newRow("closed while its handler runs") << Loss::ClosedWhileAnswering << "window 1 closed";
        QTest::newRow("objects destroyed while its handler runs") << Loss::DestroyedWhileAnswering << "window 1 closed";
    }

    void callToWindowThatIsGoneFails()
    {
        QFETCH(Loss, loss);
        QFETCH(QString, expected);
        Broker fixture;
        Gate gate;
        bool handlerCalled = false;
        fixture.onCreate = [&](ProbeWindow &window) {
            window.channel.setMethodHandler([&](WindowMessage) {
                handlerCalled = true;
                return answerWhenOpened(&gate, QStringLiteral("late"));
            });
        };
        const WindowId id = fixture.open();
        const WindowId target = loss == Loss::NeverOpened ? 7 : id;

        auto outcome = runTask(fixture.broker.mainChannel().invokeMethod(target, "m", "{}"));
        switch (loss) {
        case Loss::NeverOpened:
            break;
        case Loss::ClosedBeforeDelivery:
            QVERIFY(!runTask(fixture.broker.closeWindow(id))->failed());
            break;
        case Loss::ClosedWhileAnswering:
            QTRY_VERIFY(handlerCalled);
            QVERIFY(!runTask(fixture.broker.closeWindow(id))->failed());
            break;
        case Loss::DestroyedWhileAnswering:
            QTRY_VERIFY(handlerCalled);
            delete fixture.windows[0].data();
            break;
        }
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error, expected);
        QCOMPARE(handlerCalled, loss == Loss::ClosedWhileAnswering || loss == Loss::DestroyedWhileAnswering);

        // The handler's late answer is dropped.
        gate.open();
        QCoreApplication::processEvents();
        QCOMPARE(outcome->value, std::optional<QString>());
    }

    void closingSenderResumesBeforeItsObjectsGo()
    {
        Broker fixture;
        Gate gate;
        int mainAnswered = 0;
        fixture.broker.mainChannel().setMethodHandler([&](WindowMessage) -> QCoro::Task<QString> {
            return [](Gate *gate, int *answered) -> QCoro::Task<QString> {
                co_await qCoro(gate, &Gate::opened);
                ++*answered;
                co_return QStringLiteral("applied");
            }(&gate, &mainAnswered);
        });
        const WindowId id = fixture.open();
        QPointer<ProbeWindow> window = fixture.windows[0];
        bool windowAliveOnResume = false;
        auto call = [&]() -> QCoro::Task<QString> {
            try {
                const QString method = QStringLiteral("notificationAction");
                const QString arguments = QStringLiteral("{}");
                co_return co_await window->channel.invokeMethod(MainWindowId, method, arguments);
            } catch (const WindowBrokerError &) {
                windowAliveOnResume = !window.isNull();
                throw;
            }
        };
        auto outcome = runTask(call());
        QCoreApplication::processEvents(); // delivered: the main window's handler now waits

        QVERIFY(!runTask(fixture.broker.closeWindow(id))->failed());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error, QString("window 1 closed"));
        QVERIFY(windowAliveOnResume);
        QTRY_VERIFY(!window);

        // The main window still finishes the decision; its reply goes nowhere.
        gate.open();
        QCoreApplication::processEvents();
        QCOMPARE(mainAnswered, 1);
    }

    void destroyedSenderIsNeverResumed()
    {
        Broker fixture;
        Gate gate;
        fixture.broker.mainChannel().setMethodHandler(
            [&gate](WindowMessage) { return answerWhenOpened(&gate, QStringLiteral("applied")); });
        fixture.open();
        auto outcome = runTask(fixture.windows[0]->channel.invokeMethod(MainWindowId, "m", "{}"));
        QCoreApplication::processEvents();

        delete fixture.windows[0].data();
        gate.open();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY2(!outcome->done, "a window whose objects are gone must not be resumed");
    }

    void handlerFailuresBecomeCallErrors_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no handler") << "none"
                                    << "window 0 does not answer calls";
        QTest::newRow("handler throws before suspending") << "throw"
                                                          << "window 0 failed to answer: store locked";
        QTest::newRow("handler throws after suspending") << "throw later"
                                                         << "window 0 failed to answer: store locked";
        QTest::newRow("handler throws a non-exception") << "throw int"
                                                        << "window 0 failed to answer: unknown error";
    }

    void handlerFailuresBecomeCallErrors()
    {
        QFETCH(QString, handler);
        QFETCH(QString, expected);
        Broker fixture;
        Gate gate;
        if (handler == "throw") {
            fixture.broker.mainChannel().setMethodHandler(
                [](WindowMessage) -> QCoro::Task<QString> { throw std::runtime_error("store locked"); });
        } else if (handler == "throw later") {
            fixture.broker.mainChannel().setMethodHandler([&gate](WindowMessage) -> QCoro::Task<QString> {
                return [](Gate *gate) -> QCoro::Task<QString> {
                    co_await qCoro(gate, &Gate::opened);
                    throw std::runtime_error("store locked");
                }(&gate);
            });
        } else if (handler == "throw int") {
            fixture.broker.mainChannel().setMethodHandler([](WindowMessage) -> QCoro::Task<QString> { throw 42; });
        }
        fixture.open();
        auto outcome = runTask(fixture.windows[0]->channel.invokeMethod(MainWindowId, "m", "{}"));
        QCoreApplication::processEvents();
        gate.open();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error, expected);
        QVERIFY(fixture.broker.isOpen(1));
    }

    void operationsOnWindowsThatAreNotOpenFail()
    {
        Broker fixture;
        const WindowId id = fixture.open();
        QVERIFY(!runTask(fixture.broker.closeWindow(id))->failed());

        QCOMPARE(runTask(fixture.broker.setTitle(id, "t"))->error, QString("window 1 is not open"));
        QCOMPARE(runTask(fixture.broker.setFrame(id, QRectF(0, 0, 1, 1)))->error, QString("window 1 is not open"));
        QCOMPARE(runTask(fixture.broker.closeWindow(id))->error, QString("window 1 is not open"));
        QCOMPARE(runTask(fixture.broker.closeWindow(MainWindowId))->error,
                 QString("the main window is not closed through the broker"));
        // A closing window's own code can no longer start calls.
        auto late = runTask(fixture.windows[0]->channel.invokeMethod(MainWindowId, "m", "{}"));
        QVERIFY(late->done);
        QCOMPARE(late->error, QString("window 1 is closed"));
    }

    void brokerGoneWithCallsInFlight()
    {
        auto fixture = std::make_unique<Broker>();
        Gate gate;
        fixture->broker.mainChannel().setMethodHandler(
            [&gate](WindowMessage) { return answerWhenOpened(&gate, QStringLiteral("x")); });
        fixture->onCreate = [](ProbeWindow &window) { window.channel.setMethodHandler(echo); };
        const WindowId id = fixture->open();
        auto fromWindow = runTask(fixture->windows[0]->channel.invokeMethod(MainWindowId, "m", "{}"));
        QCoreApplication::processEvents();
        auto toWindow = runTask(fixture->broker.mainChannel().invokeMethod(id, "m", "{}"));
        QPointer<ProbeWindow> window = fixture->windows[0];

        fixture.reset();
        QVERIFY(!window);
        gate.open();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!fromWindow->done);
        QVERIFY(!toWindow->done);
    }
};

QTEST_GUILESS_MAIN(TestWindowBroker)
#include "test_window_broker.moc"
