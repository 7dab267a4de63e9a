#include "models/update/update_manifest.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <limits>

namespace {

using Json = nlohmann::json;

[[noreturn]] void refuse(const QString &reason)
{
    throw InvalidUpdateManifestException(reason);
}

QString quoted(const char *key)
{
    return QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"');
}

// The path's segments split while still encoded, then decoded one by one, so an encoded "/"
// stays inside its segment and can neither hide a ".." nor fake the file name.
QStringList decodedSegments(const QUrl &url)
{
    const QString encoded = url.path(QUrl::FullyEncoded);
    QStringList segments = encoded.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toLatin1());
    return segments;
}

} // namespace

QString UpdateManifest::installerFileNameFor(const AppVersion &version)
{
    return QStringLiteral("Quorvane-Setup-") + version.toString() + QStringLiteral("-x64.exe");
}

UpdateManifest UpdateManifest::parse(const QByteArray &utf8, const UpdateUrlPolicy &policy)
{
    Json document;
    try {
        document = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const Json::exception &error) {
        refuse(QStringLiteral("not JSON (") + QString::fromUtf8(error.what()) + QLatin1Char(')'));
    }
    if (!document.is_object())
        refuse(QStringLiteral("expected a JSON object"));

    const auto version = document.find("version");
    if (version == document.end() || !version->is_string())
        refuse(QStringLiteral("missing ") + quoted("version"));
    const QString versionText = QString::fromStdString(version->get<std::string>());
    const std::optional<AppVersion> parsed = AppVersion::tryParse(versionText);
    if (!parsed || versionText.contains(QLatin1Char('+')))
        refuse(quoted("version") + QStringLiteral(" must be X.Y.Z"));

    const auto url = document.find("url");
    if (url == document.end() || !url->is_string())
        refuse(QStringLiteral("missing ") + quoted("url"));
    const QUrl address(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty() || address.hasFragment())
        refuse(quoted("url") + QStringLiteral(" is not an absolute URL"));
    if (!policy.isTrusted(address))
        refuse(quoted("url") + QStringLiteral(" is not on a trusted host"));
    if (address.hasQuery())
        refuse(quoted("url") + QStringLiteral(" must not have a query or fragment"));
    const QString fileName = installerFileNameFor(*parsed);
    const QStringList segments = decodedSegments(address);
    bool pathOk = !segments.isEmpty() && segments.last() == fileName;
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            pathOk = false;
    }
    if (!pathOk)
        refuse(quoted("url") + QStringLiteral(" must end with ") + fileName);

    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const auto sha = document.find("sha256");
    if (sha == document.end() || !sha->is_string() ||
        !hex.match(QString::fromStdString(sha->get<std::string>())).hasMatch())
        refuse(quoted("sha256") + QStringLiteral(" must be 64 lowercase hex characters"));

    std::optional<qint64> size;
    const auto sizeBytes = document.find("sizeBytes");
    if (sizeBytes != document.end() && !sizeBytes->is_null()) {
        // A number written with a fraction is a float to nlohmann even when it is whole (100.0).
        bool ok = false;
        if (sizeBytes->is_number_unsigned()) {
            const auto value = sizeBytes->get<std::uint64_t>();
            ok = value >= 1 && value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
            size = static_cast<qint64>(value);
        } else if (sizeBytes->is_number_integer()) {
            const auto value = sizeBytes->get<std::int64_t>();
            ok = value >= 1;
            size = value;
        }
        if (!ok)
            refuse(quoted("sizeBytes") + QStringLiteral(" must be a positive whole number"));
    }
    return UpdateManifest{*parsed, address, QString::fromStdString(sha->get<std::string>()), size};
}
