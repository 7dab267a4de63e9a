#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "models/update/app_version.h"
#include "models/update/update_errors.h"
#include "models/update/update_url_policy.h"

// The newest published release as the update site describes it, validated.
struct UpdateManifest {
    AppVersion version;
    QUrl url;
    QString sha256;
    std::optional<qint64> sizeBytes;

    // Throws InvalidUpdateManifestException naming the first rule the text breaks.
    static UpdateManifest parse(const QByteArray &utf8, const UpdateUrlPolicy &policy);
    static QString installerFileNameFor(const AppVersion &version);
};
