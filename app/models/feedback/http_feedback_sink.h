#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>

class HttpClient;

// A failed send, in the user's words.
class FeedbackSinkException : public std::runtime_error {
public:
    explicit FeedbackSinkException(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Posts one payload and reads the reference id from the answer. Redirects are failures (never
// followed); the answer is read up to 64 KiB.
class HttpFeedbackSink {
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{20000};
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    HttpFeedbackSink(QUrl endpoint, std::shared_ptr<HttpClient> client,
                     std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // The release endpoint: "https://" + the feedback host + "/api/v1/feedback".
    static QUrl releaseEndpoint();

    // The reference id; FeedbackSinkException with the text to show otherwise.
    QCoro::Task<QString> send(nlohmann::ordered_json payload);

private:
    QCoro::Task<QString> post(const QByteArray &body);

    QUrl _endpoint;
    std::shared_ptr<HttpClient> _client;
    std::chrono::milliseconds _timeLimit;
};
