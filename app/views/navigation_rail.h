#pragma once

#include <QAbstractButton>
#include <QChar>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "views/app_theme.h"

class TabsController;
class UserPreferences;
class QVBoxLayout;

// One destination of the rail, rebuilt whenever the rail refreshes.
struct RailDestination {
    std::optional<AreaKind> area; // none for Settings
    QChar icon;                   // a glyph of the icon font
    QString label;
    bool servicesGlyph = false;    // the two-gear services icon instead of the glyph
    std::optional<bool> monitored; // the area's monitor preference; none where there is none
};

// The drawing of one destination: a rounded tile with the icon over its label.
class NavigationRailItem : public QAbstractButton {
    Q_OBJECT

public:
    NavigationRailItem(RailDestination destination, QWidget *parent = nullptr);

    const RailDestination &destination() const { return _destination; }
    void setDestination(RailDestination destination);
    bool isSelectedDestination() const { return _selected; }
    void setSelectedDestination(bool selected);

    QColor iconColour() const;
    QColor labelColour() const;
    // The area's accent, or the secondary text colour for a destination without an area.
    QColor accentColour() const;

    QSize sizeHint() const override;
    // Whether the tile draws its hover, pressed or focus shading now.
    bool isShaded() const;

    static constexpr QRgb switchedOffGrey = 0xFF9CA3AF;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // A press never turns the checked state: it follows the selected page.
    void nextCheckState() override {}

private:
    RailDestination _destination;
    bool _selected = false;
    bool _hovered = false;
};

// The main window's home view: the six destinations on the left and the page of the selected
// one beside them. The selection is the tabs controller's page index; the rail keeps none of
// its own. A page exists only while it is selected.
class LeftNavigationRail : public QWidget {
    Q_OBJECT

public:
    // Makes the page of an index (0..5) as a child of the host.
    using PageFactory = std::function<QWidget *(int pageIndex, QWidget *host)>;

    LeftNavigationRail(TabsController &tabs, UserPreferences *preferences, PageFactory factory = {},
                       QWidget *parent = nullptr);

    static constexpr int destinationCount = 6;
    static constexpr int railWidth = 110;

    // The destinations in page order with the preferences' current monitor values (on while the
    // preferences cannot be read).
    static std::vector<RailDestination> destinations(const UserPreferences *preferences);
    // Route names of the pages, in their table order, with the page index each names.
    static const std::vector<std::pair<QString, int>> &routes();
    // A page for each destination that only shows its frame and title.
    static QWidget *placeholderPage(int pageIndex, QWidget *host);

    NavigationRailItem *item(int index) const { return _items.at(std::size_t(index)); }
    // The page shown now and the index it was made for (an unknown index shows page 0).
    QWidget *currentPage() const { return _page; }
    int currentPageIndex() const { return _pageIndex; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showPageFor(int selectedIndex);

    TabsController &_tabs;
    QPointer<UserPreferences> _preferences;
    PageFactory _factory;
    std::vector<NavigationRailItem *> _items;
    QWidget *_column;
    QWidget *_host;
    QVBoxLayout *_hostLayout;
    QPointer<QWidget> _page;
    int _pageIndex = -1;
};
