#pragma once

#include <QString>
#include <QVariant>

#include <functional>

#include "views/page_table_model.h"

// The cells the list pages' tables have alike, for a row type that holds its shown texts.
namespace list_page_columns {

template <class Row> using Column = typename KeyedTableModel<Row>::Column;

// A text cell: shown, as tooltip and read aloud.
template <class Row>
Column<Row> text(const QString &label, QString Row::*field, TableCellKind kind = TableCellKind::text)
{
    return Column<Row>{label, kind, [field](const Row &row, int role) -> QVariant {
                           if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                               return row.*field;
                           return {};
                       }};
}

// The first column: the item's name, which type-ahead goes by, beside its icon.
template <class Row>
Column<Row> name(const QString &label, QString Row::*field, std::function<QVariant(const Row &)> icon)
{
    return Column<Row>{label, TableCellKind::name, [field, icon](const Row &row, int role) -> QVariant {
                           if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole ||
                               role == PageTableModel::RowLabelRole)
                               return row.*field;
                           if (role == Qt::DecorationRole)
                               return icon(row);
                           return {};
                       }};
}

// The "Always ignore" switch, read aloud as on or off; it takes no change while enabled()
// says no (the page is busy).
template <class Row> Column<Row> alwaysIgnore(bool Row::*field, std::function<bool()> enabled)
{
    return Column<Row>{QStringLiteral("Always ignore"), TableCellKind::toggle,
                       [field, enabled](const Row &row, int role) -> QVariant {
                           if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                               return row.*field ? QStringLiteral("On") : QStringLiteral("Off");
                           if (role == PageTableModel::ToggleValueRole)
                               return row.*field;
                           if (role == PageTableModel::ToggleEnabledRole)
                               return enabled();
                           return {};
                       }};
}

// The "Notes" cell with its editor.
template <class Row> Column<Row> notes(QString Row::*field)
{
    return Column<Row>{QStringLiteral("Notes"), TableCellKind::notes, [field](const Row &row, int role) -> QVariant {
                           if (role == Qt::DisplayRole || role == PageTableModel::NoteRole ||
                               role == Qt::AccessibleTextRole)
                               return row.*field;
                           return {};
                       }};
}

// The model of rows keyed by their key field, compared by their sameContent.
template <class Row> KeyedTableModel<Row> *model(QList<Column<Row>> columns, QObject *parent)
{
    return new KeyedTableModel<Row>([](const Row &row) { return row.key; },
                                    [](const Row &a, const Row &b) { return a.sameContent(b); }, std::move(columns),
                                    parent);
}

} // namespace list_page_columns
