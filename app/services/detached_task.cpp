#include "services/detached_task.h"

namespace {

// The task and the handler are parameters, so they live in this frame for as long as the task runs.
QCoro::Task<> guard(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (onError)
            onError(std::current_exception());
    }
}

} // namespace

void detached::run(QCoro::Task<> task, Log log, QString what)
{
    guard(std::move(task),
          [log = std::move(log), what = std::move(what)](std::exception_ptr error) { log.e(what, error); });
}

void detached::run(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError)
{
    guard(std::move(task), std::move(onError));
}
