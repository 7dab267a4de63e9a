#pragma once

#include "models/exceptions/app_exception.h"

// A change on the live system that Windows refused (enable, disable, start type, revert). Its
// message is Windows' answer as it came ("Access denied", an "ERROR: " line), so it is shown as
// any error the program raises with a message.
class LiveChangeRefused : public AppException {
public:
    explicit LiveChangeRefused(QString answer) : AppException(std::move(answer)) {}

    const QString &answer() const { return message(); }
};
