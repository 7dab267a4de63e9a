#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "models/update/update_manifest.h"

class HttpClient;

// Downloads the installer into memory, tests its size and SHA-256 against the manifest and only
// then writes it into the target folder, and once it is written deletes the older installers. A
// download that fails any test, or cannot be written (UpdateWriteException), leaves the folder
// as it was.
class UpdateDownloader {
public:
    using Progress = std::function<void(std::optional<double> fraction)>;
    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};
    // Without a published size the body is cut off here, so a hostile server cannot fill memory.
    static constexpr qint64 unpublishedSizeCap = qint64(1) << 30;

    UpdateDownloader(std::shared_ptr<HttpClient> client, QString targetFolder,
                     std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // The temporary folder's Quorvane\updates.
    static QString defaultTargetFolder();

    QCoro::Task<QString> download(UpdateManifest manifest, Progress onProgress = {});

    // Constant-time comparison of two hash texts.
    static bool sameDigest(const QString &a, const QString &b);
    static QString sha256Hex(const QByteArray &bytes);

private:
    // Every installer of the folder but `kept`.
    void deleteOldInstallers(const QString &kept) const;

    std::shared_ptr<HttpClient> _client;
    QString _targetFolder;
    std::chrono::milliseconds _timeLimit;
};
