#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

// A text that is not a version; `source` is the text as given.
class VersionFormatException : public std::invalid_argument {
public:
    explicit VersionFormatException(const QString &source);
    const QString &source() const { return _source; }

private:
    QString _source;
};

// A release number major.minor.patch; a build suffix ("+45") is read and dropped.
class AppVersion {
public:
    AppVersion(std::int64_t major, std::int64_t minor, std::int64_t patch);

    static AppVersion parse(const QString &text);
    static std::optional<AppVersion> tryParse(const QString &text);

    std::int64_t major() const { return _major; }
    std::int64_t minor() const { return _minor; }
    std::int64_t patch() const { return _patch; }

    int compareTo(const AppVersion &other) const;
    bool isNewerThan(const AppVersion &other) const { return compareTo(other) > 0; }
    bool operator==(const AppVersion &other) const = default;
    QString toString() const;

private:
    std::int64_t _major;
    std::int64_t _minor;
    std::int64_t _patch;
};

size_t qHash(const AppVersion &version, size_t seed = 0) noexcept;
