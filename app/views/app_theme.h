#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "controllers/home/app_theme_controller.h"

class QAction;
class QMenu;
class QWidget;

// The monitored area of a navigation destination or a settings row; its position selects the
// area's colours.
enum class AreaKind { everything, scheduledTasks, startup, services, environment };

// Accent, tile background and tile border of one area in one brightness.
class AreaColours {
public:
    QColor accent() const { return _accent; }
    QColor background() const { return _background; }
    QColor border() const { return _border; }

private:
    friend class AppTheme;
    AreaColours(QColor accent, QColor background, QColor border)
        : _accent(accent), _background(background), _border(border)
    {
    }

    QColor _accent;
    QColor _background;
    QColor _border;
};

struct TextStyle {
    int pixelSize = 13;
    int weight = 400; // CSS weights: 400 regular, 500 medium, 600 semi-bold
    qreal letterSpacing = 0;
    QColor colour;

    // base with this style's size, weight and spacing.
    QFont font(const QFont &base = QFont()) const;
};

struct TextTheme {
    TextStyle largeTitle, mediumTitle, smallTitle;
    TextStyle largeBody, mediumBody, smallBody;
    TextStyle largeLabel, mediumLabel, smallLabel;
};

// The colours a custom-painted control needs beside the palette.
struct ThemeColours {
    QColor accent, text, secondaryText, pageBackground, surface, divider, border, error;
    QColor switchThumb, switchTrackOn, switchTrackOff, switchTrackDisabled, switchOutlineOff;
};

// One complete theme for one top-level window (or a nested part of one).
struct Theme {
    Brightness brightness = Brightness::light;
    QPalette palette;
    QString styleSheet;
    TextTheme text;
    ThemeColours colours;
    int toolTipDelayMs = 400;
};

// The program's visual language in two brightnesses. Screens read every colour that carries
// meaning from here, by the brightness in effect where they are built. Widgets opt into the
// style sheet's kinds with dynamic properties: QPushButton "kind" = filled / raised / outlined /
// text (outlined when unset), QFrame "card" = true, QWidget "messageBar" = true, QLabel
// "textRole" = largeTitle ... smallLabel.
class AppTheme {
public:
    AppTheme() = delete;

    static QColor dividerDark();
    static QColor borderDark();
    // The fill of text fields and other input boxes.
    static QColor inputFill(Brightness b);

    static Theme lightTheme();
    static Theme darkTheme();
    static Theme mainTheme(Brightness brightness);
    static Theme alertLightTheme();
    static Theme alertDarkTheme();
    static Theme alertTheme(Brightness brightness);
    // The main window's text scale in one colour.
    static TextTheme textTheme(const QColor &colour);

    // Fusion, the palette and the style sheet on this widget and its children only; never on
    // the application, so other top-level windows keep their own theme. Applying to a child
    // nests a theme inside its window.
    static void apply(QWidget *widget, const Theme &theme);
    // Keeps window themed by the controller's brightness for as long as the window lives.
    static void follow(QWidget *window, AppThemeController &controller, Theme (*builder)(Brightness));

    // The brightness of the nearest themed widget at or above context (a nested theme wins),
    // else of its palette.
    static Brightness brightnessOf(const QWidget *context);

    static QColor secondaryText(const QWidget *context);
    static QColor pageBackground(const QWidget *context);
    static QColor cardBackground(const QWidget *context);
    static QColor cardBorder(const QWidget *context);
    static QColor sectionHeading(const QWidget *context);
    static QColor neutralTileIcon(const QWidget *context);
    static QColor neutralTileBackground(const QWidget *context);
    static QColor railBackground(const QWidget *context);
    static QColor railSelectedBackground(const QWidget *context);
    static QColor railSelectedRing(const QWidget *context);
    static QColor railSelectedForeground(const QWidget *context);
    static QColor railUnselectedLabel(const QWidget *context);

    static QColor secondaryText(Brightness b);
    static QColor pageBackground(Brightness b);
    static QColor cardBackground(Brightness b);
    static QColor cardBorder(Brightness b);
    static QColor sectionHeading(Brightness b);
    static QColor neutralTileIcon(Brightness b);
    static QColor neutralTileBackground(Brightness b);
    static QColor railBackground(Brightness b);
    static QColor railSelectedBackground(Brightness b);
    static QColor railSelectedRing(Brightness b);
    static QColor railSelectedForeground(Brightness b);
    static QColor railUnselectedLabel(Brightness b);

    static AreaColours areaColours(const QWidget *context, AreaKind kind);
    // Any index above the last kind takes the last kind's colours.
    static AreaColours areaColours(Brightness b, int index);

    // A menu entry whose chosen value is value; the label is shown as written (no mnemonic,
    // no shortcut column).
    static QAction *contextMenuTextItem(QMenu *menu, const QString &label, const QString &value, bool enabled = true);
    // The general form: any child view as the entry; the menu owns it.
    static QAction *contextMenuItem(QMenu *menu, QWidget *child, bool enabled, const QString &value);
    // The value of a chosen entry, or empty for none.
    static QString contextMenuValue(const QAction *action);

    // A colour at a percentage of opacity, rounded as the design tool rounds it.
    static QColor withOpacity(QColor colour, qreal opacity);
};
