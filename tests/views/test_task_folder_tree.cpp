/*
 * Checks how folder paths become a sorted tree and how the tree widget shows, opens, selects and
 * scrolls to its rows. The first tests call the node functions directly and compare flattened
 * text. The others build a new widget each, give it paths, then act by mouse click or method call
 * and read back the rows shown, the selection and the accessibility data. A folder's path is its
 * identity throughout, with "/" for the root row.
 */
#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "views/pages/task_folder_tree.h"
#include "views/pages/task_folder_tree_node.h"

namespace {

// The tree as indented text, one node per line: "Microsoft", " Windows", "  Defrag".
QStringList outline(const std::vector<TaskFolderTreeNode> &nodes, int depth = 0)
{
    // Depth first, each parent before its children, so the flat list shows nesting and sibling
    // order at once. Appending name and path together also catches a node with the right name
    // under the wrong parent.
    QStringList lines;
    for (const TaskFolderTreeNode &node : nodes) {
        lines << QString(depth, QLatin1Char(' ')) + node.name + QLatin1Char('=') + node.path;
        lines << outline(node.children, depth + 1);
    }
    return lines;
}

// Lists the rows now shown from top to bottom; folders inside a closed one do not appear.
QStringList shownPaths(const TaskFolderTree &tree)
{
    QStringList paths;
    for (const auto &row : tree.shownRows())
        paths << row.path;
    return paths;
}

} // namespace

class TestTaskFolderTree : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("tree");
        // Backslashes and slashes both split a path, but the resulting paths use slashes only.
        // Microsoft and Windows occur in both inputs and give one node each.
        QTest::newRow("either separator, leading ones dropped, shared ancestors once")
            << QStringList{"\\Microsoft\\Windows\\Defrag", "Microsoft/Windows/UpdateOrchestrator"}
            << QStringList{"Microsoft=Microsoft", " Windows=Microsoft/Windows", "  Defrag=Microsoft/Windows/Defrag",
                           "  UpdateOrchestrator=Microsoft/Windows/UpdateOrchestrator"};
        QTest::newRow("siblings by lower-cased name") << QStringList{"c", "B", "a"} << QStringList{"a=a", "B=B", "c=c"};
        // Comparing raw characters would put Y before x, as capitals come first. Lower-casing
        // gives x, Y, z, and the same rule applies inside Y.
        QTest::newRow("children sorted at every depth")
            << QStringList{"V/z", "V/Y/2", "V/Y/1", "V/x"}
            << QStringList{"V=V", " x=V/x", " Y=V/Y", "  1=V/Y/1", "  2=V/Y/2", " z=V/z"};
        // "A//B/" splits into A and B once the empty segments are gone, and "//A" adds nothing new
        // to the existing A.
        QTest::newRow("the root, blanks and empty segments add nothing")
            << QStringList{"", "/", "\\", "A//B/", "//A"} << QStringList{"A=A", " B=A/B"};
        // Lower-casing is for sorting only. Both folders remain, and "vendor" gets a node although
        // only its child was listed.
        QTest::newRow("case tells folders apart")
            << QStringList{"Vendor", "vendor/Sub"} << QStringList{"Vendor=Vendor", "vendor=vendor", " Sub=vendor/Sub"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void fromPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, tree);
        QCOMPARE(outline(TaskFolderTreeNode::fromPaths(paths)), tree);
    }

    // Ancestors run from the outermost inwards and leave out both the root and the folder itself,
    // so a top folder has none.
    void ancestorsOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("ancestors");
        QTest::newRow("root as slash") << "/" << QStringList{};
        QTest::newRow("root as empty") << "" << QStringList{};
        QTest::newRow("a top folder") << "Vendor" << QStringList{};
        QTest::newRow("three deep") << "Microsoft/Windows/Defrag" << QStringList{"Microsoft", "Microsoft/Windows"};
    }
    void ancestorsOf()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, ancestors);
        QCOMPARE(TaskFolderTreeNode::ancestorsOf(path), ancestors);
    }

    void withoutFoldersOnlyTheLibraryShowsWithoutChevron()
    {
        TaskFolderTree tree;
        tree.setLoading(false);
        tree.setFolderPaths({});
        // isVisible() is false for every child of a hidden window, so the chevron check below
        // would prove nothing without this call.
        tree.show();
        const auto rows = tree.shownRows();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].label, TaskFolderTree::rootLabel);
        QVERIFY(!rows[0].hasChildren);
        QVERIFY(rows[0].selected);
        QVERIFY(!tree.rowFor("/")->chevron()->isVisible());
    }

    // The chevron only opens and closes; the root has none to press and never closes.
    void chevronOpensAndClosesWithoutSelecting()
    {
        TaskFolderTree tree;
        tree.setLoading(false);
        tree.setFolderPaths({"Microsoft/Windows/Defrag", "Vendor"});
        tree.resize(240, 400);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // Attached before the first click, so a signal sent by the chevron would be caught too.
        QSignalSpy tapped(&tree, &TaskFolderTree::folderTapped);
        QCOMPARE(shownPaths(tree), (QStringList{"/", "Microsoft", "Vendor"}));
        QVERIFY(!tree.rowFor("/")->chevron()->isVisible());
        QVERIFY(!tree.rowFor("Vendor")->chevron()->isVisible());

        // This pointer is used again after the click, so the tree must keep the row and its
        // chevron alive when it updates its rows.
        TaskFolderChevron *chevron = tree.rowFor("Microsoft")->chevron();
        QVERIFY(chevron->isVisible());
        QCOMPARE(chevron->accessibleName(), QString("Expand Microsoft"));
        QTest::mouseClick(chevron, Qt::LeftButton);
        // Only one level opens: Windows appears, while Defrag stays hidden because Windows itself
        // is still closed.
        QCOMPARE(shownPaths(tree), (QStringList{"/", "Microsoft", "Microsoft/Windows", "Vendor"}));
        QCOMPARE(chevron->accessibleName(), QString("Collapse Microsoft"));
        QVERIFY(tapped.isEmpty());
        QCOMPARE(tree.selectedFolder(), QString("/"));

        // Toggling the root changes nothing. It counts as expanded without being listed among the
        // expanded folders, so code reading that list must not expect "/" in it.
        tree.toggleExpanded("/");
        QVERIFY(tree.isExpanded("/"));
        QVERIFY(!tree.expandedFolders().contains("/"));
        QTest::mouseClick(tree.rowFor("Vendor"), Qt::LeftButton);
        // One signal in all: the click on the row sent it, and the chevron click sent none.
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped[0][0].toString(), QString("Vendor"));
    }

    void closingAnAncestorHidesTheSelectedRowButKeepsTheSelection()
    {
        TaskFolderTree tree;
        tree.setLoading(false);
        tree.setFolderPaths({"Microsoft/Windows/Defrag"});
        tree.setSelectedFolder("Microsoft/Windows/Defrag");
        // Opens Microsoft and Microsoft/Windows, both of which are needed before the selected
        // folder has a row.
        tree.expandAncestorsOf("Microsoft/Windows/Defrag");
        tree.show();
        QVERIFY(tree.rowFor("Microsoft/Windows/Defrag"));
        QVERIFY(tree.rowFor("Microsoft/Windows/Defrag")->shown().selected);

        tree.toggleExpanded("Microsoft");
        QCOMPARE(shownPaths(tree), (QStringList{"/", "Microsoft"}));
        // A folder hidden in a closed one has no row and gives null, so callers must check before
        // using the result. The selection is a path held by the tree and does not depend on a row.
        QVERIFY(!tree.rowFor("Microsoft/Windows/Defrag"));
        QCOMPARE(tree.selectedFolder(), QString("Microsoft/Windows/Defrag"));
        // Opened again, the inner folders kept their state and the row shows selected.
        tree.toggleExpanded("Microsoft");
        QVERIFY(tree.rowFor("Microsoft/Windows/Defrag")->shown().selected);
    }

    // The revealed row sits a quarter of the way down the visible part of the tree.
    void revealingPlacesTheSelectedRowAQuarterDown()
    {
        QStringList paths;
        // Two-digit numbers make text order match number order: "Folder 02" sorts before "Folder
        // 10".
        for (int i = 0; i < 40; ++i)
            paths << QString("Folder %1").arg(i, 2, 10, QChar('0'));
        TaskFolderTree tree;
        tree.setLoading(false);
        tree.setFolderPaths(paths);
        tree.resize(240, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // Folder 30 has nine rows after it. A row nearer the end could reach the scroll bar's
        // maximum before it sat a quarter of the way down.
        tree.setSelectedFolder("Folder 30");
        tree.revealSelected();
        QScrollBar *bar = tree.scrollArea()->verticalScrollBar();
        // Retries while events are processed, as the scroll need not have happened by the time
        // revealSelected() returns.
        QTRY_VERIFY(bar->value() > 0);
        const TaskFolderTreeRow *row = tree.rowFor("Folder 30");
        const int shownAt = row->mapTo(tree.scrollArea()->viewport(), QPoint(0, 0)).y();
        // Measured in viewport coordinates, after scrolling. One pixel of tolerance allows for
        // rounding.
        QVERIFY2(qAbs(shownAt - tree.scrollArea()->viewport()->height() / 4) <= 1,
                 qPrintable(QString::number(shownAt)));
    }

    void rowsReadAsTreeItems()
    {
        TaskFolderTree tree;
        tree.setLoading(false);
        tree.setFolderPaths({"Vendor/Reports"});
        tree.setSelectedFolder("Vendor");
        tree.show();
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(tree.rowFor("Vendor"));
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::TreeItem);
        QCOMPARE(row->text(QAccessible::Name), QString("Vendor"));
        QVERIFY(row->state().selected);
        // Selecting Vendor did not open it; its child keeps it expandable, and so it reads as
        // collapsed.
        QVERIFY(row->state().collapsed);
        QVERIFY(!tree.accessibleName().isEmpty());
        // The chevron is there to press only where there are sub-folders.
        QCOMPARE(row->childCount(), 1);
        QCOMPARE(row->child(0)->text(QAccessible::Name), QString("Expand Vendor"));
        tree.toggleExpanded("Vendor");
        // Asked for only after Vendor is opened, since its sub-folder has no row before that.
        QAccessibleInterface *leaf = QAccessible::queryAccessibleInterface(tree.rowFor("Vendor/Reports"));
        QVERIFY(leaf);
        QCOMPARE(leaf->childCount(), 0);
        // A folder without sub-folders must not offer its chevron to screen readers, neither in
        // the count nor by index.
        QVERIFY(!leaf->child(0));
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestTaskFolderTree)
#include "test_task_folder_tree.moc"
