#include "models/os/host_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifndef Q_OS_WIN

namespace os {

QString simulatedRoot()
{
    const QByteArray fromEnv = qgetenv("QUORVANE_SIM_ROOT");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(fromEnv));
    return QStringLiteral(QUORVANE_DEFAULT_SIM_ROOT);
}

QString toHostPath(const QString &windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.size() < 2 || !p.at(0).isLetter() || p.at(1) != QLatin1Char(':'))
        return {};
    const QString drive = QStringLiteral("drive_") + p.at(0).toLower();
    const QStringList parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);

    QString host = simulatedRoot() + QLatin1Char('/') + drive;
    bool existing = QFileInfo(host).isDir();
    for (const QString &part : parts) {
        QString name = part;
        if (existing && part != QLatin1String(".") && part != QLatin1String("..") &&
            QFileInfo::exists(host + QLatin1Char('/') + part)) {
            // The spelling asked for is on disk: the folder need not be searched (a lookup per
            // task file of a folder of thousands would search it thousands of times).
        } else if (existing) {
            // Windows ignores case: reuse the spelling already on disk.
            const QDir dir(host);
            existing = false;
            const QStringList entries =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    name = entry;
                    existing = true;
                    break;
                }
            }
        }
        host += QLatin1Char('/') + name;
        if (existing)
            existing = QFileInfo(host).isDir() || QFileInfo::exists(host);
    }
    return host;
}

QString toWindowsPath(const QString &hostPath)
{
    const QString root = simulatedRoot() + QStringLiteral("/drive_");
    const QString clean = QDir::cleanPath(hostPath);
    if (!clean.startsWith(root) || clean.size() <= root.size())
        return {};
    const QChar drive = clean.at(root.size()).toUpper();
    QString rest = clean.mid(root.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (rest.isEmpty())
        rest = QStringLiteral("\\");
    return QString(drive) + QLatin1Char(':') + rest;
}

} // namespace os

#endif
