#include "views/pages/task_folder_tree.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "views/app_theme.h"
#include "views/page_continuation.h"

namespace {

constexpr int leadingWidth = 24;

QColor dividerOf(const QWidget *context)
{
    const Brightness b = AppTheme::brightnessOf(context);
    static const QColor light = AppTheme::mainTheme(Brightness::light).colours.divider;
    static const QColor dark = AppTheme::mainTheme(Brightness::dark).colours.divider;
    return b == Brightness::dark ? dark : light;
}

void drawChevron(QPainter &painter, const QRectF &box, bool open, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    QPainterPath path;
    if (open) {
        path.moveTo(c + QPointF(-4, -2));
        path.lineTo(c + QPointF(0, 2));
        path.lineTo(c + QPointF(4, -2));
    } else {
        path.moveTo(c + QPointF(-2, -4));
        path.lineTo(c + QPointF(2, 0));
        path.lineTo(c + QPointF(-2, 4));
    }
    painter.drawPath(path);
    painter.restore();
}

// A folder row reads as a tree item: its name, whether it is selected, open or closed.
class FolderRowAccessible : public QAccessibleWidget {
public:
    explicit FolderRowAccessible(TaskFolderTreeRow *row) : QAccessibleWidget(row, QAccessible::TreeItem) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return row()->shown().label;
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        const TaskFolderTreeRow::Shown &shown = row()->shown();
        st.selectable = true;
        st.selected = shown.selected;
        st.expandable = shown.hasChildren;
        st.expanded = shown.hasChildren && shown.expanded;
        st.collapsed = shown.hasChildren && !shown.expanded;
        return st;
    }
    // A folder without sub-folders has no chevron to press: its hidden button is left out.
    int childCount() const override { return chevronShown() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return chevronShown() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return chevronShown() ? QAccessibleWidget::indexOfChild(child) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return chevronShown() ? QAccessibleWidget::childAt(x, y) : nullptr;
    }

private:
    bool chevronShown() const { return row()->chevron()->isVisibleTo(row()); }
    TaskFolderTreeRow *row() const { return static_cast<TaskFolderTreeRow *>(widget()); }
};

QAccessibleInterface *folderRowFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TaskFolderTreeRow") && object && object->isWidgetType())
        return new FolderRowAccessible(static_cast<TaskFolderTreeRow *>(object));
    return nullptr;
}

// The 28-pixel ring the panel shows while the folder list loads.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(28, 28);
        setAccessibleName(QStringLiteral("Loading folders"));
        _timer.setInterval(50);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { _timer.start(); }
    void hideEvent(QHideEvent *) override { _timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(1, 1, 26, 26), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TaskFolderChevron::TaskFolderChevron(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(leadingWidth, leadingWidth);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TaskFolderChevron::setOpen(bool open, const QString &folderName)
{
    _open = open;
    setAccessibleName((open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + folderName);
    update();
}

void TaskFolderChevron::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (underMouse()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(palette().color(QPalette::WindowText), 0.08));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    drawChevron(painter, QRectF(rect()), _open, AppTheme::secondaryText(this));
}

// ---------------------------------------------------------------------------------------------

TaskFolderTreeRow::TaskFolderTreeRow(TaskFolderTree *tree) : QWidget(nullptr), _tree(tree)
{
    static const bool installed = [] {
        QAccessible::installFactory(folderRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFixedHeight(TaskFolderTree::rowHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _chevron = new TaskFolderChevron(this);
    connect(_chevron, &QAbstractButton::clicked, this, [this] {
        // Only opens or closes; choosing the folder is the row's own click.
        if (!_shown.isRoot)
            _tree->toggleExpanded(_shown.path);
    });
}

void TaskFolderTreeRow::setShown(const Shown &shown)
{
    _shown = shown;
    setAccessibleName(shown.label);
    // The root cannot be closed: it draws a fixed chevron instead of the button.
    _chevron->setVisible(shown.hasChildren && !shown.isRoot);
    _chevron->setOpen(shown.expanded, shown.label);
    _chevron->move(4 + 12 * shown.depth, (TaskFolderTree::rowHeight - leadingWidth) / 2);
    setToolTip(shown.label);
    update();
}

void TaskFolderTreeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_shown.selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            QColor::fromRgba(AppTheme::brightnessOf(this) == Brightness::dark ? selectedDark : selectedLight));
        painter.drawRect(rect());
    }
    const int left = 4 + 12 * _shown.depth;
    if (_shown.isRoot && _shown.hasChildren)
        drawChevron(painter, QRectF(left, (height() - leadingWidth) / 2.0, leadingWidth, leadingWidth), true,
                    AppTheme::secondaryText(this));
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(_shown.selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(_shown.selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText));
    const QRect textRect(left + leadingWidth + 4, 0, std::max(0, width() - (left + leadingWidth + 4) - 8), height());
    const QString text = QFontMetrics(font).elidedText(_shown.label, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void TaskFolderTreeRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _tree->tap(_shown.path);
    else if (event->button() == Qt::RightButton)
        _tree->secondaryPress(_shown.path, event->globalPosition().toPoint());
    event->accept();
}

void TaskFolderTreeRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _tree->tap(_shown.path);
        return;
    case Qt::Key_Right:
        if (_shown.hasChildren && !_shown.isRoot && !_shown.expanded)
            _tree->toggleExpanded(_shown.path);
        return;
    case Qt::Key_Left:
        if (_shown.hasChildren && !_shown.isRoot && _shown.expanded)
            _tree->toggleExpanded(_shown.path);
        return;
    case Qt::Key_Menu:
        _tree->secondaryPress(_shown.path, mapToGlobal(QPoint(width() / 2, height() / 2)));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------

TaskFolderTree::TaskFolderTree(QWidget *parent) : QFrame(parent)
{
    setFixedWidth(panelWidth);
    setAccessibleName(QStringLiteral("Task folders"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(1, 1, 1, 1);

    auto *ringHolder = new QWidget;
    auto *ringLayout = new QVBoxLayout(ringHolder);
    _ring = new ProgressRing;
    ringLayout->addWidget(_ring, 0, Qt::AlignCenter);
    _stack->addWidget(ringHolder);

    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAccessibleName(QStringLiteral("Task folder tree"));
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("taskFolderRows"));
    // The panel's own background shows through, in either theme.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                          "QWidget#taskFolderRows { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    _rowsLayout = new QVBoxLayout(_content);
    _rowsLayout->setContentsMargins(0, 4, 0, 4);
    _rowsLayout->setSpacing(0);
    _rowsLayout->addStretch(1);
    _scroll->setWidget(_content);
    _stack->addWidget(_scroll);
    _stack->setCurrentIndex(0);
    relayout();
}

void TaskFolderTree::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dividerOf(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void TaskFolderTree::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    _stack->setCurrentIndex(loading ? 0 : 1);
}

void TaskFolderTree::setFolderPaths(const QStringList &paths)
{
    _roots = TaskFolderTreeNode::fromPaths(paths);
    relayout();
}

void TaskFolderTree::setSelectedFolder(const QString &path)
{
    _selected = path;
    relayout();
}

bool TaskFolderTree::isExpanded(const QString &path) const
{
    return path == rootPath || _expanded.contains(path);
}

void TaskFolderTree::setExpanded(const QString &path, bool expanded)
{
    if (path == rootPath || path.isEmpty())
        return;
    if (expanded)
        _expanded.insert(path);
    else
        _expanded.remove(path);
    relayout();
}

void TaskFolderTree::toggleExpanded(const QString &path)
{
    setExpanded(path, !isExpanded(path));
}

void TaskFolderTree::expandAncestorsOf(const QString &path)
{
    for (const QString &ancestor : TaskFolderTreeNode::ancestorsOf(path))
        _expanded.insert(ancestor);
    relayout();
}

void TaskFolderTree::addRows(const std::vector<TaskFolderTreeNode> &nodes, int depth,
                             std::vector<TaskFolderTreeRow::Shown> &into) const
{
    for (const TaskFolderTreeNode &node : nodes) {
        TaskFolderTreeRow::Shown shown;
        shown.path = node.path;
        shown.label = node.name;
        shown.depth = depth;
        shown.hasChildren = !node.children.empty();
        shown.expanded = isExpanded(node.path);
        shown.selected = _selected == node.path;
        into.push_back(shown);
        if (shown.hasChildren && shown.expanded)
            addRows(node.children, depth + 1, into);
    }
}

std::vector<TaskFolderTreeRow::Shown> TaskFolderTree::shownRows() const
{
    std::vector<TaskFolderTreeRow::Shown> rows;
    TaskFolderTreeRow::Shown root;
    root.path = rootPath;
    root.label = rootLabel;
    root.hasChildren = !_roots.empty();
    root.expanded = true;
    root.selected = _selected == rootPath;
    root.isRoot = true;
    rows.push_back(root);
    addRows(_roots, 1, rows);
    return rows;
}

void TaskFolderTree::relayout()
{
    const std::vector<TaskFolderTreeRow::Shown> rows = shownRows();
    while (_rows.size() < rows.size()) {
        auto *row = new TaskFolderTreeRow(this);
        _rowsLayout->insertWidget(int(_rows.size()), row);
        _rows.push_back(row);
    }
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (i < rows.size()) {
            _rows[i]->setShown(rows[i]);
            _rows[i]->show();
        } else {
            _rows[i]->hide();
        }
    }
}

TaskFolderTreeRow *TaskFolderTree::rowFor(const QString &path) const
{
    for (TaskFolderTreeRow *row : _rows) {
        if (!row->isHidden() && row->shown().path == path)
            return row;
    }
    return nullptr;
}

void TaskFolderTree::revealSelected()
{
    QTimer::singleShot(0, this, [this] {
        if (!page_continuation::isShown(this))
            return;
        const std::vector<TaskFolderTreeRow::Shown> rows = shownRows();
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [this](const TaskFolderTreeRow::Shown &row) { return row.path == _selected; });
        if (found == rows.end())
            return;
        _content->layout()->activate();
        const int top = _rowsLayout->contentsMargins().top() + int(found - rows.begin()) * rowHeight;
        QScrollBar *bar = _scroll->verticalScrollBar();
        const int visible = _scroll->viewport()->height();
        bar->setValue(std::clamp(top - visible / 4, 0, bar->maximum()));
    });
}
