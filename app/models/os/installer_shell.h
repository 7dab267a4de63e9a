#pragma once

#include <QString>

namespace os {

struct InstallerStart {
    // False: the file's SHA-256 no longer matched, and nothing was started.
    bool verified = false;
    // ShellExecuteW's answer; above 32 means started.
    long long code = 0;
};

// Opens the installer so that no other process can change, replace or delete it (the program
// may run elevated, the folder belongs to the user), checks its SHA-256 once more from that
// handle, starts it through the shell and lets the file go only after the shell has answered.
InstallerStart startVerifiedInstaller(const QString &path, const QString &sha256);

} // namespace os
