#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One folder of the Scheduled Tasks page's folder tree: its last segment, its folder path
// (segments from the top joined by "/", no leading or trailing "/") and its sub-folders in
// display order.
struct TaskFolderTreeNode {
    QString name;
    QString path;
    std::vector<TaskFolderTreeNode> children;

    // The tree of flat folder paths ("\" and "/" both separate; empty segments are dropped). A
    // folder named only inside a longer path still gets a node; paths that differ only in case
    // are separate folders. Siblings are ordered by their lower-cased names.
    static std::vector<TaskFolderTreeNode> fromPaths(const QStringList &paths);

    // The proper ancestors of a folder path, from the top ("A", "A/B" for "A/B/C"); none for the
    // root ("" or "/").
    static QStringList ancestorsOf(const QString &path);
};
