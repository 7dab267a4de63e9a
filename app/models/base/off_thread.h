#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace off_thread {

// Awaits `work` run on Qt's thread pool: the awaiting coroutine resumes from the application's
// event loop with the work's result, or its exception rethrown. When `owner` has expired by then,
// whoever awaited is gone with it and the coroutine is never resumed. The work must touch nothing
// of the GUI thread's: it gets copies, and what it makes (no QObject) is handed over whole.
//
// Bind it to a named variable before co_await (GCC 12 destroys an awaited temporary twice).
template <class R> class Job {
public:
    Job(std::function<R()> work, std::weak_ptr<const void> owner)
        : _work(std::move(work)), _owner(std::move(owner)), _outcome(std::make_shared<Outcome>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        QThreadPool::globalInstance()->start(
            [work = std::move(_work), outcome = _outcome, owner = _owner, waiter]() mutable {
                try {
                    outcome->value.emplace(work());
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                // Whatever the work held is let go here, not on the GUI thread.
                work = nullptr;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [owner, waiter] {
                        if (!owner.expired())
                            waiter.resume();
                    },
                    Qt::QueuedConnection);
            });
    }

    R await_resume()
    {
        if (_outcome->error)
            std::rethrow_exception(_outcome->error);
        return std::move(*_outcome->value);
    }

private:
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    std::function<R()> _work;
    std::weak_ptr<const void> _owner;
    std::shared_ptr<Outcome> _outcome;
};

} // namespace off_thread
