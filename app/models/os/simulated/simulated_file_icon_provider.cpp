#include "models/os/simulated/simulated_file_icon_provider.h"

#include <QFileInfo>

#include "models/os/host_paths.h"

namespace os {

SimulatedFileIconProvider::SimulatedFileIconProvider(std::function<bool(QChar)> isNetworkDrive)
    : _isNetworkDrive(std::move(isNetworkDrive))
{
}

std::optional<QByteArray> SimulatedFileIconProvider::extract(const QString &path)
{
    return _cache.get(path.toStdWString(), [this](const std::wstring &trimmedPath) {
        return extractUncached(QString::fromStdWString(trimmedPath));
    });
}

std::optional<QByteArray> SimulatedFileIconProvider::extractUncached(const QString &trimmedPath)
{
    const auto letter = fileicon::localDriveLetter(trimmedPath.toStdWString());
    if (!letter || (_isNetworkDrive && _isNetworkDrive(QChar(static_cast<char16_t>(*letter)))))
        return std::nullopt;
    // The device forms (\\?\C:\..., \\.\C:\...) name the same file as the drive form.
    QString drivePath = trimmedPath;
    drivePath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (drivePath.at(1) != QLatin1Char(':'))
        drivePath.remove(0, 4);
    const QString host = toHostPath(drivePath);
    if (host.isEmpty())
        return std::nullopt;
    const QFileInfo info(host);
    if (!info.exists())
        return std::nullopt;
    const fileicon::Bytes bmp = fileicon::encodeBmp(pixelsFor(kindOf(trimmedPath, info.isDir())), iconSize, iconSize);
    return QByteArray(reinterpret_cast<const char *>(bmp.data()), static_cast<qsizetype>(bmp.size()));
}

SimulatedFileIconProvider::Kind SimulatedFileIconProvider::kindOf(const QString &windowsPath, bool isFolder)
{
    if (isFolder)
        return Kind::folder;
    const QString name = windowsPath.section(QLatin1Char('\\'), -1);
    const QString extension =
        name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1).toLower() : QString();
    static const QStringList programs{QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("scr"),
                                      QStringLiteral("msc"), QStringLiteral("msi")};
    static const QStringList shortcuts{QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("appref-ms")};
    static const QStringList scripts{QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"),
                                     QStringLiteral("vbs"), QStringLiteral("js"),  QStringLiteral("wsf")};
    static const QStringList libraries{QStringLiteral("dll"), QStringLiteral("sys"), QStringLiteral("ocx"),
                                       QStringLiteral("cpl")};
    if (programs.contains(extension))
        return Kind::program;
    if (shortcuts.contains(extension))
        return Kind::shortcut;
    if (scripts.contains(extension))
        return Kind::script;
    if (libraries.contains(extension))
        return Kind::library;
    return Kind::document;
}

fileicon::Bytes SimulatedFileIconProvider::pixelsFor(Kind kind)
{
    std::uint32_t fill = 0xFF2563EB;
    std::uint32_t edge = 0xFF1E40AF;
    switch (kind) {
    case Kind::program:
        break;
    case Kind::shortcut:
        fill = 0xFF059669;
        edge = 0xFF065F46;
        break;
    case Kind::script:
        fill = 0xFFD97706;
        edge = 0xFF92400E;
        break;
    case Kind::library:
        fill = 0xFF6B7280;
        edge = 0xFF374151;
        break;
    case Kind::folder:
        fill = 0xFFFBBF24;
        edge = 0xFFB45309;
        break;
    case Kind::document:
        fill = 0xFFFFFFFF;
        edge = 0xFF9CA3AF;
        break;
    }
    // A rounded square, 2 px in from the edges, with a 1-px outline; transparent around it.
    const int n = iconSize;
    const int inset = 2;
    const int radius = 5;
    fileicon::Bytes pixels(static_cast<std::size_t>(n * n * 4), 0);
    const auto inside = [&](int x, int y, int shrink) {
        const int lo = inset + shrink;
        const int hi = n - 1 - inset - shrink;
        if (x < lo || x > hi || y < lo || y > hi)
            return false;
        const int r = radius - shrink;
        const int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
        const int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!inside(x, y, 0))
                continue;
            const std::uint32_t c = inside(x, y, 1) ? fill : edge;
            std::uint8_t *px = pixels.data() + (y * n + x) * 4;
            px[0] = static_cast<std::uint8_t>(c);
            px[1] = static_cast<std::uint8_t>(c >> 8);
            px[2] = static_cast<std::uint8_t>(c >> 16);
            px[3] = static_cast<std::uint8_t>(c >> 24);
        }
    }
    return pixels;
}

#ifndef Q_OS_WIN
std::unique_ptr<FileIconProvider> makeFileIconProvider()
{
    return std::make_unique<SimulatedFileIconProvider>();
}
#endif

} // namespace os
