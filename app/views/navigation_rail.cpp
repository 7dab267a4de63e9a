/*
 * Draws the column of destination tiles and swaps the page beside it. A click only sets the index
 * in the tabs controller; its change signal brings control back to refresh(), which updates the
 * tiles and then has showPageFor() build the new page and retire the old one. A change of the
 * monitor flags takes the same path but leaves the current page in place. Tiles hold copies of
 * their destination data, so a changed preference shows only after a refresh.
 */
#include "views/navigation_rail.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controllers/home/tabs_controller.h"
#include "services/log.h"
#include "services/user_preferences.h"
#include "views/app_asset_image.h"
#include "views/modal_host.h"
#include "views/pages/placeholder_page.h"
#include "views/pages/rail_page.h"
#include "views/widgets/services_icon.h"

namespace {

constexpr int glyphSize = 22;
constexpr int iconGap = 6;
constexpr int labelPixelSize = 11;
constexpr qreal labelLineHeight = 1.15;
constexpr int tilePaddingV = 8;

// Monitor flags read while the preferences cannot answer count as on, their default.
std::optional<bool> readFlag(const UserPreferences *preferences, bool (UserPreferences::*getter)() const)
{
    if (!preferences || !preferences->isInitialised())
        return true;
    try {
        return (preferences->*getter)();
    } catch (const std::exception &) {
        return true;
    }
}

// A one pixel line: a horizontal one fixes its height and a vertical one its width, while the
// layout stretches the other dimension.
class RailDivider : public QWidget {
public:
    RailDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
    {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::cardBorder(this));
    }
};

class RailColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::railBackground(this));
    }
};

// Fills the area behind the current page, so the page colour also shows wherever a page paints
// nothing itself.
class PageHost : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::pageBackground(this));
    }
};

QFont labelFont(bool selected)
{
    QFont font;
    font.setPixelSize(labelPixelSize);
    font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

int labelLineSpacing()
{
    // 11 * 1.15 is 12.65, which rounds to 13, and the extra pixel makes 14 per line. sizeHint()
    // and paintEvent() both use this value, so the reserved height matches the drawn label box.
    return int(std::lround(labelPixelSize * labelLineHeight)) + 1;
}

} // namespace

NavigationRailItem::NavigationRailItem(RailDestination destination, QWidget *parent)
    : QAbstractButton(parent), _destination(std::move(destination))
{
    setText(_destination.label);
    setAccessibleName(_destination.label);
    // Checked is the current page, so a screen reader tells which page is shown; the rail
    // alone sets it (see nextCheckState).
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The width follows the column, while the height stays at sizeHint(), so spare room in the
    // rail goes to the stretch above the last tile.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationRailItem::setDestination(RailDestination destination)
{
    // The colour methods read the monitor value from this copy, so the repaint below is enough to
    // show a switched flag.
    _destination = std::move(destination);
    update();
}

void NavigationRailItem::setSelectedDestination(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    // setChecked() sets the state directly and does not go through nextCheckState(), which is
    // empty so that clicks cannot toggle it.
    setChecked(selected);
    update();
}

QColor NavigationRailItem::accentColour() const
{
    if (!_destination.area)
        return AppTheme::secondaryText(this);
    return AppTheme::areaColours(this, *_destination.area).accent();
}

QColor NavigationRailItem::iconColour() const
{
    // Selection is tested first, so the current page's icon keeps the selected colour even when
    // its monitor is off.
    if (_selected)
        return AppTheme::railSelectedForeground(this);
    // An empty optional does not equal false, so destinations without a monitor preference never
    // turn grey.
    if (_destination.monitored == false)
        return QColor::fromRgba(switchedOffGrey);
    return accentColour();
}

QColor NavigationRailItem::labelColour() const
{
    return _selected ? AppTheme::railSelectedForeground(this) : AppTheme::railUnselectedLabel(this);
}

QSize NavigationRailItem::sizeHint() const
{
    // The 6 taken off is the column's left margin, giving 110 - 6 = 104. The height is 16 + 22 + 6
    // + 28 = 72, with room for two label lines even under a one-word label, so tiles are equally
    // high.
    return QSize(LeftNavigationRail::railWidth - 6, tilePaddingV * 2 + glyphSize + iconGap + 2 * labelLineSpacing());
}

void NavigationRailItem::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavigationRailItem::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool NavigationRailItem::isShaded() const
{
    // Focus counts as well as the mouse, so someone moving by Tab sees where they are.
    return _hovered || isDown() || hasFocus();
}

void NavigationRailItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on its path; the half pixel inset puts the ring on whole pixels
    // and keeps it from being cut at the widget's edge.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool dark = AppTheme::brightnessOf(this) == Brightness::dark;

    if (_selected) {
        painter.setPen(QPen(AppTheme::railSelectedRing(this), 1));
        painter.setBrush(AppTheme::railSelectedBackground(this));
        painter.drawRoundedRect(tile, 8, 8);
    }
    // Drawn over the selected background in a nearly transparent colour, so a selected tile can
    // show both at once.
    if (isShaded()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? AppTheme::withOpacity(Qt::white, 0.06) : AppTheme::withOpacity(Qt::black, 0.04));
        painter.drawRoundedRect(tile, 8, 8);
    }
    if (_selected) {
        // The bar against the tile's left edge, rounded on its right side only.
        const QRectF bar(0, (height() - 20) / 2.0, 3, 20);
        // For a 72 pixel high tile the bar spans y 26 to 46 and x 0 to 3. The two curves start 1.5
        // pixels before the right corners.
        QPainterPath path;
        path.moveTo(bar.topLeft());
        path.lineTo(bar.right() - 1.5, bar.top());
        path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + 1.5));
        path.lineTo(bar.right(), bar.bottom() - 1.5);
        path.quadTo(bar.bottomRight(), QPointF(bar.right() - 1.5, bar.bottom()));
        path.lineTo(bar.bottomLeft());
        path.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::railSelectedForeground(this));
        painter.drawPath(path);
    }

    // In a 104x72 tile the icon box runs from x 41 to 63 and y 8 to 30. The label box then starts
    // at y 36 and ends at 64, leaving the same 8 pixels of padding below.
    const QRectF iconBox((width() - glyphSize) / 2.0, tilePaddingV, glyphSize, glyphSize);
    const QColor colour = iconColour();
    if (_destination.servicesGlyph) {
        ServicesIcon::paint(painter, iconBox, colour,
                            AppTheme::mainTheme(AppTheme::brightnessOf(this)).colours.surface);
    } else {
        const QString family = AppAssetImage::iconFontFamily();
        painter.setPen(colour);
        // Without an icon font there is no glyph to draw, so a filled 14 pixel dot (22 less 4 on
        // each side) stands in its place.
        if (family.isEmpty()) {
            painter.setBrush(colour);
            painter.drawEllipse(iconBox.adjusted(4, 4, -4, -4));
        } else {
            QFont glyph(family);
            glyph.setPixelSize(glyphSize);
            painter.setFont(glyph);
            painter.drawText(iconBox, Qt::AlignCenter, QString(_destination.icon));
        }
    }

    painter.setFont(labelFont(_selected));
    painter.setPen(labelColour());
    const QRectF labelBox(4, iconBox.bottom() + iconGap, width() - 8, 2 * labelLineSpacing());
    painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _destination.label);
}

// An empty factory is replaced by placeholderPage(), so showPageFor() can call _factory without
// testing it. _host is declared before _hostLayout in the class and has to stay so, because the
// layout is constructed on it.
LeftNavigationRail::LeftNavigationRail(TabsController &tabs, UserPreferences *preferences, PageFactory factory,
                                       QWidget *parent)
    : QWidget(parent), _tabs(tabs), _preferences(preferences),
      _factory(factory ? std::move(factory) : PageFactory(&LeftNavigationRail::placeholderPage)),
      _column(new RailColumn(this)), _host(new PageHost(this)), _hostLayout(new QVBoxLayout(_host))
{
    _column->setFixedWidth(railWidth);
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(6, 8, 0, 8);
    column->setSpacing(4);
    const std::vector<RailDestination> all = destinations(preferences);
    for (int index = 0; index < destinationCount; ++index) {
        auto *entry = new NavigationRailItem(all[std::size_t(index)], _column);
        // The index is captured by value, since the loop variable is gone when a click arrives.
        // Nothing is repainted here; the controller's signal does that through refresh().
        connect(entry, &QAbstractButton::clicked, this, [this, index] {
            // A dialog open over the window keeps its page: nothing behind it changes.
            if (!ModalHost::of(this))
                _tabs.selectIndex(index);
        });
        _items.push_back(entry);
        // The stretch takes up the free height, which pins the last destination and its divider to
        // the bottom of the rail.
        if (index == destinationCount - 1) {
            column->addStretch(1);
            column->addWidget(new RailDivider(Qt::Horizontal, _column));
            // Adds 4 to the layout's own spacing of 4, for 8 pixels between divider and tile.
            column->addSpacing(8 - column->spacing());
        }
        column->addWidget(entry);
    }

    _hostLayout->setContentsMargins(0, 0, 0, 0);
    _hostLayout->setSpacing(0);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_column);
    row->addWidget(new RailDivider(Qt::Vertical, this));
    row->addWidget(_host, 1);

    // Both follow the same signal, so the highlight and the page change in one frame.
    connect(&_tabs, &TabsController::selectedIndexChanged, this, [this] { refresh(); });
    if (preferences)
        connect(preferences, &UserPreferences::monitorFlagsVersionChanged, this, [this] { refresh(); });
    // The signals report later changes only, so the first page and highlight are set up by this
    // call.
    refresh();
}

std::vector<RailDestination> LeftNavigationRail::destinations(const UserPreferences *preferences)
{
    // The position in this list is the page index: the constructor, refresh() and
    // placeholderPage() all look entries up by it. The order must therefore match the controller's
    // indexes and the length must match destinationCount. Services and Settings carry the same
    // character, but the flag set for Services makes paintEvent() draw ServicesIcon instead.
    return {
        {AreaKind::everything, QChar(0xe9b0), QStringLiteral("Everything"), false, std::nullopt},
        {AreaKind::startup, QChar(0xe9e4), QStringLiteral("Startup Apps"), false,
         readFlag(preferences, &UserPreferences::monitorStartup)},
        {AreaKind::scheduledTasks, QChar(0xe8b5), QStringLiteral("Scheduled Tasks"), false,
         readFlag(preferences, &UserPreferences::monitorScheduledTasks)},
        {AreaKind::services, QChar(0xe8b8), QStringLiteral("Services"), true,
         readFlag(preferences, &UserPreferences::monitorServices)},
        {AreaKind::environment, QChar(0xe80b), QStringLiteral("Environment"), false,
         readFlag(preferences, &UserPreferences::monitorEnvironment)},
        {std::nullopt, QChar(0xe8b8), QStringLiteral("Settings"), false, std::nullopt},
    };
}

const std::vector<std::pair<QString, int>> &LeftNavigationRail::routes()
{
    // Environment comes before Services here, unlike in destinations(), so a row's position is not
    // its page index; use the number stored in the pair. The table is built once, and the returned
    // reference stays valid.
    static const std::vector<std::pair<QString, int>> table{
        {QStringLiteral("/everything"), TabsController::everything},
        {QStringLiteral("/startup_apps"), TabsController::startupApps},
        {QStringLiteral("/scheduled_tasks"), TabsController::scheduledTasks},
        {QStringLiteral("/environment"), TabsController::environment},
        {QStringLiteral("/services"), TabsController::services},
        {QStringLiteral("/settings"), TabsController::settings},
    };
    return table;
}

QWidget *LeftNavigationRail::placeholderPage(int pageIndex, QWidget *host)
{
    // Only the label is used, so no preferences are needed. at() throws for an index outside the
    // list.
    const std::vector<RailDestination> all = destinations(nullptr);
    return new PlaceholderPage(all.at(std::size_t(pageIndex)).label, host);
}

void LeftNavigationRail::refresh()
{
    const int selected = _tabs.selectedIndex();
    // _preferences turns null if the preferences object is destroyed, and the monitors then read
    // as on.
    const std::vector<RailDestination> all = destinations(_preferences);
    for (int index = 0; index < destinationCount; ++index) {
        _items[std::size_t(index)]->setDestination(all[std::size_t(index)]);
        // With an index out of range no tile is highlighted, while showPageFor() still falls back
        // to page 0.
        _items[std::size_t(index)]->setSelectedDestination(index == selected);
    }
    // Tiles take no focus from the mouse: the tile the window focused first would keep its
    // shading beside the chosen one. The focus moves along to the chosen tile instead.
    if (selected >= 0 && selected < destinationCount) {
        NavigationRailItem *chosen = _items[std::size_t(selected)];
        for (NavigationRailItem *item : _items) {
            if (item != chosen && item->hasFocus()) {
                chosen->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    showPageFor(selected);
}

void LeftNavigationRail::showPageFor(int selectedIndex)
{
    const int pageIndex = selectedIndex >= 0 && selectedIndex < destinationCount ? selectedIndex : 0;
    // A refresh for a monitor flag stops here, so the page and what the user has done on it
    // survive. If the page was destroyed elsewhere, _page is null and it is built again.
    if (_page && pageIndex == _pageIndex)
        return;

    QWidget *next = nullptr;
    try {
        // The new page is built before the old one is touched. A factory that throws a
        // std::exception or returns null gets a placeholder instead, so the area is not left
        // empty.
        next = _factory(pageIndex, _host);
    } catch (const std::exception &error) {
        Log(QStringLiteral("LeftNavigationRail")).e(QStringLiteral("Failed to build the selected page"), error);
    }
    if (!next)
        next = placeholderPage(pageIndex, _host);
    // Makes the host the owner even if the factory ignored its host argument.
    next->setParent(_host);
    _hostLayout->addWidget(next);
    next->show();

    // The old page may be the one whose handler asked for this switch: it is only hidden now and
    // deleted once control has returned to the event loop.
    if (QWidget *old = _page) {
        // The state is saved while the old page is still visible and in its layout.
        if (auto *page = qobject_cast<RailPage *>(old))
            page->saveViewState();
        // Hiding takes effect at once, ahead of the deletion: callbacks wrapped by
        // page_continuation are dropped from here on, and the page's message bar expires.
        old->hide();
        _hostLayout->removeWidget(old);
        old->deleteLater();
    }
    _page = next;
    _pageIndex = pageIndex;
}

void LeftNavigationRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::pageBackground(this));
}
