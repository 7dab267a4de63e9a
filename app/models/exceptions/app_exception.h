#pragma once

#include <QString>

#include <exception>
#include <string>

// An error the program raises with a message for the user. Its text form is
// "Exception: " + message, or "Exception" alone when there is no message.
class AppException : public std::exception {
public:
    explicit AppException(QString message = {}) : _message(std::move(message)) {}

    const QString &message() const { return _message; }
    virtual QString toString() const
    {
        return _message.isEmpty() ? QStringLiteral("Exception") : QStringLiteral("Exception: ") + _message;
    }
    const char *what() const noexcept override
    {
        if (_what.empty())
            _what = toString().toStdString();
        return _what.c_str();
    }

    // The text form of any caught error: an AppException's own, else what() as UTF-8.
    static QString textOf(const std::exception &error)
    {
        if (auto *app = dynamic_cast<const AppException *>(&error))
            return app->toString();
        return QString::fromUtf8(error.what());
    }

private:
    QString _message;
    mutable std::string _what;
};
