// The views follow the core's signals in the Windows build. A view connects to a signal of a
// core class by member-function pointer; Qt finds the signal by comparing that address with the
// one the class's own module knows. Were the core a DLL of its own, exporting every symbol
// without import declarations, the views' module would take the address of its import thunk
// instead, and such a connection would silently fail: the rail would never change its page.
#include <QtTest>

#include <QWidget>

#include "controllers/home/app_theme_controller.h"
#include "controllers/home/tabs_controller.h"
#include "views/app_theme.h"
#include "views/navigation_rail.h"

class TestQtModuleBoundary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRailMakesThePageOfTheSelectedTab()
    {
        TabsController tabs;
        QList<int> made;
        LeftNavigationRail rail(tabs, nullptr, [&made](int index, QWidget *host) {
            made << index;
            return new QWidget(host);
        });
        QCOMPARE(made, QList<int>{TabsController::everything});
        tabs.selectIndex(TabsController::services);
        QCOMPARE(made, (QList<int>{TabsController::everything, TabsController::services}));
    }

    void aWindowFollowsTheThemeMode()
    {
        QString stored = QStringLiteral("light");
        AppThemeController theme([&stored] { return stored; }, {}, [] { return false; });
        theme.applyFromPreferences();
        QWidget window;
        AppTheme::follow(&window, theme, &AppTheme::mainTheme);
        QCOMPARE(AppTheme::brightnessOf(&window), Brightness::light);
        stored = QStringLiteral("dark");
        theme.applyFromPreferences();
        QCOMPARE(AppTheme::brightnessOf(&window), Brightness::dark);
    }
};

QTEST_MAIN(TestQtModuleBoundary)
#include "test_qt_module_boundary_gui.moc"
