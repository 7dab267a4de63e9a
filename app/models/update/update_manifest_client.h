#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

#include "models/update/update_manifest.h"
#include "models/update/update_url_policy.h"

class HttpClient;

// Fetches and validates the update manifest: one GET, no redirect followed, the whole exchange
// within the time limit, the answer at most maxManifestBytes.
class UpdateManifestClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{10000};
    // A manifest is a few hundred bytes; a larger answer is refused as it arrives, before any
    // of it is parsed.
    static constexpr qint64 maxManifestBytes = 64 * 1024;

    UpdateManifestClient(std::shared_ptr<HttpClient> client, QUrl manifestUrl, UpdateUrlPolicy policy,
                         std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // The release address: "https://www." + the site host + "/download/latest.json".
    static QUrl releaseManifestUrl();

    QCoro::Task<UpdateManifest> fetch();

    // The body as text by the charset its content type names (ISO-8859-1 when none), as UTF-8.
    static QByteArray decodeBody(const QByteArray &body, const QByteArray &contentType);

private:
    std::shared_ptr<HttpClient> _client;
    QUrl _manifestUrl;
    UpdateUrlPolicy _policy;
    std::chrono::milliseconds _timeLimit;
};
