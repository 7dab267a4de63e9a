#include "models/update/update_downloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "models/os/http_client.h"

UpdateDownloader::UpdateDownloader(std::shared_ptr<HttpClient> client, QString targetFolder,
                                   std::chrono::milliseconds timeLimit)
    : _client(std::move(client)), _targetFolder(std::move(targetFolder)), _timeLimit(timeLimit)
{
}

QString UpdateDownloader::defaultTargetFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Quorvane/updates"));
}

bool UpdateDownloader::sameDigest(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(a.at(i).unicode() ^ b.at(i).unicode());
    return difference == 0;
}

QString UpdateDownloader::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void UpdateDownloader::deleteOldInstallers(const QString &kept) const
{
    static const QRegularExpression installer(QStringLiteral("^Quorvane-Setup-.*\\.exe$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QDir folder(_targetFolder);
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (installer.match(file.fileName()).hasMatch() && file.fileName() != kept)
            QFile::remove(file.absoluteFilePath()); // one that will not go is left; the next is tried
    }
}

QCoro::Task<QString> UpdateDownloader::download(UpdateManifest manifest, Progress onProgress)
{
    HttpRequest request;
    request.url = manifest.url;
    std::unique_ptr<HttpBodyStream> stream = co_await _client->open(request, _timeLimit);
    if (stream->status() != 200)
        throw UpdateHttpException(manifest.url, stream->status());

    const std::optional<qint64> announced = stream->contentLength();
    const std::optional<qint64> published = manifest.sizeBytes;
    const qint64 cap = published.value_or(unpublishedSizeCap);
    auto tooLarge = [cap] {
        return UpdateVerificationException(QStringLiteral("download is larger than %1 bytes").arg(cap));
    };
    // A server that announces more than may come is refused before a byte of the body is read.
    if (announced && *announced > cap) {
        stream->cancel();
        throw tooLarge();
    }
    const std::optional<qint64> total = published ? published : announced;

    QByteArray bytes;
    while (true) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await stream->nextChunk(_timeLimit);
        } catch (...) {
            stream->cancel();
            throw;
        }
        if (!chunk)
            break;
        bytes += *chunk;
        if (bytes.size() > cap) {
            stream->cancel();
            throw tooLarge();
        }
        if (onProgress) {
            if (total && *total >= 1)
                onProgress(std::min(1.0, double(bytes.size()) / double(*total)));
            else
                onProgress(std::nullopt);
        }
    }
    stream.reset();

    if (published && bytes.size() != *published)
        throw UpdateVerificationException(
            QStringLiteral("expected %1 bytes, received %2").arg(*published).arg(bytes.size()));
    if (!sameDigest(sha256Hex(bytes), manifest.sha256))
        throw UpdateVerificationException(QStringLiteral("SHA-256 does not match the published value"));

    if (!QDir().mkpath(_targetFolder))
        throw UpdateWriteException(QStringLiteral("cannot create ") + QDir::toNativeSeparators(_targetFolder));
    const QString name = UpdateManifest::installerFileNameFor(manifest.version);
    const QString path = QDir(_targetFolder).filePath(name);
    // Written under a temporary name and renamed when complete: a failed write leaves no file that
    // looks like an installer, and the older ones stay until the new one is there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw UpdateWriteException(QStringLiteral("cannot write ") + QDir::toNativeSeparators(path) +
                                   QStringLiteral(": ") + file.errorString());
    deleteOldInstallers(name);
    co_return path;
}
