#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Turning task paths (which come from task files and from the catalogue's output, so are not
// to be trusted) into file paths. Every segment is made a plain name of one folder or file,
// and the result must lie under the folder it was joined to, so no task path can reach a file
// outside the Windows task folder or the stored copies.
namespace task_paths {

// "." and ".." (and what is empty) give ""; the characters < > : " / \ | ? * and control
// characters become "_"; trailing dots and blanks are trimmed; a reserved device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension) gets a leading "_".
QString sanitiseSegment(const QString &segment);

// The segments of a path split at backslashes and forward slashes, each sanitised, the ones
// left empty dropped.
QStringList sanitisedSegments(const QString &path);
QStringList sanitisedSegments(const QStringList &segments);

// The folder joined with the segments (backslashes for a drive path, else "/"); none when a
// segment is not a plain name or the result would not lie strictly under the folder.
std::optional<QString> joinUnder(const QString &folder, const QStringList &segments);

// Whether path is folder itself or lies below it, after resolving "." and ".." and repeated
// separators; without regard to case for drive paths.
bool isAtOrBelow(const QString &path, const QString &folder);

struct StoredCopy {
    QString folder; // the folder of the copy, under the stored task files folder
    QString file;   // the copy itself
};
// Where the stored copy of a task lies: the stored folder + the task's folders + its name.
// None when the name sanitises to nothing.
std::optional<StoredCopy> storedCopyLocation(const QString &storedFolder, const QStringList &folders,
                                             const QString &name);

} // namespace task_paths
