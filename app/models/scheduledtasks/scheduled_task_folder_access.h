#pragma once

#include <QString>
#include <QStringList>

// Whether the program can list a Task Scheduler folder's task files; the tasks page marks the
// folders that need administrator rights.
enum class ScheduledTaskFolderAccess { readable, accessDenied, missing };

class ScheduledTaskFolderAccessProbe {
public:
    // The Windows task folder for the root ("" or "/"), else the task folder with the folder's
    // "/"-separated parts.
    static QString resolveAbsolutePath(const QString &folder);
    // readable when the folder's entries can be listed, accessDenied when the system refuses
    // (or winsim marks the folder protected), missing when it is not there or fails otherwise.
    static ScheduledTaskFolderAccess probe(const QString &folder);
    // Whether a collection message says that access was denied to this folder itself or to a
    // task directly in it (its quoted path names the task or the folder).
    static bool hasAccessDeniedCollectionErrorForFolder(const QString &folder, const QStringList &messages);
};
