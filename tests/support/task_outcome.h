#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs a task to its end without a nested event loop and keeps its value or its error text,
// so a test can QTRY_VERIFY(outcome->done) and then look at what the task answered. (A task
// that throws would leave QCoro::waitFor waiting for ever.)
template <typename T> struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    QString error; // empty when the task ended normally
    bool failed() const { return done && !error.isEmpty(); }
};

template <> struct TaskOutcome<void> {
    bool done = false;
    QString error;
    bool failed() const { return done && !error.isEmpty(); }
};

namespace task_outcome_detail {

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value = co_await task;
    } catch (const std::exception &error) {
        outcome->error = QString::fromUtf8(error.what());
        if (outcome->error.isEmpty())
            outcome->error = QStringLiteral("(empty error)");
    } catch (...) {
        outcome->error = QStringLiteral("(unknown error)");
    }
    outcome->done = true;
}

} // namespace task_outcome_detail

template <typename T> std::shared_ptr<TaskOutcome<T>> runTask(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    task_outcome_detail::capture(std::move(task), outcome);
    return outcome;
}
