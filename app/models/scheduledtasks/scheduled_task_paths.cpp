#include "models/scheduledtasks/scheduled_task_paths.h"

#include <QDir>
#include <QRegularExpression>

namespace task_paths {

namespace {

bool isDrivePath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:([\\/]|$))"));
    return drive.match(path).hasMatch();
}

bool isReservedDeviceName(const QString &segment)
{
    static const QRegularExpression reserved(QStringLiteral(R"(^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(segment).hasMatch();
}

QString forwardClean(const QString &path)
{
    QString forward = path;
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(forward);
}

} // namespace

QString sanitiseSegment(const QString &segment)
{
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        return {};
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString clean;
    clean.reserve(segment.size());
    for (const QChar c : segment)
        clean += (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c)) ? QLatin1Char('_') : c;
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))))
        clean.chop(1);
    if (isReservedDeviceName(clean))
        clean.prepend(QLatin1Char('_'));
    return clean;
}

QStringList sanitisedSegments(const QStringList &segments)
{
    QStringList clean;
    for (const QString &segment : segments) {
        const QString safe = sanitiseSegment(segment);
        if (!safe.isEmpty())
            clean << safe;
    }
    return clean;
}

QStringList sanitisedSegments(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral(R"([\\/])"));
    return sanitisedSegments(path.split(separators, Qt::SkipEmptyParts));
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    const Qt::CaseSensitivity cs = isDrivePath(folder) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString p = forwardClean(path);
    QString base = forwardClean(folder);
    if (p.compare(base, cs) == 0)
        return true;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return p.startsWith(base, cs);
}

std::optional<QString> joinUnder(const QString &folder, const QStringList &segments)
{
    if (segments.isEmpty())
        return std::nullopt;
    const QChar separator = isDrivePath(folder) ? QLatin1Char('\\') : QLatin1Char('/');
    QString joined = folder;
    for (const QString &segment : segments) {
        if (segment.isEmpty() || sanitiseSegment(segment) != segment)
            return std::nullopt;
        if (!joined.endsWith(separator))
            joined += separator;
        joined += segment;
    }
    if (!isAtOrBelow(joined, folder) || forwardClean(joined).compare(forwardClean(folder), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return joined;
}

std::optional<StoredCopy> storedCopyLocation(const QString &storedFolder, const QStringList &folders,
                                             const QString &name)
{
    const QString file = sanitiseSegment(name);
    if (file.isEmpty())
        return std::nullopt;
    const QStringList safeFolders = sanitisedSegments(folders);
    StoredCopy copy;
    if (safeFolders.isEmpty()) {
        copy.folder = storedFolder;
    } else {
        const auto folder = joinUnder(storedFolder, safeFolders);
        if (!folder)
            return std::nullopt;
        copy.folder = *folder;
    }
    const auto target = joinUnder(copy.folder, {file});
    if (!target || !isAtOrBelow(*target, storedFolder))
        return std::nullopt;
    copy.file = *target;
    return copy;
}

} // namespace task_paths
