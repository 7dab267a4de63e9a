#include "models/update/update_manifest_client.h"

#include <QStringDecoder>

#include "models/os/http_client.h"
#include "models/settings/build_config.h"

UpdateManifestClient::UpdateManifestClient(std::shared_ptr<HttpClient> client, QUrl manifestUrl, UpdateUrlPolicy policy,
                                           std::chrono::milliseconds timeLimit)
    : _client(std::move(client)), _manifestUrl(std::move(manifestUrl)), _policy(std::move(policy)),
      _timeLimit(timeLimit)
{
}

QUrl UpdateManifestClient::releaseManifestUrl()
{
    return QUrl(QStringLiteral("https://www.") + QLatin1String(BuildConfig::updateSiteHost) +
                QStringLiteral("/download/latest.json"));
}

QByteArray UpdateManifestClient::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset="))
            charset = trimmed.mid(8).trimmed().replace('"', "");
    }
    if (charset.isEmpty())
        return QString::fromLatin1(body).toUtf8();
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(body).toUtf8();
    const QString text = decoder(body);
    return text.toUtf8();
}

QCoro::Task<UpdateManifest> UpdateManifestClient::fetch()
{
    if (!_policy.isTrusted(_manifestUrl))
        throw InvalidUpdateManifestException(QStringLiteral("manifest URL ") + _manifestUrl.toString() +
                                             QStringLiteral(" is not trusted"));
    HttpRequest request;
    request.url = _manifestUrl;
    request.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
    const std::optional<qint64> cap = maxManifestBytes;
    HttpResponse response;
    try {
        response = co_await _client->send(request, _timeLimit, cap);
    } catch (const HttpBodyTooLargeException &) {
        throw InvalidUpdateManifestException(QStringLiteral("larger than 64 KiB"));
    }
    if (response.status != 200)
        throw UpdateHttpException(_manifestUrl, response.status);
    co_return UpdateManifest::parse(decodeBody(response.body, response.contentType), _policy);
}
