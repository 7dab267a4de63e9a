#pragma once

#include "models/exceptions/app_exception.h"

// A removal or value change that Windows refused. The cause is the underlying error's text
// form; a failure read from command output has the plain cause "Exception".
class ItemNotRemovedException : public AppException {
public:
    explicit ItemNotRemovedException(QString message, QString cause = QStringLiteral("Exception"))
        : AppException(std::move(message)), _cause(std::move(cause))
    {
    }
    ItemNotRemovedException(QString message, const std::exception &cause)
        : ItemNotRemovedException(std::move(message), AppException::textOf(cause))
    {
    }

    const QString &cause() const { return _cause; }
    QString toString() const override
    {
        return QStringLiteral("ItemNotRemovedException: ") + message() + QStringLiteral("\nCause: ") + _cause;
    }

private:
    QString _cause;
};
