#pragma once

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

#include "models/exceptions/app_exception.h"

// A dialog callback that answers when the test says so: every call is recorded and waits
// until the test lets all waiting calls succeed, refuse with a text or throw.
class AnswerGate : public QObject {
    Q_OBJECT
public:
    using Answer = std::optional<QString>;

    QStringList calls;
    int waiting() const { return _waiting; }

    QCoro::Task<Answer> call(QString argument)
    {
        calls << argument;
        ++_waiting;
        co_await qCoro(this, &AnswerGate::released);
        --_waiting;
        if (_throwMessage)
            throw AppException(*_throwMessage);
        co_return _answer;
    }

    void succeed() { release(std::nullopt, std::nullopt); }
    void refuse(const QString &text) { release(text, std::nullopt); }
    void fail(const QString &message) { release(std::nullopt, message); }

Q_SIGNALS:
    void released();

private:
    void release(Answer answer, std::optional<QString> throwMessage)
    {
        _answer = std::move(answer);
        _throwMessage = std::move(throwMessage);
        Q_EMIT released();
    }

    int _waiting = 0;
    Answer _answer;
    std::optional<QString> _throwMessage;
};
