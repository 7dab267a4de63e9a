#pragma once

#include <QString>

#include <exception>

#include "models/exceptions/app_exception.h"

// The one text form of a caught error, for the log and for what the user is shown.
namespace error_text {

// An AppException's own text, else what() as UTF-8.
inline QString of(const std::exception &error)
{
    return AppException::textOf(error);
}

// The same for whatever was thrown: "unknown error" for what is no std::exception, "" for none.
inline QString of(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return of(caught);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// What the user is told: an AppException's message alone (the log keeps its kind and cause),
// else what() as UTF-8.
inline QString forUser(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException &caught) {
        return caught.message().isEmpty() ? of(caught) : caught.message();
    } catch (const std::exception &caught) {
        return of(caught);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace error_text
