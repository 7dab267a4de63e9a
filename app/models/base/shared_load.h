#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// One asynchronous load that any number of callers await: the first caller starts it, later ones
// share the one under way, and each gets its result or its error.
template <class T> class SharedLoad {
public:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    using StatePtr = std::shared_ptr<State>;

    // Starts the task; it runs eagerly to its first suspension.
    static StatePtr start(QCoro::Task<T> task)
    {
        auto state = std::make_shared<State>();
        run(std::move(task), state);
        return state;
    }

    static QCoro::Task<T> await(StatePtr state)
    {
        if (!state->done) {
            Awaiter waiting{state};
            co_await waiting;
        }
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each waiter: QCoro's co_return of a non-const lvalue moves from it, and the
        // first waiter would take the value from all the others.
        co_return T(*state->value);
    }

private:
    struct Awaiter {
        StatePtr state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, StatePtr state)
    {
        try {
            state->value = co_await task;
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        // Waiters resume from the event loop, never inside the load's own completion.
        for (std::coroutine_handle<> waiter : std::exchange(state->waiters, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
    }
};
