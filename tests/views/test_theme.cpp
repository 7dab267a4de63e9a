/*
 * Checks the application's colours and themes: the fixed colour values for each brightness, and
 * how a theme applied to a window reaches its children. A theme is put on one widget with apply,
 * or kept up to date from a controller with follow; colour functions then take a widget and answer
 * by the theme that covers it. Several tests compare the application's own palette before and
 * after, since themes must stay on their windows. Colours are compared as 32-bit values with
 * alpha.
 */
#include <QtTest>

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include "views/app_theme.h"

// Lets Brightness be used as a column type in the test tables.
Q_DECLARE_METATYPE(Brightness)

namespace {

// Gives the colour as 0xAARRGGBB, so a wrong alpha fails a comparison just as a wrong hue does.
QRgb rgba(const QColor &c)
{
    return c.rgba();
}

// The controller reads the preference through a reference to the caller's string. That string must
// outlive the controller, and a test changes the preference by assigning to it.
AppThemeController makeController(QString &stored)
{
    return AppThemeController([&stored] { return stored; }, {}, [] { return false; });
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void areaColours_data();
    void areaColours();
    void colourFunctionsFollowBrightness_data();
    void colourFunctionsFollowBrightness();
    void nestedThemeAnswersByItsOwnBrightness();
    void themeStaysOnItsWindow();
    void followingWindowsKeepTheirOwnController();
    void themesDifferByBrightness();
    void contextMenuEntries();
    void alertButtonsAreFortyHigh();
    void widgetsMadeLaterTakeTheWindowsPalette_data();
    void widgetsMadeLaterTakeTheWindowsPalette();
};

// The index picks the colour set: 0 to 4 have their own rows, and anything above falls back to
// violet, the set of index 4.
void TestTheme::areaColours_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRgb>("accent");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("border");

    // Alpha is the leading byte: 0x0F is 15 of 255, about 6 %, and 0x1A is 26 of 255, about 10 %.
    QTest::newRow("everything dark: slate, white 6 % and 10 %")
        << Brightness::dark << 0 << QRgb(0xFFCBD5E1) << QRgb(0x0FFFFFFF) << QRgb(0x1AFFFFFF);
    QTest::newRow("everything light") << Brightness::light << 0 << QRgb(0xFF475569) << QRgb(0xFFF3F4F6)
                                      << QRgb(0xFFE5E7EB);
    QTest::newRow("scheduled tasks light: amber")
        << Brightness::light << 1 << QRgb(0xFFD97706) << QRgb(0xFFFFFBEB) << QRgb(0xFFFDE68A);
    // Background and border share one green and differ only in alpha; 0x40 is 64 of 255, about 25
    // %.
    QTest::newRow("startup dark: green at 10 % and 25 %")
        << Brightness::dark << 2 << QRgb(0xFF34D399) << QRgb(0x1A10B981) << QRgb(0x4010B981);
    QTest::newRow("services light: blue")
        << Brightness::light << 3 << QRgb(0xFF2563EB) << QRgb(0xFFEFF6FF) << QRgb(0xFFBFDBFE);
    QTest::newRow("environment dark: violet")
        << Brightness::dark << 4 << QRgb(0xFFA78BFA) << QRgb(0x1A8B5CF6) << QRgb(0x408B5CF6);
    QTest::newRow("index past the last kind is violet")
        << Brightness::light << 5 << QRgb(0xFF7C3AED) << QRgb(0xFFF5F3FF) << QRgb(0xFFDDD6FE);
    // The same three values as for index 4 in dark, so a far index neither wraps round nor reads
    // past the end.
    QTest::newRow("far index is violet") << Brightness::dark << 99 << QRgb(0xFFA78BFA) << QRgb(0x1A8B5CF6)
                                         << QRgb(0x408B5CF6);
}

void TestTheme::areaColours()
{
    QFETCH(Brightness, brightness);
    QFETCH(int, index);
    QFETCH(QRgb, accent);
    QFETCH(QRgb, background);
    QFETCH(QRgb, border);

    const AreaColours colours = AppTheme::areaColours(brightness, index);
    QCOMPARE(rgba(colours.accent()), accent);
    QCOMPARE(rgba(colours.background()), background);
    QCOMPARE(rgba(colours.border()), border);
}

// The first column names the function to call. Each name must also be a key in the test's table of
// functions.
void TestTheme::colourFunctionsFollowBrightness_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QRgb>("dark");
    QTest::addColumn<QRgb>("light");

    QTest::newRow("secondaryText") << "secondaryText" << QRgb(0xFF9CA3AF) << QRgb(0xFF6B7280);
    QTest::newRow("cardBackground") << "cardBackground" << QRgb(0xFF262629) << QRgb(0xFFFFFFFF);
    // 0x14 is 20 of 255, about 8 %. The light border is opaque instead.
    QTest::newRow("cardBorder: white 8 % in dark") << "cardBorder" << QRgb(0x14FFFFFF) << QRgb(0xFFE5E7EB);
    QTest::newRow("railSelectedRing: black 5 % in light") << "railSelectedRing" << QRgb(0x1AFFFFFF) << QRgb(0x0D000000);
    QTest::newRow("railSelectedBackground") << "railSelectedBackground" << QRgb(0x17FFFFFF) << QRgb(0xFFFFFFFF);
    QTest::newRow("railUnselectedLabel") << "railUnselectedLabel" << QRgb(0xFF9CA3AF) << QRgb(0xFF4B5563);
}

void TestTheme::colourFunctionsFollowBrightness()
{
    QFETCH(QString, function);
    QFETCH(QRgb, dark);
    QFETCH(QRgb, light);

    // A name without an entry here would yield a null function pointer and crash the call below,
    // so new rows need an entry as well.
    const QHash<QString, QColor (*)(const QWidget *)> functions{
        {"secondaryText", &AppTheme::secondaryText},
        {"cardBackground", &AppTheme::cardBackground},
        {"cardBorder", &AppTheme::cardBorder},
        {"railSelectedRing", &AppTheme::railSelectedRing},
        {"railSelectedBackground", &AppTheme::railSelectedBackground},
        {"railUnselectedLabel", &AppTheme::railUnselectedLabel},
    };
    QWidget darkWindow, lightWindow;
    AppTheme::apply(&darkWindow, AppTheme::darkTheme());
    AppTheme::apply(&lightWindow, AppTheme::lightTheme());
    // The colour is asked of a child that was never themed itself, so it has to come from the
    // window above. Declared after the windows, the children are destroyed first and leave their
    // parents in time.
    QWidget darkChild(&darkWindow), lightChild(&lightWindow);
    QCOMPARE(rgba(functions[function](&darkChild)), dark);
    QCOMPARE(rgba(functions[function](&lightChild)), light);
}

// The nearest themed ancestor decides: inner sits in the light panel and answers light, while
// beside hangs directly from the dark window and answers dark.
void TestTheme::nestedThemeAnswersByItsOwnBrightness()
{
    QWidget window;
    AppTheme::apply(&window, AppTheme::darkTheme());
    auto *panel = new QWidget(&window);
    AppTheme::apply(panel, AppTheme::lightTheme());
    auto *inner = new QWidget(panel);
    auto *beside = new QWidget(&window);

    QCOMPARE(AppTheme::brightnessOf(inner), Brightness::light);
    QCOMPARE(rgba(AppTheme::pageBackground(inner)), QRgb(0xFFF9FAFB));
    QCOMPARE(AppTheme::brightnessOf(beside), Brightness::dark);

    // A widget no theme reached answers by its palette.
    QWidget plain;
    QPalette darkPalette;
    // The window colour is the only clue here, and 0x20 in each channel is dark.
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    plain.setPalette(darkPalette);
    QCOMPARE(AppTheme::brightnessOf(&plain), Brightness::dark);
}

void TestTheme::themeStaysOnItsWindow()
{
    // Kept for comparison, to show that theming two windows leaves the application's palette as it
    // was.
    const QPalette appPalette = QApplication::palette();
    QWidget main, alert;
    // The button and the panel exist before the theme is applied, so apply has to reach children
    // that are already there.
    auto *button = new QPushButton(QStringLiteral("Accept"), &alert);
    auto *panel = new QWidget(&alert);
    AppTheme::apply(&main, AppTheme::darkTheme());
    AppTheme::apply(&alert, AppTheme::alertLightTheme());
    main.show();
    alert.show();

    QVERIFY(qApp->styleSheet().isEmpty());
    QCOMPARE(QApplication::palette(), appPalette);
    QCOMPARE(rgba(main.palette().color(QPalette::Window)), QRgb(0xFF1C1C1E));
    QCOMPARE(rgba(panel->palette().color(QPalette::Window)), QRgb(0xFFF9FAFB));
    // The window's own style reaches its children through the style sheet: its tooltip delay
    // is not the application style's.
    QCOMPARE(button->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, button), 400);
    // Guards the check above: were the application's delay also 400, that check would pass without
    // the window's own style.
    QVERIFY(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay) != 400);

    // Re-theming keeps one style object per window (the application owns them, so that a style
    // outlives every widget drawn with it).
    const auto styles = [] { return qApp->findChildren<QStyle *>(QString(), Qt::FindDirectChildrenOnly).size(); };
    // Counts the styles owned directly by the application. Without reuse, each change of theme
    // would leave one more behind.
    const qsizetype stylesBefore = styles();
    AppTheme::apply(&alert, AppTheme::alertDarkTheme());
    QCOMPARE(styles(), stylesBefore);
    QCOMPARE(rgba(panel->palette().color(QPalette::Window)), QRgb(0xFF1C1C1E));
}

// Two windows follow two controllers, each with its own stored preference, so a change to one must
// not show in the other.
void TestTheme::followingWindowsKeepTheirOwnController()
{
    QString mainStored = QStringLiteral("light");
    QString alertStored = QStringLiteral("light");
    AppThemeController mainController = makeController(mainStored);
    AppThemeController alertController = makeController(alertStored);
    // Run before follow, so that each controller already holds a brightness from its string when a
    // window is attached.
    mainController.applyFromPreferences();
    alertController.applyFromPreferences();

    QWidget mainWindow;
    // Made on the heap so that the test can delete it while its controller lives on.
    auto *alertWindow = new QWidget;
    AppTheme::follow(&mainWindow, mainController, &AppTheme::mainTheme);
    AppTheme::follow(alertWindow, alertController, &AppTheme::alertTheme);
    // Already light with no change since follow, so follow applies the current theme at once.
    QCOMPARE(AppTheme::brightnessOf(&mainWindow), Brightness::light);

    mainStored = QStringLiteral("dark");
    // The new value reaches the window through this call alone; follow is not called again.
    mainController.applyFromPreferences();
    QCOMPARE(AppTheme::brightnessOf(&mainWindow), Brightness::dark);
    QCOMPARE(rgba(mainWindow.palette().color(QPalette::Window)), QRgb(0xFF1C1C1E));
    QCOMPARE(AppTheme::brightnessOf(alertWindow), Brightness::light);

    // A window that is gone is no longer re-themed.
    delete alertWindow;
    alertStored = QStringLiteral("dark");
    // The controller still takes the new value, but its only follower is gone. A connection left
    // behind would touch a deleted widget here.
    alertController.applyFromPreferences();
    QCOMPARE(alertController.brightness(), Brightness::dark);
}

void TestTheme::themesDifferByBrightness()
{
    // The style sheets carry the brightness's own colours, not the other one's.
    QVERIFY(AppTheme::darkTheme().styleSheet.contains(QStringLiteral("rgba(59, 130, 246, 255)"))); // 0xFF3B82F6
    QVERIFY(!AppTheme::lightTheme().styleSheet.contains(QStringLiteral("rgba(59, 130, 246, 255)")));
    QVERIFY(AppTheme::lightTheme().styleSheet.contains(QStringLiteral("rgba(37, 99, 235, 255)"))); // 0xFF2563EB
    // The alert and main dark themes have different accents, so neither can stand in for the
    // other.
    QCOMPARE(rgba(AppTheme::alertDarkTheme().colours.accent), QRgb(0xFF3B82F6));
    QCOMPARE(rgba(AppTheme::darkTheme().colours.accent), QRgb(0xFF60A5FA));
    QCOMPARE(rgba(AppTheme::lightTheme().palette.color(QPalette::WindowText)), QRgb(0xFF111827));
    // Disabled text has a colour group of its own in the palette and must be set separately from
    // normal text.
    QCOMPARE(rgba(AppTheme::darkTheme().palette.color(QPalette::Disabled, QPalette::Text)), QRgb(0xFF6B7280));

    const TextTheme text = AppTheme::textTheme(QColor(0xFF, 0x00, 0x00));
    QCOMPARE(text.largeTitle.pixelSize, 24);
    // All styles start from the one colour passed in, and this one is thinned: 0.75 x 255 =
    // 191.25, stored as 191.
    QCOMPARE(text.smallBody.colour.alpha(), 191); // 75 %
    QCOMPARE(AppTheme::alertLightTheme().text.mediumTitle.pixelSize, 17);
    QCOMPARE(rgba(AppTheme::alertLightTheme().text.mediumLabel.colour), QRgb(0xFF6B7280));
}

void TestTheme::contextMenuEntries()
{
    QWidget window;
    AppTheme::apply(&window, AppTheme::lightTheme());
    auto *menu = new QMenu(&window);
    // The label holds both characters that Qt menus treat specially: "&" marks a mnemonic, and a
    // tab splits off a shortcut column.
    QAction *open = AppTheme::contextMenuTextItem(menu, QStringLiteral("Open &Save\tfolder"), QStringLiteral("open"));
    QAction *remove = AppTheme::contextMenuTextItem(menu, QStringLiteral("Remove"), QStringLiteral("remove"), false);

    QCOMPARE(menu->actions().size(), 2);
    // The value travels with the action, so a caller can tell which entry was picked without
    // comparing labels.
    QCOMPARE(AppTheme::contextMenuValue(open), QStringLiteral("open"));
    QVERIFY(open->isEnabled());
    QVERIFY(!remove->isEnabled());
    // Shown as written: no mnemonic taken from the label, no shortcut column split off.
    QVERIFY(QKeySequence::mnemonic(open->text()).isEmpty());
    QVERIFY(!open->text().contains(QLatin1Char('\t')));
    QVERIFY(menu->actionGeometry(open).height() >= 36);

    auto *child = new QPushButton(QStringLiteral("Custom"));
    // An entry built from a widget gives back its value through the same function as a text entry,
    // so callers need not tell the two apart.
    QAction *custom = AppTheme::contextMenuItem(menu, child, true, QStringLiteral("custom"));
    QCOMPARE(AppTheme::contextMenuValue(custom), QStringLiteral("custom"));
}

// Covers three looks: filled, raised and, for the button without a "kind", the default.
void TestTheme::alertButtonsAreFortyHigh()
{
    QWidget alert;
    AppTheme::apply(&alert, AppTheme::alertDarkTheme());
    auto *accept = new QPushButton(QStringLiteral("Accept"), &alert);
    // Set before the window is shown. Style sheet rules that depend on a property are not looked
    // up again by themselves when it changes later.
    accept->setProperty("kind", QStringLiteral("filled"));
    auto *reject = new QPushButton(QStringLiteral("Reject"), &alert);
    auto *ignore = new QPushButton(QStringLiteral("Always ignore"), &alert);
    ignore->setProperty("kind", QStringLiteral("raised"));
    alert.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert));

    for (QPushButton *button : {accept, reject, ignore}) {
        // The size hint is what a layout would use. The alert has no layout, so the buttons'
        // actual heights would say nothing.
        QCOMPARE(button->sizeHint().height(), 40);
        // The focus outline does not change the button's size.
        button->setFocus();
        // Taking the style off and putting it on again makes the style sheet be evaluated afresh
        // with the button focused.
        button->style()->unpolish(button);
        button->style()->polish(button);
        QCOMPARE(button->sizeHint().height(), 40);
    }
}

QTEST_MAIN(TestTheme)
void TestTheme::widgetsMadeLaterTakeTheWindowsPalette_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << Brightness::light;
    QTest::newRow("dark") << Brightness::dark;
}

// A page opened from the rail, and the dialog it opens, are made long after the window was
// themed, under a parent that only inherited the palette.
void TestTheme::widgetsMadeLaterTakeTheWindowsPalette()
{
    QFETCH(Brightness, brightness);
    const QPalette appPalette = QApplication::palette();
    // The expected colours come from the theme object itself, so this test holds for any colour
    // values.
    const Theme theme = AppTheme::mainTheme(brightness);
    QWidget window;
    // Present when the theme is applied but never themed directly; the page made later hangs from
    // it.
    auto *host = new QWidget(&window);
    AppTheme::apply(&window, theme);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *page = new QWidget(host);
    auto *button = new QPushButton(QStringLiteral("Go"), page);
    // A child added to a window already on screen stays hidden until it is shown explicitly.
    page->show();
    // Lets pending events, such as those sent for new child widgets, be handled before the
    // palettes are read.
    QApplication::processEvents();
    // The cast gives both list entries the same type, which the loop needs to deduce the list.
    for (QWidget *widget : {page, static_cast<QWidget *>(button)}) {
        QCOMPARE(widget->palette().color(QPalette::ButtonText), theme.palette.color(QPalette::ButtonText));
        QCOMPARE(widget->palette().color(QPalette::Text), theme.palette.color(QPalette::Text));
    }
    // The application's palette is left alone: an alert window keeps a theme of its own.
    QCOMPARE(QApplication::palette(), appPalette);

    // And they follow when the window is themed anew while they exist.
    const Theme other = AppTheme::mainTheme(brightness == Brightness::dark ? Brightness::light : Brightness::dark);
    // The page and its button already exist this time, so the new palette has to replace the one
    // they hold.
    AppTheme::apply(&window, other);
    QApplication::processEvents();
    QCOMPARE(button->palette().color(QPalette::ButtonText), other.palette.color(QPalette::ButtonText));
}

#include "test_theme.moc"
