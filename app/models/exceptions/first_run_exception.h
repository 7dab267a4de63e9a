#pragma once

#include "models/exceptions/app_exception.h"

// A store file that did not exist (or held nothing usable): the store starts in baseline mode.
class FirstRunException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("FirstRunException: ") + message(); }
};
