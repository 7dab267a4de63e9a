#pragma once

#include <QString>

namespace winsim {

// Windows paths of the simulated drive tree. "C:\..." lives in <root>/drive_c/...; names are
// matched without regard to case, reusing the spelling already on disk, so "C:\WINDOWS" and
// "C:\Windows" are one folder.
class DrivePaths {
public:
    explicit DrivePaths(QString root) : _root(std::move(root)) {}

    // Empty for a path that is not absolute on a drive ("relative", "\\server\share").
    QString toHost(const QString &windowsPath) const;
    // Empty when the host path lies outside the drive tree.
    QString toWindows(const QString &hostPath) const;

    // Lower-cased, backslashes, no trailing backslash: the form in which two paths compare.
    static QString comparable(const QString &windowsPath);
    static bool isAbsolute(const QString &windowsPath);
    // True when path is base itself or lies below it.
    static bool isAtOrBelow(const QString &path, const QString &base);

private:
    QString _root;
};

} // namespace winsim
