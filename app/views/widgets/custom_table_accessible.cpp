/*
 * Makes the table's header and rows readable and operable for screen readers through Qt's
 * accessibility interfaces. Once install has registered the factory, Qt gets a container interface
 * for a header or rows widget, and that container creates its cells when they are asked for and
 * holds them in a CellCache. Cells store little: they read names, state and selection from the
 * CustomTable and the model, and pass actions back to the table's gesture methods. Column numbers
 * on this side are display positions, translated through displayOrder wherever a model column is
 * needed. The report functions announce a change as a child number on the owning widget.
 */
#include "views/widgets/custom_table_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include "views/accessible_text.h"
#include "views/widgets/custom_table.h"

namespace {

// Finds the table through the direct parent only, so a layer put between the table and its header
// or body would make this return null. Callers treat null as having no table.
CustomTable *tableOf(const QWidget *widget)
{
    return widget ? qobject_cast<CustomTable *>(widget->parentWidget()) : nullptr;
}

QWindow *windowOf(const QWidget *widget)
{
    // The window handle stays null until the top-level widget has a native window.
    return widget && widget->window() ? widget->window()->windowHandle() : nullptr;
}

// Cells are not QObjects: they are registered with Qt and taken down with their owner or when
// what they stand for has changed.
class CellCache {
public:
    // The cache is a member of the container interface, so the cells are deleted along with it.
    ~CellCache() { clear(); }

    QAccessibleInterface *find(int key) const
    {
        const auto it = _ids.constFind(key);
        return it == _ids.constEnd() ? nullptr : QAccessible::accessibleInterface(*it);
    }
    // Hands the cell over to Qt's registry and remembers its id. A cell already under the key is
    // deleted first, otherwise its id would be overwritten and could no longer be taken down;
    // pointers to that old cell are dead afterwards.
    QAccessibleInterface *keep(int key, QAccessibleInterface *cell)
    {
        drop(key);
        _ids.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    void drop(int key)
    {
        if (const auto it = _ids.find(key); it != _ids.end()) {
            QAccessible::deleteAccessibleInterface(*it);
            _ids.erase(it);
        }
    }
    void clear()
    {
        for (QAccessible::Id id : std::as_const(_ids))
            QAccessible::deleteAccessibleInterface(id);
        // The ids must go too, since find would otherwise look up cells that are already deleted.
        _ids.clear();
    }

private:
    QHash<int, QAccessible::Id> _ids;
};

// The parts every cell has alike: no object, no children.
class LeafInterface : public QAccessibleInterface {
public:
    // Having no object, a cell cannot be the subject of an event itself; reportSelectedRow names
    // the body and a child number instead.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
};

// ---- header ----

class HeaderCell : public LeafInterface, public QAccessibleActionInterface {
public:
    // The position is a place in the display order, not a column index. After a reorder the same
    // cell speaks for whichever column now stands there.
    HeaderCell(CustomTableHeader *header, int position) : _header(header), _position(position) {}

    int position() const { return _position; }
    int column() const
    {
        const CustomTable *table = tableOf(_header);
        // With a display order of 2, 0, 1, position 0 gives column 2. A position past the end
        // gives -1, which isValid, text and sortable treat as no column.
        return table ? table->displayOrder().value(_position, -1) : -1;
    }
    bool sortable() const
    {
        const CustomTable *table = tableOf(_header);
        const int c = column();
        // The range check comes before the indexing because the display order and the column list
        // are separate lists. A column without an onSort handler is not sortable.
        return table && c >= 0 && c < table->columns().size() && bool(table->columns()[c].onSort);
    }

    bool isValid() const override { return _header && column() >= 0; }
    QWindow *window() const override { return windowOf(_header); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_header.data()); }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }

    QString text(QAccessible::Text t) const override
    {
        const CustomTable *table = tableOf(_header);
        if (!table || column() < 0)
            return {};
        if (t == QAccessible::Name)
            return table->columns().value(column()).label;
        if (t == QAccessible::Description) {
            // An unset sort column compares unequal to every real column, so an unsorted table
            // falls through to the hint. The current sort direction takes precedence over that
            // hint.
            if (table->sortColumn() == column())
                return table->ascending() ? QStringLiteral("Sorted ascending") : QStringLiteral("Sorted descending");
            return sortable() ? QStringLiteral("Press to sort by this column") : QString();
        }
        return {};
    }

    QRect rect() const override
    {
        if (!_header)
            return {};
        // Slots have fractional edges, and toAlignedRect rounds outwards so the whole slot is
        // covered: 10.4 to 50.2 becomes 10 to 51.
        const QRect local = _header->slotRect(_position).toAlignedRect();
        return QRect(_header->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!_header)
            return s;
        s.focusable = true;
        s.focused = _header->hasFocus() && _header->focusedPosition() == _position;
        const QRectF slot = _header->slotRect(_position);
        // Only a slot wholly past an edge is offscreen: one from -120 to -20 is, while one from
        // -120 to 30 still shows in part and is not.
        s.offscreen = slot.right() < 0 || slot.left() > _header->width();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the class has two bases: the action part lies at a different
        // address from the QAccessibleInterface part, and the caller reads the void pointer as the
        // former.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return sortable() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString &name) override
    {
        // The sortable test also proves that the table exists, which is why the result of tableOf
        // is used unchecked here.
        if (name == pressAction() && sortable())
            tableOf(_header)->clickHeader(column());
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        return name == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    // Turns null by itself when the header widget is destroyed, which isValid relies on.
    QPointer<CustomTableHeader> _header;
    int _position;
};

// Presents the header as a group whose child numbers are display positions. Its cells need no
// check for staleness, as they look up their column at each question.
class HeaderAccessible : public QAccessibleWidget {
public:
    explicit HeaderAccessible(CustomTableHeader *header) : QAccessibleWidget(header, QAccessible::Grouping) {}

    CustomTableHeader *header() const { return static_cast<CustomTableHeader *>(widget()); }

    int childCount() const override
    {
        const CustomTable *table = tableOf(header());
        return table ? int(table->displayOrder().size()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Returns the same object for a position each time, so a reader can compare the pointers
        // it was given.
        if (QAccessibleInterface *kept = _cells.find(index))
            return kept;
        return _cells.keep(index, new HeaderCell(header(), index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const HeaderCell *>(child);
        // The cast rejects interfaces of another kind, and the parent test rejects a cell that
        // belongs to another header.
        return cell && cell->parent() == this ? cell->position() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = header()->mapFromGlobal(QPoint(x, y));
        const int position = header()->positionAt(local.x());
        // positionAt looks at x alone, so the rectangle test is what excludes points above or
        // below the header.
        return position >= 0 && header()->rect().contains(local) ? child(position) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return header()->hasFocus() ? child(header()->focusedPosition()) : nullptr;
    }

private:
    // Mutable because the const method child creates cells on demand.
    mutable CellCache _cells;
};

// ---- rows ----

class RowsAccessible;

// One cell of the rows, known by a model index for its data and a display position for its place.
// The index follows its row when the model changes while the position stays fixed, so cellAt
// compares the index again before reusing a cell.
class RowCell : public LeafInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    RowCell(CustomTableBody *body, const QModelIndex &index, int position)
        : _body(body), _index(index), _position(position)
    {
    }

    const QPersistentModelIndex &index() const { return _index; }
    int position() const { return _position; }
    CustomTable *owner() const { return tableOf(_body); }
    TableCellKind kind() const { return TableCellKind(_index.data(PageTableModel::CellKindRole).toInt()); }
    bool canToggle() const
    {
        // A switch can be turned only if the page gave a toggle handler and the model marks this
        // one as enabled.
        return kind() == TableCellKind::toggle && owner() && owner()->hasToggleHandler() &&
               _index.data(PageTableModel::ToggleEnabledRole).toBool();
    }
    bool canPress() const
    {
        // Pressing a notes cell edits the note, so it works even in a row that has no on-tap.
        if (kind() == TableCellKind::notes)
            return true;
        // The row's own rule: a row that ignores clicks ignores the press too.
        const CustomTable *t = owner();
        return t && t->rowOpens(_index.row());
    }

    bool isValid() const override { return _body && _index.isValid() && owner(); }
    QWindow *window() const override { return windowOf(_body); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_body.data()); }
    QAccessible::Role role() const override { return QAccessible::Cell; }

    QString text(QAccessible::Text t) const override
    {
        if (!_index.isValid())
            return {};
        if (t == QAccessible::Name) {
            const QVariant accessible = _index.data(Qt::AccessibleTextRole);
            // Tests for a valid value rather than for a non-empty one, so an accessible text the
            // model deliberately leaves empty is not replaced by the display text.
            return accessible.isValid() ? accessible.toString() : _index.data(Qt::DisplayRole).toString();
        }
        if (t == QAccessible::Description)
            return _index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, hence the mapping through the viewport and
        // not through the body.
        const QRect local = _body->visualRect(_index);
        return QRect(_body->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        // The table selects whole rows, so the first displayed cell stands for the focused row.
        // This has to agree with focusChild and reportSelectedRow, which pick the same cell.
        s.focused = s.selected && _position == 0 && _body->hasFocus();
        if (kind() == TableCellKind::toggle) {
            s.checkable = true;
            s.checked = _index.data(PageTableModel::ToggleValueRole).toBool();
        }
        const QRect local = _body->visualRect(_index);
        s.offscreen = !_body->viewport()->rect().intersects(local);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return owner() && owner()->shownSelectedRow() == _index.row(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        QAccessibleInterface *header = owner() ? QAccessible::queryAccessibleInterface(owner()->header()) : nullptr;
        // Header children are numbered by display position as well, so the cell's own position
        // finds its header without a translation.
        QAccessibleInterface *cell = header ? header->child(_position) : nullptr;
        return cell ? QList<QAccessibleInterface *>{cell} : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return _position; }
    int rowIndex() const override { return _index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

    // QAccessibleActionInterface: only what the cell really does is offered.
    QStringList actionNames() const override
    {
        QStringList names;
        // A switch that cannot be turned offers no press in its place; it is left with the menu
        // alone.
        if (canToggle())
            names << toggleAction();
        else if (kind() != TableCellKind::toggle && canPress())
            names << pressAction();
        names << showMenuAction();
        return names;
    }
    void doAction(const QString &name) override
    {
        CustomTable *t = owner();
        if (!t || !_index.isValid())
            return;
        const int row = _index.row();
        if (name == toggleAction() && canToggle())
            t->toggleCell(_index);
        else if (name == pressAction() && kind() == TableCellKind::notes)
            t->editNote(_index);
        else if (name == pressAction() && canPress())
            t->openRow(row);
        else if (name == showMenuAction())
            t->openRowMenu(row);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        // These are only the key names told to a reader; nothing is bound to a key here.
        if (name == toggleAction())
            return {QStringLiteral("Space")};
        if (name == pressAction())
            return {kind() == TableCellKind::notes ? QStringLiteral("F2") : QStringLiteral("Return")};
        if (name == showMenuAction())
            return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return {};
    }

private:
    QPointer<CustomTableBody> _body;
    // Becomes invalid when its row is removed from the model, which isValid and doAction check
    // before using the row number.
    QPersistentModelIndex _index;
    int _position;
};

// Presents the body as a table and answers for rows, columns and selection from the CustomTable,
// because the view's own selection is not in use. Children are numbered row by row in display
// order.
class RowsAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit RowsAccessible(CustomTableBody *body) : QAccessibleWidget(body, QAccessible::Table) {}

    CustomTableBody *body() const { return static_cast<CustomTableBody *>(widget()); }
    CustomTable *table() const { return tableOf(body()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // The page names the table; the rows are what a reader lands on.
        if (t == QAccessible::Name && table() && !table()->accessibleName().isEmpty())
            return table()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        // With 4 columns, child 9 is row 2, position 1, and indexOfChild turns that back into 2 *
        // 4 + 1 = 9. A table without columns has already returned, so there is no division by
        // zero.
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const RowCell *>(child);
        // A cell whose row has been removed has no number any more, and neither has one that
        // belongs to another table.
        if (!cell || !cell->index().isValid() || cell->parent() != this)
            return -1;
        return cell->index().row() * columnCount() + cell->position();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = body()->indexAt(body()->viewport()->mapFromGlobal(QPoint(x, y)));
        // indexAt yields a model column while cellAt expects a display position. With the order 2,
        // 0, 1, column 0 becomes position 1.
        return index.isValid() ? cellAt(index.row(), positionOf(index.column())) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const int row = table() ? table()->shownSelectedRow() : -1;
        // Without a selected row no cell has the focus, even when the body itself does.
        return body()->hasFocus() && row >= 0 ? cellAt(row, 0) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        const CustomTable *t = table();
        if (!t || !t->model() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        // From here on the column is a display position; the display order gives the model column
        // behind it.
        const QModelIndex index = t->model()->index(row, t->displayOrder().value(column));
        const int key = row * columnCount() + column;
        // A kept cell stands for its row and column only while the rows and the order stay.
        if (auto *kept = static_cast<RowCell *>(_cells.find(key)); kept && kept->index() == index)
            return kept;
        // Reached when the key is new or its cell no longer matches, for example after a drag has
        // put another model column at this position. The old cell is deleted here, so a pointer to
        // it must not be used after this call.
        return _cells.keep(key, new RowCell(body(), index, column));
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column)
                cells << cellAt(row, column);
        }
        return cells;
    }
    QString columnDescription(int column) const override
    {
        const CustomTable *t = table();
        // A position out of range falls to column -1, for which value returns a default column
        // instead of reading outside the list.
        return t ? t->columns().value(t->displayOrder().value(column, -1)).label : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override
    {
        const CustomTable *t = table();
        if (!t || !t->model())
            return t ? int(t->displayOrder().size()) : 0;
        // Columns and model are set by separate calls and can disagree in between. The smaller
        // count wins: 6 displayed columns over a model of 5 count as 5.
        return int(std::min<qsizetype>(t->displayOrder().size(), t->model()->columnCount()));
    }
    int rowCount() const override
    {
        const CustomTable *t = table();
        return t && t->model() ? t->model()->rowCount() : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        // At most one row is selected, the painted one or else the page's; a negative row means
        // none.
        const int row = table() ? table()->shownSelectedRow() : -1;
        return row >= 0 ? QList<int>{row} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && selectedRows().contains(row); }
    bool selectRow(int row) override
    {
        if (!table() || row < 0 || row >= rowCount())
            return false;
        // Takes the same path as choosing a row by key, so the table applies its own rules for
        // selection. The result true says that the request was passed on.
        table()->keySelectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // A model change can shift what each key stands for, so the cells are all dropped and made
    // again when next asked for.
    void modelChange(QAccessibleTableModelChangeEvent *) override { _cells.clear(); }

    int positionOf(int column) const { return table() ? int(table()->displayOrder().indexOf(column)) : -1; }

private:
    mutable CellCache _cells;
};

QAccessibleInterface *RowCell::table() const
{
    return QAccessible::queryAccessibleInterface(_body.data());
}

// Qt calls this with class names from the object's inheritance chain, and a null result lets it
// try elsewhere. The strings must match the class names exactly, so renaming either widget class
// means changing them here too.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("CustomTableBody")) {
        if (auto *body = qobject_cast<CustomTableBody *>(object))
            return new RowsAccessible(body);
    }
    if (className == QLatin1String("CustomTableHeader")) {
        if (auto *header = qobject_cast<CustomTableHeader *>(object))
            return new HeaderAccessible(header);
    }
    return nullptr;
}

} // namespace

namespace table_accessibility {

// Call this before the accessible interface of a table is first asked for, because Qt keeps the
// interface it has found for an object. The static makes later calls do nothing.
void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Announces a new selection. The table's shownSelectedRow must already answer the new row, because
// a reader that reacts by asking for state or focus is answered from there.
void reportSelectedRow(CustomTableBody *body, int row)
{
    if (row < 0)
        return;
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(body);
    QAccessibleTableInterface *grid = rows ? rows->tableInterface() : nullptr;
    QAccessibleInterface *cell = grid ? grid->cellAt(row, 0) : nullptr;
    if (!cell)
        return;
    // The event carries a number instead of the cell: row 3 in a table of 5 columns is reported as
    // child 15.
    const int child = rows->indexOfChild(cell);
    QAccessibleEvent selection(body, QAccessible::Selection);
    selection.setChild(child);
    accessible_text::report(&selection);
    // Focus is announced only when the body holds the keyboard focus, so a selection set by the
    // page does not draw the reader away from another widget.
    if (body->hasFocus()) {
        QAccessibleEvent focus(body, QAccessible::Focus);
        focus.setChild(child);
        accessible_text::report(&focus);
    }
}

void reportFocusedHeader(CustomTableHeader *header, int position)
{
    if (!header->hasFocus() || position < 0)
        return;
    QAccessibleEvent focus(header, QAccessible::Focus);
    // The display position already is the child number in HeaderAccessible. The header's
    // focusedPosition should be updated before this call, since the cell's focused state is read
    // from it.
    focus.setChild(position);
    accessible_text::report(&focus);
}

} // namespace table_accessibility
