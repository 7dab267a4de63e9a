#pragma once

#include <QString>

// The running program's product version as its package reports it: the host's version resource
// on Windows, the build's own version elsewhere. The part after the first "+" is the build number.
struct PackageInfo {
    QString version;
    QString buildNumber;

    static PackageInfo fromProductVersion(const QString &productVersion);
};

namespace os {

// Throws std::runtime_error when the version cannot be read.
PackageInfo packageInfo();

} // namespace os
