#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <utility>

#include "services/log.h"

// Continuations that die with their page. A page hands callbacks to longer-lived objects
// (controllers, the engine, prompts) and awaits work that may finish after the user has left
// it; whatever arrives then is dropped, never run against a page that is hidden or gone.
namespace page_continuation {

// True while the page exists and is shown.
inline bool isShown(const QWidget *page)
{
    return page && page->isVisible();
}

// A callback that does nothing once its page is gone or hidden.
template <typename F> auto guarded(QWidget *page, F callback)
{
    return [page = QPointer<QWidget>(page), callback = std::move(callback)](auto &&...args) {
        if (isShown(page))
            callback(std::forward<decltype(args)>(args)...);
    };
}

namespace detail {
template <typename T, typename Then, typename OnError>
QCoro::Task<> await(QPointer<QWidget> page, QCoro::Task<T> task, Then then, OnError onError)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (isShown(page))
                then();
        } else {
            T value = co_await std::move(task);
            if (isShown(page))
                then(std::move(value));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isShown(page))
            onError(error);
        else
            Log(QStringLiteral("PageContinuation"))
                .e(QStringLiteral("Dropped a failure of a page that is gone"), error);
    }
}
} // namespace detail

// Awaits the task (started and not awaited by the caller) and runs then(result) or
// onError(error) only while the page is shown.
template <typename T, typename Then, typename OnError>
void whenDone(QWidget *page, QCoro::Task<T> task, Then then, OnError onError)
{
    QPointer<QWidget> guard(page);
    detail::await<T>(guard, std::move(task), std::move(then), std::move(onError));
}

} // namespace page_continuation
