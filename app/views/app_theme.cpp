#include "views/app_theme.h"

#include <QApplication>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QWidgetAction>

#include <cmath>

namespace {

const char *const brightnessProperty = "quorvaneBrightness";
const char *const themeStyleProperty = "quorvaneThemeStyle";
const char *const themePaletteProperty = "quorvaneThemePalette";
const char *const adoptedPaletteProperty = "quorvaneAdoptedPalette";

// With style-sheet propagation on, Qt 6.4 gives a widget made under a parent that itself only
// inherited the palette the application's palette instead of its window's: every page, dialog
// and menu made after the window was themed would paint its palette-drawn parts (tool buttons,
// check marks, plain text) in the default light colours. So a widget that is about to be shown
// for the first time with no palette of its own takes the palette of the nearest themed
// ancestor, and is marked so that a new theme on that ancestor reaches it as well.
class PaletteAdopter : public QObject {
public:
    static void install()
    {
        static PaletteAdopter *adopter = nullptr;
        if (!adopter && qApp) {
            adopter = new PaletteAdopter(qApp);
            qApp->installEventFilter(adopter);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() || widget->testAttribute(Qt::WA_SetPalette))
            return false;
        for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            const QVariant themed = ancestor->property(themePaletteProperty);
            if (!themed.isValid())
                continue;
            const QPalette palette = themed.value<QPalette>();
            if (widget->palette().color(QPalette::ButtonText) != palette.color(QPalette::ButtonText) ||
                widget->palette().color(QPalette::Text) != palette.color(QPalette::Text)) {
                widget->setPalette(palette);
                widget->setProperty(adoptedPaletteProperty, true);
            }
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
};

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

QColor white(qreal opacity = 1)
{
    return AppTheme::withOpacity(Qt::white, opacity);
}

QColor black(qreal opacity = 1)
{
    return AppTheme::withOpacity(Qt::black, opacity);
}

QColor pick(Brightness b, const QColor &dark, const QColor &light)
{
    return b == Brightness::dark ? dark : light;
}

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Fusion with the theme's tooltip delay. One per themed widget; the style sheet's proxy hands it
// down to every child. It must outlive every widget that draws with it: the children of the
// themed widget are destroyed after the widget's own QObject children, and a focused child still
// asks its style for hints while it goes. So the application owns it, and it goes on the next
// turn of the event loop after its widget is gone.
class ThemeStyle : public QProxyStyle {
public:
    explicit ThemeStyle(QWidget *themed) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        setParent(QCoreApplication::instance());
        QObject::connect(themed, &QObject::destroyed, this, &QObject::deleteLater);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return _toolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void setToolTipDelay(int ms) { _toolTipDelayMs = ms; }

private:
    int _toolTipDelayMs = 400;
};

QPalette makePalette(const ThemeColours &c, const QColor &onPrimary, const QColor &disabledText,
                     const QColor &toolTipBase, const QColor &toolTipText)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? disabledText : c.text;
        p.setColor(group, QPalette::Window, c.pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.pageBackground);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::LinkVisited, c.accent);
        p.setColor(group, QPalette::PlaceholderText, c.secondaryText);
        p.setColor(group, QPalette::ToolTipBase, toolTipBase);
        p.setColor(group, QPalette::ToolTipText, toolTipText);
        p.setColor(group, QPalette::Light, c.surface.lighter(120));
        p.setColor(group, QPalette::Midlight, c.surface);
        p.setColor(group, QPalette::Mid, c.border);
        p.setColor(group, QPalette::Dark, c.border.darker(130));
        p.setColor(group, QPalette::Shadow, black(0.45));
    }
    return p;
}

QString textRoleRules(const TextTheme &t)
{
    const std::pair<const char *, const TextStyle *> roles[] = {
        {"largeTitle", &t.largeTitle}, {"mediumTitle", &t.mediumTitle}, {"smallTitle", &t.smallTitle},
        {"largeBody", &t.largeBody},   {"mediumBody", &t.mediumBody},   {"smallBody", &t.smallBody},
        {"largeLabel", &t.largeLabel}, {"mediumLabel", &t.mediumLabel}, {"smallLabel", &t.smallLabel},
    };
    QString rules;
    for (const auto &[name, style] : roles) {
        rules += QStringLiteral("QLabel[textRole=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
                     .arg(QLatin1String(name))
                     .arg(style->pixelSize)
                     .arg(style->weight)
                     .arg(css(style->colour));
    }
    return rules;
}

QString scrollBarRules(const QColor &thumb, const QColor &track)
{
    return QStringLiteral(
               "QScrollBar:vertical { background: %2; width: 6px; margin: 0px; border: none; border-radius: 3px; }\n"
               "QScrollBar:horizontal { background: %2; height: 6px; margin: 0px; border: none; "
               "border-radius: 3px; }\n"
               "QScrollBar::handle:vertical { background: %1; min-height: 24px; border-radius: 3px; }\n"
               "QScrollBar::handle:horizontal { background: %1; min-width: 24px; border-radius: 3px; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
        .arg(css(thumb), css(track));
}

const QString inputSelectors = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox");

QString focusSelectors()
{
    return QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, "
                          "QComboBox:focus");
}

Theme buildMainTheme(Brightness b)
{
    const bool dark = b == Brightness::dark;
    Theme theme;
    theme.brightness = b;

    ThemeColours &c = theme.colours;
    c.text = pick(b, argb(0xFFF3F4F6), argb(0xFF111827));
    c.accent = pick(b, argb(0xFF60A5FA), argb(0xFF2563EB));
    c.border = pick(b, AppTheme::borderDark(), argb(0xFFD1D5DB));
    c.secondaryText = AppTheme::secondaryText(b);
    c.pageBackground = pick(b, argb(0xFF1C1C1E), argb(0xFFF9FAFB));
    c.surface = pick(b, argb(0xFF262629), white());
    c.divider = pick(b, AppTheme::dividerDark(), argb(0xFFE5E7EB));
    c.error = pick(b, argb(0xFFF87171), argb(0xFFDC2626));
    c.switchThumb = white();
    c.switchTrackOn = pick(b, argb(0xFF3B82F6), argb(0xFF2563EB));
    c.switchTrackOff = pick(b, white(0.20), argb(0xFFD1D5DB));
    c.switchTrackDisabled = pick(b, white(0.10), argb(0xFFD1D5DB));
    c.switchOutlineOff = pick(b, white(0.20), argb(0xFFD1D5DB));

    theme.text = AppTheme::textTheme(c.text);
    const QColor onPrimary = pick(b, argb(0xFF0A1620), white());
    const QColor menuDisabled = pick(b, argb(0xFF6B7280), argb(0xFF9CA3AF));
    const QColor toolTipBase = pick(b, argb(0xFF2D2D30), argb(0xFF111827));
    const QColor toolTipText = pick(b, argb(0xFFF3F4F6), white());
    theme.palette = makePalette(c, onPrimary, menuDisabled, toolTipBase, toolTipText);

    const QColor buttonFill = pick(b, argb(0xFF3B82F6), argb(0xFF2563EB));
    const QColor inputFill = AppTheme::inputFill(b);
    const QColor menuBackground = pick(b, argb(0xFF2C2C2E), argb(0xFFF9F9F9));
    const QColor menuRing = pick(b, white(0.10), black(0.08));
    const QColor menuHover = pick(b, white(0.08), black(0.05));
    const QColor messageBarBackground = pick(b, white(), argb(0xFF111827));
    const QColor messageBarText = pick(b, argb(0xFF111827), white());
    const QColor toolTipBorder = dark ? AppTheme::dividerDark() : toolTipBase;
    const QColor thumb = pick(b, argb(0xFF9CA3AF), argb(0xFF888888));

    QString s;
    s += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
             .arg(css(c.surface), css(c.divider));
    s += QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; min-height: 1px; "
                        "max-height: 1px; }\n")
             .arg(css(c.divider));
    s += inputSelectors + QStringLiteral(" { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                                         "padding: 8px 10px; }\n")
                              .arg(css(inputFill), css(c.text), css(c.border));
    // One pixel less padding keeps the field's size while the outline grows.
    s += focusSelectors() + QStringLiteral(" { border: 2px solid %1; padding: 7px 9px; }\n").arg(css(c.accent));
    s += QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                        "border-radius: 8px; padding: 10px 14px; font-size: 13px; font-weight: 500; }\n")
             .arg(css(c.text), css(c.border));
    s += QStringLiteral("QPushButton[kind=\"filled\"] { color: white; background: %1; border: none; "
                        "padding: 10px 14px; }\n")
             .arg(css(buttonFill));
    s += QStringLiteral("QPushButton[kind=\"raised\"] { color: white; background: %1; border: none; "
                        "padding: 12px 16px; }\n")
             .arg(css(buttonFill));
    s += QStringLiteral("QPushButton[kind=\"text\"] { color: %1; background: transparent; border: none; "
                        "font-weight: 600; }\n")
             .arg(css(c.accent));
    s += QStringLiteral("QPushButton:disabled { color: %1; }\n"
                        "QPushButton[kind=\"filled\"]:disabled, QPushButton[kind=\"raised\"]:disabled "
                        "{ background: %2; }\n")
             .arg(css(menuDisabled), css(AppTheme::withOpacity(buttonFill, 0.38)));
    s += scrollBarRules(thumb, argb(0xFFF0F0F0));
    // The drop-down opens below its box as a plain list, every entry in view (the base style
    // would lay it over the box with scroll arrows), in the theme's own colours.
    s += QStringLiteral("QComboBox { combobox-popup: 0; }\n"
                        "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 6px; padding: 4px 0px; outline: none; selection-background-color: %4; "
                        "selection-color: %2; }\n"
                        "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0px 10px; }\n")
             .arg(css(menuBackground), css(c.text), css(menuRing), css(AppTheme::withOpacity(c.accent, 0.22)));
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px 0px; }\n"
                        "QMenu::item { color: %3; padding: 0px 12px; min-height: 36px; font-size: 14px; "
                        "font-weight: 400; background: transparent; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QMenu::item:disabled { color: %5; }\n"
                        "QMenu::separator { height: 1px; background: %6; margin: 4px 0px; }\n")
             .arg(css(menuBackground), css(menuRing), css(c.text), css(menuHover), css(menuDisabled), css(c.divider));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; font-size: 12px; "
                        "padding: 4px 8px; }\n")
             .arg(css(toolTipBase), css(toolTipText), css(toolTipBorder));
    s += QStringLiteral("QWidget[messageBar=\"true\"] { background: %1; color: %2; border-radius: 8px; "
                        "font-size: 12px; font-weight: 500; }\n")
             .arg(css(messageBarBackground), css(messageBarText));
    s += textRoleRules(theme.text);
    theme.styleSheet = s;
    return theme;
}

Theme buildAlertTheme(Brightness b)
{
    Theme theme;
    theme.brightness = b;

    ThemeColours &c = theme.colours;
    c.accent = pick(b, argb(0xFF3B82F6), argb(0xFF2563EB));
    c.text = pick(b, argb(0xFFF3F4F6), argb(0xFF111827));
    c.secondaryText = pick(b, argb(0xFF9CA3AF), argb(0xFF6B7280));
    c.pageBackground = pick(b, argb(0xFF1C1C1E), argb(0xFFF9FAFB));
    c.surface = pick(b, argb(0xFF262629), white());
    c.divider = pick(b, AppTheme::dividerDark(), argb(0xFFE5E7EB));
    c.border = pick(b, AppTheme::borderDark(), argb(0xFFD1D5DB));
    c.error = pick(b, argb(0xFFF87171), argb(0xFFDC2626));
    c.switchThumb = white();
    c.switchTrackOn = c.accent;
    c.switchTrackOff = pick(b, white(0.20), argb(0xFFD1D5DB));
    c.switchTrackDisabled = pick(b, white(0.10), argb(0xFFD1D5DB));
    c.switchOutlineOff = c.switchTrackOff;

    // The main scale in the text colour, with the alert window's own sizes over it.
    TextTheme &t = theme.text;
    t = AppTheme::textTheme(c.text);
    t.mediumTitle = {17, 600, 0, c.text};
    t.smallTitle = {12, 600, 0, c.text};
    t.largeBody = {14, 400, 0, c.text};
    t.mediumBody = {13, 400, 0, c.text};
    t.smallBody = {12, 400, 0, c.secondaryText};
    t.largeLabel = {13, 500, 0, c.text};
    t.mediumLabel = {12, 400, 0, c.secondaryText};
    t.smallLabel = {11, 400, 0, c.secondaryText};

    const QColor disabledText = AppTheme::withOpacity(c.text, 0.38);
    theme.palette = makePalette(c, white(), disabledText, pick(b, argb(0xFF2D2D30), argb(0xFF111827)),
                                pick(b, argb(0xFFF3F4F6), white()));

    QString s;
    s += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 8px; }\n")
             .arg(css(c.surface), css(c.divider));
    s += QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; min-height: 1px; "
                        "max-height: 1px; }\n")
             .arg(css(c.divider));
    // Every outline of the alert's fields is the same thin border, focused or not.
    s += inputSelectors + QStringLiteral(" { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                                         "padding: 10px 12px; }\n")
                              .arg(css(c.pageBackground), css(c.text), css(c.border));
    s += focusSelectors() + QStringLiteral(" { border: 1px solid %1; }\n").arg(css(c.border));
    // 40 px high: 20 px of text area within 10 px padding above and below.
    // "outline: none" drops the base style's dotted inner box: the 2-px ring is the focus mark.
    const QColor hoverTint = AppTheme::withOpacity(c.text, 0.06);
    const QColor pressedTint = AppTheme::withOpacity(c.text, 0.12);
    s += QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                        "padding: 9px 11px; min-height: 20px; font-size: 13px; font-weight: 500; outline: none; }\n"
                        "QPushButton:hover { background: %5; }\n"
                        "QPushButton:pressed { background: %6; }\n"
                        "QPushButton:focus { border: 2px solid %4; padding: 8px 10px; }\n")
             .arg(css(c.text), css(c.surface), css(c.border), css(c.accent), css(hoverTint), css(pressedTint));
    // On a filled button an accent ring would vanish into the fill: it is drawn in the accent's
    // strong shade instead.
    const QColor filledRing = pick(b, argb(0xFF93C5FD), argb(0xFF1E3A8A));
    s += QStringLiteral("QPushButton[kind=\"filled\"], QPushButton[kind=\"raised\"] { color: white; "
                        "background: %1; border: none; padding: 10px 12px; }\n"
                        "QPushButton[kind=\"filled\"]:hover, QPushButton[kind=\"raised\"]:hover "
                        "{ background: %3; }\n"
                        "QPushButton[kind=\"filled\"]:pressed, QPushButton[kind=\"raised\"]:pressed "
                        "{ background: %4; }\n"
                        "QPushButton[kind=\"filled\"]:focus { border: 2px solid %2; padding: 8px 10px; }\n"
                        "QPushButton[kind=\"raised\"]:focus { border: none; padding: 10px 12px; }\n")
             .arg(css(c.accent), css(filledRing), css(c.accent.lighter(112)), css(c.accent.darker(115)));
    s += QStringLiteral("QPushButton:disabled { color: %1; }\n").arg(css(disabledText));
    s += scrollBarRules(pick(b, argb(0xFF9CA3AF), argb(0xFF888888)), argb(0xFFF0F0F0));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; font-size: 12px; "
                        "padding: 4px 8px; }\n")
             .arg(css(theme.palette.color(QPalette::ToolTipBase)), css(theme.palette.color(QPalette::ToolTipText)),
                  css(c.divider));
    s += textRoleRules(theme.text);
    theme.styleSheet = s;
    return theme;
}

struct Pair {
    QRgb dark;
    QRgb light;
};

QColor pickRgba(Brightness b, Pair p)
{
    return argb(b == Brightness::dark ? p.dark : p.light);
}

} // namespace

QFont TextStyle::font(const QFont &base) const
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QColor AppTheme::withOpacity(QColor colour, qreal opacity)
{
    colour.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
    return colour;
}

QColor AppTheme::dividerDark()
{
    static const QColor colour = white(0.08);
    return colour;
}

QColor AppTheme::borderDark()
{
    static const QColor colour = white(0.15);
    return colour;
}

QColor AppTheme::inputFill(Brightness b)
{
    return pickRgba(b, {0xFF1C1C1E, 0xFFF9FAFB});
}

Theme AppTheme::lightTheme()
{
    return buildMainTheme(Brightness::light);
}

Theme AppTheme::darkTheme()
{
    return buildMainTheme(Brightness::dark);
}

Theme AppTheme::mainTheme(Brightness brightness)
{
    return buildMainTheme(brightness);
}

Theme AppTheme::alertLightTheme()
{
    return buildAlertTheme(Brightness::light);
}

Theme AppTheme::alertDarkTheme()
{
    return buildAlertTheme(Brightness::dark);
}

Theme AppTheme::alertTheme(Brightness brightness)
{
    return buildAlertTheme(brightness);
}

TextTheme AppTheme::textTheme(const QColor &c)
{
    const QColor soft = withOpacity(c, 0.75 * c.alphaF());
    TextTheme t;
    t.largeTitle = {24, 600, -0.2, c};
    t.mediumTitle = {15, 600, 0.1, c};
    t.smallTitle = {13, 600, 0, c};
    t.largeBody = {14, 400, 0, c};
    t.mediumBody = {13, 400, 0, c};
    t.smallBody = {12, 400, 0, soft};
    t.largeLabel = {13, 600, 0, c};
    t.mediumLabel = {12, 500, 0, c};
    t.smallLabel = {11, 500, 0.3, soft};
    return t;
}

void AppTheme::apply(QWidget *widget, const Theme &theme)
{
    if (!widget)
        return;
    // Style sheets cut palette inheritance by default; the theme's palette must reach every child.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    auto *style = dynamic_cast<ThemeStyle *>(widget->property(themeStyleProperty).value<QObject *>());
    if (!style) {
        style = new ThemeStyle(widget);
        widget->setProperty(themeStyleProperty, QVariant::fromValue<QObject *>(style));
        widget->setStyle(style);
    }
    style->setToolTipDelay(theme.toolTipDelayMs);
    widget->setProperty(brightnessProperty, static_cast<int>(theme.brightness));
    widget->setPalette(theme.palette);
    widget->setStyleSheet(theme.styleSheet);
    widget->setProperty(themePaletteProperty, QVariant::fromValue(theme.palette));
    // Widgets that took the palette when they were made follow the new one too.
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        if (child->property(adoptedPaletteProperty).toBool())
            child->setPalette(theme.palette);
    }
    PaletteAdopter::install();
}

void AppTheme::follow(QWidget *window, AppThemeController &controller, Theme (*builder)(Brightness))
{
    if (!window || !builder)
        return;
    apply(window, builder(controller.brightness()));
    // The window is the connection's context: once it is gone, the controller no longer reaches it.
    QObject::connect(&controller, &AppThemeController::brightnessChanged, window,
                     [window, builder](Brightness b) { apply(window, builder(b)); });
}

Brightness AppTheme::brightnessOf(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QVariant value = w->property(brightnessProperty);
        if (value.isValid())
            return value.toInt() == static_cast<int>(Brightness::dark) ? Brightness::dark : Brightness::light;
    }
    if (context && context->palette().color(QPalette::Window).lightness() < 128)
        return Brightness::dark;
    return Brightness::light;
}

QColor AppTheme::secondaryText(Brightness b)
{
    return pickRgba(b, {0xFF9CA3AF, 0xFF6B7280});
}

QColor AppTheme::pageBackground(Brightness b)
{
    return pickRgba(b, {0xFF1C1C1E, 0xFFF9FAFB});
}

QColor AppTheme::cardBackground(Brightness b)
{
    return pickRgba(b, {0xFF262629, 0xFFFFFFFF});
}

QColor AppTheme::cardBorder(Brightness b)
{
    return pick(b, dividerDark(), argb(0xFFE5E7EB));
}

QColor AppTheme::sectionHeading(Brightness b)
{
    return pickRgba(b, {0xFFE5E7EB, 0xFF374151});
}

QColor AppTheme::neutralTileIcon(Brightness b)
{
    return pickRgba(b, {0xFFD1D5DB, 0xFF4B5563});
}

QColor AppTheme::neutralTileBackground(Brightness b)
{
    return pick(b, white(0.06), argb(0xFFF3F4F6));
}

QColor AppTheme::railBackground(Brightness b)
{
    return pickRgba(b, {0xFF161618, 0xFFF3F4F6});
}

QColor AppTheme::railSelectedBackground(Brightness b)
{
    return pick(b, white(0.09), white());
}

QColor AppTheme::railSelectedRing(Brightness b)
{
    return pick(b, white(0.10), black(0.05));
}

QColor AppTheme::railSelectedForeground(Brightness b)
{
    return pickRgba(b, {0xFF60A5FA, 0xFF2563EB});
}

QColor AppTheme::railUnselectedLabel(Brightness b)
{
    return pickRgba(b, {0xFF9CA3AF, 0xFF4B5563});
}

QColor AppTheme::secondaryText(const QWidget *context)
{
    return secondaryText(brightnessOf(context));
}

QColor AppTheme::pageBackground(const QWidget *context)
{
    return pageBackground(brightnessOf(context));
}

QColor AppTheme::cardBackground(const QWidget *context)
{
    return cardBackground(brightnessOf(context));
}

QColor AppTheme::cardBorder(const QWidget *context)
{
    return cardBorder(brightnessOf(context));
}

QColor AppTheme::sectionHeading(const QWidget *context)
{
    return sectionHeading(brightnessOf(context));
}

QColor AppTheme::neutralTileIcon(const QWidget *context)
{
    return neutralTileIcon(brightnessOf(context));
}

QColor AppTheme::neutralTileBackground(const QWidget *context)
{
    return neutralTileBackground(brightnessOf(context));
}

QColor AppTheme::railBackground(const QWidget *context)
{
    return railBackground(brightnessOf(context));
}

QColor AppTheme::railSelectedBackground(const QWidget *context)
{
    return railSelectedBackground(brightnessOf(context));
}

QColor AppTheme::railSelectedRing(const QWidget *context)
{
    return railSelectedRing(brightnessOf(context));
}

QColor AppTheme::railSelectedForeground(const QWidget *context)
{
    return railSelectedForeground(brightnessOf(context));
}

QColor AppTheme::railUnselectedLabel(const QWidget *context)
{
    return railUnselectedLabel(brightnessOf(context));
}

AreaColours AppTheme::areaColours(const QWidget *context, AreaKind kind)
{
    return areaColours(brightnessOf(context), static_cast<int>(kind));
}

AreaColours AppTheme::areaColours(Brightness b, int index)
{
    const bool dark = b == Brightness::dark;
    // Compared with thresholds so that every index, also one past the last kind, has a row.
    if (index > 3) // environment: violet
        return dark ? AreaColours(argb(0xFFA78BFA), withOpacity(argb(0xFF8B5CF6), 0.10),
                                  withOpacity(argb(0xFF8B5CF6), 0.25))
                    : AreaColours(argb(0xFF7C3AED), argb(0xFFF5F3FF), argb(0xFFDDD6FE));
    if (index > 2) // services: blue
        return dark ? AreaColours(argb(0xFF60A5FA), withOpacity(argb(0xFF3B82F6), 0.10),
                                  withOpacity(argb(0xFF3B82F6), 0.25))
                    : AreaColours(argb(0xFF2563EB), argb(0xFFEFF6FF), argb(0xFFBFDBFE));
    if (index > 1) // startup: green
        return dark ? AreaColours(argb(0xFF34D399), withOpacity(argb(0xFF10B981), 0.10),
                                  withOpacity(argb(0xFF10B981), 0.25))
                    : AreaColours(argb(0xFF059669), argb(0xFFECFDF5), argb(0xFFA7F3D0));
    if (index > 0) // scheduled tasks: amber
        return dark ? AreaColours(argb(0xFFFBBF24), withOpacity(argb(0xFFF59E0B), 0.10),
                                  withOpacity(argb(0xFFF59E0B), 0.25))
                    : AreaColours(argb(0xFFD97706), argb(0xFFFFFBEB), argb(0xFFFDE68A));
    // everything: slate
    return dark ? AreaColours(argb(0xFFCBD5E1), white(0.06), white(0.10))
                : AreaColours(argb(0xFF475569), argb(0xFFF3F4F6), argb(0xFFE5E7EB));
}

QAction *AppTheme::contextMenuTextItem(QMenu *menu, const QString &label, const QString &value, bool enabled)
{
    // A menu reads "&" as a mnemonic and a tab as the start of the shortcut column.
    QString text = label;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    auto *action = new QAction(text, menu);
    action->setData(value);
    action->setEnabled(enabled);
    if (menu)
        menu->addAction(action);
    return action;
}

QAction *AppTheme::contextMenuItem(QMenu *menu, QWidget *child, bool enabled, const QString &value)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(child);
    action->setData(value);
    action->setEnabled(enabled);
    if (menu)
        menu->addAction(action);
    return action;
}

QString AppTheme::contextMenuValue(const QAction *action)
{
    return action ? action->data().toString() : QString();
}
