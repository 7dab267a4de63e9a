#include "models/feedback/http_feedback_sink.h"

#include "models/os/http_client.h"
#include "models/settings/build_config.h"

HttpFeedbackSink::HttpFeedbackSink(QUrl endpoint, std::shared_ptr<HttpClient> client,
                                   std::chrono::milliseconds timeLimit)
    : _endpoint(std::move(endpoint)), _client(std::move(client)), _timeLimit(timeLimit)
{
}

QUrl HttpFeedbackSink::releaseEndpoint()
{
    return QUrl(QStringLiteral("https://") + QLatin1String(BuildConfig::feedbackServiceHost) +
                QStringLiteral("/api/v1/feedback"));
}

QCoro::Task<QString> HttpFeedbackSink::post(const QByteArray &body)
{
    HttpRequest request;
    request.url = _endpoint;
    request.method = QByteArrayLiteral("POST");
    request.body = body;
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    const HttpResponse response = co_await _client->send(request, _timeLimit, maxAnswerBytes);
    if (response.status == 429)
        throw FeedbackSinkException(QStringLiteral("Please wait and try again."));
    if (response.status < 200 || response.status > 299)
        throw FeedbackSinkException(
            QStringLiteral("The server could not accept the feedback (HTTP %1).").arg(response.status));
    const nlohmann::json answer =
        nlohmann::json::parse(response.body.constData(), response.body.constData() + response.body.size());
    const QString invalid = QStringLiteral("The server returned an invalid confirmation.");
    if (!answer.is_object())
        throw FeedbackSinkException(invalid);
    const auto id = answer.find("id");
    if (id == answer.end() || !id->is_string() || id->get<std::string>().empty())
        throw FeedbackSinkException(invalid);
    co_return QString::fromStdString(id->get<std::string>());
}

QCoro::Task<QString> HttpFeedbackSink::send(nlohmann::ordered_json payload)
{
    const QByteArray body = QByteArray::fromStdString(payload.dump());
    try {
        co_return co_await post(body);
    } catch (const HttpNetworkException &error) {
        if (error.isConnectionFailure())
            throw FeedbackSinkException(QStringLiteral(
                "This device appears to be offline, or the server could not be reached. Nothing has been sent."));
        throw FeedbackSinkException(QStringLiteral("The server could not be reached. Nothing has been sent."));
    } catch (const HttpTimeoutException &) {
        throw FeedbackSinkException(QStringLiteral("The server did not respond in time. Nothing has been sent."));
    } catch (const FeedbackSinkException &) {
        throw;
    } catch (...) {
        throw FeedbackSinkException(QStringLiteral("The feedback could not be sent. Nothing has been sent."));
    }
}
