#pragma once

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include "support/views/heard_events.h"
#include "support/views/scripted_prompts.h"
#include "views/page_table_model.h"
#include "views/widgets/custom_table.h"

// A page's table worked from the keyboard alone, as a user without a mouse meets it: Tab from
// the search field to the rows, Down to the second row, Enter, the menu key. Each step returns
// what went wrong, or nothing.
namespace keyboard_rows {

// Backtab from the rows: the table's header, then a control that reads before the table,
// above it or to its left, and Tab back again.
inline QString backFromRowsToTheHeader(CustomTable *table)
{
    QTest::keyClick(table->body(), Qt::Key_Backtab);
    if (QApplication::focusWidget() != table->header())
        return QStringLiteral("Backtab from the rows misses the table's header");
    QTest::keyClick(table->header(), Qt::Key_Backtab);
    QWidget *before = QApplication::focusWidget();
    const QRect tableArea(table->mapToGlobal(QPoint(0, 0)), table->size());
    const QRect beforeArea = before ? QRect(before->mapToGlobal(QPoint(0, 0)), before->size()) : QRect();
    if (!before || table->isAncestorOf(before) ||
        !(beforeArea.bottom() <= tableArea.top() || beforeArea.right() <= tableArea.left()))
        return QStringLiteral("before the table comes %1 \"%2\", which does not read before it")
            .arg(before ? QString::fromLatin1(before->metaObject()->className()) : QStringLiteral("nothing"),
                 before ? before->accessibleName() : QString());
    QTest::keyClick(before, Qt::Key_Tab);
    QTest::keyClick(table->header(), Qt::Key_Tab);
    return QApplication::focusWidget() == table->body() ? QString() : QStringLiteral("Tab lost its way back");
}

// Tab from the search field until the rows have the focus, never leaving the page.
inline QString tabFromSearchToRows(QWidget *page, QLineEdit *search, CustomTable *table, int limit = 40)
{
    search->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return QStringLiteral("nothing has the focus");
        if (focused == table->body())
            return backFromRowsToTheHeader(table);
        if (!page->isAncestorOf(focused))
            return QStringLiteral("Tab left the page for %1 \"%2\"")
                .arg(QString::fromLatin1(focused->metaObject()->className()), focused->accessibleName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return QStringLiteral("Tab never reached the rows");
}

// Home, then Down: the second row is the page's selection, and a screen reader hears it.
inline QString downSelectsTheSecondRow(CustomTable *table)
{
    CustomTableBody *body = table->body();
    Listening listening;
    QTest::keyClick(body, Qt::Key_Home);
    QTest::keyClick(body, Qt::Key_Down);
    const QString key = table->model()->index(1, 0).data(PageTableModel::SelectionKeyRole).toString();
    if (!QTest::qWaitFor([&] { return table->selectedKey() == key; }, 2000))
        return QStringLiteral("the page selected \"%1\", not \"%2\"").arg(table->selectedKey(), key);
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(body);
    QAccessibleTableInterface *grid = rows ? rows->tableInterface() : nullptr;
    if (!grid || grid->selectedRows() != QList<int>{1})
        return QStringLiteral("a screen reader does not see the second row selected");
    if (!listening.has(QAccessible::Selection, body, grid->columnCount()) ||
        !listening.has(QAccessible::Focus, body, grid->columnCount()))
        return QStringLiteral("a screen reader was not told of the selection");
    return {};
}

// The menu key and Shift+F10 on the selected row ask for its menu, opened over the row.
inline QString menuKeysOpenTheMenuAtTheRow(CustomTable *table, ScriptedPrompts &prompts)
{
    CustomTableBody *body = table->body();
    const int row = table->shownSelectedRow();
    for (const QKeyCombination &keys :
         {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        const qsizetype before = prompts.asked.size();
        QTest::keyClick(body, keys.key(), keys.keyboardModifiers());
        // The row where it is on the screen as the menu opens.
        const QRect band = table->rowRect(row);
        const QRect onScreen(body->viewport()->mapToGlobal(band.topLeft()), band.size());
        if (prompts.asked.size() != before + 1 || prompts.asked.last().kind != QLatin1String("menu"))
            return QStringLiteral("%1 asked no menu").arg(QKeySequence(keys).toString());
        if (!onScreen.contains(prompts.asked.last().position))
            return QStringLiteral("the menu opens at %1,%2, away from the row at %3,%4 %5x%6")
                .arg(prompts.asked.last().position.x())
                .arg(prompts.asked.last().position.y())
                .arg(onScreen.x())
                .arg(onScreen.y())
                .arg(onScreen.width())
                .arg(onScreen.height());
        prompts.answerPendingMenu(std::nullopt);
        QTest::qWait(0);
    }
    return {};
}

// The first steps every page takes without a mouse: Tab from the search field to the rows,
// then Down to the second row.
inline QString tabToTheRowsAndDown(QWidget *page, QLineEdit *search, CustomTable *table)
{
    const QString tab = tabFromSearchToRows(page, search, table);
    return tab.isEmpty() ? downSelectsTheSecondRow(table) : tab;
}

} // namespace keyboard_rows
