#include "views/pages/task_folder_tree_node.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace {

// Built with owned nodes first, so that a node's address stays put while its siblings grow.
struct Building {
    QString name;
    QString path;
    std::vector<std::unique_ptr<Building>> children;
};

void sortByName(std::vector<std::unique_ptr<Building>> &nodes)
{
    // Plain code-unit order of the lower-cased names; stable, so two names equal in lower case
    // keep the order they came in.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto &a, const auto &b) { return a->name.toLower() < b->name.toLower(); });
    for (auto &node : nodes)
        sortByName(node->children);
}

std::vector<TaskFolderTreeNode> freeze(std::vector<std::unique_ptr<Building>> &nodes)
{
    std::vector<TaskFolderTreeNode> frozen;
    frozen.reserve(nodes.size());
    for (auto &node : nodes)
        frozen.push_back(TaskFolderTreeNode{std::move(node->name), std::move(node->path), freeze(node->children)});
    return frozen;
}

} // namespace

std::vector<TaskFolderTreeNode> TaskFolderTreeNode::fromPaths(const QStringList &paths)
{
    std::vector<std::unique_ptr<Building>> roots;
    QHash<QString, Building *> byPath;
    for (QString path : paths) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (path.isEmpty() || path == QLatin1String("/"))
            continue;
        const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        Building *parent = nullptr;
        QString levelPath;
        for (const QString &segment : segments) {
            levelPath = levelPath.isEmpty() ? segment : levelPath + QLatin1Char('/') + segment;
            Building *node = byPath.value(levelPath);
            if (!node) {
                auto made = std::make_unique<Building>();
                made->name = segment;
                made->path = levelPath;
                node = made.get();
                byPath.insert(levelPath, node);
                (parent ? parent->children : roots).push_back(std::move(made));
            }
            parent = node;
        }
    }
    sortByName(roots);
    return freeze(roots);
}

QStringList TaskFolderTreeNode::ancestorsOf(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return {};
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList ancestors;
    QString joined;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        joined = i == 0 ? segments[i] : joined + QLatin1Char('/') + segments[i];
        ancestors << joined;
    }
    return ancestors;
}
