#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// The one road to the network. Every exchange is a single request: redirects are answers like any
// other (never followed), TLS is 1.2 or later with the certificate and host name checked and no
// error ever ignored, and each wait has a limit of our own, because Qt's transfer time-out only
// measures inactivity and reports itself as an abort.

// A limit of ours passed; told apart from a cancel by its type, never by Qt's error code.
class HttpTimeoutException : public std::runtime_error {
public:
    explicit HttpTimeoutException(const QUrl &url);
};

// The exchange failed below HTTP: no connection, TLS, a reset, a closed client.
class HttpNetworkException : public std::runtime_error {
public:
    HttpNetworkException(const QUrl &url, QNetworkReply::NetworkError code, const QString &reason);
    QNetworkReply::NetworkError code() const { return _code; }
    // No connection could be made at all (refused, no host, no route).
    bool isConnectionFailure() const;

private:
    QNetworkReply::NetworkError _code;
};

// The body passed the caller's cap; reading stopped there.
class HttpBodyTooLargeException : public std::runtime_error {
public:
    HttpBodyTooLargeException(const QUrl &url, qint64 limit);
};

struct HttpRequest {
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    std::optional<qint64> contentLength;
};

class HttpBodyStream;

class HttpClient {
public:
    // Extra roots are trusted beside the system's; tests hand in their own certificate authority.
    explicit HttpClient(QList<QSslCertificate> extraRoots = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // After close every exchange fails at once; running ones are aborted.
    void close();

    // The answer and its whole body within `deadline`; a body longer than `maxBody` (when given)
    // stops the exchange with HttpBodyTooLargeException.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds deadline,
                                   std::optional<qint64> maxBody = std::nullopt);

    // The status and headers within `headerDeadline`; the body is then read chunk by chunk.
    QCoro::Task<std::unique_ptr<HttpBodyStream>> open(HttpRequest request, std::chrono::milliseconds headerDeadline);

private:
    QNetworkReply *start(const HttpRequest &request);

    std::unique_ptr<QNetworkAccessManager> _manager;
    QList<QSslCertificate> _extraRoots;
    bool _closed = false;
};

// The body of one answer, read as it arrives. Destroying it aborts what is left.
class HttpBodyStream {
public:
    explicit HttpBodyStream(QNetworkReply *reply);
    ~HttpBodyStream();

    int status() const { return _status; }
    std::optional<qint64> contentLength() const;
    QByteArray contentType() const;

    // The next bytes, or nothing at the end of the body; HttpTimeoutException when nothing arrived
    // within `inactivity`.
    QCoro::Task<std::optional<QByteArray>> nextChunk(std::chrono::milliseconds inactivity);
    void cancel();

private:
    friend class HttpClient;
    QPointer<QNetworkReply> _reply;
    QUrl _url;
    int _status = 0;
};
