#include "models/update/app_version.h"

#include <QHashFunctions>
#include <QRegularExpression>

VersionFormatException::VersionFormatException(const QString &source)
    : std::invalid_argument("Not an X.Y.Z version"), _source(source)
{
}

AppVersion::AppVersion(std::int64_t major, std::int64_t minor, std::int64_t patch)
    : _major(major), _minor(minor), _patch(patch)
{
}

AppVersion AppVersion::parse(const QString &text)
{
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression shape(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:\\+[0-9]+)?$"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch())
        throw VersionFormatException(text);
    std::int64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = match.captured(i + 1).toLongLong(&ok);
        if (!ok)
            throw VersionFormatException(text);
    }
    return AppVersion(parts[0], parts[1], parts[2]);
}

std::optional<AppVersion> AppVersion::tryParse(const QString &text)
{
    try {
        return parse(text);
    } catch (const VersionFormatException &) {
        return std::nullopt;
    }
}

int AppVersion::compareTo(const AppVersion &other) const
{
    if (_major != other._major)
        return _major < other._major ? -1 : 1;
    if (_minor != other._minor)
        return _minor < other._minor ? -1 : 1;
    if (_patch != other._patch)
        return _patch < other._patch ? -1 : 1;
    return 0;
}

QString AppVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(_major).arg(_minor).arg(_patch);
}

size_t qHash(const AppVersion &version, size_t seed) noexcept
{
    return qHashMulti(seed, version.major(), version.minor(), version.patch());
}
