#include "models/os/http_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <coroutine>

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

// Errors of HTTP itself (a 404 or a 503 still carries its status); everything else means the
// exchange broke below it.
bool isTransportError(QNetworkReply::NetworkError code)
{
    const int value = static_cast<int>(code);
    if (code == QNetworkReply::NoError)
        return false;
    return !((value >= 201 && value <= 299) || (value >= 401 && value <= 499));
}

// Suspends until the reply reports anything (headers, bytes, its end, its deletion) or the
// limit passes. The coroutine is resumed from the event loop, never from inside the reply's own
// signal, so it may delete the reply at once. QCoro copies awaiters, so the state is shared.
class ReplyWait {
    struct State {
        QPointer<QNetworkReply> reply;
        std::chrono::milliseconds limit{0};
        QTimer timer;
        QList<QMetaObject::Connection> connections;
        std::coroutine_handle<> handle;
        bool fired = false;
        bool signalled = false;

        ~State() { disconnectAll(); }
        void disconnectAll()
        {
            for (const QMetaObject::Connection &connection : connections)
                QObject::disconnect(connection);
            connections.clear();
        }
    };

public:
    ReplyWait(QNetworkReply *reply, std::chrono::milliseconds limit) : _state(std::make_shared<State>())
    {
        _state->reply = reply;
        _state->limit = limit;
    }

    bool await_ready() const noexcept
    {
        QNetworkReply *reply = _state->reply;
        return !reply || reply->isFinished() || reply->bytesAvailable() > 0;
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        State *state = _state.get();
        state->handle = handle;
        state->timer.setSingleShot(true);
        std::weak_ptr<State> weak = _state;
        auto fire = [weak](bool signalled) {
            const std::shared_ptr<State> shared = weak.lock();
            if (!shared || shared->fired)
                return;
            shared->fired = true;
            shared->signalled = signalled;
            shared->disconnectAll();
            shared->timer.stop();
            const std::coroutine_handle<> resume = shared->handle;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        };
        QNetworkReply *reply = state->reply;
        state->connections << QObject::connect(&state->timer, &QTimer::timeout, [fire] { fire(false); });
        state->connections << QObject::connect(reply, &QNetworkReply::readyRead, &state->timer, [fire] { fire(true); });
        state->connections << QObject::connect(reply, &QNetworkReply::metaDataChanged, &state->timer,
                                               [fire] { fire(true); });
        state->connections << QObject::connect(reply, &QNetworkReply::finished, &state->timer, [fire] { fire(true); });
        state->connections << QObject::connect(reply, &QObject::destroyed, &state->timer, [fire] { fire(true); });
        state->timer.start(std::max(state->limit, std::chrono::milliseconds(0)));
    }

    // False when the limit passed first.
    bool await_resume() const { return !_state->fired || _state->signalled; }

private:
    std::shared_ptr<State> _state;
};

// Aborts and frees the reply whatever way the exchange ends.
struct ReplyHolder {
    QPointer<QNetworkReply> reply;
    ~ReplyHolder()
    {
        if (!reply)
            return;
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

HttpNetworkException networkError(const QUrl &url, QNetworkReply *reply)
{
    if (!reply)
        return HttpNetworkException(url, QNetworkReply::OperationCanceledError,
                                    QStringLiteral("The connection was closed"));
    return HttpNetworkException(url, reply->error(), reply->errorString());
}

std::optional<int> statusOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

std::optional<qint64> contentLengthOf(QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return std::nullopt;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

} // namespace

HttpTimeoutException::HttpTimeoutException(const QUrl &url)
    : std::runtime_error(text(QStringLiteral("No answer in time from ") + url.toDisplayString()))
{
}

HttpNetworkException::HttpNetworkException(const QUrl &url, QNetworkReply::NetworkError code, const QString &reason)
    : std::runtime_error(text(reason + QStringLiteral(" (") + url.toDisplayString() + QStringLiteral(")"))), _code(code)
{
}

bool HttpNetworkException::isConnectionFailure() const
{
    switch (_code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

HttpBodyTooLargeException::HttpBodyTooLargeException(const QUrl &url, qint64 limit)
    : std::runtime_error(
          text(QStringLiteral("The answer from %1 is larger than %2 bytes").arg(url.toDisplayString()).arg(limit)))
{
}

HttpClient::HttpClient(QList<QSslCertificate> extraRoots)
    : _manager(std::make_unique<QNetworkAccessManager>()), _extraRoots(std::move(extraRoots))
{
    _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    _manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient()
{
    close();
}

void HttpClient::close()
{
    _closed = true;
    const QList<QNetworkReply *> running = _manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : running) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QNetworkReply *HttpClient::start(const HttpRequest &request)
{
    if (_closed)
        throw HttpNetworkException(request.url, QNetworkReply::OperationCanceledError,
                                   QStringLiteral("The HTTP client is closed"));
    QNetworkRequest outgoing(request.url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setTransferTimeout(0);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!_extraRoots.isEmpty())
        tls.addCaCertificates(_extraRoots);
    outgoing.setSslConfiguration(tls);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    return _manager->sendCustomRequest(outgoing, request.method, request.body);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, std::chrono::milliseconds deadline,
                                           std::optional<qint64> maxBody)
{
    const QDeadlineTimer until(deadline);
    ReplyHolder holder{start(request)};
    QByteArray body;
    while (true) {
        if (!holder.reply)
            throw networkError(request.url, nullptr);
        body += holder.reply->readAll();
        if (maxBody && body.size() > *maxBody)
            throw HttpBodyTooLargeException(request.url, *maxBody);
        if (holder.reply->isFinished())
            break;
        if (until.hasExpired())
            throw HttpTimeoutException(request.url);
        ReplyWait wait(holder.reply, remaining(until));
        if (!co_await wait)
            throw HttpTimeoutException(request.url);
    }
    QNetworkReply *reply = holder.reply;
    body += reply->readAll();
    if (maxBody && body.size() > *maxBody)
        throw HttpBodyTooLargeException(request.url, *maxBody);
    const std::optional<int> status = statusOf(reply);
    if (!status || isTransportError(reply->error()))
        throw networkError(request.url, reply);
    HttpResponse response;
    response.status = *status;
    response.body = std::move(body);
    response.contentType = reply->rawHeader("Content-Type");
    response.contentLength = contentLengthOf(reply);
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpBodyStream>> HttpClient::open(HttpRequest request,
                                                              std::chrono::milliseconds headerDeadline)
{
    const QDeadlineTimer until(headerDeadline);
    ReplyHolder holder{start(request)};
    while (true) {
        if (!holder.reply)
            throw networkError(request.url, nullptr);
        if (statusOf(holder.reply))
            break;
        if (holder.reply->isFinished())
            throw networkError(request.url, holder.reply);
        if (until.hasExpired())
            throw HttpTimeoutException(request.url);
        ReplyWait wait(holder.reply, remaining(until));
        if (!co_await wait)
            throw HttpTimeoutException(request.url);
    }
    auto stream = std::make_unique<HttpBodyStream>(holder.reply);
    stream->_url = request.url;
    holder.reply = nullptr;
    co_return stream;
}

HttpBodyStream::HttpBodyStream(QNetworkReply *reply) : _reply(reply)
{
    _status = statusOf(reply).value_or(0);
}

HttpBodyStream::~HttpBodyStream()
{
    cancel();
}

std::optional<qint64> HttpBodyStream::contentLength() const
{
    return _reply ? contentLengthOf(_reply) : std::nullopt;
}

QByteArray HttpBodyStream::contentType() const
{
    return _reply ? _reply->rawHeader("Content-Type") : QByteArray();
}

void HttpBodyStream::cancel()
{
    ReplyHolder release{_reply};
    _reply = nullptr;
}

QCoro::Task<std::optional<QByteArray>> HttpBodyStream::nextChunk(std::chrono::milliseconds inactivity)
{
    while (true) {
        if (!_reply)
            throw networkError(_url, nullptr);
        if (_reply->bytesAvailable() > 0)
            co_return _reply->readAll();
        if (_reply->isFinished()) {
            if (isTransportError(_reply->error()))
                throw networkError(_url, _reply);
            co_return std::nullopt;
        }
        ReplyWait wait(_reply, inactivity);
        if (!co_await wait) {
            cancel();
            throw HttpTimeoutException(_url);
        }
    }
}
