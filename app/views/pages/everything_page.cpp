/*
 * Shows services, scheduled tasks, startup entries and environment variables as one table, with
 * filter pills, search, sorting and an inspector beside it. Rows collected from the engine go into
 * _allRows; filtering and sorting derive _shownRows, and rebuild() hands those to the table model
 * under unique keys. The selection is a position in _shownRows, so code that changes that list
 * clamps the selection and then rebuilds, or model and list fall out of step. Filters, search,
 * sort and inspector visibility live in the tab session and outlast the page. A reload that comes
 * due while the page is hidden is remembered and made up when it is shown.
 */
#include "views/pages/everything_page.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/common/central_event_processor.h"
#include "controllers/common/everything_controller.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/page_continuation.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/item_inspector_pane.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/table_geometry.h"

namespace {

// Session flag read in the constructor and written by setInspectorVisible; both must use the same
// name or the choice is lost when the page is built again.
const QString showInspectorFlag = QStringLiteral("showInspector");

// The filter pills in toolbar order.
const std::vector<SourceTypeEnum> &pillOrder()
{
    // Built once, on first use. The constructor walks this list to restore the include flags and
    // buildToolbar walks it to make the pills, so a source added here also needs a pillLabel and
    // an includeFlag.
    static const std::vector<SourceTypeEnum> order{SourceTypeEnum::STARTUP_APPLICATION, SourceTypeEnum::SCHEDULED_TASK,
                                                   SourceTypeEnum::service, SourceTypeEnum::ENVIRONMENT_VARIABLE};
    return order;
}

// Installed apps have no pill and fall through to the empty text. The switch has no default, so a
// compiler can warn when a new source is not handled.
QString pillLabel(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Scheduled Tasks");
    case SourceTypeEnum::service:
        return QStringLiteral("Services");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Environment");
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return {};
}

// The badge glyphs of the icon font; without the font the badge shows its text alone.
QChar badgeGlyph(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QChar(0xf05e); // gear with sparkles
    case SourceTypeEnum::SCHEDULED_TASK:
        return QChar(0xe616); // note with calendar
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QChar(0xe80b); // globe
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QChar(0xeb9b); // rocket
    case SourceTypeEnum::INSTALLED_APP:
        return QChar(0xe5c3); // app grid
    }
    return {};
}

QColor activeDot()
{
    return QColor::fromRgba(0xFF10B981);
}

QColor inactiveDot()
{
    return QColor::fromRgba(0xFF9CA3AF);
}

// The split-view glyph of the inspector toggle: outlined while hidden, its side filled while shown.
QIcon splitViewIcon(const QColor &colour, bool filled)
{
    // 44 device pixels at a ratio of 2 give a 22 by 22 drawing area, which matches the toggle's
    // icon size; the coordinates below are in those 22 units.
    QPixmap pixmap(44, 44);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6));
    const QRectF frame(2.5, 4.5, 17, 13);
    painter.drawRoundedRect(frame, 2, 2);
    // Splits the frame, which spans 2.5 to 19.5 across, at 13.5 and leaves a side pane 6 units
    // wide.
    painter.drawLine(QPointF(13.5, 4.5), QPointF(13.5, 17.5));
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // The fill is trimmed by 0.8, half the 1.6 pen width, at the top, right and bottom so that
        // it stays within the outline. The pane's 13 units of height become 11.4.
        painter.drawRect(QRectF(13.5, 4.5, 6, 13).adjusted(0, 0.8, -0.8, -0.8));
    }
    return QIcon(pixmap);
}

QColor detailColour(const QWidget *context)
{
    return AppTheme::brightnessOf(context) == Brightness::dark ? AppTheme::secondaryText(context)
                                                               : QColor::fromRgba(0xFF374151);
}

// The page's own cells: the type badge, one-line name and detail, the status with its dot.
class EverythingCellDelegate : public QStyledItemDelegate {
public:
    explicit EverythingCellDelegate(CustomTable *table, QObject *parent) : QStyledItemDelegate(parent), _table(table) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast is unchecked: the delegate may serve only views whose model is directly a
        // KeyedTableModel of these rows. A proxy model in between would make it invalid.
        const auto *model = static_cast<const KeyedTableModel<EverythingTableRow> *>(index.model());
        // Leaves before painter->save(), so the save and restore calls stay paired on both ways
        // out.
        if (index.row() >= model->rowCount())
            return;
        const EverythingRow &row = model->rowAt(index.row()).row;
        const CustomTable::Colours colours = _table->colours();
        const QRect content = _table->cellContentRect(index, option.rect);
        // The clip, font, pen and brush set below would otherwise carry over into the cells
        // painted next.
        painter->save();
        painter->setClipRect(option.rect);
        painter->setRenderHint(QPainter::Antialiasing);
        switch (index.column()) {
        case EverythingPage::typeColumn:
            paintBadge(painter, content, row.source);
            break;
        case EverythingPage::nameColumn:
            paintLine(painter, content, row.name, font(13), colours.text);
            break;
        case EverythingPage::detailColumn: {
            QFont mono(QStringLiteral("Consolas"));
            mono.setFamilies(
                {QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("monospace")});
            mono.setPixelSize(12);
            paintLine(painter, content, row.detail, mono, detailColour(_table));
            break;
        }
        case EverythingPage::statusColumn: {
            painter->setPen(Qt::NoPen);
            painter->setBrush(row.isActiveStatus() ? activeDot() : inactiveDot());
            // A dot 6 units across, centred on the line. The text starts 14 units to the right,
            // which leaves a gap of 8; rebuild() reports the same 14 as extraContentWidth so that
            // the column's width allows for the dot.
            painter->drawEllipse(QRectF(content.left(), content.center().y() - 2.5, 6, 6));
            paintLine(painter, content.adjusted(14, 0, 0, 0), row.statusLine(), font(13), colours.text);
            break;
        }
        default:
            break;
        }
        painter->restore();
    }

    // Only the height matters here; the column widths come from the specs that rebuild() passes to
    // the table.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(0, EverythingPage::rowHeight);
    }

private:
    // Starts from the table's font, so family and other traits follow the widget and only size and
    // weight differ.
    QFont font(int pixelSize, int weight = 400) const
    {
        QFont made = _table->font();
        made.setPixelSize(pixelSize);
        made.setWeight(QFont::Weight(weight));
        return made;
    }

    static void paintLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                          const QColor &colour)
    {
        // The font must be set before fontMetrics() is read below, or the text would be shortened
        // to the measure of the previous font.
        painter->setFont(font);
        painter->setPen(colour);
        // One line: a value with line breaks must not spill over the next row.
        QString line = text;
        // Each break character becomes one space, so "a\r\nb" is drawn with two spaces between the
        // letters. Only the painted copy changes; the row keeps its text.
        line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(line, Qt::ElideRight, rect.width()));
    }

    // Draws a tinted rounded box with an optional glyph and the short type text, all in the
    // source's colour. The box is as wide as its content but never wider than the cell, and the
    // text is elided when the cell is too narrow.
    void paintBadge(QPainter *painter, const QRect &content, SourceTypeEnum source) const
    {
        const QColor colour = EverythingPage::badgeColour(source);
        const QString text = EverythingPage::badgeText(source);
        const QString family = AppAssetImage::iconFontFamily();
        const QFont label = font(12, 600);
        painter->setFont(label);
        // Measured in the label font, which is why that font is set first and set again after the
        // glyph has been drawn.
        const int textWidth = painter->fontMetrics().horizontalAdvance(text) + 1;
        const int iconWidth = family.isEmpty() ? 0 : 14 + 4;
        // The 14 is the padding of 7 on both sides. A text 50 wide gives 51 + 18 + 14 = 83 with a
        // glyph; taking off the padding and the glyph's 18 leaves exactly 51 for the text. Without
        // the icon font the box is 65 wide.
        const int width = std::min(content.width(), textWidth + iconWidth + 14);
        const QRectF box(content.left() + 0.5, content.center().y() - 10 + 0.5, width, 20);
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::withOpacity(colour, 0.12));
        painter->drawRoundedRect(box, 4, 4);
        QRectF inner = box.adjusted(7, 0, -7, 0);
        painter->setPen(colour);
        if (!family.isEmpty()) {
            QFont glyph(family);
            glyph.setPixelSize(14);
            painter->setFont(glyph);
            painter->drawText(QRectF(inner.left(), inner.top(), 14, inner.height()), Qt::AlignCenter,
                              QString(badgeGlyph(source)));
            inner.setLeft(inner.left() + iconWidth);
        }
        painter->setFont(label);
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width())));
    }

    CustomTable *_table;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The rules

QString EverythingPage::typeLabel(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QStringLiteral("Service");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Scheduled Task");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Environment");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup App");
    case SourceTypeEnum::INSTALLED_APP:
        return QStringLiteral("Installed Application");
    }
    return {};
}

// Short form for the narrow badge. typeLabel holds the full form, which screen readers get and the
// Type column sorts by.
QString EverythingPage::badgeText(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QStringLiteral("Service");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Task");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Env");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup");
    case SourceTypeEnum::INSTALLED_APP:
        return QStringLiteral("App");
    }
    return {};
}

// Shared by the table's badges and the toolbar's pills, so a pill matches the rows it filters.
// Sources without a colour of their own get grey.
QColor EverythingPage::badgeColour(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QColor::fromRgba(0xFF3B82F6);
    case SourceTypeEnum::SCHEDULED_TASK:
        return QColor::fromRgba(0xFFF59E0B);
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QColor::fromRgba(0xFF8B5CF6);
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QColor::fromRgba(0xFF10B981);
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return QColor::fromRgba(0xFF6B7280);
}

// Names the session flag that stores whether a source is shown. The names are keys of saved state:
// changing one makes the page fall back to the default, shown. An empty result means the source
// cannot be filtered, and setIncluded relies on that.
QString EverythingPage::includeFlag(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QStringLiteral("includeServices");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("includeScheduledTasks");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("includeEnvironment");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("includeStartup");
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return {};
}

// The Type column sorts by the full label, not by the badge: scheduled tasks show "Task" but sort
// as "Scheduled Task", hence before "Service". Unknown columns sort by name.
QString EverythingPage::sortText(const EverythingRow &row, int column)
{
    switch (column) {
    case typeColumn:
        return typeLabel(row.source);
    case detailColumn:
        return row.detail;
    case statusColumn:
        return row.statusLine();
    default:
        return row.name;
    }
}

// Keeps a selected position valid after the list has changed length. With 5 rows, position 7
// becomes 4 and position 2 stays; an empty list, a negative position or no selection gives none.
std::optional<int> EverythingPage::clampSelection(std::optional<int> selected, std::size_t shown)
{
    if (!selected || shown == 0)
        return std::nullopt;
    if (*selected < 0)
        return std::nullopt;
    return std::min(*selected, int(shown) - 1);
}

QString EverythingPage::countText(std::size_t shown, std::size_t stored)
{
    return shownCount(shown, stored, QStringLiteral("stored"));
}

// ---------------------------------------------------------------------------------------------
// The page

EverythingPage::EverythingPage(Context context, QWidget *parent)
    : ListPageBase(*context.session, parent, ScrollMemory::unlessRestorePending), _context(std::move(context))
{
    setAccessibleName(QStringLiteral("Everything"));
    // The base class was given the session from the parameter before the context was moved into
    // _context; from here on only the member may be used.
    TableTabSession &session = *_context.session;
    // The flags must be restored before buildToolbar() runs, because each pill takes its initial
    // state from _included. A source without a stored flag starts as shown.
    for (SourceTypeEnum source : pillOrder())
        _included[source] = session.flag(includeFlag(source), true);
    _inspectorShown = session.flag(showInspectorFlag, false);

    using Model = KeyedTableModel<EverythingTableRow>;
    // Builds a text column for the model. The displayed text also serves as tooltip, so a value
    // elided in its cell can still be read in full. The spoken text replaces it for screen readers
    // where given, and the row label is the item's name whichever column is asked.
    auto column = [](const QString &label, std::function<QString(const EverythingRow &)> text,
                     std::function<QString(const EverythingRow &)> spoken = {}) {
        return Model::Column{label, TableCellKind::text,
                             [text, spoken](const EverythingTableRow &shown, int role) -> QVariant {
                                 if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                                     return text(shown.row);
                                 if (role == Qt::AccessibleTextRole)
                                     return spoken ? spoken(shown.row) : text(shown.row);
                                 if (role == PageTableModel::RowLabelRole)
                                     return shown.row.name;
                                 return {};
                             }};
    };
    QList<Model::Column> columns;
    // The columns must be added in the order of the page's column enum, since the delegate, the
    // sort and the specs in rebuild() address them by that number. This one shows "Env" but is
    // spoken as "Environment".
    columns << column(
        QStringLiteral("Type"), [](const EverythingRow &row) { return badgeText(row.source); },
        [](const EverythingRow &row) { return typeLabel(row.source); });
    columns << column(QStringLiteral("Name"), [](const EverythingRow &row) { return row.name; });
    columns << column(QStringLiteral("Detail"), [](const EverythingRow &row) { return row.detail; });
    columns << column(QStringLiteral("Status"), [](const EverythingRow &row) { return row.statusLine(); });
    // The first function gives a row its identity, the second tells whether a row with that
    // identity has changed. Publisher and search text are compared in addition to what
    // sameContentAs covers.
    _model = new Model([](const EverythingTableRow &row) { return row.key; },
                       [](const EverythingTableRow &a, const EverythingTableRow &b) {
                           return a.row.sameContentAs(b.row) && a.row.publisher == b.row.publisher &&
                                  a.row.searchText == b.row.searchText;
                       },
                       columns, this);

    _table = new CustomTable(QStringLiteral("everything"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Everything"));
    _table->setModel(_model);
    // One delegate serves the four columns and tells them apart by index.column(); the table is
    // its parent and so deletes it.
    auto *cells = new EverythingCellDelegate(_table, _table);
    for (int index = typeColumn; index <= statusColumn; ++index)
        _table->body()->setItemDelegateForColumn(index, cells);
    _table->setRowLabel([this](int row) {
        return row >= 0 && row < int(_shownRows.size()) ? _shownRows[std::size_t(row)].name : QString();
    });
    // The callbacks keep a row number, not a row, and look it up in _shownRows when they run. The
    // list may have become shorter since, hence the bounds checks here and in selectRow.
    _table->setRowBuilder([this](int row) {
        TableRowSpec spec;
        spec.onTap = [this, row] { selectRow(row); };
        spec.onDoubleTap = [this, row] {
            if (row >= 0 && row < int(_shownRows.size()))
                openOnItsPage(_shownRows[std::size_t(row)]);
        };
        return spec;
    });
    connect(_table, &CustomTable::typeAheadSelected, this, [this](int row) { selectRow(row); });
    connect(_table, &CustomTable::rowSecondaryPressed, this,
            [this](int row, const QPoint &globalPosition) { openRowMenu(row, globalPosition); });
    _table->setInitialOffset(session.scrollOffset);
    connect(_table->body()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rememberScroll(); });

    makeCountLabel(QStringLiteral("Item count"));

    _inspectorToggle = new QToolButton;
    _inspectorToggle->setAutoRaise(true);
    _inspectorToggle->setIconSize(QSize(22, 22));
    connect(_inspectorToggle, &QToolButton::clicked, this, [this] { setInspectorVisible(!_inspectorShown); });

    PageHeaderOptions header;
    header.title = QStringLiteral("Everything");
    header.subtitle =
        QStringLiteral("All monitored services, tasks, startup apps, and environment variables in one place");
    header.guidePageName = QStringLiteral("Everything");
    header.toolbar = buildToolbar();
    header.countText = _count;
    header.trailing = _inspectorToggle;
    // With the inspector open the header keeps 16 instead of 40 on its right. rebuild() sets the
    // same values again whenever the inspector is toggled.
    header.padding = QMargins(40, 32, _inspectorShown ? 16 : 40, 0);
    _frame = new AppPageLayout(header, _table);

    _divider = new QWidget;
    _divider->setFixedWidth(1);
    _divider->setAutoFillBackground(true);
    _inspector = new ItemInspectorPane({});
    _inspector->setAccessibleName(QStringLiteral("Properties"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_frame, 1);
    layout->addWidget(_divider);
    layout->addWidget(_inspector);

    // Tabs are optional: without them the page gets no reload on a tab change and openOnItsPage
    // does nothing.
    if (_context.tabs)
        connect(_context.tabs, &TabsController::selectedIndexChanged, this, [this](int index) { onTabChanged(index); });

    // Fills the table with whatever is available now, so the page is not blank while waitForEngine
    // is still polling.
    reloadRows();
    rebuild();
    // After the first frame: the engine may still be loading its stores.
    QTimer::singleShot(0, this, [this] { waitForEngine(0); });
}

EverythingPage::~EverythingPage() = default;

// Asks the context on each call instead of keeping the pointer, since the engine may appear only
// after the page was built. Callers must expect null.
CentralEventProcessor *EverythingPage::engine() const
{
    return _context.engine ? _context.engine() : nullptr;
}

QWidget *EverythingPage::buildToolbar()
{
    _refresh = new QPushButton(QStringLiteral("Refresh"));
    _refresh->setProperty("kind", QStringLiteral("filled"));
    _refresh->setToolTip(QStringLiteral("Reload the rows from the stored items"));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAccessibleDescription(_refresh->toolTip());
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });

    QList<QWidget *> controls{PageAppBarTitle::toolbarControl(_refresh)};
    for (SourceTypeEnum source : pillOrder()) {
        auto *pill = new ColourPill(pillLabel(source), badgeColour(source), _included[source],
                                    [this, source](bool on) { setIncluded(source, on); });
        pill->setToolTip(QStringLiteral("Show or hide ") + pillLabel(source).toLower());
        _pills[source] = pill;
        controls << pill;
    }

    makeSearchField(QStringLiteral("Search name, path, notes..."), QStringLiteral("Search everything"),
                    [this](const QString &text) {
                        // The text goes into the session first because applyFilters reads it from
                        // there, not from the search field.
                        _context.session->searchText = text;
                        applyFilters();
                        _selected = clampSelection(_selected, _shownRows.size());
                        rebuild();
                    });
    controls << searchControl();
    return PageAppBarTitle::toolbarWrap(controls);
}

// Null for a source without a pill, such as installed apps.
ColourPill *EverythingPage::pill(SourceTypeEnum source) const
{
    const auto found = _pills.find(source);
    return found == _pills.end() ? nullptr : found->second;
}

bool EverythingPage::isIncluded(SourceTypeEnum source) const
{
    const auto found = _included.find(source);
    return found != _included.end() && found->second;
}

// Returns a copy, which stays valid when a later reload replaces _shownRows.
std::optional<EverythingRow> EverythingPage::selectedRow() const
{
    if (!_selected || *_selected < 0 || *_selected >= int(_shownRows.size()))
        return std::nullopt;
    return _shownRows[std::size_t(*_selected)];
}

// Only the search text and the scroll position need saving here; sort, filters and inspector
// visibility are written to the session as they change.
void EverythingPage::saveViewState()
{
    _context.session->searchText = _search->text();
    rememberScroll();
}

// Replaces the rows without touching the widgets. Callers must run rebuild() afterwards; until
// then the model still holds the previous rows.
void EverythingPage::reloadRows()
{
    _allRows = EverythingController::collectRows(engine());
    applyFilters();
    _selected = clampSelection(_selected, _shownRows.size());
}

// The quiet form of refresh(): when the stores give the same rows in the same order, filters,
// model and widgets are left alone.
void EverythingPage::reloadRowsIfChanged()
{
    std::vector<EverythingRow> fresh = EverythingController::collectRows(engine());
    // The sizes are compared first because this form of std::equal reads the second range without
    // checking its end. Rows that merely changed places count as a change.
    const bool same = fresh.size() == _allRows.size() &&
                      std::equal(fresh.begin(), fresh.end(), _allRows.begin(),
                                 [](const EverythingRow &a, const EverythingRow &b) { return a.sameContentAs(b); });
    if (same)
        return;
    _allRows = std::move(fresh);
    applyFilters();
    _selected = clampSelection(_selected, _shownRows.size());
    rebuild();
}

// Polls until the engine is initialised or the rounds run out, then goes on with whatever there
// is. With engineWaitRounds at 3 it looks at most four times, in rounds 0 to 3. The timer is bound
// to the page, so deleting the page ends the polling.
void EverythingPage::waitForEngine(int round)
{
    CentralEventProcessor *current = engine();
    const bool ready = current && current->isInitialised();
    if (!ready && round < _context.engineWaitRounds) {
        QTimer::singleShot(_context.engineWaitIntervalMs, this, [this, round] { waitForEngine(round + 1); });
        return;
    }
    followFirstBaselines(current);
    // A hidden page does not rebuild; showEvent sees the flag and catches up.
    if (!page_continuation::isShown(this)) {
        _reloadMissed = true;
        return;
    }
    reloadRows();
    rebuild();
}

// On a first run a store may have nothing to show until its first collection arrives. This notes
// which stores are in that state and reloads as each one reports, then stops listening. The guard
// on _baselineWatch prevents a second connection while one is active.
void EverythingPage::followFirstBaselines(CentralEventProcessor *current)
{
    if (!current || !current->isInitialised() || _baselineWatch)
        return;
    if (current->serviceStore().isFirstRun())
        _awaitedBaselines.insert(PolledSource::services);
    if (current->startupStore().isFirstRun())
        _awaitedBaselines.insert(PolledSource::startup);
    if (current->environmentStore().isFirstRun())
        _awaitedBaselines.insert(PolledSource::environment);
    if (_awaitedBaselines.empty())
        return;
    _baselineWatch = connect(current, &CentralEventProcessor::collectionRowsReady, this, [this](PolledSource source) {
        // erase returns 0 for a source that is not awaited, or no longer is, so later collections
        // are ignored. If services and environment are awaited, each triggers one reload, and the
        // second also ends the connection.
        if (_awaitedBaselines.erase(source) == 0)
            return;
        if (_awaitedBaselines.empty())
            disconnect(_baselineWatch);
        if (page_continuation::isShown(this))
            reloadRowsIfChanged();
        else
            _reloadMissed = true;
    });
}

void EverythingPage::showEvent(QShowEvent *event)
{
    ListPageBase::showEvent(event);
    if (!_reloadMissed)
        return;
    // Cleared before the reload is queued, so another show event in the meantime does not queue a
    // second one. The queued call checks visibility again and sets the flag back if the page has
    // been hidden by then.
    _reloadMissed = false;
    QTimer::singleShot(0, this, [this] {
        if (page_continuation::isShown(this))
            reloadRowsIfChanged();
        else
            _reloadMissed = true;
    });
}

void EverythingPage::onTabChanged(int index)
{
    if (index != TabsController::everything)
        return;
    // Deferred until the tab switch has finished. The user may have moved on by then, so both
    // visibility and the selected tab are checked again. _context.tabs is not null here, because
    // its own signal leads to this method.
    QTimer::singleShot(0, this, [this] {
        if (page_continuation::isShown(this) && _context.tabs->selectedIndex() == TabsController::everything)
            reloadRowsIfChanged();
    });
}

// Derives _shownRows afresh from _allRows, so widening a filter brings rows back without asking
// the engine. Sorting comes last because filtering starts again from the unsorted list.
void EverythingPage::applyFilters()
{
    QSet<SourceTypeEnum> kinds;
    for (const auto &[source, on] : _included) {
        if (on)
            kinds.insert(source);
    }
    _shownRows = EverythingRow::filter(kinds, _context.session->searchText, _allRows);
    applySort();
}

// Sorts _shownRows in place. Without a chosen column the rows keep the order in which the filter
// delivered them.
void EverythingPage::applySort()
{
    const std::optional<int> column = _context.session->sortColumn;
    if (!column)
        return;
    const int index = *column;
    const std::function<QString(const EverythingRow &)> textOf = [index](const EverythingRow &row) {
        return sortText(row, index);
    };
    table_geometry::sortByString<EverythingRow>(_context.session->ascending, _shownRows, textOf);
}

void EverythingPage::refresh()
{
    reloadRows();
    rebuild();
}

// Ignores positions outside the list and the row that is already selected. The rows themselves do
// not change, so the cheaper rebuildSelection() is enough.
void EverythingPage::selectRow(int index)
{
    if (index < 0 || index >= int(_shownRows.size()) || _selected == index)
        return;
    _selected = index;
    rebuildSelection();
}

void EverythingPage::setIncluded(SourceTypeEnum source, bool included)
{
    const QString flag = includeFlag(source);
    // A source without a flag has no stored choice to change, so the call is ignored.
    if (flag.isEmpty())
        return;
    _included[source] = included;
    _context.session->setFlag(flag, included);
    applyFilters();
    _selected = clampSelection(_selected, _shownRows.size());
    rebuild();
}

// The choice is stored before applySort(), which reads it from the session. No new filtering is
// needed, as sorting leaves the set of rows unchanged.
void EverythingPage::sortBy(int column, bool ascending)
{
    _context.session->sortColumn = column;
    _context.session->ascending = ascending;
    applySort();
    _selected = clampSelection(_selected, _shownRows.size());
    rebuild();
}

void EverythingPage::setInspectorVisible(bool shown)
{
    _inspectorShown = shown;
    _context.session->setFlag(showInspectorFlag, shown);
    rebuild();
}

void EverythingPage::openOnItsPage(const EverythingRow &row)
{
    // The rail may delete this page for the switch, later, once control is back in the loop.
    if (_context.tabs)
        _context.tabs->requestOpenItem(row.source, row.selectionKey);
}

// Pairs each shown row with a key made of the source's number, a separator and the item's own key.
// The number keeps a service and a task with equal keys apart; the separator is a control
// character that is unlikely in names.
std::vector<EverythingTableRow> EverythingPage::tableRows() const
{
    std::vector<EverythingTableRow> rows;
    rows.reserve(_shownRows.size());
    QHash<QString, int> seen;
    for (const EverythingRow &row : _shownRows) {
        QString key = QString::number(int(row.source)) + QLatin1Char('\x1f') + row.selectionKey;
        // The table holds one row per key: a repeated item keeps its own row.
        const int repeats = seen.value(key, 0);
        // Counted under the plain key, before any suffix is added. Three rows with the key K thus
        // become K, K plus separator and 1, and K plus separator and 2. The numbers follow the
        // order shown, so repeated items can exchange keys after a new sort.
        seen.insert(key, repeats + 1);
        if (repeats > 0)
            key += QLatin1Char('\x1f') + QString::number(repeats);
        rows.push_back(EverythingTableRow{std::move(key), row});
    }
    return rows;
}

// Brings the widgets in line with the page's state: columns, sort mark, rows, pills, count,
// inspector and selection. It changes neither the row lists nor the session, so it can be called
// after any change to them.
void EverythingPage::rebuild()
{
    auto onSort = [this](int column, bool ascending) { sortBy(column, ascending); };
    QList<TableColumnSpec> columns;
    auto spec = [&](const QString &label, std::optional<double> width) -> TableColumnSpec & {
        TableColumnSpec made;
        made.label = label;
        made.preferredWidth = width;
        made.onSort = onSort;
        columns << made;
        return columns.last();
    };
    spec(QStringLiteral("Type"), 210);
    spec(QStringLiteral("Name"), 220);
    spec(QStringLiteral("Detail"), 320);
    // The reference points into the list, so Status has to be added last: a further append could
    // move the elements. Its settings must also be complete before setColumns() below.
    TableColumnSpec &status = spec(QStringLiteral("Status"), std::nullopt);
    QStringList samples;
    // Only the first statusSampleRows rows serve as samples, which bounds the work for long lists.
    for (std::size_t i = 0; i < _shownRows.size() && i < std::size_t(statusSampleRows); ++i)
        samples << _shownRows[i].statusLine();
    status.sampleValues = samples;
    status.extraContentWidth = 14;
    status.minimumWidth = 110;
    _table->setColumns(columns);
    _table->setSort(_context.session->sortColumn, _context.session->ascending);
    _model->setRows(tableRows());

    for (const auto &[source, pill] : _pills) {
        // Without the blocker, setting a pill from code could reach setIncluded, which would call
        // rebuild() again.
        const QSignalBlocker quiet(pill);
        pill->setChecked(isIncluded(source));
    }
    showCount(countText(_shownRows.size(), _allRows.size()));

    const QColor primary = palette().color(QPalette::Highlight);
    _inspectorToggle->setIcon(
        splitViewIcon(_inspectorShown ? primary : AppTheme::secondaryText(this), _inspectorShown));
    const QString tip = _inspectorShown ? QStringLiteral("Hide properties") : QStringLiteral("Show properties");
    _inspectorToggle->setToolTip(tip);
    _inspectorToggle->setAccessibleName(tip);
    _frame->header()->setPadding(QMargins(40, 32, _inspectorShown ? 16 : 40, 0));
    // The page's actions never show the header's busy indicator.
    _frame->header()->setBusy(false);

    QPalette dividerPalette = _divider->palette();
    dividerPalette.setColor(QPalette::Window, AppTheme::cardBorder(this));
    _divider->setPalette(dividerPalette);
    _divider->setVisible(_inspectorShown);
    _inspector->setVisible(_inspectorShown);
    // Must follow setRows(), because the selected position is turned into a key by the model's
    // current rows.
    rebuildSelection();
}

// The table marks its selection by key while the page keeps a position; this translates one into
// the other. No selection, or a position outside the model, is passed on as an empty key, and the
// inspector is updated in either case.
void EverythingPage::rebuildSelection()
{
    const bool valid = _selected && *_selected >= 0 && *_selected < _model->rowCount();
    _table->setSelectedKey(valid ? _model->keyAt(*_selected) : QString());
    updateInspector();
}
