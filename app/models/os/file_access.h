#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace os {

// The file reads, listings and copies of the task source, at Windows paths (a path that is
// not on a drive is taken as a host path as it stands, for tests). Access denial is its own
// outcome, with the text Windows gives it, because the callers treat it apart from other
// failures: a task file the user may not read is listed as "Access Denied", a folder that
// cannot be listed is marked for administrator rights.
//
// On Windows the system answers denial itself. Elsewhere the process usually runs with rights
// that ignore file modes (CI runs as root), so the simulated side also denies every path that
// winsim marks protected for the current (non-)elevated process.

enum class FileStatus { ok, notFound, accessDenied, failed };

struct FileOutcome {
    FileStatus status = FileStatus::ok;
    QString error; // "Access is denied." for accessDenied, else the system's text

    bool ok() const { return status == FileStatus::ok; }
};

struct FileRead : FileOutcome {
    QByteArray bytes;
};

struct DirectoryListing : FileOutcome {
    QStringList entries; // full paths in the form asked for, files and folders, by name
    QStringList folders; // the entries that are folders, same order
};

inline const QString accessDeniedText = QStringLiteral("Access is denied.");

// The host path the path names: a drive path mapped, anything else as it stands.
QString fileSystemPath(const QString &path);

// Whether the platform refuses this process the path. Windows: never asked of the program,
// the system decides at each access. Simulated: winsim's protected paths.
bool isAccessDenied(const QString &path);

// A file (not a folder) that exists and that the process may see.
bool isVisibleFile(const QString &path);
bool isDirectory(const QString &path);

FileRead readFile(const QString &path);
// Entries of one folder, not following links.
DirectoryListing listDirectory(const QString &path);
// Replaces the target; the target's folder must exist.
FileOutcome copyFile(const QString &source, const QString &target);
// Replaces the target in place of a rename: the stored copies are never read back, and a
// truncated copy is re-made on the next accept.
FileOutcome writeFile(const QString &path, const QByteArray &bytes);
FileOutcome makeDirectories(const QString &path);
// A second name for an existing file, at host paths on one volume; false where the file system
// has no such names (FAT, some network shares) or the name is taken.
bool linkFile(const QString &hostFile, const QString &hostLink);
// Renames the file over the target in one step, at host paths on one volume: the target is
// the old file or the new one at every moment, never missing.
bool replaceFile(const QString &hostFile, const QString &hostTarget);

// Every file below the folder that can be listed: first each subfolder, depth first in
// listing order, then the folder itself, each contributing its files. A subfolder that cannot
// be listed contributes nothing and is logged; nothing here throws.
QStringList allAccessibleFiles(const QString &folder);

// Test hook of the simulated side: the controls file it reads protected paths from.
QString simulatedControlsFile();

} // namespace os
