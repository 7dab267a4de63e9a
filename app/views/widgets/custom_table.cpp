#include "views/widgets/custom_table.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include "models/settings/table_column_layout.h"
#include "services/log.h"
#include "services/user_preferences.h"
#include "views/app_theme.h"
#include "views/plain_text.h"
#include "views/widgets/custom_table_accessible.h"
#include "views/widgets/notes_field.h"

namespace tg = table_geometry;

namespace {

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

bool isDark(const QWidget *w)
{
    return AppTheme::brightnessOf(w) == Brightness::dark;
}

QFont cellFont(const QWidget *w, int pixelSize, int weight = 400)
{
    QFont font = w->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A cell shows one line: the text's line breaks become blanks.
QString oneLine(QString text)
{
    for (QChar &unit : text) {
        if (unit == QLatin1Char('\n') || unit == QLatin1Char('\r') || unit == QChar::LineSeparator ||
            unit == QChar::ParagraphSeparator)
            unit = QLatin1Char(' ');
    }
    return text;
}

TableCellKind kindOf(const QModelIndex &index)
{
    return TableCellKind(index.data(PageTableModel::CellKindRole).toInt());
}

// Paints every cell from the model; the rows' backgrounds and lines are the body's.
class TableCellDelegate : public QStyledItemDelegate {
public:
    explicit TableCellDelegate(CustomTable *table) : QStyledItemDelegate(table), _table(table) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const CustomTable::Colours c = _table->colours();
        const QRect content = contentRect(option.rect, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        painter->setClipRect(option.rect);
        switch (kindOf(index)) {
        case TableCellKind::name: {
            const QRect box(content.left(), content.center().y() - 9, 20, 20);
            const QVariant decoration = index.data(Qt::DecorationRole);
            if (decoration.canConvert<QIcon>())
                decoration.value<QIcon>().paint(painter, box);
            else if (decoration.canConvert<QPixmap>())
                painter->drawPixmap(box, decoration.value<QPixmap>());
            const QRect textRect = content.adjusted(28, 0, 0, 0);
            painter->setFont(cellFont(_table, 13));
            painter->setPen(c.text);
            const QString elided = painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
            break;
        }
        case TableCellKind::toggle:
            paintSwitch(painter, _table->toggleRect(content), index.data(PageTableModel::ToggleValueRole).toBool(),
                        _table->hasToggleHandler() && index.data(PageTableModel::ToggleEnabledRole).toBool());
            break;
        case TableCellKind::pill: {
            QColor colour = index.data(PageTableModel::PillColourRole).value<QColor>();
            if (!colour.isValid())
                colour = c.secondaryText;
            painter->setFont(cellFont(_table, 11, 600));
            const QFontMetrics metrics = painter->fontMetrics();
            const int width = std::min(content.width(), metrics.horizontalAdvance(text) + 16);
            const QRectF pill(content.left(), content.center().y() - 10 + 0.5, width, 20);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(AppTheme::withOpacity(colour, 0.45), 1));
            painter->setBrush(AppTheme::withOpacity(colour, 0.12));
            painter->drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter->setPen(isDark(_table) ? colour.lighter(130) : colour.darker(130));
            painter->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, width - 16));
            break;
        }
        case TableCellKind::mono: {
            QFont font(QStringLiteral("Cascadia Mono"));
            font.setFamilies(
                {QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace")});
            font.setPixelSize(12);
            painter->setFont(font);
            painter->setPen(c.text);
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              painter->fontMetrics().elidedText(text, Qt::ElideRight, content.width()));
            break;
        }
        case TableCellKind::line:
        case TableCellKind::notes:
        case TableCellKind::text:
            // One line ending in an ellipsis; a text's own line breaks count as blanks.
            painter->setFont(cellFont(_table, 13));
            painter->setPen(c.text);
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              painter->fontMetrics().elidedText(oneLine(text), Qt::ElideRight, content.width()));
            break;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(0, int(tg::rowHeight));
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const QString key = index.data(PageTableModel::SelectionKeyRole).toString();
        const QString note = index.data(PageTableModel::NoteRole).isValid()
                                 ? index.data(PageTableModel::NoteRole).toString()
                                 : index.data(Qt::DisplayRole).toString();
        const QPointer<CustomTable> table(_table);
        auto *field = new NotesField(
            note,
            [table, key](const QString &text) {
                if (table)
                    table->submitNoteFor(key, text);
            },
            parent);
        field->setFont(cellFont(_table, 13));
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, _table->colours().text);
        field->setPalette(palette);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
        return field;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *field = qobject_cast<NotesField *>(editor)) {
            const QVariant note = index.data(PageTableModel::NoteRole);
            field->setValue(note.isValid() ? note.toString() : index.data(Qt::DisplayRole).toString());
        }
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (auto *field = qobject_cast<NotesField *>(object))
                field->revert();
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // The field stores its own text through the page's callback, keyed by the item.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        editor->setGeometry(contentRect(option.rect, index));
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &,
                   const QModelIndex &index) override
    {
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), plain_text::toolTip(tip), view->viewport());
        return true;
    }

    QRect contentRect(const QRect &cell, const QModelIndex &index) const
    {
        return _table->cellContentRect(index, cell);
    }

private:
    void paintSwitch(QPainter *painter, const QRectF &track, bool on, bool enabled) const
    {
        const bool dark = isDark(_table);
        QColor thumb = Qt::white, fill, outline;
        qreal outlineWidth = 0;
        if (dark) {
            outlineWidth = 1.5;
            if (!enabled) {
                thumb = argb(0xFFBDBDBD), fill = argb(0xFF424242), outline = argb(0xFFBDBDBD);
            } else if (on) {
                fill = argb(0xFF4A9FE0), outline = argb(0xFF7AB8E8);
            } else {
                fill = argb(0xFF808080), outline = argb(0xFFE0E0E0);
            }
        } else {
            const ThemeColours theme = AppTheme::lightTheme().colours;
            if (!enabled) {
                fill = outline = theme.switchTrackDisabled;
            } else if (on) {
                fill = outline = theme.switchTrackOn;
            } else {
                fill = theme.switchTrackOff, outline = theme.switchOutlineOff, outlineWidth = 1;
            }
        }
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal radius = track.height() / 2;
        painter->setPen(outlineWidth > 0 ? QPen(outline, outlineWidth) : Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        const qreal d = track.height() - 6;
        const qreal x = on ? track.right() - 3 - d : track.left() + 3;
        painter->setPen(Qt::NoPen);
        painter->setBrush(thumb);
        painter->drawEllipse(QRectF(x, track.top() + 3, d, d));
    }

    CustomTable *_table;
};

// Invisible 8-pixel grips on the column edges, over header and rows; only the last draws
// its line. The mask lets every other point through to the header and the rows.
class ResizeHandles : public QWidget {
public:
    explicit ResizeHandles(CustomTable *table) : QWidget(table), _table(table)
    {
        setMouseTracking(true);
        setCursor(Qt::SplitHCursor);
        setAccessibleName(QStringLiteral("Column resize handles"));
    }

    QList<QRectF> handleRects() const
    {
        QList<QRectF> rects;
        const QList<double> slots = _table->slotWidths();
        double edge = -_table->horizontalOffset();
        for (int p = 0; p < slots.size(); ++p) {
            edge += slots[p];
            rects << QRectF(edge - tg::resizeHandleWidth / 2, 0, tg::resizeHandleWidth,
                            std::max(0.0, height() - tg::stripThickness));
        }
        return rects;
    }

    void refresh()
    {
        QRegion region;
        for (const QRectF &rect : handleRects())
            region += rect.toAlignedRect();
        if (region.isEmpty())
            region = QRegion(-10, -10, 1, 1); // an empty mask would mean no mask at all
        setMask(region);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QList<QRectF> rects = handleRects();
        if (rects.isEmpty())
            return;
        QPainter painter(this);
        const QRectF last = rects.last();
        painter.fillRect(QRectF(last.center().x() - 0.5, 0, 1, last.height()), _table->colours().border);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        _column = -1;
        const QList<QRectF> rects = handleRects();
        for (int p = 0; p < rects.size(); ++p) {
            if (rects[p].contains(event->position()))
                _column = _table->displayOrder().value(p, -1);
        }
        _lastX = event->position().x();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (_column < 0 || !(event->buttons() & Qt::LeftButton))
            return;
        const double x = event->position().x();
        _table->resizeColumnBy(_column, x - _lastX);
        _lastX = x;
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (_column >= 0)
            _table->finishResize(_column);
        _column = -1;
    }

private:
    CustomTable *_table;
    int _column = -1;
    double _lastX = 0;
};

} // namespace

// ---- body ----

CustomTableBody::CustomTableBody(CustomTable *table) : QTableView(table), _table(table)
{
    table_accessibility::install();
    setObjectName(QStringLiteral("customTableBody"));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setWordWrap(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoScroll(false);
    setDragEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(int(tg::rowHeight));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setFixedHeight(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
}

void CustomTableBody::paintEvent(QPaintEvent *event)
{
    const CustomTable::Colours c = _table->colours();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), c.bodyBackground);
    const int rows = model() ? model()->rowCount() : 0;
    const int first = std::max(0, rowAt(0));
    const int selected = _table->shownSelectedRow();
    const int width = viewport()->width();
    const double x0 = -_table->horizontalOffset();
    const int contentRight = int(std::max<double>(width, x0 + std::max(_table->contentWidth(), double(width))));
    for (int row = first; row < rows; ++row) {
        const int y = rowViewportPosition(row);
        if (y > viewport()->height())
            break;
        const QRect band(0, y, contentRight, int(tg::rowHeight));
        if (row == selected) {
            painter.fillRect(band, c.selected);
            painter.fillRect(QRect(int(x0), y, 3, int(tg::rowHeight)), c.selectionBar);
        } else if (row == _hovered) {
            painter.fillRect(band, c.hover);
        }
        painter.fillRect(QRect(0, y + int(tg::rowHeight) - 1, contentRight, 1), c.border);
    }
    painter.end();
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard's place: a ring around the selected row, else around the row Down selects
    // (or the empty rows), drawn over the cells.
    QPainter ring(viewport());
    ring.setPen(QPen(c.focus, 2));
    ring.setBrush(Qt::NoBrush);
    const QRect area = rows > 0 ? _table->rowRect(std::max(selected, 0)) : viewport()->rect();
    ring.drawRect(QRectF(area).adjusted(1, 1, -1, -1));
}

void CustomTableBody::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        if (index.isValid())
            _table->secondaryPressRow(index.row(), event->globalPosition().toPoint());
        return;
    }
    _pressedRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    if (_pressedRow < 0)
        return;
    switch (kindOf(index)) {
    case TableCellKind::toggle: {
        const QRect content = _table->cellContentRect(index, visualRect(index));
        if (_table->toggleRect(content).adjusted(-4, -4, 4, 4).contains(event->position())) {
            _pressedRow = -1;
            _table->toggleCell(index);
        }
        break;
    }
    case TableCellKind::notes:
        _pressedRow = -1;
        _table->editNote(index);
        break;
    default:
        break;
    }
}

void CustomTableBody::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int pressed = _pressedRow;
    _pressedRow = -1;
    if (event->button() == Qt::LeftButton && pressed >= 0 && index.isValid() && index.row() == pressed)
        _table->tapRow(pressed);
}

void CustomTableBody::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The table's own 350 ms rule decides: a second press is a second tap.
    mousePressEvent(event);
}

void CustomTableBody::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setHovered(index.isValid() ? index.row() : -1);
}

void CustomTableBody::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QTableView::leaveEvent(event);
}

void CustomTableBody::setHovered(int row)
{
    if (row == _table->shownSelectedRow())
        row = -1;
    if (row == _hovered)
        return;
    _hovered = row;
    viewport()->update();
}

void CustomTableBody::keyPressEvent(QKeyEvent *event)
{
    // Keys a note field leaves unused come up here; they are the field's, not the rows'.
    if (NotesField *note = _table->openNoteEditor(); note && note->hasFocus()) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int rows = model() ? model()->rowCount() : 0;
    const int current = _table->shownSelectedRow();
    const int page = std::max(1, int(viewport()->height() / tg::rowHeight) - 1);
    std::optional<int> target;
    bool handled = true;
    if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        if (current >= 0)
            _table->openRowMenu(current);
    } else if (modifiers != Qt::NoModifier) {
        handled = false;
    } else {
        switch (event->key()) {
        case Qt::Key_Down:
            target = current < 0 ? 0 : current + 1;
            break;
        case Qt::Key_Up:
            target = current < 0 ? 0 : current - 1;
            break;
        case Qt::Key_PageDown:
            target = current < 0 ? page : current + page;
            break;
        case Qt::Key_PageUp:
            target = current < 0 ? 0 : current - page;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = rows - 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                            (event->key() == Qt::Key_Left ? -1 : 1) * int(tg::rowHeight) * 2);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (current >= 0)
                _table->openRow(current);
            break;
        case Qt::Key_Menu:
            if (current >= 0)
                _table->openRowMenu(current);
            break;
        case Qt::Key_Space:
            if (current >= 0)
                _table->toggleRow(current);
            break;
        case Qt::Key_F2:
            if (current >= 0)
                _table->editNoteOfRow(current);
            break;
        default:
            handled = false;
        }
    }
    if (target && rows > 0)
        _table->keySelectRow(std::clamp(*target, 0, rows - 1));
    if (handled) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers blocked = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!event->isAutoRepeat() && !(event->modifiers() & blocked)) {
        QString key = event->text();
        if (key.isEmpty())
            key = QKeySequence(event->key()).toString();
        if (_table->typeAhead(key)) {
            event->accept();
            return;
        }
    }
    // Tab and the window's own keys pass on.
    event->ignore();
}

void CustomTableBody::focusInEvent(QFocusEvent *event)
{
    // Not the item view's: it would make a current index of its own.
    QWidget::focusInEvent(event);
    viewport()->update();
    table_accessibility::reportSelectedRow(this, _table->shownSelectedRow());
}

void CustomTableBody::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    viewport()->update();
}

void CustomTableBody::contextMenuEvent(QContextMenuEvent *event)
{
    // The system's menu key; a menu already open (from the key itself) is not opened twice.
    event->accept();
    const int row = _table->shownSelectedRow();
    if (event->reason() == QContextMenuEvent::Keyboard && row >= 0 && !QApplication::activePopupWidget())
        _table->openRowMenu(row);
}

void CustomTableBody::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (NotesField *field = _table->openNoteEditor()) {
        if (!viewport()->rect().intersects(field->geometry()))
            _table->commitNoteEditor();
    }
    if (dx != 0) {
        _table->header()->update();
        static_cast<ResizeHandles *>(_table->resizeHandles())->refresh();
    }
    _table->verticalBar()->update();
    _table->horizontalBar()->update();
}

// ---- header ----

CustomTableHeader::CustomTableHeader(CustomTable *table) : QWidget(table), _table(table)
{
    table_accessibility::install();
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(int(tg::headerHeight));
    setCursor(Qt::OpenHandCursor);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Column headers"));
    setAccessibleDescription(QStringLiteral(
        "Click a column to sort by it; drag it to move it. Left and Right choose a column, Space sorts"));
}

void CustomTableHeader::setFocusedPosition(int position)
{
    const int count = int(_table->displayOrder().size());
    if (count == 0)
        return;
    position = std::clamp(position, 0, count - 1);
    if (position == _focusPosition)
        return;
    _focusPosition = position;
    // The chosen column scrolls into view, header and rows together.
    const QRectF slot = slotRect(position);
    QScrollBar *bar = _table->body()->horizontalScrollBar();
    if (slot.left() < 0)
        bar->setValue(bar->value() + int(std::floor(slot.left())));
    else if (slot.right() > width())
        bar->setValue(bar->value() + int(std::ceil(slot.right() - width())));
    update();
    table_accessibility::reportFocusedHeader(this, position);
}

void CustomTableHeader::keyPressEvent(QKeyEvent *event)
{
    const int count = int(_table->displayOrder().size());
    if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        setFocusedPosition(_focusPosition - 1);
        break;
    case Qt::Key_Right:
        setFocusedPosition(_focusPosition + 1);
        break;
    case Qt::Key_Home:
        setFocusedPosition(0);
        break;
    case Qt::Key_End:
        setFocusedPosition(count - 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _table->clickHeader(_table->displayOrder().value(std::min(_focusPosition, count - 1), -1));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CustomTableHeader::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    _focusPosition = std::clamp(_focusPosition, 0, std::max(0, int(_table->displayOrder().size()) - 1));
    update();
    table_accessibility::reportFocusedHeader(this, _focusPosition);
}

void CustomTableHeader::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

QRectF CustomTableHeader::slotRect(int position) const
{
    const QList<double> slots = _table->slotWidths();
    double x = -_table->horizontalOffset();
    for (int p = 0; p < position && p < slots.size(); ++p)
        x += slots[p];
    return QRectF(x, 0, slots.value(position), height());
}

int CustomTableHeader::positionAt(double x) const
{
    const QList<double> slots = _table->slotWidths();
    double left = -_table->horizontalOffset();
    for (int p = 0; p < slots.size(); ++p) {
        if (x >= left && x < left + slots[p])
            return p;
        left += slots[p];
    }
    return -1;
}

std::optional<int> CustomTableHeader::dropTargetPosition() const
{
    if (!_dragging)
        return std::nullopt;
    const int target = positionAt(_pointerX);
    if (target < 0 || target == _pressPosition)
        return std::nullopt;
    return target;
}

void CustomTableHeader::showDrag(int fromPosition, double pointerX)
{
    _pressPosition = fromPosition;
    _pressX = slotRect(fromPosition).center().x();
    _pointerX = pointerX;
    _dragging = true;
    update();
}

void CustomTableHeader::endDrag()
{
    _dragging = false;
    _pressPosition = -1;
    setCursor(Qt::OpenHandCursor);
    update();
}

void CustomTableHeader::paintCell(QPainter &painter, int position, const QRectF &rect, bool ghost)
{
    const CustomTable::Colours c = _table->colours();
    const int column = _table->displayOrder().value(position, -1);
    if (column < 0)
        return;
    if (ghost) {
        painter.fillRect(rect, c.headerBackground);
    }
    painter.fillRect(QRectF(rect.right() - 1, 0, 1, rect.height()), c.border);
    if (position == 0 || ghost)
        painter.fillRect(QRectF(rect.left(), 0, 1, rect.height()), c.border);
    const int count = int(_table->displayOrder().size());
    const tg::SlotPadding padding = tg::slotPadding(position, count);
    QRectF content = rect.adjusted(padding.start, 0, -padding.end, 0);
    const bool sorted = _table->sortColumn() == column;
    if (sorted)
        content.adjust(0, 0, -28, 0);
    painter.setFont(cellFont(this, 12, 600));
    painter.setPen(c.secondaryText);
    const QString label = _table->columns().value(column).label;
    const QString elided = painter.fontMetrics().elidedText(label, Qt::ElideRight, int(content.width()));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    if (sorted) {
        // The rounded drop arrow, 28 px: a small triangle in the middle of its box.
        const double textWidth = painter.fontMetrics().horizontalAdvance(elided);
        const QPointF centre(content.left() + std::min(textWidth, content.width()) + 14, rect.center().y());
        QPainterPath arrow;
        if (_table->ascending()) {
            arrow.moveTo(centre + QPointF(-5, 2.5));
            arrow.lineTo(centre + QPointF(0, -2.5));
            arrow.lineTo(centre + QPointF(5, 2.5));
        } else {
            arrow.moveTo(centre + QPointF(-5, -2.5));
            arrow.lineTo(centre + QPointF(0, 2.5));
            arrow.lineTo(centre + QPointF(5, -2.5));
        }
        arrow.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.secondaryText, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(c.secondaryText);
        painter.drawPath(arrow);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
}

void CustomTableHeader::paintEvent(QPaintEvent *)
{
    const CustomTable::Colours c = _table->colours();
    QPainter painter(this);
    painter.fillRect(rect(), c.headerBackground);
    const int count = int(_table->displayOrder().size());
    const std::optional<int> target = dropTargetPosition();
    for (int p = 0; p < count; ++p) {
        const QRectF cell = slotRect(p);
        painter.setOpacity(_dragging && p == _pressPosition ? 0.35 : 1.0);
        paintCell(painter, p, cell, false);
        painter.setOpacity(1.0);
        if (target && *target == p)
            painter.fillRect(cell, AppTheme::withOpacity(c.border, 0.25));
    }
    painter.fillRect(QRectF(0, height() - 1, width(), 1), c.border);
    if (_dragging && _pressPosition >= 0) {
        // The copy that follows the pointer, raised over the others.
        QRectF ghost = slotRect(_pressPosition);
        ghost.moveLeft(ghost.left() + (_pointerX - _pressX));
        painter.setOpacity(0.9);
        painter.fillRect(ghost.adjusted(0, 2, 0, 2), QColor(0, 0, 0, 0)); // transparent shadow
        paintCell(painter, _pressPosition, ghost, true);
        painter.setOpacity(1.0);
    }
    if (hasFocus() && count > 0) {
        painter.setPen(QPen(c.focus, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(slotRect(std::min(_focusPosition, count - 1)).adjusted(1, 1, -1, -1));
    }
}

void CustomTableHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressPosition = positionAt(event->position().x());
    if (_pressPosition >= 0)
        _focusPosition = _pressPosition;
    _pressX = _pointerX = event->position().x();
    _dragging = false;
}

void CustomTableHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressPosition < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    _pointerX = event->position().x();
    if (!_dragging && std::abs(_pointerX - _pressX) >= QApplication::startDragDistance()) {
        _dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (_dragging)
        update();
}

void CustomTableHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressPosition < 0)
        return;
    const int from = _pressPosition;
    if (_dragging) {
        const int to = positionAt(event->position().x());
        endDrag();
        _table->dropColumn(from, to);
        return;
    }
    _pressPosition = -1;
    if (positionAt(event->position().x()) == from)
        _table->clickHeader(_table->displayOrder().value(from, -1));
}

// ---- overflow bars ----

OverflowBar::OverflowBar(Qt::Orientation orientation, QScrollBar *bar, QWidget *parent)
    : QWidget(parent), _orientation(orientation), _bar(bar)
{
    setAccessibleName(orientation == Qt::Vertical ? QStringLiteral("Vertical scroll bar")
                                                  : QStringLiteral("Horizontal scroll bar"));
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

double OverflowBar::viewportLength() const
{
    return _orientation == Qt::Vertical ? height() : width();
}

std::optional<tg::Thumb> OverflowBar::thumb() const
{
    const double minimum = _orientation == Qt::Vertical ? tg::minimumVerticalThumb : tg::minimumHorizontalThumb;
    return tg::thumb(viewportLength(), _bar->maximum(), _bar->value(), minimum);
}

double OverflowBar::along(const QPointF &point) const
{
    return _orientation == Qt::Vertical ? point.y() : point.x();
}

void OverflowBar::paintEvent(QPaintEvent *)
{
    auto *table = qobject_cast<CustomTable *>(parentWidget());
    const CustomTable::Colours c = table ? table->colours() : CustomTable::Colours{};
    QPainter painter(this);
    painter.fillRect(rect(), c.track);
    const std::optional<tg::Thumb> t = thumb();
    if (!t)
        return;
    const double across = (_orientation == Qt::Vertical ? width() : height()) / 2.0 - tg::thumbThickness / 2;
    const QRectF thumbRect = _orientation == Qt::Vertical ? QRectF(across, t->offset, tg::thumbThickness, t->length)
                                                          : QRectF(t->offset, across, t->length, tg::thumbThickness);
    painter.fillRect(thumbRect, c.thumb);
}

void OverflowBar::mousePressEvent(QMouseEvent *event)
{
    _lastPointer = along(event->position());
    const std::optional<tg::Thumb> t = thumb();
    if (!t)
        return;
    if (const std::optional<double> to =
            tg::pressTo(*t, viewportLength(), _bar->maximum(), _bar->value(), _lastPointer))
        _bar->setValue(int(std::lround(*to)));
}

void OverflowBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double pointer = along(event->position());
    const std::optional<tg::Thumb> t = thumb();
    if (t)
        _bar->setValue(
            int(std::lround(tg::dragTo(*t, viewportLength(), _bar->maximum(), _bar->value(), pointer - _lastPointer))));
    _lastPointer = pointer;
}

// ---- table ----

CustomTable::CustomTable(const QString &tableId, UserPreferences *preferences, QWidget *parent)
    : QWidget(parent), _tableId(tableId), _preferences(preferences), _taps([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      }),
      _header(new CustomTableHeader(this)), _body(new CustomTableBody(this)), _vbar(nullptr), _hbar(nullptr),
      _corner(new QWidget(this)), _handles(nullptr)
{
    setAccessibleName(QStringLiteral("Table"));
    _body->setAccessibleName(QStringLiteral("Rows"));
    auto *delegate = new TableCellDelegate(this);
    _body->setItemDelegate(delegate);
    // Enter, Escape and leaving the field end the edit; the field has handed its text over.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this] { QTimer::singleShot(0, this, &CustomTable::commitNoteEditor); });
    _vbar = new OverflowBar(Qt::Vertical, _body->verticalScrollBar(), this);
    _hbar = new OverflowBar(Qt::Horizontal, _body->horizontalScrollBar(), this);
    _handles = new ResizeHandles(this);
    _corner->setAutoFillBackground(true);
    _measurer = [this](const QString &text) {
        QFont font = this->font();
        font.setPixelSize(14);
        return QFontMetricsF(font).horizontalAdvance(text);
    };
    connect(_body->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        layoutChildren();
        scheduleRestore();
    });
    connect(_body->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { layoutChildren(); });
    if (_preferences)
        _listenerId = _preferences->addColumnLayoutListener([self = QPointer<CustomTable>(this)] {
            if (self)
                self->onLayoutReset();
        });
    loadStoredLayout();
}

CustomTable::~CustomTable()
{
    // Hand an open note over while the table is whole; its callback reaches into the table.
    commitNoteEditor();
    if (_preferences && _listenerId)
        _preferences->removeColumnLayoutListener(_listenerId);
    // The children call back into the table while they are taken down; they go first.
    disconnect(_body->verticalScrollBar(), nullptr, this, nullptr);
    disconnect(_body->horizontalScrollBar(), nullptr, this, nullptr);
    if (_model)
        disconnect(_model, nullptr, this, nullptr);
    delete _handles;
    delete _vbar;
    delete _hbar;
    delete _body;
    delete _header;
}

void CustomTable::setModel(PageTableModel *model)
{
    if (_model == model)
        return;
    if (_model)
        disconnect(_model, nullptr, this, nullptr);
    _model = model;
    _body->setModel(model);
    _painted = QPersistentModelIndex();
    if (model) {
        // An open note goes to its item before the rows under it change.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CustomTable::commitNoteEditor);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    if (_noteIndex.isValid() && _noteIndex.row() >= first && _noteIndex.row() <= last)
                        commitNoteEditor();
                });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, [this] { relayout(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { relayout(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { _body->viewport()->update(); });
    }
    relayout();
}

void CustomTable::setTableId(const QString &tableId)
{
    if (tableId == _tableId)
        return;
    _tableId = tableId;
    _measureCache.clear();
    loadStoredLayout();
    relayout();
}

void CustomTable::setColumns(const QList<TableColumnSpec> &columns)
{
    bool same = columns.size() == _columns.size();
    for (int i = 0; same && i < columns.size(); ++i)
        same = columns[i].label == _columns[i].label;
    _columns = columns;
    if (!same) {
        _measureCache.clear();
        loadStoredLayout();
    }
    relayout();
}

void CustomTable::setSort(std::optional<int> column, bool ascending)
{
    _sortColumn = column;
    _ascending = ascending;
    _header->update();
}

void CustomTable::setSelectedKey(const QString &key)
{
    if (key == _selectedKey)
        return;
    _selectedKey = key;
    _painted = QPersistentModelIndex();
    _body->viewport()->update();
    reportSelection();
}

int CustomTable::shownSelectedRow() const
{
    if (_painted.isValid())
        return _painted.row();
    if (_selectedKey.isEmpty() || !_model)
        return -1;
    return _model->rowOfKey(_selectedKey);
}

void CustomTable::paintSingleSelection(int row)
{
    if (!_model)
        return;
    const int painted = _painted.isValid() ? _painted.row() : -1;
    const int page = _selectedKey.isEmpty() ? -1 : _model->rowOfKey(_selectedKey);
    if (row != painted && (painted >= 0 || page != row)) {
        _painted = QPersistentModelIndex(_model->index(row, 0));
        _body->viewport()->update();
    }
    reportSelection();
}

void CustomTable::reportSelection()
{
    const int row = shownSelectedRow();
    if (row == _reportedRow)
        return;
    _reportedRow = row;
    table_accessibility::reportSelectedRow(_body, row);
}

QRect CustomTable::rowRect(int row) const
{
    return QRect(0, _body->rowViewportPosition(row), _body->viewport()->width(), int(tg::rowHeight));
}

QPoint CustomTable::rowMenuPosition(int row) const
{
    // Below the start of the row's first text, as a right click there would open it.
    const QRect band = rowRect(row);
    const int x = std::clamp(int(-horizontalOffset()) + 24, 0, std::max(0, band.width() - 1));
    return _body->viewport()->mapToGlobal(QPoint(x, band.bottom()));
}

void CustomTable::ensureRowVisible(int row)
{
    const double top = row * tg::rowHeight;
    const double bottom = top + tg::rowHeight;
    if (top < verticalOffset())
        setVerticalOffset(top);
    else if (bottom > verticalOffset() + rowsViewportHeight())
        setVerticalOffset(bottom - rowsViewportHeight());
}

bool CustomTable::rowOpens(int row) const
{
    return _rowBuilder && bool(_rowBuilder(row).onTap);
}

void CustomTable::keySelectRow(int row)
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return;
    ensureRowVisible(row);
    paintSingleSelection(row);
    Q_EMIT typeAheadSelected(row);
}

void CustomTable::openRow(int row)
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return;
    // Enter is the double tap: the row's tap, then its double tap, as two quick clicks end.
    const TableRowSpec spec = _rowBuilder ? _rowBuilder(row) : TableRowSpec{};
    if (!spec.onTap)
        return;
    ensureRowVisible(row);
    paintSingleSelection(row);
    spec.onTap();
    if (spec.onDoubleTap)
        spec.onDoubleTap();
}

void CustomTable::openRowMenu(int row)
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return;
    ensureRowVisible(row);
    secondaryPressRow(row, rowMenuPosition(row));
}

namespace {
// The first column of a kind, in the order shown.
int shownColumnOfKind(const PageTableModel *model, const QList<int> &order, TableCellKind kind)
{
    for (int column : order) {
        if (model->rowCount() > 0 && kindOf(model->index(0, column)) == kind)
            return column;
    }
    return -1;
}
} // namespace

void CustomTable::toggleRow(int row)
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return;
    const int column = shownColumnOfKind(_model, _displayOrder, TableCellKind::toggle);
    if (column >= 0)
        toggleCell(_model->index(row, column));
}

void CustomTable::editNoteOfRow(int row)
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return;
    const int column = shownColumnOfKind(_model, _displayOrder, TableCellKind::notes);
    if (column < 0)
        return;
    ensureRowVisible(row);
    editNote(_model->index(row, column));
}

void CustomTable::setInitialOffset(double offset)
{
    _restoreTarget = offset;
    _restored = false;
    scheduleRestore();
}

double CustomTable::verticalOffset() const
{
    return _body->verticalScrollBar()->value();
}

void CustomTable::setVerticalOffset(double offset)
{
    _body->verticalScrollBar()->setValue(int(std::lround(tg::bounded(offset, 0, maxVerticalOffset()))));
}

double CustomTable::maxVerticalOffset() const
{
    return _body->verticalScrollBar()->maximum();
}

double CustomTable::horizontalOffset() const
{
    return _body->horizontalScrollBar()->value();
}

double CustomTable::rowsViewportHeight() const
{
    return _body->viewport()->height();
}

void CustomTable::setTextMeasurer(tg::TextMeasurer measurer)
{
    _measurer = std::move(measurer);
    _measureCache.clear();
    relayout();
}

void CustomTable::setClock(tg::TapTracker::Clock clock)
{
    _taps = tg::TapTracker(std::move(clock));
}

double CustomTable::measure(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Keyed by the scale the text was measured at, so a new scale measures afresh.
    const QString key = QStringLiteral("14") + QChar(0) + text;
    if (const auto it = _measureCache.constFind(key); it != _measureCache.constEnd())
        return *it;
    const double width = _measurer(text);
    _measureCache.insert(key, width);
    return width;
}

QList<double> CustomTable::columnWidths() const
{
    auto *self = const_cast<CustomTable *>(this);
    QList<double> widths;
    for (const TableColumnSpec &column : _columns)
        widths << tg::columnWidth(column, _resized, [self](const QString &text) { return self->measure(text); });
    return widths;
}

QList<double> CustomTable::slotWidths() const
{
    const QList<double> widths = columnWidths();
    QList<double> ordered;
    for (int column : _displayOrder)
        ordered << widths.value(column);
    return tg::slotWidths(ordered);
}

double CustomTable::contentWidth() const
{
    double sum = 0;
    for (double slot : slotWidths())
        sum += slot;
    return sum;
}

NotesField *CustomTable::openNoteEditor() const
{
    if (!_noteIndex.isValid())
        return nullptr;
    return qobject_cast<NotesField *>(_body->indexWidget(_noteIndex));
}

void CustomTable::commitNoteEditor()
{
    if (!_noteIndex.isValid()) {
        _noteIndex = QPersistentModelIndex();
        return;
    }
    const QPersistentModelIndex index = _noteIndex;
    _noteIndex = QPersistentModelIndex();
    NotesField *field = qobject_cast<NotesField *>(_body->indexWidget(index));
    const bool typing = field && field->hasFocus();
    if (field)
        field->commit();
    _body->closePersistentEditor(index);
    // The keyboard goes back to the rows it came from, not on along the window.
    if (typing && isVisible())
        _body->setFocus(Qt::OtherFocusReason);
}

void CustomTable::submitNoteFor(const QString &key, const QString &text)
{
    if (_noteSubmitter)
        _noteSubmitter(key, text);
}

void CustomTable::editNote(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (_noteIndex == index) {
        if (NotesField *field = openNoteEditor())
            field->setFocus(Qt::MouseFocusReason);
        return;
    }
    commitNoteEditor();
    _noteIndex = QPersistentModelIndex(index);
    _body->openPersistentEditor(index);
    if (NotesField *field = openNoteEditor()) {
        field->setFocus(Qt::MouseFocusReason);
        field->end(false);
    }
}

CustomTable::Colours CustomTable::colours() const
{
    const Brightness b = AppTheme::brightnessOf(this);
    const bool dark = b == Brightness::dark;
    Colours c;
    c.text = dark ? argb(0xFFF3F4F6) : argb(0xFF111827);
    c.secondaryText = AppTheme::secondaryText(b);
    c.border = AppTheme::cardBorder(b);
    c.headerBackground = dark ? argb(0xFF2D2D30) : argb(0xFFF3F4F6);
    c.bodyBackground = AppTheme::cardBackground(b);
    c.selected = dark ? argb(0xFF2A2F36) : argb(0xFFE5E7EB);
    c.selectionBar = dark ? argb(0xFF6B7280) : argb(0xFFC8C8C8);
    c.hover = dark ? argb(0xFF3A3A3C) : argb(0xFFF3F3F3);
    // The scroll-bar theme's colours.
    c.thumb = dark ? argb(0xFF9CA3AF) : argb(0xFF888888);
    c.track = argb(0xFFF0F0F0);
    // The theme's accent, the colour of every other focus ring; read once, not at every cell.
    static const QColor lightFocus = AppTheme::lightTheme().colours.accent;
    static const QColor darkFocus = AppTheme::darkTheme().colours.accent;
    c.focus = dark ? darkFocus : lightFocus;
    return c;
}

QRect CustomTable::cellContentRect(const QModelIndex &index, const QRect &cell) const
{
    const int position = _displayOrder.indexOf(index.column());
    const tg::SlotPadding padding = tg::slotPadding(position, int(_displayOrder.size()));
    return cell.adjusted(int(padding.start), 0, -int(padding.end), 0);
}

QRectF CustomTable::toggleRect(const QRect &content) const
{
    const double height = 36.0 * 32.0 / 52.0;
    return QRectF(content.left(), content.center().y() + 0.5 - height / 2, 36, height);
}

void CustomTable::loadStoredLayout()
{
    _resized.clear();
    QStringList storedOrder;
    if (_preferences && _preferences->isInitialised()) {
        const TableColumnLayout::ColumnWidths stored = _preferences->columnWidthsFor(_tableId);
        for (const TableColumnSpec &column : _columns) {
            if (const auto it = stored.find(column.label); it != stored.end())
                _resized.insert(column.label,
                                TableColumnLayout::clampResizable(*it, TableColumnLayout::minimumResizableWidth));
        }
        storedOrder = _preferences->columnOrderFor(_tableId);
    }
    _displayOrder = tg::displayOrder(storedOrder, _columns);
}

void CustomTable::onLayoutReset()
{
    loadStoredLayout();
    relayout();
}

void CustomTable::relayout()
{
    applySections();
    layoutChildren();
    scheduleRestore();
    _header->update();
    _body->viewport()->update();
}

void CustomTable::applySections()
{
    if (!_model)
        return;
    QHeaderView *sections = _body->horizontalHeader();
    if (sections->count() != _columns.size())
        return;
    const QList<double> slots = slotWidths();
    for (int p = 0; p < _displayOrder.size(); ++p) {
        const int column = _displayOrder[p];
        const int visual = sections->visualIndex(column);
        if (visual != p)
            sections->moveSection(visual, p);
        sections->resizeSection(column, int(std::lround(slots.value(p))));
    }
}

void CustomTable::layoutChildren()
{
    if (_inLayout)
        return;
    _inLayout = true;
    const int w = width();
    const int h = height();
    const double available = w;
    const bool horizontal = contentWidth() > available + 0.5;
    const int strip = int(tg::stripThickness);
    const int bodyHeight = std::max(0, h - int(tg::headerHeight) - (horizontal ? strip : 0));
    _header->setGeometry(0, 0, w, int(tg::headerHeight));
    _body->setGeometry(0, int(tg::headerHeight), w, bodyHeight);
    const int rows = _model ? _model->rowCount() : 0;
    const bool vertical = rows * tg::rowHeight > bodyHeight;
    _vbar->setVisible(vertical);
    _hbar->setVisible(horizontal);
    _corner->setVisible(vertical && horizontal);
    _vbar->setGeometry(w - strip, int(tg::headerHeight), strip, bodyHeight);
    _hbar->setGeometry(0, h - strip, w - (vertical ? strip : 0), strip);
    _corner->setGeometry(w - strip, h - strip, strip, strip);
    QPalette palette = _corner->palette();
    palette.setColor(QPalette::Window, colours().bodyBackground);
    _corner->setPalette(palette);
    _handles->setGeometry(0, 0, w, h);
    _vbar->raise();
    _hbar->raise();
    _handles->raise();
    static_cast<ResizeHandles *>(_handles)->refresh();
    _inLayout = false;
}

void CustomTable::scheduleRestore()
{
    if (!_restored && !(_restoreTarget > 0)) {
        // Nothing to restore: the visit starts at the top, and every scroll is the user's.
        _restored = true;
        return;
    }
    if (_restored || _restoreScheduled || !_model || _model->rowCount() == 0)
        return;
    _restoreScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _restoreScheduled = false;
        if (_restored || !isVisible())
            return;
        const double max = maxVerticalOffset();
        if (!(max > 0))
            return; // the next change of the rows tries again
        setVerticalOffset(tg::bounded(_restoreTarget, 0, max));
        _restored = true;
    });
}

void CustomTable::resizeColumnBy(int column, double delta)
{
    if (column < 0 || column >= _columns.size())
        return;
    const QString &label = _columns[column].label;
    const double current = columnWidths().value(column);
    _resized.insert(label,
                    TableColumnLayout::clampResizable(current + delta, TableColumnLayout::minimumResizableWidth));
    relayout();
}

void CustomTable::finishResize(int column)
{
    if (column < 0 || column >= _columns.size())
        return;
    const QString &label = _columns[column].label;
    if (const auto it = _resized.constFind(label); it != _resized.constEnd())
        persistWidth(label, *it);
}

bool CustomTable::dropColumn(int fromPosition, int toPosition)
{
    const std::optional<QList<int>> moved = tg::reorder(_displayOrder, fromPosition, toPosition);
    if (!moved)
        return false;
    _displayOrder = *moved;
    relayout();
    persistOrder();
    return true;
}

void CustomTable::clickHeader(int column)
{
    if (column < 0 || column >= _columns.size() || !_columns[column].onSort)
        return;
    const bool ascending = _sortColumn == column ? !_ascending : true;
    _columns[column].onSort(column, ascending);
}

void CustomTable::tapRow(int row)
{
    const TableRowSpec spec = _rowBuilder ? _rowBuilder(row) : TableRowSpec{};
    if (!spec.onTap)
        return;
    const auto outcome = _taps.tap(row, bool(spec.onDoubleTap));
    paintSingleSelection(row);
    spec.onTap();
    if (outcome == tg::TapTracker::Outcome::doubleTap)
        spec.onDoubleTap();
}

void CustomTable::secondaryPressRow(int row, const QPoint &globalPosition)
{
    paintSingleSelection(row);
    Q_EMIT rowSecondaryPressed(row, globalPosition);
}

bool CustomTable::typeAhead(const QString &keyText)
{
    if (!_model)
        return false;
    const auto label = [this](int row) {
        return _rowLabel ? _rowLabel(row) : _model->index(row, 0).data(PageTableModel::RowLabelRole).toString();
    };
    const std::optional<int> row = tg::typeAheadRow(keyText, _model->rowCount(), label);
    if (!row)
        return false;
    setVerticalOffset(tg::typeAheadOffset(*row, tg::rowHeight, rowsViewportHeight(), maxVerticalOffset()));
    paintSingleSelection(*row);
    Q_EMIT typeAheadSelected(*row);
    return true;
}

void CustomTable::toggleCell(const QModelIndex &index)
{
    if (!_toggleHandler || !index.data(PageTableModel::ToggleEnabledRole).toBool())
        return;
    _toggleHandler(index.data(PageTableModel::SelectionKeyRole).toString(), index.column(),
                   !index.data(PageTableModel::ToggleValueRole).toBool());
}

void CustomTable::persistWidth(const QString &label, double width)
{
    if (!_preferences || !_preferences->isInitialised())
        return; // kept in memory for this table
    Q_EMIT layoutStored();
    [](QPointer<UserPreferences> preferences, QString tableId, QString column, double value) -> QCoro::Task<> {
        try {
            co_await preferences->setColumnWidth(tableId, column, value);
        } catch (const PreferencesStateError &) {
        } catch (const std::exception &error) {
            Log(QStringLiteral("GlobalErrorHandler")).e(QStringLiteral("Failed to store a column width"), error);
        }
    }(_preferences, _tableId, label, width);
}

void CustomTable::persistOrder()
{
    if (!_preferences || !_preferences->isInitialised())
        return;
    QStringList labels;
    for (int column : _displayOrder)
        labels << _columns.value(column).label;
    Q_EMIT layoutStored();
    [](QPointer<UserPreferences> preferences, QString tableId, QStringList order) -> QCoro::Task<> {
        try {
            co_await preferences->setColumnOrder(tableId, order);
        } catch (const PreferencesStateError &) {
        } catch (const std::exception &error) {
            Log(QStringLiteral("GlobalErrorHandler")).e(QStringLiteral("Failed to store a column order"), error);
        }
    }(_preferences, _tableId, labels);
}

void CustomTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    scheduleRestore();
}

void CustomTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void CustomTable::hideEvent(QHideEvent *event)
{
    commitNoteEditor();
    QWidget::hideEvent(event);
}

void CustomTable::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        layoutChildren();
}
