#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace os {

// The icon Explorer shows for a file, as the bytes of a 32-bit BMP that any image decoder reads.
// Answers are cached per provider (one per application instance), failures included; network
// locations are never asked about.
class FileIconProvider {
public:
    virtual ~FileIconProvider() = default;
    // Nothing for an empty path, a missing file, a file without icon or a network location.
    virtual std::optional<QByteArray> extract(const QString &path) = 0;
};

// The platform's provider: the Windows shell, or the simulated machine's generic icons.
std::unique_ptr<FileIconProvider> makeFileIconProvider();

} // namespace os
