/*
 * Checks that the highlighted tile and the page shown stay in step with the TabsController,
 * whether the change comes from a click, another page or a direct call. Each rail test builds the
 * controller before the rail, so that it outlives the rail using it. Switching is synchronous, so
 * results are read right after the call; only the deletion of the old page, stored preferences and
 * window activation are waited for. Several tests pass the rail their own page factory to record,
 * count or break the making of pages.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "controllers/home/tabs_controller.h"
#include "services/user_preferences.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"
#include "views/pages/placeholder_page.h"
#include "views/pages/rail_page.h"
#include "views/widgets/page_frame.h"

namespace {

// A page that records its life and can ask for a switch from its own click handler.
class ProbePage : public RailPage {
public:
    // Keeps references to the controller and the event list, so both have to outlive the page.
    // Inside the handler this->index is needed because the parameter of the same name hides the
    // member and is not captured.
    ProbePage(int index, TabsController &tabs, QStringList &events, QWidget *parent)
        : RailPage(parent), index(index), _events(events)
    {
        button = new QPushButton(QStringLiteral("Go"), this);
        connect(button, &QPushButton::clicked, this, [this, &tabs] {
            // The switch is complete when this call returns, with the page already hidden. If the
            // rail deleted the old page at once, the next lines would write to freed memory.
            tabs.selectIndex(switchTo);
            // Still running inside the page that was just switched away from.
            handledAfterSwitch = true;
            _events << QStringLiteral("handler %1 done, visible %2").arg(this->index).arg(isVisible());
        });
        _events << QStringLiteral("made %1").arg(index);
    }
    ~ProbePage() override { _events << QStringLiteral("deleted %1").arg(index); }

    // Records whether the page was still visible, which shows if the saving came before or after
    // the hiding.
    void saveViewState() override { _events << QStringLiteral("saved %1, visible %2").arg(index).arg(isVisible()); }

    int index;
    int switchTo = 3;
    bool handledAfterSwitch = false;
    QPushButton *button;

private:
    QStringList &_events;
};

// Compares colours by their 8-bit channels. Comparing QColor objects directly also looks at the
// colour model and finer component values, so two equal looking colours could differ.
QRgb rgb(const QColor &colour)
{
    return colour.rgba();
}

} // namespace

class TestRail : public QObject {
    Q_OBJECT

    ScopedSimRoot _root; // the log lands in a machine of its own

private Q_SLOTS:
    // A destination's position in the list is its page index, so the order is fixed and not just a
    // matter of looks. The routes carry their index themselves and are compared in their own
    // order, where /environment=4 stands before /services=3.
    void destinationsInPageOrder()
    {
        const std::vector<RailDestination> all = LeftNavigationRail::destinations(nullptr);
        QStringList labels;
        for (const RailDestination &d : all)
            labels << d.label;
        QCOMPARE(labels,
                 (QStringList{"Everything", "Startup Apps", "Scheduled Tasks", "Services", "Environment", "Settings"}));
        QCOMPARE(all[0].monitored, std::nullopt);
        QCOMPARE(all[5].monitored, std::nullopt);
        QCOMPARE(all[5].area, std::nullopt);
        QVERIFY(all[3].servicesGlyph);
        QCOMPARE(std::count_if(all.begin(), all.end(), [](const RailDestination &d) { return d.servicesGlyph; }), 1);

        QStringList routes;
        for (const auto &[name, index] : LeftNavigationRail::routes())
            routes << name + QLatin1Char('=') + QString::number(index);
        QCOMPARE(routes, (QStringList{"/everything=0", "/startup_apps=1", "/scheduled_tasks=2", "/environment=4",
                                      "/services=3", "/settings=5"}));
    }

    void iconsGreyForSwitchedOffAreas_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<int>("selected");
        QTest::newRow("light, Everything selected") << Brightness::light << 0;
        QTest::newRow("dark, Everything selected") << Brightness::dark << 0;
        QTest::newRow("light, Startup Apps selected") << Brightness::light << 1;
    }

    // Uses a fresh root for each row, declared before the preferences so that it outlives them.
    // The switch starts on, goes off and comes back on, and the colours are compared after each
    // step.
    void iconsGreyForSwitchedOffAreas()
    {
        QFETCH(Brightness, brightness);
        QFETCH(int, selected);
        ScopedSimRoot root;
        UserPreferences preferences;
        auto opened = runTask(preferences.initialise());
        // The preferences have to be loaded before the rail is built on them.
        QTRY_VERIFY(opened->done);
        TabsController tabs;
        tabs.selectIndex(selected);
        LeftNavigationRail rail(tabs, &preferences);
        AppTheme::apply(&rail, AppTheme::mainTheme(brightness));

        const QColor slate = AppTheme::areaColours(brightness, int(AreaKind::everything)).accent();
        const QColor green = AppTheme::areaColours(brightness, int(AreaKind::startup)).accent();
        NavigationRailItem *startup = rail.item(1);
        if (selected != 1)
            QCOMPARE(rgb(startup->iconColour()), rgb(green));

        // The rail follows the setter at once, without a rebuild of the window.
        auto stored = runTask(preferences.setMonitorStartup(false));
        QTRY_VERIFY(stored->done);
        QVERIFY(!stored->failed());
        // Being selected wins over being switched off: the chosen tile keeps its selected colours
        // even though its area is no longer monitored.
        if (selected == 1) {
            QCOMPARE(rgb(startup->iconColour()), rgb(AppTheme::railSelectedForeground(brightness)));
            QCOMPARE(rgb(startup->labelColour()), rgb(AppTheme::railSelectedForeground(brightness)));
        } else {
            // Only the icon turns grey; the label keeps the colour of any unselected tile. The
            // cast gives both sides the same type, which QCOMPARE requires.
            QCOMPARE(rgb(startup->iconColour()), QRgb(NavigationRailItem::switchedOffGrey));
            QCOMPARE(rgb(startup->labelColour()), rgb(AppTheme::railUnselectedLabel(brightness)));
        }
        if (selected != 0)
            QCOMPARE(rgb(rail.item(0)->iconColour()), rgb(slate));
        else
            QCOMPARE(rgb(rail.item(0)->iconColour()), rgb(AppTheme::railSelectedForeground(brightness)));
        // Settings has no area: the secondary text colour.
        QCOMPARE(rgb(rail.item(5)->iconColour()), rgb(AppTheme::secondaryText(brightness)));

        auto restored = runTask(preferences.setMonitorStartup(true));
        QTRY_VERIFY(restored->done);
        if (selected != 1)
            QCOMPARE(rgb(startup->iconColour()), rgb(green));
    }

    void anUnknownIndexShowsEverythingWithNothingHighlighted_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("six") << 6;
        QTest::newRow("far above") << 42;
        QTest::newRow("below zero") << -1;
    }

    // Starts from page 2, so that landing on page 0 is a real change. Valid indexes run from 0 to
    // 5, which makes 6 the first one outside. Tile 0 must stay unlit as well, although its page is
    // the one shown.
    void anUnknownIndexShowsEverythingWithNothingHighlighted()
    {
        QFETCH(int, index);
        TabsController tabs;
        tabs.selectIndex(2);
        LeftNavigationRail rail(tabs, nullptr);
        tabs.selectIndex(index);
        QCOMPARE(rail.currentPageIndex(), 0);
        auto *page = qobject_cast<PlaceholderPage *>(rail.currentPage());
        QVERIFY(page);
        QCOMPARE(page->frame()->header()->titleBlock()->titleLabel()->text(), QStringLiteral("Everything"));
        for (int i = 0; i < LeftNavigationRail::destinationCount; ++i)
            QVERIFY2(!rail.item(i)->isSelectedDestination(), qPrintable(QString::number(i)));
    }

    // The rail is shown first because isVisible() on a page is true only when its window is
    // visible too. The open request names a kind of source, and a service leads to index 3.
    void highlightAndPageChangeTogether()
    {
        TabsController tabs;
        LeftNavigationRail rail(tabs, nullptr);
        rail.resize(900, 600);
        rail.show();
        QVERIFY(rail.item(0)->isSelectedDestination());

        // Another page hands an item over; before any event is processed both have moved.
        tabs.requestOpenItem(SourceTypeEnum::service, QStringLiteral("Spooler"));
        QVERIFY(rail.item(3)->isSelectedDestination());
        QVERIFY(!rail.item(0)->isSelectedDestination());
        QCOMPARE(rail.currentPageIndex(), 3);
        QVERIFY(rail.currentPage()->isVisible());

        // A tap selects through the tabs controller.
        QTest::mouseClick(rail.item(5), Qt::LeftButton);
        QCOMPARE(tabs.selectedIndex(), 5);
        QCOMPARE(rail.currentPageIndex(), 5);
        QVERIFY(rail.item(5)->isSelectedDestination());
    }

    // A tile that has the focus is shaded, so focus left on an old tile would make two tiles look
    // chosen. A click and a switch made by another page must both take it away.
    void onlyTheChosenTileLooksChosen()
    {
        TabsController tabs;
        LeftNavigationRail rail(tabs, nullptr);
        rail.resize(900, 600);
        rail.show();
        rail.activateWindow();
        // Focus takes effect only in an active window, so the checks below would mean nothing
        // before this.
        QTRY_VERIFY(rail.isActiveWindow());
        // The window hands its first tile the focus when it is activated.
        rail.item(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(rail.item(0)->isShaded());
        QTest::mouseMove(rail.item(2));
        QTRY_VERIFY(rail.item(2)->underMouse());
        QTest::mouseClick(rail.item(2), Qt::LeftButton);
        QVERIFY(rail.item(2)->isSelectedDestination());
        for (int i = 0; i < 6; ++i) {
            if (i != 2)
                QVERIFY2(!rail.item(i)->hasFocus(), qPrintable(QString::number(i)));
        }
        // A page chosen by another page: the same.
        tabs.requestOpenItem(SourceTypeEnum::service, QStringLiteral("Spooler"));
        QVERIFY(rail.item(3)->isSelectedDestination());
        QVERIFY(!rail.item(2)->hasFocus());
        // The keyboard still walks the tiles.
        rail.item(4)->setFocus(Qt::TabFocusReason);
        QVERIFY(rail.item(4)->isShaded());
        QVERIFY(!rail.item(3)->hasFocus());
    }

    void aPageThatSwitchesFromItsOwnHandlerOutlivesTheHandler()
    {
        TabsController tabs;
        QStringList events;
        LeftNavigationRail rail(tabs, nullptr, [&](int index, QWidget *host) -> QWidget * {
            return new ProbePage(index, tabs, events, host);
        });
        rail.resize(900, 600);
        rail.show();
        // ProbePage has no Q_OBJECT macro, so qobject_cast cannot be used for it and dynamic_cast
        // does the check.
        QPointer<ProbePage> first = dynamic_cast<ProbePage *>(rail.currentPage());
        QVERIFY(first);

        QTest::mouseClick(first->button, Qt::LeftButton);
        QVERIFY(first); // not freed under its own handler
        QVERIFY(first->handledAfterSwitch);
        // Fixes the order of a switch: the new page is made first, the old one saves its state
        // while still visible and is then hidden, and its handler runs to the end. No deletion is
        // listed yet.
        QCOMPARE(events, (QStringList{"made 0", "made 3", "saved 0, visible 1", "handler 0 done, visible 0"}));
        QCOMPARE(rail.currentPageIndex(), 3);

        QTRY_VERIFY(!first); // gone once the event loop runs
        QCOMPARE(events.last(), QStringLiteral("deleted 0"));
        // Makes sure the old page is gone from the rail and the new one is the only one left.
        QCOMPARE(rail.findChildren<RailPage *>().size(), 1);
    }

    // Counts calls of the factory. The constructor makes page 0, so the count starts at 1, and
    // selecting 4 twice adds one page and not two.
    void theSamePageIsNotMadeAgain()
    {
        TabsController tabs;
        int made = 0;
        LeftNavigationRail rail(tabs, nullptr, [&](int index, QWidget *host) {
            ++made;
            return LeftNavigationRail::placeholderPage(index, host);
        });
        QCOMPARE(made, 1);
        QWidget *everything = rail.currentPage();
        tabs.selectIndex(9); // an unknown index shows the Everything page that is already there
        QCOMPARE(rail.currentPage(), everything);
        QCOMPARE(made, 1);
        tabs.selectIndex(4);
        tabs.selectIndex(4);
        QCOMPARE(made, 2);
    }

    // An exception from the factory must not leave the rail without a page. The rail shows a
    // placeholder titled after the destination instead, here Scheduled Tasks for index 2.
    void aFailingPageFallsBackToItsFrame()
    {
        TabsController tabs;
        LeftNavigationRail rail(tabs, nullptr, [](int index, QWidget *host) -> QWidget * {
            if (index == 2)
                throw std::runtime_error("broken page");
            return LeftNavigationRail::placeholderPage(index, host);
        });
        tabs.selectIndex(2);
        auto *page = qobject_cast<PlaceholderPage *>(rail.currentPage());
        QVERIFY(page);
        QCOMPARE(page->frame()->header()->titleBlock()->titleLabel()->text(), QStringLiteral("Scheduled Tasks"));
    }
};

QTEST_MAIN(TestRail)
#include "test_rail.moc"
