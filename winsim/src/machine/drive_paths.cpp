#include "machine/drive_paths.h"

#include "machine/state_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace winsim {

bool DrivePaths::isAbsolute(const QString &windowsPath)
{
    return windowsPath.size() >= 3 && windowsPath.at(0).isLetter() && windowsPath.at(1) == QLatin1Char(':') &&
           (windowsPath.at(2) == QLatin1Char('\\') || windowsPath.at(2) == QLatin1Char('/'));
}

QString DrivePaths::toHost(const QString &windowsPath) const
{
    // The host's file names are UTF-8: a lone surrogate is U+FFFD on this drive.
    QString p = withoutLoneSurrogates(windowsPath);
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.size() < 2 || !p.at(0).isLetter() || p.at(1) != QLatin1Char(':'))
        return {};
    QString host = _root + QStringLiteral("/drive_") + p.at(0).toLower();
    bool onDisk = QFileInfo(host).isDir();
    // "." and ".." are resolved by the text, as GetFullPathName does, so no path leaves the
    // drive's folder (C:\.. is C:\).
    QStringList parts;
    for (const QString &part : p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    for (const QString &part : parts) {
        QString name = part;
        if (onDisk) {
            onDisk = false;
            const QStringList entries =
                QDir(host).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    name = entry;
                    onDisk = true;
                    break;
                }
            }
        }
        host += QLatin1Char('/') + name;
        if (onDisk)
            onDisk = QFileInfo(host).isDir();
    }
    return host;
}

QString DrivePaths::toWindows(const QString &hostPath) const
{
    const QString prefix = QDir::cleanPath(_root) + QStringLiteral("/drive_");
    const QString clean = QDir::cleanPath(hostPath);
    if (!clean.startsWith(prefix) || clean.size() <= prefix.size())
        return {};
    const QChar drive = clean.at(prefix.size()).toUpper();
    QString rest = clean.mid(prefix.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (rest.isEmpty())
        rest = QStringLiteral("\\");
    return QString(drive) + QLatin1Char(':') + rest;
}

QString DrivePaths::comparable(const QString &windowsPath)
{
    QString p = windowsPath.trimmed().toLower();
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (isAbsolute(p)) {
        QStringList parts;
        for (const QString &part : p.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                if (!parts.isEmpty())
                    parts.removeLast();
                continue;
            }
            parts << part;
        }
        p = p.left(3) + parts.join(QLatin1Char('\\'));
    }
    while (p.contains(QStringLiteral("\\\\")))
        p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    while (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return p;
}

bool DrivePaths::isAtOrBelow(const QString &path, const QString &base)
{
    const QString p = comparable(path);
    const QString b = comparable(base);
    return p == b || p.startsWith(b + QLatin1Char('\\'));
}

} // namespace winsim
