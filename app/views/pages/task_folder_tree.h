#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

#include "views/pages/task_folder_tree_node.h"

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class TaskFolderTree;

// The chevron in front of a folder with sub-folders: it only expands or collapses.
class TaskFolderChevron : public QAbstractButton {
    Q_OBJECT
public:
    explicit TaskFolderChevron(QWidget *parent = nullptr);

    bool isOpen() const { return _open; }
    void setOpen(bool open, const QString &folderName);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _open = false;
};

// One folder row of the tree: leading chevron (or its blank), the name, the selected fill.
class TaskFolderTreeRow : public QWidget {
    Q_OBJECT
public:
    struct Shown {
        QString path;
        QString label;
        int depth = 0;
        bool hasChildren = false;
        bool expanded = false;
        bool selected = false;
        bool isRoot = false;
    };

    explicit TaskFolderTreeRow(TaskFolderTree *tree);

    const Shown &shown() const { return _shown; }
    void setShown(const Shown &shown);
    TaskFolderChevron *chevron() const { return _chevron; }

    // The two fills of the selected row.
    static constexpr QRgb selectedDark = 0xFF2A2F36;
    static constexpr QRgb selectedLight = 0xFFE5E7EB;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TaskFolderTree *_tree;
    TaskFolderChevron *_chevron;
    Shown _shown;
};

// The Task Scheduler folders of the Scheduled Tasks page: a framed panel with one top row,
// "Task Scheduler Library" for the root "/", and the folders below it. The tree keeps which
// folders are open and which one is drawn as selected; choosing a folder is the page's, which
// hears of taps and right clicks and sets the selection back.
class TaskFolderTree : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 240;
    static constexpr int rowHeight = 30;
    static inline const QString rootPath = QStringLiteral("/");
    static inline const QString rootLabel = QStringLiteral("Task Scheduler Library");

    explicit TaskFolderTree(QWidget *parent = nullptr);

    // While loading, the panel shows only a progress ring.
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    void setFolderPaths(const QStringList &paths);
    const std::vector<TaskFolderTreeNode> &roots() const { return _roots; }

    void setSelectedFolder(const QString &path);
    QString selectedFolder() const { return _selected; }

    // The root is always open and never in the set.
    bool isExpanded(const QString &path) const;
    void setExpanded(const QString &path, bool expanded);
    void toggleExpanded(const QString &path);
    void expandAncestorsOf(const QString &path);
    const QSet<QString> &expandedFolders() const { return _expanded; }

    // The rows now shown, top to bottom.
    std::vector<TaskFolderTreeRow::Shown> shownRows() const;
    // The row widget shown for a folder path, or null when it is not shown (a closed ancestor).
    TaskFolderTreeRow *rowFor(const QString &path) const;
    QScrollArea *scrollArea() const { return _scroll; }
    QWidget *progressRing() const { return _ring; }

    // After the next frame, while shown, scrolls the selected row a quarter of the way down the
    // visible part of the tree, at once.
    void revealSelected();

    // The row's gestures.
    void tap(const QString &path) { Q_EMIT folderTapped(path); }
    void secondaryPress(const QString &path, const QPoint &globalPosition)
    {
        Q_EMIT folderSecondaryPressed(path, globalPosition);
    }

Q_SIGNALS:
    void folderTapped(const QString &path);
    void folderSecondaryPressed(const QString &path, const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    void addRows(const std::vector<TaskFolderTreeNode> &nodes, int depth,
                 std::vector<TaskFolderTreeRow::Shown> &into) const;

    std::vector<TaskFolderTreeNode> _roots;
    QSet<QString> _expanded;
    QString _selected = rootPath;
    bool _loading = true;

    QStackedLayout *_stack;
    QWidget *_ring;
    QScrollArea *_scroll;
    QWidget *_content;
    QVBoxLayout *_rowsLayout;
    // Rows are reused, never deleted while the tree lives: a row may be rebuilt from inside its
    // own click.
    std::vector<TaskFolderTreeRow *> _rows;
};
