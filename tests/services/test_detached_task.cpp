#include <QtTest>

#include <QCoro/QCoroTimer>

#include <memory>
#include <stdexcept>

#include "models/exceptions/app_exception.h"
#include "models/exceptions/error_text.h"
#include "services/detached_task.h"

using namespace std::chrono;

namespace {

enum class Ending { completes, throwsStd, throwsApp, throwsOther };

// Suspends once, so that nothing of the caller's frame is left when it ends.
QCoro::Task<> endsAfterSuspending(Ending ending, std::shared_ptr<int> steps)
{
    co_await QCoro::sleepFor(5ms);
    ++*steps;
    switch (ending) {
    case Ending::completes:
        co_return;
    case Ending::throwsStd:
        throw std::runtime_error("Access denied");
    case Ending::throwsApp:
        throw AppException(QStringLiteral("gone"));
    case Ending::throwsOther:
        throw 42;
    }
}

} // namespace

class TestDetachedTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A task nobody awaits runs to its end after its starter has returned, and what it ends with
    // reaches the handler once, as the one text of a caught error.
    void endingReachesTheHandler_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("handled");
        QTest::addColumn<QString>("text");
        QTest::newRow("completes: no handler call") << int(Ending::completes) << 0 << QString();
        QTest::newRow("std::exception: its what()") << int(Ending::throwsStd) << 1 << "Access denied";
        QTest::newRow("AppException: its own text") << int(Ending::throwsApp) << 1 << "Exception: gone";
        QTest::newRow("not an exception: unknown error") << int(Ending::throwsOther) << 1 << "unknown error";
    }
    void endingReachesTheHandler()
    {
        QFETCH(int, ending);
        QFETCH(int, handled);
        QFETCH(QString, text);
        auto steps = std::make_shared<int>(0);
        auto calls = std::make_shared<int>(0);
        auto seen = std::make_shared<QString>();
        {
            detached::run(endsAfterSuspending(Ending(ending), steps), [calls, seen](std::exception_ptr error) {
                ++*calls;
                *seen = error_text::of(error);
            });
        }
        QCOMPARE(*steps, 0);
        QTRY_COMPARE(*steps, 1);
        QTRY_COMPARE(*calls, handled);
        QCOMPARE(*seen, text);
    }
};

QTEST_GUILESS_MAIN(TestDetachedTask)

#include "test_detached_task.moc"
