#pragma once

#include <QChar>

#include <functional>

#include "models/os/file_icon_bitmap.h"
#include "models/os/file_icon_provider.h"
#include "models/os/file_icon_rules.h"

namespace os {

// Generic 32 x 32 icons by file kind (program, shortcut, script, library, folder, document) for
// files that exist on the simulated machine. The file itself is never opened, and the same
// paths are refused as on Windows.
class SimulatedFileIconProvider : public FileIconProvider {
public:
    enum class Kind { program, shortcut, script, library, folder, document };
    static constexpr int iconSize = 32;

    // isNetworkDrive: the simulated machine's mapped network drives (none by default).
    explicit SimulatedFileIconProvider(std::function<bool(QChar letter)> isNetworkDrive = {});

    std::optional<QByteArray> extract(const QString &path) override;

    static Kind kindOf(const QString &windowsPath, bool isFolder);
    // Blue, green, red, alpha per pixel, rows top to bottom.
    static fileicon::Bytes pixelsFor(Kind kind);

private:
    std::optional<QByteArray> extractUncached(const QString &trimmedPath);

    std::function<bool(QChar)> _isNetworkDrive;
    fileicon::IconCache<QByteArray> _cache;
};

} // namespace os
