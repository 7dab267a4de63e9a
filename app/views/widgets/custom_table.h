#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <optional>

#include "views/page_table_model.h"
#include "views/widgets/table_columns.h"
#include "views/widgets/table_geometry.h"

class QScrollBar;
class UserPreferences;
class NotesField;
class CustomTable;

// What a row does when the user clicks it; asked for only when a row is clicked.
struct TableRowSpec {
    std::function<void()> onTap;       // none: the row ignores clicks (it still hovers and takes the right button)
    std::function<void()> onDoubleTap; // none: two quick clicks are two single clicks
};

// The rows of the table: a QTableView with Qt's own selection, sorting, section moving,
// type-ahead, keys and scroll bars switched off, since the table's rules differ from each.
// It takes the keyboard focus from Tab as well as from a click.
class CustomTableBody : public QTableView {
    Q_OBJECT

public:
    explicit CustomTableBody(CustomTable *table);

    int hoveredRow() const { return _hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &) override {}
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex &, ScrollHint) override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Qt's current index and selection stay unused; they would report cells of their own.
    void currentChanged(const QModelIndex &, const QModelIndex &) override {}
    void selectionChanged(const QItemSelection &, const QItemSelection &) override {}

private:
    void setHovered(int row);

    CustomTable *_table;
    int _hovered = -1;
    int _pressedRow = -1;
};

// The table's own header: labels, sort arrow, drag to reorder, click to sort.
class CustomTableHeader : public QWidget {
    Q_OBJECT

public:
    explicit CustomTableHeader(CustomTable *table);

    // The display position under an x in header coordinates, or -1.
    int positionAt(double x) const;
    QRectF slotRect(int position) const;
    std::optional<int> draggedPosition() const { return _dragging ? std::optional<int>(_pressPosition) : std::nullopt; }
    // The display position the keys move over and Enter or Space sorts by.
    int focusedPosition() const { return _focusPosition; }
    void setFocusedPosition(int position);
    std::optional<int> dropTargetPosition() const;
    // A drag in progress at this x, for the scene program and tests.
    void showDrag(int fromPosition, double pointerX);
    void endDrag();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintCell(QPainter &painter, int position, const QRectF &rect, bool ghost);

    CustomTable *_table;
    int _focusPosition = 0;
    int _pressPosition = -1;
    double _pressX = 0;
    double _pointerX = 0;
    bool _dragging = false;
};

// The strip of one overflow bar over a hidden QScrollBar that holds the offset.
class OverflowBar : public QWidget {
    Q_OBJECT

public:
    OverflowBar(Qt::Orientation orientation, QScrollBar *bar, QWidget *parent);

    Qt::Orientation orientation() const { return _orientation; }
    std::optional<table_geometry::Thumb> thumb() const;
    double viewportLength() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    double along(const QPointF &point) const;

    Qt::Orientation _orientation;
    QScrollBar *_bar;
    double _lastPointer = 0;
};

// The data table of the list pages: a fixed header over rows of one height that are read
// only as they come into view, with columns the user resizes and reorders; the layout is kept
// per table id in the preferences. The table never changes the page's data: it reports what
// the user did and paints a clicked row at once until the page passes its own selection.
class CustomTable : public QWidget {
    Q_OBJECT

public:
    CustomTable(const QString &tableId, UserPreferences *preferences, QWidget *parent = nullptr);
    ~CustomTable() override;

    void setModel(PageTableModel *model);
    PageTableModel *model() const { return _model; }

    // Called by the page at every build; a change of labels reloads the stored layout.
    void setColumns(const QList<TableColumnSpec> &columns);
    const QList<TableColumnSpec> &columns() const { return _columns; }
    void setTableId(const QString &tableId);
    QString tableId() const { return _tableId; }

    void setRowBuilder(std::function<TableRowSpec(int row)> builder) { _rowBuilder = std::move(builder); }
    // The text type-ahead matches; the model's RowLabelRole when unset.
    void setRowLabel(std::function<QString(int row)> label) { _rowLabel = std::move(label); }
    void setSort(std::optional<int> column, bool ascending);
    std::optional<int> sortColumn() const { return _sortColumn; }
    bool ascending() const { return _ascending; }

    // The page's selection, by selection key; the painted selection gives way to a new one.
    void setSelectedKey(const QString &key);
    QString selectedKey() const { return _selectedKey; }
    // The row drawn as selected: the painted one, else the page's.
    int shownSelectedRow() const;

    // The page's saved offset, restored once as soon as the rows overflow.
    void setInitialOffset(double offset);
    bool restored() const { return _restored; }
    double verticalOffset() const;
    void setVerticalOffset(double offset);
    double maxVerticalOffset() const;
    double horizontalOffset() const;
    double rowsViewportHeight() const;

    // A note typed for an item is handed over with that item's selection key.
    using NoteSubmitter = std::function<void(const QString &key, const QString &text)>;
    void setNoteSubmitter(NoteSubmitter submitter) { _noteSubmitter = std::move(submitter); }
    // A switch cell turned by the user; none leaves every switch disabled.
    using ToggleHandler = std::function<void(const QString &key, int column, bool value)>;
    void setToggleHandler(ToggleHandler handler) { _toggleHandler = std::move(handler); }
    bool hasToggleHandler() const { return bool(_toggleHandler); }

    void setTextMeasurer(table_geometry::TextMeasurer measurer);
    void setClock(table_geometry::TapTracker::Clock clock);

    // Widths by column index (declared order), display order and slots as now laid out.
    QList<double> columnWidths() const;
    QList<int> displayOrder() const { return _displayOrder; }
    QList<double> slotWidths() const;
    double contentWidth() const;

    CustomTableBody *body() const { return _body; }
    CustomTableHeader *header() const { return _header; }
    OverflowBar *verticalBar() const { return _vbar; }
    OverflowBar *horizontalBar() const { return _hbar; }
    QWidget *resizeHandles() const { return _handles; }
    NotesField *openNoteEditor() const;
    // Ends an open note edit now, handing its text over.
    void commitNoteEditor();
    // The page's note callback for one item.
    void submitNoteFor(const QString &key, const QString &text);

    // What the user's gestures do; the header, handles and rows call these.
    void resizeColumnBy(int column, double delta);
    void finishResize(int column);
    bool dropColumn(int fromPosition, int toPosition);
    void clickHeader(int column);
    void tapRow(int row);
    void secondaryPressRow(int row, const QPoint &globalPosition);
    bool typeAhead(const QString &keyText);
    void toggleCell(const QModelIndex &index);
    void editNote(const QModelIndex &index);
    void paintSingleSelection(int row);
    // What the keys do to a row: choose it (scrolled into view), open it as a double tap does,
    // open its menu at the row, turn its switch.
    void keySelectRow(int row);
    void openRow(int row);
    void openRowMenu(int row);
    void toggleRow(int row);
    void editNoteOfRow(int row);
    // Whether the row reacts to a tap (the row builder gave it an on-tap).
    bool rowOpens(int row) const;
    // The row's rectangle in the rows' viewport, and where its menu opens.
    QRect rowRect(int row) const;
    QPoint rowMenuPosition(int row) const;

    // The colours of the table in the brightness in effect.
    struct Colours {
        QColor text, secondaryText, border, headerBackground, bodyBackground, selected, selectionBar, hover;
        QColor thumb, track, focus;
    };
    Colours colours() const;
    double measure(const QString &text);
    // A cell's content inside its slot padding, and the switch inside a content rectangle.
    QRect cellContentRect(const QModelIndex &index, const QRect &cell) const;
    QRectF toggleRect(const QRect &content) const;

Q_SIGNALS:
    // Type-ahead or a key chose a row (clicks go to the row's own on-tap).
    void typeAheadSelected(int row);
    // The right mouse button went down on a row.
    void rowSecondaryPressed(int row, const QPoint &globalPosition);
    // A width or an order was handed to the preferences.
    void layoutStored();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void loadStoredLayout();
    void relayout();
    void applySections();
    void layoutChildren();
    void scheduleRestore();
    void persistWidth(const QString &label, double width);
    void persistOrder();
    void onLayoutReset();
    void ensureRowVisible(int row);
    // Tells a screen reader which row is selected, when that changed.
    void reportSelection();

    QString _tableId;
    QPointer<UserPreferences> _preferences;
    quint64 _listenerId = 0;
    QPointer<PageTableModel> _model;
    QList<TableColumnSpec> _columns;
    QMap<QString, double> _resized;
    QHash<QString, double> _measureCache;
    QList<int> _displayOrder;
    std::function<TableRowSpec(int)> _rowBuilder;
    std::function<QString(int)> _rowLabel;
    std::optional<int> _sortColumn;
    bool _ascending = true;
    QString _selectedKey;
    QPersistentModelIndex _painted;
    QPersistentModelIndex _noteIndex;
    double _restoreTarget = 0;
    bool _restored = false;
    bool _restoreScheduled = false;
    NoteSubmitter _noteSubmitter;
    ToggleHandler _toggleHandler;
    table_geometry::TextMeasurer _measurer;
    table_geometry::TapTracker _taps;
    CustomTableHeader *_header;
    CustomTableBody *_body;
    OverflowBar *_vbar;
    OverflowBar *_hbar;
    QWidget *_corner;
    QWidget *_handles;
    bool _inLayout = false;
    int _reportedRow = -1;
};
