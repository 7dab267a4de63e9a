#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

#include "services/log.h"

// A task that is started and not awaited. It runs on by itself and is kept alive until it ends;
// whatever it ends with is handed on (logged, by default), never lost with the task.
namespace detached {

// Logs an error the task ends with as `what`, with the error's text.
void run(QCoro::Task<> task, Log log, QString what);
// Hands an error the task ends with to onError.
void run(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError);

} // namespace detached
