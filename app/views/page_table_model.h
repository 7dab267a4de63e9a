#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

// How the data table draws a cell. Every cell still answers its text for Qt::DisplayRole, so a
// screen reader reads a switch or a pill like any other cell.
enum class TableCellKind {
    text,   // wrapping text, clipped at the cell
    name,   // a 20 x 20 picture (Qt::DecorationRole), 8 px, the text cut with an ellipsis
    toggle, // a compact switch (PageTableModel::ToggleValueRole, ToggleEnabledRole)
    notes,  // looks like text; a click edits the item's note in place
    pill,   // the text in a rounded badge of PageTableModel::PillColourRole
    mono,   // one line in the monospaced font
    line,   // one line of text, cut with an ellipsis
};

// The rows of one list page, keyed by their selection keys. A page never resets the model:
// `setRows` in the derived model diffs by key, so a row keeps its place, its selection and an
// open note editor while a collection replaces every item behind it.
class PageTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        SelectionKeyRole = Qt::UserRole + 1, // QString
        CellKindRole,                        // TableCellKind as int
        RowLabelRole,                        // the text that type-ahead matches
        ToggleValueRole,                     // bool
        ToggleEnabledRole,                   // bool; a switch without a handler is disabled
        PillColourRole,                      // QColor
        NoteRole,                            // the stored note, for the editor
    };

    using QAbstractTableModel::QAbstractTableModel;

    virtual QString keyAt(int row) const = 0;
    // The row of a selection key, or -1.
    int rowOfKey(const QString &key) const;

protected:
    // Called by derived models whenever rows move, appear or go.
    void keysChanged() { _keyIndexValid = false; }

private:
    mutable QHash<QString, int> _keyIndex;
    mutable bool _keyIndexValid = false;
};

// A page model over a vector of rows of any type. Columns are described once by the page:
// a label, a cell kind and the data of a row for a role.
template <typename Row> class KeyedTableModel : public PageTableModel {
public:
    struct Column {
        QString label;
        TableCellKind kind = TableCellKind::text;
        std::function<QVariant(const Row &row, int role)> data;
    };
    using KeyOf = std::function<QString(const Row &)>;
    using SameContent = std::function<bool(const Row &, const Row &)>;

    KeyedTableModel(KeyOf keyOf, SameContent same, QList<Column> columns, QObject *parent = nullptr)
        : PageTableModel(parent), _keyOf(std::move(keyOf)), _same(std::move(same)), _columns(std::move(columns))
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(_columns.size());
    }
    QString keyAt(int row) const override
    {
        return row >= 0 && row < int(_rows.size()) ? _keyOf(_rows[std::size_t(row)]) : QString();
    }
    const Row &rowAt(int row) const { return _rows.at(std::size_t(row)); }
    const std::vector<Row> &rows() const { return _rows; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(_rows.size()) || index.column() >= _columns.size())
            return {};
        const Column &column = _columns[index.column()];
        const Row &row = _rows[std::size_t(index.row())];
        if (role == CellKindRole)
            return int(column.kind);
        if (role == SelectionKeyRole)
            return _keyOf(row);
        return column.data ? column.data(row, role) : QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && section >= 0 && section < _columns.size() &&
            (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
            return _columns[section].label;
        return {};
    }

    // Brings the model to `next` in place: rows whose key is gone are removed, kept rows move
    // by a layout change (persistent indexes follow), new rows are inserted where they belong,
    // and kept rows whose content differs report dataChanged. Keys must be unique; a repeated
    // key is dropped after its first row, since one key can name only one row.
    void setRows(std::vector<Row> next)
    {
        // Keys are computed once per row and side; a keystroke on a large list diffs in a few passes.
        QHash<QString, int> nextPos;
        nextPos.reserve(qsizetype(next.size()));
        std::vector<QString> nextKeys;
        nextKeys.reserve(next.size());
        {
            // Repeated keys are rare: the rows are moved only when there are some.
            std::vector<bool> repeated;
            for (std::size_t i = 0; i < next.size(); ++i) {
                QString key = _keyOf(next[i]);
                if (nextPos.contains(key)) {
                    repeated.resize(next.size(), false);
                    repeated[i] = true;
                    continue;
                }
                nextPos.insert(key, int(nextKeys.size()));
                nextKeys.push_back(std::move(key));
            }
            if (!repeated.empty()) {
                std::size_t kept = 0;
                for (std::size_t i = 0; i < next.size(); ++i) {
                    if (repeated[i])
                        continue;
                    if (kept != i)
                        next[kept] = std::move(next[i]);
                    ++kept;
                }
                next.resize(kept);
            }
        }
        // Where each current row goes in next, or -1 when its item is gone.
        std::vector<int> target(_rows.size());
        for (std::size_t i = 0; i < _rows.size(); ++i)
            target[i] = nextPos.value(_keyOf(_rows[i]), -1);

        // 1. Rows whose item is gone: in runs from the bottom, or, when they are scattered (a
        // narrowing search), moved behind the kept rows by one layout change and removed at once,
        // so a keystroke costs one pass instead of one erase per run.
        int runs = 0;
        for (std::size_t i = 0; i < target.size(); ++i) {
            if (target[i] < 0 && (i == 0 || target[i - 1] >= 0))
                ++runs;
        }
        if (runs > fewRuns) {
            Q_EMIT layoutAboutToBeChanged();
            std::vector<int> newRowOf(_rows.size());
            std::vector<Row> kept, gone;
            std::vector<int> keptTarget;
            kept.reserve(_rows.size());
            keptTarget.reserve(_rows.size());
            for (std::size_t i = 0; i < _rows.size(); ++i) {
                if (target[i] >= 0) {
                    newRowOf[i] = int(kept.size());
                    kept.push_back(std::move(_rows[i]));
                    keptTarget.push_back(target[i]);
                } else {
                    newRowOf[i] = -1 - int(gone.size());
                    gone.push_back(std::move(_rows[i]));
                }
            }
            const int keptCount = int(kept.size());
            for (int &row : newRowOf)
                if (row < 0)
                    row = keptCount + (-1 - row);
            std::move(gone.begin(), gone.end(), std::back_inserter(kept));
            _rows = std::move(kept);
            remapPersistent(newRowOf);
            keysChanged();
            Q_EMIT layoutChanged();
            beginRemoveRows({}, keptCount, int(_rows.size()) - 1);
            _rows.resize(std::size_t(keptCount));
            keysChanged();
            endRemoveRows();
            target = std::move(keptTarget);
        } else if (runs > 0) {
            for (int i = int(_rows.size()) - 1; i >= 0; --i) {
                if (target[std::size_t(i)] >= 0)
                    continue;
                const int last = i;
                while (i > 0 && target[std::size_t(i - 1)] < 0)
                    --i;
                beginRemoveRows({}, i, last);
                _rows.erase(_rows.begin() + i, _rows.begin() + last + 1);
                target.erase(target.begin() + i, target.begin() + last + 1);
                keysChanged();
                endRemoveRows();
            }
        }

        std::vector<bool> kept(next.size(), false);
        for (int t : target)
            kept[std::size_t(t)] = true;

        // 2. Kept rows into their new relative order.
        bool ordered = true;
        for (std::size_t i = 1; i < target.size() && ordered; ++i)
            ordered = target[i] > target[i - 1];
        if (!ordered) {
            Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            std::vector<int> byTarget(_rows.size());
            for (std::size_t i = 0; i < byTarget.size(); ++i)
                byTarget[i] = int(i);
            std::sort(byTarget.begin(), byTarget.end(), [&](int a, int b) { return target[a] < target[b]; });
            std::vector<int> newRowOf(_rows.size());
            std::vector<Row> moved;
            moved.reserve(_rows.size());
            for (std::size_t n = 0; n < byTarget.size(); ++n) {
                newRowOf[std::size_t(byTarget[n])] = int(n);
                moved.push_back(std::move(_rows[std::size_t(byTarget[n])]));
            }
            _rows = std::move(moved);
            remapPersistent(newRowOf);
            keysChanged();
            Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }

        // 3. New rows where they belong: in runs, or, when they are scattered (a widening search,
        // a cleared one), appended at once and moved into place by one layout change, so that
        // neither the rows nor the views behind them are shifted once per run.
        int insertRuns = 0;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!kept[i] && (i == 0 || kept[i - 1]))
                ++insertRuns;
        }
        const bool insertAtOnce = insertRuns > fewRuns;
        if (insertAtOnce) {
            // Row n of the model goes to next[newRowOf[n]]; the kept rows are in next's order by now.
            std::vector<int> newRowOf;
            newRowOf.reserve(next.size());
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (kept[i])
                    newRowOf.push_back(int(i));
            }
            beginInsertRows({}, int(_rows.size()), int(next.size()) - 1);
            _rows.reserve(next.size());
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (kept[i])
                    continue;
                _rows.push_back(std::move(next[i]));
                newRowOf.push_back(int(i));
            }
            keysChanged();
            endInsertRows();
            Q_EMIT layoutAboutToBeChanged();
            std::vector<int> fromRow(next.size());
            for (std::size_t n = 0; n < newRowOf.size(); ++n)
                fromRow[std::size_t(newRowOf[n])] = int(n);
            std::vector<Row> placed;
            placed.reserve(_rows.size());
            for (int from : fromRow)
                placed.push_back(std::move(_rows[std::size_t(from)]));
            _rows = std::move(placed);
            remapPersistent(newRowOf);
            keysChanged();
            Q_EMIT layoutChanged();
        }

        // Changed content of kept rows, and the new rows not yet inserted.
        int changedFirst = -1, changedLast = -1;
        auto flushChanged = [&] {
            if (changedFirst >= 0)
                Q_EMIT dataChanged(index(changedFirst, 0), index(changedLast, columnCount() - 1));
            changedFirst = changedLast = -1;
        };
        for (int i = 0; i < int(next.size());) {
            if (!kept[std::size_t(i)]) {
                flushChanged();
                int end = i;
                while (end < int(next.size()) && !kept[std::size_t(end)])
                    ++end;
                if (insertAtOnce) {
                    i = end;
                    continue;
                }
                beginInsertRows({}, i, end - 1);
                _rows.insert(_rows.begin() + i, std::make_move_iterator(next.begin() + i),
                             std::make_move_iterator(next.begin() + end));
                keysChanged();
                endInsertRows();
                i = end;
                continue;
            }
            Row &current = _rows[std::size_t(i)];
            const bool same = _same(current, next[std::size_t(i)]);
            current = std::move(next[std::size_t(i)]);
            if (!same) {
                if (changedFirst < 0)
                    changedFirst = i;
                changedLast = i;
            } else {
                flushChanged();
            }
            ++i;
        }
        flushChanged();
    }

private:
    // Up to this many runs of rows are removed or inserted one run at a time; more take one pass.
    static constexpr int fewRuns = 8;

    void remapPersistent(const std::vector<int> &newRowOf)
    {
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to << createIndex(newRowOf[std::size_t(index.row())], index.column());
        changePersistentIndexList(from, to);
    }

    KeyOf _keyOf;
    SameContent _same;
    QList<Column> _columns;
    std::vector<Row> _rows;
};
