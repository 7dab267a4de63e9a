/*
 * Builds the settings page and keeps its controls in step with the stored preferences, the running
 * engine and the elevated login task. The constructor builds the sections, and refreshControls()
 * then draws them from the page's state fields; the first show starts open(), which loads the
 * preferences and then the version. A user's change goes to a handler that starts a coroutine
 * through launch(); when it ends, the state fields are updated and the controls drawn again.
 * Monitor and interval changes go to the engine while there is one, otherwise straight to the
 * preferences. The page can be destroyed while a coroutine waits, so the coroutines hold it by
 * QPointer and test it after waiting, before they use it again.
 */
#include "views/pages/settings_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <functional>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/app_theme_controller.h"
#include "models/exceptions/app_exception.h"
#include "models/os/task_scheduler_util.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "services/detached_task.h"
#include "services/log.h"
#include "services/user_preferences.h"
#include "views/app_asset_image.h"
#include "views/page_message_bar.h"
#include "views/pages/settings_update_actions.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/interval_picker.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/services_icon.h"

namespace {

// The source name given to each Log made here, also to the one with which launch() reports what
// escaped a coroutine.
const QString logger = QStringLiteral("SettingsPage");

// Written as 0xAARRGGBB with full alpha. The translucent tints are derived from these with
// AppTheme::withOpacity() where they are used, so a changed value carries its tints along.
constexpr QRgb elevatedGreen = 0xFF10B981;
constexpr QRgb standardAmber = 0xFFF59E0B;
constexpr QRgb resetRedLight = 0xFFDC2626;
constexpr QRgb resetRedDark = 0xFFF87171;
constexpr QRgb failureRedLight = 0xFFDC2626;
constexpr QRgb failureRedDark = 0xFFF87171;
constexpr QRgb successGreenLight = 0xFF10B981;
constexpr QRgb successGreenDark = 0xFF059669;

// Glyphs of the icon font.
constexpr char16_t glyphSpeed = 0xe9e4;
constexpr char16_t glyphClock = 0xe8b5;
constexpr char16_t glyphGlobe = 0xe80b;
constexpr char16_t glyphLightMode = 0xe518;
constexpr char16_t glyphPower = 0xe8ac;
constexpr char16_t glyphCollapse = 0xe5d6;
constexpr char16_t glyphShield = 0xe9e0;
constexpr char16_t glyphRotateLeft = 0xe419;
constexpr char16_t glyphSystemUpdate = 0xe62a;
constexpr char16_t glyphRefresh = 0xe5d5;
constexpr char16_t glyphCheckCircle = 0xe86c;
constexpr char16_t glyphError = 0xe000;

bool isDark(const QWidget *context)
{
    return AppTheme::brightnessOf(context) == Brightness::dark;
}

// The QColor constructor that takes a QRgb ignores the alpha byte; fromRgba() keeps it.
QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

// Style sheets take colours as text, and the tints need their alpha there, which the plain #rrggbb
// form would drop. For example 0xFFDC2626 becomes "rgba(220,38,38,255)".
QString cssColour(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Sizes in logical pixels; halves (12.5) are kept through the point size at 96 dpi.
QFont fontOf(qreal pixelSize, int weight)
{
    TextStyle style;
    style.weight = weight;
    QFont font = style.font();
    // QFont::setPixelSize() takes whole pixels only, so the size goes through points: 12.5 pixels
    // give 12.5 * 72 / 96 = 9.375 points, and 14 give 10.5.
    font.setPointSizeF(pixelSize * 72.0 / 96.0);
    return font;
}

// The scrolling body on the page background of the theme in effect.
class PageBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The background is asked for at each paint and not stored, so a repaint is enough to follow a
    // new theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::pageBackground(this));
    }
};

QColor textColour(const QWidget *context)
{
    return AppTheme::mainTheme(AppTheme::brightnessOf(context)).colours.text;
}

// The 36 x 36 rounded square behind a row's icon.
class RowTile : public QWidget {
public:
    // An invalid `border` means no outline: the tile is then painted with no pen. neutralTile()
    // relies on this by passing an empty QColor.
    struct Colours {
        QColor background, border, icon;
    };
    using ColoursOf = std::function<Colours(const QWidget *)>;

    // With `servicesGlyph` set the glyph is not used and ServicesIcon paints the symbol, which is
    // why the services row can pass a null QChar. `colours` is a function and not a set of
    // colours, because the tile must be able to change with the theme.
    RowTile(QChar glyph, bool servicesGlyph, ColoursOf colours, QWidget *parent)
        : QWidget(parent), _glyph(glyph), _servicesGlyph(servicesGlyph), _colours(std::move(colours))
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Colours colours = _colours(this);
        painter.setPen(colours.border.isValid() ? QPen(colours.border, 1) : Qt::NoPen);
        painter.setBrush(colours.background);
        // A one-pixel pen is centred on its path. Moving the path in by half a pixel puts it at
        // 0.5 to 35.5, so the stroke fills the outer pixel row exactly and is neither blurred nor
        // cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // An 18-pixel box centred in the 36-pixel tile: (36 - 18) / 2 = 9 on each side.
        const QRectF box(9, 9, 18, 18);
        if (_servicesGlyph) {
            ServicesIcon::paint(painter, box, colours.icon,
                                AppTheme::mainTheme(AppTheme::brightnessOf(this)).colours.surface);
            return;
        }
        const QString family = AppAssetImage::iconFontFamily();
        painter.setPen(colours.icon);
        // Without the icon font the code point would come out as a missing-character box or a
        // stranger's glyph, so a dot 10 pixels across is drawn in the icon colour: the box of 18
        // less 4 on each side.
        if (family.isEmpty()) {
            painter.setBrush(colours.icon);
            painter.drawEllipse(box.adjusted(4, 4, -4, -4));
            return;
        }
        QFont font(family);
        font.setPixelSize(18);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QString(_glyph));
    }

private:
    QChar _glyph;
    bool _servicesGlyph;
    ColoursOf _colours;
};

RowTile::Colours neutralTile(const QWidget *context)
{
    return {AppTheme::neutralTileBackground(context), QColor(), AppTheme::neutralTileIcon(context)};
}

RowTile::Colours areaTile(const QWidget *context, AreaKind area)
{
    const AreaColours colours = AppTheme::areaColours(context, area);
    return {colours.background(), colours.border(), colours.accent()};
}

// In the dark theme the tile is a translucent green that lets the card show through, in the light
// theme it has opaque colours. It depends on the brightness only; whether the session is elevated
// is shown by the pill, not by the tile.
RowTile::Colours permissionsTile(const QWidget *context)
{
    if (isDark(context))
        return {AppTheme::withOpacity(rgba(elevatedGreen), 0.10), AppTheme::withOpacity(rgba(elevatedGreen), 0.25),
                rgba(0xFF34D399)};
    return {rgba(0xFFECFDF5), rgba(0xFFA7F3D0), rgba(0xFF059669)};
}

// A section's card: its rows on the card surface, with a border and rounded corners.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent)
    {
        _column = new QVBoxLayout(this);
        // One pixel is kept free on each side, so that the rows do not cover the border painted in
        // paintEvent().
        _column->setContentsMargins(1, 1, 1, 1);
        _column->setSpacing(0);
    }

    // A divider goes in front of each row but the first, so none stands at the top or bottom edge.
    // Four rows give seven layout items: four rows and three dividers.
    void addRow(QWidget *row)
    {
        if (_column->count() > 0)
            _column->addWidget(new Divider(this));
        _column->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::cardBorder(this), 1));
        painter.setBrush(AppTheme::cardBackground(this));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    // Declared after addRow() uses it, which is allowed because the bodies of member functions are
    // compiled with the whole class known.
    class Divider : public QWidget {
    public:
        explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), AppTheme::cardBorder(this));
        }
    };

    QVBoxLayout *_column;
};

ElidedLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(text, 1, parent);
    label->setFont(fontOf(13, 600));
    label->setColourOf([](const QWidget *w) { return AppTheme::sectionHeading(w); });
    label->setAccessibleName(text);
    return label;
}

// `points` is passed on to fontOf() and so counts in logical pixels: 12.5 here ends as a font of
// 9.375 points.
ElidedLabel *secondary(const QString &text, int maxLines, qreal points, QWidget *parent)
{
    auto *label = new ElidedLabel(text, maxLines, parent);
    label->setFont(fontOf(points, 400));
    label->setColourOf([](const QWidget *w) { return AppTheme::secondaryText(w); });
    return label;
}

// One row: tile, title over description, the control(s) at the right.
QWidget *settingsRow(RowTile *tile, QWidget *titleLine, ElidedLabel *description, QWidget *controls, QWidget *parent)
{
    // The parts may arrive without a parent, as plainRow() hands them over: the tile is given the
    // row as its parent by hand, the others get it through the layout. From then on the row
    // deletes them.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    tile->setParent(row);
    layout->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLine);
    texts->addWidget(description);
    // `texts` belongs to no widget until this call, so the title and the description become
    // children of the row only here. The stretch of 1 gives them the spare width and keeps the
    // controls at the right edge.
    layout->addLayout(texts, 1);
    // A row without controls is allowed; the texts then reach to the right margin.
    if (controls)
        layout->addWidget(controls, 0, Qt::AlignVCenter);
    return row;
}

ElidedLabel *rowTitle(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(text, 1, parent);
    label->setFont(fontOf(14, 500));
    label->setColourOf(&textColour);
    return label;
}

// The common row: a neutral tile, the title over a one-line description, the control.
QWidget *plainRow(QChar glyph, const QString &title, const QString &description, QWidget *control, QWidget *card)
{
    // The parts are made without a parent because the row they belong to does not exist yet;
    // settingsRow() adopts them, the control included.
    return settingsRow(new RowTile(glyph, false, &neutralTile, nullptr), rowTitle(title, nullptr),
                       secondary(description, 1, 12.5, nullptr), control, card);
}

// A row's switch, named as the row.
CompactSwitch *rowSwitch(bool on, std::function<void(bool)> onChange, const QString &title)
{
    auto *made = new CompactSwitch(on, std::move(onChange));
    made->setAccessibleName(title);
    return made;
}

// The pill beside "Current session permissions": a dot and the text on a tint of its colour.
class PermissionsPill : public QLabel {
public:
    explicit PermissionsPill(QWidget *parent) : QLabel(parent)
    {
        setFont(fontOf(11, 600));
        // The left margin of 18 makes room for the dot that paintEvent() draws from x = 8 to 14,
        // with a gap of 4 before the text. If the dot is moved or resized, this margin has to
        // follow.
        setContentsMargins(18, 2, 8, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The colour is kept twice: in `_colour` for the tint, outline and dot painted here, and in
    // the palette for the text that QLabel draws. Both must be set together or text and pill would
    // differ.
    void setElevated(bool elevated)
    {
        _colour = rgba(elevated ? elevatedGreen : standardAmber);
        const QString text =
            elevated ? QStringLiteral("Running as Administrator") : QStringLiteral("Standard privileges");
        setText(text);
        setAccessibleName(text);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, _colour);
        setPalette(palette);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own: a
            // widget can be painted by only one active QPainter at a time. The label comes second
            // so that its text lies on top of the tint.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(AppTheme::withOpacity(_colour, 0.20), 1));
            painter.setBrush(AppTheme::withOpacity(_colour, 0.10));
            // A radius of half the height makes the short ends full half circles.
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_colour);
            painter.drawEllipse(QRectF(8, (height() - 6) / 2.0, 6, 6));
        }
        QLabel::paintEvent(event);
    }

private:
    QColor _colour = rgba(standardAmber);
};

// The 14-pixel spinner "Check now" shows while a check runs.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        setAccessibleName(QStringLiteral("Checking for updates"));
        _timer.setInterval(50);
        // 30 degrees every 50 milliseconds make twelve steps and so one turn in 0.6 seconds. The
        // modulo keeps the angle between 0 and 330.
        connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is on screen. It sits on the second page of
    // `_checkNowStack`, so switching that stack starts and stops it, and nothing is repainted
    // while no check runs.
    void showEvent(QShowEvent *) override { _timer.start(); }
    void hideEvent(QHideEvent *) override { _timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppTheme::mainTheme(AppTheme::brightnessOf(this)).colours.accent, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negative start makes
        // the gap run clockwise: an angle of 30 starts at -480, and the span is always 270
        // degrees. The box is inset by 1, half the pen's width of 2, so that the stroke stays
        // inside the widget.
        painter.drawArc(QRectF(1, 1, 12, 12), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

// Started and not awaited: whatever escapes is logged, never lost.
void launch(QCoro::Task<> task, QString what)
{
    detached::run(std::move(task), Log(logger), std::move(what));
}

QString errorText(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the only way to get at the object in an exception_ptr. Anything that is
        // not a std::exception has no text to offer and gets the general word. `error` must not be
        // null.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return AppException::textOf(e);
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

// The program's own sign-in task as the engine sees it, so that the pending list and the task
// store recognise it by its task path and by its file.
std::shared_ptr<ScheduledTaskEntity> loginTaskItem()
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    // The task path must be set first, because the file path below is derived from `task->uri`.
    // Where no disk path can be derived, `fullPath` is empty.
    task->setUri(TaskSchedulerUtil::elevatedLoginTaskPath());
    task->fullPath = ScheduledTaskEntity::diskPathForTaskPath(task->uri).value_or(QString());
    return task;
}

} // namespace

// The page works on the sign-in task only through these four functions, so a different set can be
// handed to it in the dependencies. `refusal` is the one that is tested before it is called; the
// other three have to be set.
SettingsLoginTask SettingsLoginTask::system()
{
    SettingsLoginTask task;
    task.create = &TaskSchedulerUtil::createElevatedLoginTask;
    task.remove = &TaskSchedulerUtil::deleteElevatedLoginTask;
    task.exists = &TaskSchedulerUtil::elevatedLoginTaskExists;
    task.refusal = &TaskSchedulerUtil::elevatedLoginTaskRefusal;
    return task;
}

// One monitored area. The texts and glyph come from the table in the constructor, the widget
// pointers are filled in by buildMonitorSection(), and `on` and `seconds` are the state that is
// shown. `on` changes as soon as the user switches and is put back on failure; `seconds` changes
// only after the save has succeeded.
struct SettingsPage::MonitorRow {
    AreaKind area;
    QString title, description, intervalLabel;
    QChar glyph;
    bool servicesGlyph = false;
    CompactSwitch *toggle = nullptr;
    IntervalPicker *picker = nullptr;
    QWidget *group = nullptr;
    QGraphicsOpacityEffect *fade = nullptr;
    bool on = true;
    int seconds = UserPreferences::defaultPollSeconds;
};

SettingsPage::SettingsPage(SettingsPageDependencies dependencies, QWidget *parent)
    : RailPage(parent), _deps(std::move(dependencies))
{
    setAccessibleName(QStringLiteral("Settings"));
    // Each entry gives only the fields up to `servicesGlyph`; the rest take their defaults from
    // MonitorRow. The environment entry has to stay last, because row() falls back to the last
    // one.
    const std::array<MonitorRow, 4> rows{{
        {AreaKind::startup, QStringLiteral("Startup Apps"),
         QStringLiteral("Monitor registry Run keys and Startup folder items"), QStringLiteral("Poll every"),
         QChar(glyphSpeed), false},
        {AreaKind::scheduledTasks, QStringLiteral("Scheduled Tasks"),
         QStringLiteral("Watch for new or modified Windows Task Scheduler entries"), QStringLiteral("Debounce"),
         QChar(glyphClock), false},
        {AreaKind::services, QStringLiteral("Services"),
         QStringLiteral("Detect newly installed or altered Windows services"), QStringLiteral("Poll every"), QChar(),
         true},
        {AreaKind::environment, QStringLiteral("Environment"),
         QStringLiteral("Track changes to System and User environment variables"), QStringLiteral("Poll every"),
         QChar(glyphGlobe), false},
    }};
    // The rows must exist before the sections are built, since buildMonitorSection() writes its
    // widget pointers into them. Being allocated one by one, they keep their addresses, so
    // references from row() stay valid.
    for (std::size_t i = 0; i < rows.size(); ++i)
        _rows[i] = std::make_unique<MonitorRow>(rows[i]);
    // MonitorRow starts with the polling default; the scheduled tasks are watched and not polled,
    // and have a default of their own. It is shown until the stored value is loaded.
    row(AreaKind::scheduledTasks).seconds = UserPreferences::defaultTaskWatchSeconds;

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(QStringLiteral("Settings"));
    auto *viewport = new PageBody;
    // The viewport's own fill is switched off; PageBody paints the background.
    scroll->viewport()->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(40, 24, 40, 24);
    auto *content = new QWidget(viewport);
    content->setMaximumWidth(820);
    centre->addWidget(content, 1, Qt::AlignTop | Qt::AlignHCenter);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Monitored Areas"), content));
    column->addWidget(buildMonitorSection());
    column->addSpacing(18);
    column->addWidget(heading(QStringLiteral("Appearance & System"), content));
    column->addWidget(buildSystemSection());
    column->addSpacing(18);
    column->addWidget(heading(QStringLiteral("Updates"), content));
    column->addWidget(buildUpdatesSection());
    column->addSpacing(18);
    column->addWidget(buildAbout());
    column->addStretch(1);
    scroll->setWidget(viewport);

    PageHeaderOptions header;
    header.title = QStringLiteral("Settings");
    header.subtitle = QStringLiteral("Configure background monitors, polling intervals, and system behaviour.");
    header.guidePageName = QStringLiteral("Settings");
    _frame = new AppPageLayout(header, scroll, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);

    // Until this point refreshControls() returns at once, because it touches widgets of all the
    // sections and would meet unset pointers while they are being built.
    _built = true;
    refreshControls();
}

// Defined here and not in the class, because destroying the rows needs the complete MonitorRow,
// which only this file defines.
SettingsPage::~SettingsPage() = default;

// Finds the row by its area, not by position. An area without a row gets the last one,
// environment, just as the `default` branches of the getters and setters below do, so all of them
// agree. The reference can be written through although the method is const.
SettingsPage::MonitorRow &SettingsPage::row(AreaKind area) const
{
    for (const auto &entry : _rows) {
        if (entry->area == area)
            return *entry;
    }
    return *_rows.back();
}

CompactSwitch *SettingsPage::monitorSwitch(AreaKind area) const
{
    return row(area).toggle;
}

IntervalPicker *SettingsPage::intervalPicker(AreaKind area) const
{
    return row(area).picker;
}

QWidget *SettingsPage::intervalGroup(AreaKind area) const
{
    return row(area).group;
}

// Returns null for a key that no segment carries.
QAbstractButton *SettingsPage::themeSegment(const QString &key) const
{
    for (QAbstractButton *button : _themeGroup->buttons()) {
        if (button->property("themeKey").toString() == key)
            return button;
    }
    return nullptr;
}

// Asked again at each use and not kept, so the page picks up the engine when it appears or goes
// away. Null means that no supplier was given or that it has no engine now; callers then use the
// preferences alone or skip the engine's part.
CentralEventProcessor *SettingsPage::engine() const
{
    return _deps.engine ? _deps.engine() : nullptr;
}

QWidget *SettingsPage::buildMonitorSection()
{
    auto *card = new Card(this);
    for (const auto &entry : _rows) {
        MonitorRow &r = *entry;
        const AreaKind area = r.area;
        auto *tile = new RowTile(
            r.glyph, r.servicesGlyph, [area](const QWidget *w) { return areaTile(w, area); }, nullptr);

        auto *controls = new QWidget;
        auto *line = new QHBoxLayout(controls);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        r.group = new QWidget(controls);
        auto *group = new QHBoxLayout(r.group);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(8);
        auto *caption = secondary(r.intervalLabel, 1, 12, r.group);
        // The caption can be elided and would shrink in a narrow row; its full text width, with 2
        // pixels to spare, is made the minimum so that it stays readable.
        caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(r.intervalLabel) + 2);
        auto *buddy = new QLabel(r.intervalLabel, r.group); // the field's buddy; the elided label draws it
        buddy->hide();
        group->addWidget(caption, 0, Qt::AlignVCenter);
        r.picker = new IntervalPicker(std::chrono::seconds(r.seconds), {}, r.group);
        r.picker->setCaption(buddy);
        r.picker->amountField()->setAccessibleName(r.title + QStringLiteral(": ") + r.intervalLabel);
        r.picker->unitBox()->setAccessibleName(r.title + QStringLiteral(": ") + r.intervalLabel +
                                               QStringLiteral(" unit"));
        // The area is captured and not the row, and the value is passed on as 64 bits, so that
        // onIntervalChanged() can check it before it is narrowed to int.
        r.picker->setOnChanged([this, area](std::chrono::seconds value) { onIntervalChanged(area, value.count()); });
        group->addWidget(r.picker);
        r.fade = new QGraphicsOpacityEffect(r.group);
        r.fade->setOpacity(1.0);
        // The group takes ownership of the effect. `r.fade` only keeps it within reach of
        // refreshControls(), which changes the opacity.
        r.group->setGraphicsEffect(r.fade);
        line->addWidget(r.group);
        // The switch is a child of `controls` and not of `r.group`. The group is faded and
        // disabled while the monitor is off, and a switch inside it could not turn the monitor on
        // again.
        r.toggle = new CompactSwitch(
            r.on, [this, area](bool on) { setMonitoring(area, on); }, controls);
        r.toggle->setAccessibleName(QStringLiteral("Monitor ") + r.title);
        line->addWidget(r.toggle);

        auto *description = secondary(r.description, 1, 12.5, nullptr);
        card->addRow(settingsRow(tile, rowTitle(r.title, nullptr), description, controls, card));
    }
    return card;
}

QWidget *SettingsPage::buildSystemSection()
{
    auto *card = new Card(this);

    // App theme: one of three segments.
    auto *segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("App theme"));
    auto *segmentLine = new QHBoxLayout(segments);
    segmentLine->setContentsMargins(0, 0, 0, 0);
    segmentLine->setSpacing(0);
    _themeGroup = new QButtonGroup(segments);
    // Exclusive, so that checking one segment unchecks the others; refreshControls() depends on
    // this.
    _themeGroup->setExclusive(true);
    const std::array<std::pair<QString, QString>, 3> modes{
        {{QStringLiteral("system"), QStringLiteral("System default")},
         {QStringLiteral("light"), QStringLiteral("Light")},
         {QStringLiteral("dark"), QStringLiteral("Dark")}}};
    for (const auto &[key, label] : modes) {
        auto *segment = new QPushButton(label, segments);
        segment->setCheckable(true);
        // The key is stored on the button itself, which lets themeSegment() and refreshControls()
        // match buttons with `_themeMode` without a second table.
        segment->setProperty("themeKey", key);
        segment->setAccessibleName(QStringLiteral("Theme: ") + label);
        segment->setCursor(Qt::PointingHandCursor);
        _themeGroup->addButton(segment);
        segmentLine->addWidget(segment);
        const QString chosen = key;
        // clicked() comes from the user only and not from setChecked(), so refreshControls() can
        // move the selection without starting another theme change.
        connect(segment, &QPushButton::clicked, this, [this, chosen] { chooseTheme(chosen); });
    }
    card->addRow(plainRow(QChar(glyphLightMode), QStringLiteral("App theme"),
                          QStringLiteral("Select which colour mode Quorvane displays"), segments, card));

    const QString login = QStringLiteral("Run as administrator at sign-in");
    _loginSwitch = rowSwitch(
        false, [this](bool on) { onElevatedAtLoginChanged(on); }, login);
    card->addRow(plainRow(QChar(glyphPower), login,
                          QStringLiteral("Start Quorvane with the highest available privileges when you sign in"),
                          _loginSwitch, card));

    const QString tray = QStringLiteral("Minimise to system tray");
    // The value of this switch lives in the switch: showPreferences() sets it from the store, and
    // refreshControls() only enables or disables it. The same holds for the update switch.
    _traySwitch = rowSwitch(
        true,
        [this](bool on) {
            // Saved without making the page busy; a failure goes to the log and not to the message
            // bar.
            launch(_deps.preferences->setMinimiseToTray(on), QStringLiteral("Saving minimise to tray failed"));
        },
        tray);
    card->addRow(plainRow(QChar(glyphCollapse), tray,
                          QStringLiteral("Keep Quorvane running silently in the notification area when closed"),
                          _traySwitch, card));

    // Session permissions: the pill beside the title.
    auto *titleLine = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleLine);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(10);
    titleLayout->addWidget(rowTitle(QStringLiteral("Current session permissions"), titleLine));
    auto *pill = new PermissionsPill(titleLine);
    pill->setElevated(false);
    // refreshControls() casts `_pill` back to PermissionsPill, a type known only in this file, so
    // nothing else may be assigned to it.
    _pill = pill;
    titleLayout->addWidget(_pill);
    titleLayout->addStretch(1);
    _setUpLogin = new QPushButton(QStringLiteral("Set up elevated sign-in"));
    _setUpLogin->setAccessibleName(QStringLiteral("Set up elevated sign-in"));
    connect(_setUpLogin, &QPushButton::clicked, this, [this] { onSetUpElevatedLogin(); });
    card->addRow(settingsRow(new RowTile(QChar(glyphShield), false, &permissionsTile, nullptr), titleLine,
                             secondary(QStringLiteral("Administrator launch applies at your next sign-in; it does not "
                                                      "elevate this session. Restart Quorvane as administrator to "
                                                      "elevate it now."),
                                       2, 12.5, nullptr),
                             _setUpLogin, card));

    // App defaults with its inline confirmation.
    _resetStack = new QStackedWidget;
    _reset = new QPushButton(QStringLiteral("Reset all settings to defaults"));
    _reset->setObjectName(QStringLiteral("resetButton"));
    _reset->setAccessibleName(_reset->text());
    // The first click only turns the stack to the confirmation; the reset itself starts from the
    // confirm button.
    connect(_reset, &QPushButton::clicked, this, [this] { setConfirmingReset(true); });
    // The button is page 0 and the confirmation added below is page 1. refreshControls() selects
    // them by these numbers, so the order of the two addWidget() calls matters.
    _resetStack->addWidget(_reset);
    auto *confirm = new QWidget;
    auto *confirmLine = new QHBoxLayout(confirm);
    confirmLine->setContentsMargins(0, 0, 0, 0);
    confirmLine->setSpacing(8);
    auto *sure = new ElidedLabel(QStringLiteral("Are you sure?"), 1, confirm);
    sure->setFont(fontOf(13, 500));
    sure->setColourOf(&textColour);
    // Keeps the question from being elided beside the two buttons.
    sure->setMinimumWidth(sure->fontMetrics().horizontalAdvance(sure->text()) + 4);
    confirmLine->addWidget(sure, 0, Qt::AlignVCenter);
    _confirmReset = new QPushButton(QStringLiteral("Confirm Reset"), confirm);
    _confirmReset->setObjectName(QStringLiteral("confirmResetButton"));
    _confirmReset->setAccessibleName(_confirmReset->text());
    connect(_confirmReset, &QPushButton::clicked, this, [this] { resetAppDefaults(); });
    confirmLine->addWidget(_confirmReset);
    _cancelReset = new QPushButton(QStringLiteral("Cancel"), confirm);
    _cancelReset->setFlat(true);
    _cancelReset->setObjectName(QStringLiteral("cancelResetButton"));
    _cancelReset->setAccessibleName(QStringLiteral("Cancel reset"));
    connect(_cancelReset, &QPushButton::clicked, this, [this] { setConfirmingReset(false); });
    confirmLine->addWidget(_cancelReset);
    _resetStack->addWidget(confirm);
    card->addRow(plainRow(QChar(glyphRotateLeft), QStringLiteral("App defaults"),
                          QStringLiteral("Restore all polling intervals and system toggles to factory defaults"),
                          _resetStack, card));
    return card;
}

QWidget *SettingsPage::buildUpdatesSection()
{
    auto *card = new Card(this);
    const QString updates = QStringLiteral("Check for updates");
    _updateSwitch = rowSwitch(
        true,
        [this](bool on) {
            launch(_deps.preferences->setCheckForUpdates(on), QStringLiteral("Saving the update check failed"));
        },
        updates);
    card->addRow(plainRow(QChar(glyphSystemUpdate), updates,
                          QStringLiteral("Check once a day when Quorvane starts and ask before installing"),
                          _updateSwitch, card));

    _checkNowStack = new QStackedWidget;
    _checkNow = new QPushButton(QStringLiteral("Check now"));
    _checkNow->setObjectName(QStringLiteral("checkNowButton"));
    _checkNow->setAccessibleName(QStringLiteral("Check now"));
    connect(_checkNow, &QPushButton::clicked, this, [this] { onCheckNow(); });
    // Page 0 is the button and page 1 the spinner; refreshControls() chooses by index from
    // `_checkingNow`.
    _checkNowStack->addWidget(_checkNow);
    auto *spinning = new QWidget;
    auto *spinLine = new QHBoxLayout(spinning);
    spinLine->setContentsMargins(0, 0, 0, 0);
    spinLine->addWidget(new Spinner(spinning), 0, Qt::AlignCenter);
    _checkNowStack->addWidget(spinning);
    _checkNowStack->setFixedWidth(104);
    card->addRow(plainRow(QChar(glyphRefresh), QStringLiteral("Check now"),
                          QStringLiteral("Look for a newer version straight away"), _checkNowStack, card));
    return card;
}

QWidget *SettingsPage::buildAbout()
{
    auto *about = new QWidget(this);
    auto *column = new QVBoxLayout(about);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(heading(QStringLiteral("About"), about));
    auto *name = new ElidedLabel(QStringLiteral("Quorvane"), 1, about);
    name->setFont(AppTheme::textTheme(QColor()).largeTitle.font());
    name->setColourOf(&textColour);
    column->addWidget(name);
    // Stays hidden until loadVersion() has a version to show, so no empty line appears when there
    // is none.
    _version = new QLabel(about);
    _version->setFont(fontOf(12.5, 400));
    _version->setProperty("secondaryText", true);
    _version->hide();
    column->addWidget(_version);
    auto *text = secondary(
        QStringLiteral("Quorvane is a modern spiritual successor to the classic Halvetta utility, completely rewritten "
                       "from scratch. It is not affiliated with, endorsed by, or connected to the original creators or "
                       "current owners of the Halvetta trademark."),
        4, 12.5, about);
    text->setAccessibleName(text->text());
    column->addWidget(text);
    _busyBar = new QProgressBar(about);
    // A minimum and maximum of 0 turn the bar into one that moves without showing progress, as the
    // length of the work is not known.
    _busyBar->setRange(0, 0);
    _busyBar->setTextVisible(false);
    _busyBar->setFixedHeight(3);
    _busyBar->setAccessibleName(QStringLiteral("Working"));
    _busyBar->hide();
    column->addWidget(_busyBar);
    return about;
}

void SettingsPage::showEvent(QShowEvent *event)
{
    RailPage::showEvent(event);
    // A page is shown again whenever the user comes back to it; the settings are loaded the first
    // time only. The flag is set before open() is called, because a QCoro task starts to run at
    // once and not when it is first awaited.
    if (_opened)
        return;
    _opened = true;
    launch(open(), QStringLiteral("Opening the settings failed"));
}

void SettingsPage::changeEvent(QEvent *event)
{
    RailPage::changeEvent(event);
    // A new theme reaches the page as a palette change; the page's own colours follow it.
    if (event->type() == QEvent::PaletteChange && !_restyling) {
        // refreshControls() sets style sheets and palettes, which can bring another palette change
        // back to the page while it is still at work. The flag ends such a round instead of
        // recursing.
        _restyling = true;
        refreshControls();
        _restyling = false;
    }
}

// --- opening

QCoro::Task<> SettingsPage::open()
{
    // Taken before the first wait: once the page is gone, `this` can no longer be used to find
    // that out.
    const QPointer<SettingsPage> self(this);
    // An unset function counts as not elevated. This is done before the preferences load, so the
    // pill is right even if that takes long or fails.
    _runningElevated = _deps.runningAsAdministrator && _deps.runningAsAdministrator();
    refreshControls();
    try {
        co_await loadPreferences();
    } catch (...) {
        Log(logger).e(QStringLiteral("Loading the settings failed"), std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after a failed load too: the error is logged, the page keeps its defaults, and the
    // version is still fetched.
    _loaded = true;
    co_await loadVersion();
}

QCoro::Task<> SettingsPage::loadPreferences()
{
    const QPointer<SettingsPage> self(this);
    UserPreferences *preferences = _deps.preferences;
    co_await preferences->initialise();
    if (!self)
        co_return;
    const bool stored = preferences->elevatedAtLogin();
    // Starts from the stored value, so that a query that throws leaves the switch as it was last
    // saved. `known` tells a real answer from this fallback.
    bool exists = stored;
    bool known = false;
    try {
        exists = co_await _deps.loginTask.exists();
        known = true;
    } catch (...) {
        // Without an answer the stored value stands, and is not overwritten by a guess.
        Log(logger).e(QStringLiteral("Could not tell whether the elevated login task exists"),
                      std::current_exception());
    }
    if (!self)
        co_return;
    // The switch shows whether the task is there: that is what Windows will do at sign-in.
    _elevatedAtLogin = exists;
    // `_elevatedAtLogin` has to be set by now, because showPreferences() ends in
    // refreshControls(), which draws the login switch from it.
    showPreferences();
    _runningElevated = _deps.runningAsAdministrator && _deps.runningAsAdministrator();
    refreshControls();
    // The preference is corrected only when Windows gave an answer that differs from it. Stored on
    // and task missing: the switch shows off and off is saved. Stored on and the query failed: the
    // switch shows on and nothing is written. It comes last, so the page is already filled in if
    // the save fails.
    if (known && stored != exists)
        co_await preferences->setElevatedAtLogin(exists);
}

// Copies the stored values into the page's state and then draws them. The preferences must be
// initialised. `_elevatedAtLogin` is left out on purpose: it follows the task that exists and not
// the stored flag.
void SettingsPage::showPreferences()
{
    UserPreferences *p = _deps.preferences;
    row(AreaKind::startup).on = p->monitorStartup();
    row(AreaKind::scheduledTasks).on = p->monitorScheduledTasks();
    row(AreaKind::services).on = p->monitorServices();
    row(AreaKind::environment).on = p->monitorEnvironment();
    for (AreaKind area : monitorAreas) {
        MonitorRow &r = row(area);
        r.seconds = storedInterval(area);
        // refreshControls() does not touch the pickers, so the stored interval is put into each of
        // them here.
        r.picker->setValue(std::chrono::seconds(r.seconds));
    }
    _traySwitch->setValue(p->minimiseToTray());
    _updateSwitch->setValue(p->checkForUpdates());
    _themeMode = p->themeMode();
    refreshControls();
}

QCoro::Task<> SettingsPage::loadVersion()
{
    const QPointer<SettingsPage> self(this);
    // Without update actions, or without an answer from them, the version line just stays hidden.
    SettingsUpdateActions *updates = _deps.updates ? _deps.updates() : nullptr;
    if (!updates)
        co_return;
    const std::optional<QString> version = co_await updates->runningVersion();
    if (!self || !version)
        co_return;
    _version->setText(QStringLiteral("Version ") + *version);
    _version->setAccessibleName(_version->text());
    _version->show();
}

// --- monitors and intervals

int SettingsPage::storedInterval(AreaKind area) const
{
    // Reads the preferences even while an engine runs. onIntervalChanged() uses the result after a
    // failed save as the value still in effect.
    UserPreferences *p = _deps.preferences;
    switch (area) {
    case AreaKind::startup:
        return p->startupPollSeconds();
    case AreaKind::scheduledTasks:
        return p->scheduledTaskWatchSeconds();
    case AreaKind::services:
        return p->servicesPollSeconds();
    default:
        return p->environmentPollSeconds();
    }
}

// The counterpart of storedInterval() for the switch; setMonitoring() goes back to this value when
// a change fails.
bool SettingsPage::storedMonitor(AreaKind area) const
{
    UserPreferences *p = _deps.preferences;
    switch (area) {
    case AreaKind::startup:
        return p->monitorStartup();
    case AreaKind::scheduledTasks:
        return p->monitorScheduledTasks();
    case AreaKind::services:
        return p->monitorServices();
    default:
        return p->monitorEnvironment();
    }
}

// Not a coroutine itself: it picks the setter and returns its task, which has already begun to run
// when the caller gets it. While there is an engine the change goes through it, so that the
// running monitor gets it; the preferences are called directly only without one.
QCoro::Task<> SettingsPage::monitorSetter(AreaKind area, bool on)
{
    if (CentralEventProcessor *running = engine()) {
        switch (area) {
        case AreaKind::startup:
            return running->setMonitorStartup(on);
        case AreaKind::scheduledTasks:
            return running->setMonitorScheduledTasks(on);
        case AreaKind::services:
            return running->setMonitorServices(on);
        default:
            return running->setMonitorEnvironment(on);
        }
    }
    UserPreferences *p = _deps.preferences;
    switch (area) {
    case AreaKind::startup:
        return p->setMonitorStartup(on);
    case AreaKind::scheduledTasks:
        return p->setMonitorScheduledTasks(on);
    case AreaKind::services:
        return p->setMonitorServices(on);
    default:
        return p->setMonitorEnvironment(on);
    }
}

// Chooses between engine and preferences as monitorSetter() does. It checks no range:
// onIntervalChanged() lets only values from 1 upward through.
QCoro::Task<> SettingsPage::intervalSetter(AreaKind area, int seconds)
{
    if (CentralEventProcessor *running = engine()) {
        switch (area) {
        case AreaKind::startup:
            return running->setStartupPollSeconds(seconds);
        case AreaKind::scheduledTasks:
            return running->setScheduledTaskWatchSeconds(seconds);
        case AreaKind::services:
            return running->setServicesPollSeconds(seconds);
        default:
            return running->setEnvironmentPollSeconds(seconds);
        }
    }
    UserPreferences *p = _deps.preferences;
    switch (area) {
    case AreaKind::startup:
        return p->setStartupPollSeconds(seconds);
    case AreaKind::scheduledTasks:
        return p->setScheduledTaskWatchSeconds(seconds);
    case AreaKind::services:
        return p->setServicesPollSeconds(seconds);
    default:
        return p->setEnvironmentPollSeconds(seconds);
    }
}

void SettingsPage::setMonitoring(AreaKind area, bool on)
{
    // The switch may already have moved under the user's hand. Drawing the controls again puts it
    // back to `on` of the row, which this click did not change.
    if (_busy) {
        refreshControls();
        return;
    }
    setBusy(true);
    // Taken over before the change is stored, so that the interval fades or returns at once; a
    // failure puts it back below.
    row(area).on = on;
    refreshControls();
    // The lambda captures nothing and takes what it needs as parameters. Those are copied into the
    // coroutine and live as long as it does, while captures would die with the temporary lambda at
    // the end of this statement, possibly in the middle of a wait.
    launch(
        [](QPointer<SettingsPage> self, QCoro::Task<> change, AreaKind area) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await std::move(change);
            } catch (...) {
                failure = std::current_exception();
                Log(logger).e(QStringLiteral("Switching the monitor failed"), failure);
            }
            if (!self)
                co_return;
            if (failure) {
                // The value that failed is not in effect: show the one that is.
                self->row(area).on = self->storedMonitor(area);
                self->showMessage(QStringLiteral("Failed to update monitoring: ") + errorText(failure), true);
            }
            // setBusy() also redraws, so it is this call that brings a value put back above to the
            // switch.
            self->setBusy(false);
        }(QPointer<SettingsPage>(this), monitorSetter(area, on), area),
        QStringLiteral("Switching the monitor failed"));
}

void SettingsPage::onIntervalChanged(AreaKind area, qint64 seconds)
{
    MonitorRow &r = row(area);
    // Puts the saved interval back on screen. The amount is also written to the field directly, so
    // that a refused entry such as 0 does not stay there.
    auto showSaved = [](MonitorRow &r) {
        r.picker->setValue(std::chrono::seconds(r.seconds));
        r.picker->amountField()->setText(QString::number(r.picker->amount()));
    };
    if (seconds < 1) {
        showSaved(r);
        return;
    }
    // An unchanged value needs no save. If the picker reports the value that was just put back, it
    // ends here too.
    if (seconds == r.seconds)
        return;
    // The page is not made busy, so the user can go on editing while the save runs. `r.seconds`
    // keeps the old value until the save has succeeded.
    launch(
        [](QPointer<SettingsPage> self, QCoro::Task<> change, AreaKind area, int seconds,
           decltype(showSaved) showSaved) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await std::move(change);
            } catch (...) {
                failure = std::current_exception();
                Log(logger).e(QStringLiteral("Saving the interval failed"), failure);
            }
            if (!self)
                co_return;
            // The row is looked up again through the page: the outer `r` is a reference into an
            // object that may have been destroyed during the wait.
            MonitorRow &r = self->row(area);
            if (failure) {
                r.seconds = self->storedInterval(area);
                showSaved(r);
                self->showMessage(QStringLiteral("Failed to save interval: ") + errorText(failure), true);
                co_return;
            }
            r.seconds = seconds;
        }(QPointer<SettingsPage>(this), intervalSetter(area, int(seconds)), area, int(seconds), showSaved),
        QStringLiteral("Saving the interval failed"));
}

// --- appearance and system

void SettingsPage::chooseTheme(const QString &key)
{
    // The click has already checked the new segment; drawing again returns the selection to the
    // theme in effect.
    if (_busy) {
        refreshControls();
        return;
    }
    launch(
        [](QPointer<SettingsPage> self, QString key) -> QCoro::Task<> {
            // No check of `self` is needed yet: the coroutine runs straight from the click to its
            // first wait, with the page still there. After the wait it has to be tested.
            if (self->_deps.theme)
                co_await self->_deps.theme->setThemeModeKey(key);
            else
                co_await self->_deps.preferences->setThemeMode(key);
            if (!self)
                co_return;
            // Set only after the change went through. If it throws, this line is not reached,
            // launch() logs the error, and the old theme stays selected.
            self->_themeMode = key;
            self->refreshControls();
        }(QPointer<SettingsPage>(this), key),
        QStringLiteral("Changing the theme failed"));
    // Until it is stored the segment that is in effect stays selected.
    refreshControls();
}

QCoro::Task<bool> SettingsPage::changeLoginTask(bool on)
{
    // The program's own task: while it changes, and once it has, the task-folder watcher and
    // the reconciliation at the next start must take it as known, not as an intruder.
    CentralEventProcessor *running = engine();
    // The engine may go away while Windows works on the task. The page may as well: after the wait
    // below only locals are used, not `this`, so the change is still entered in the store when the
    // page has been left.
    const QPointer<CentralEventProcessor> guard(running);
    const std::shared_ptr<ScheduledTaskEntity> item = loginTaskItem();
    // The hold is taken before the change starts, so the watcher cannot see the task appear or
    // vanish unannounced. It lives in the coroutine until the end and so also covers the update of
    // the store. Without an engine it is an empty one.
    PendingChangeList::Hold hold = running ? running->pendingScheduledTasks().hold(item) : PendingChangeList::Hold();
    QCoro::Task<bool> change = on ? _deps.loginTask.create() : _deps.loginTask.remove();
    const bool done = co_await std::move(change);
    if (done && guard) {
        if (on) {
            // The task exists already at this point, so a file that cannot be read or stored is
            // only logged; the result is still success.
            try {
                std::shared_ptr<ScheduledTaskEntity> created = guard->sources().readTaskFile(item->fullPath);
                if (created) {
                    // The file does not always name its own task path. The known one is filled in
                    // then, since the store recognises the task by it.
                    if (created->uri.isEmpty())
                        created->setUri(item->uri);
                    guard->addUpdateStoredSourceItem(created);
                }
            } catch (const std::exception &error) {
                Log(logger).e(QStringLiteral("Could not store the elevated login task"), AppException::textOf(error));
            }
        } else {
            guard->removeItemFromStore(item);
        }
    }
    co_return done;
}

void SettingsPage::onElevatedAtLoginChanged(bool on)
{
    if (_busy) {
        refreshControls();
        return;
    }
    // Set before the change starts, so that a second click cannot begin another one meanwhile.
    setBusy(true);
    launch(
        [](QPointer<SettingsPage> self, QCoro::Task<bool> change, bool on) -> QCoro::Task<> {
            bool done = false;
            std::exception_ptr failure;
            try {
                done = co_await std::move(change);
            } catch (...) {
                // Not logged here, unlike in setMonitoring(): the exception is thrown again
                // further down, and launch() logs it once.
                failure = std::current_exception();
            }
            // There is no page left to show anything on, but the error still has to reach the log.
            if (!self) {
                if (failure)
                    std::rethrow_exception(failure);
                co_return;
            }
            if (done) {
                // Task first, preference last: the switch and the message tell what Windows now
                // has. If the save below fails, that is logged, and the next opening corrects the
                // stored flag from the task.
                self->_elevatedAtLogin = on;
                self->showMessage(on ? loginTaskCreated : loginTaskRemoved, false);
                self->setBusy(false);
                co_await self->_deps.preferences->setElevatedAtLogin(on);
                co_return;
            }
            // Reached when the change answered false as well as when it threw. `_elevatedAtLogin`
            // still has the old value, so setBusy(false) turns the switch back.
            self->showMessage(on ? self->createFailureText() : loginTaskRemoveFailed, true);
            self->setBusy(false);
            // Thrown only after the message is shown and the page is usable again, since nothing
            // after it would run.
            if (failure)
                std::rethrow_exception(failure);
        }(QPointer<SettingsPage>(this), changeLoginTask(on), on),
        QStringLiteral("Changing the elevated login task failed"));
    // While the change runs, the switch shows the state that is still true and not the one asked
    // for.
    refreshControls();
}

// Asked after creating the task has failed. The reason is set between the lead-in and a full stop
// added here, so it is expected without one of its own. Without a reason, or without the function,
// the general text is used.
QString SettingsPage::createFailureText() const
{
    // A copy that the user could replace is refused for what it is, not for missing rights.
    if (const std::optional<QString> reason = _deps.loginTask.refusal ? _deps.loginTask.refusal() : std::nullopt)
        return loginTaskRefused + *reason + QLatin1Char('.');
    return loginTaskCreateFailed;
}

// Does the same as turning the login switch on, but answers with a message where the task is
// already there.
void SettingsPage::onSetUpElevatedLogin()
{
    if (_elevatedAtLogin) {
        showMessage(alreadyConfigured, false);
        return;
    }
    onElevatedAtLoginChanged(true);
}

void SettingsPage::resetAppDefaults()
{
    if (_busy)
        return;
    setBusy(true);
    // Closes the confirmation before the work starts, so that the plain button is back when the
    // page becomes usable again.
    setConfirmingReset(false);
    launch(runReset(), QStringLiteral("Resetting the settings failed"));
}

QCoro::Task<> SettingsPage::runReset()
{
    const QPointer<SettingsPage> self(this);
    UserPreferences *preferences = _deps.preferences;
    // Copied from the page before the first wait: the theme is brought in line with the reset
    // preferences even if the page is gone by then.
    const QPointer<AppThemeController> theme(_deps.theme);
    std::exception_ptr failure;
    try {
        co_await preferences->resetAppDefaults();
        if (theme)
            theme->applyFromPreferences();
        // engine() belongs to the page, so the engine can be reached only while the page exists.
        if (self) {
            if (CentralEventProcessor *running = engine()) {
                const QPointer<CentralEventProcessor> guard(running);
                // All values are read before the first setter runs, so whatever happens during the
                // waits between the setters cannot change what the later ones are given.
                const bool services = preferences->monitorServices();
                const bool tasks = preferences->monitorScheduledTasks();
                const bool startup = preferences->monitorStartup();
                const bool environment = preferences->monitorEnvironment();
                const int servicesSeconds = preferences->servicesPollSeconds();
                const int startupSeconds = preferences->startupPollSeconds();
                const int environmentSeconds = preferences->environmentPollSeconds();
                const int taskSeconds = preferences->scheduledTaskWatchSeconds();
                // No test here, as nothing was awaited since the pointer was taken. Each later
                // call tests it again, because the engine can go away during the one before.
                co_await guard->setMonitorServices(services);
                if (guard)
                    co_await guard->setMonitorScheduledTasks(tasks);
                if (guard)
                    co_await guard->setMonitorStartup(startup);
                if (guard)
                    co_await guard->setMonitorEnvironment(environment);
                if (guard)
                    co_await guard->setServicesPollSeconds(servicesSeconds);
                if (guard)
                    co_await guard->setStartupPollSeconds(startupSeconds);
                if (guard)
                    co_await guard->setEnvironmentPollSeconds(environmentSeconds);
                if (guard)
                    co_await guard->setScheduledTaskWatchSeconds(taskSeconds);
            }
        }
        // Tested again, because the page may have been closed while the engine was being set.
        if (self) {
            showPreferences();
            showMessage(resetDone, false);
        }
    } catch (...) {
        failure = std::current_exception();
        Log(logger).e(QStringLiteral("Resetting the settings failed"), failure);
    }
    if (!self)
        co_return;
    if (failure) {
        // A reset that failed halfway may have changed some values already, so what is stored now
        // is shown and not what was there before.
        showPreferences();
        showMessage(QStringLiteral("Failed to reset app defaults: ") + errorText(failure), true);
    }
    setBusy(false);
}

// --- updates

void SettingsPage::onCheckNow()
{
    // The check has a flag of its own instead of using `_busy`: it disables only its own button,
    // and the rest of the page can be used while it runs.
    if (_busy || _checkingNow)
        return;
    SettingsUpdateActions *updates = _deps.updates ? _deps.updates() : nullptr;
    if (!updates) {
        showMessage(updatesNotReady, true);
        return;
    }
    setCheckingNow(true);
    launch(
        [](QPointer<SettingsPage> self, QCoro::Task<SettingsUpdateActions::CheckOutcome> check) -> QCoro::Task<> {
            SettingsUpdateActions::CheckOutcome outcome;
            std::exception_ptr failure;
            try {
                outcome = co_await std::move(check);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                if (failure)
                    std::rethrow_exception(failure);
                co_return;
            }
            // Cleared before the exception is passed on, so the spinner also stops after a failed
            // check.
            self->setCheckingNow(false);
            if (failure)
                std::rethrow_exception(failure);
            // The offer's "Don't check for updates" may have switched the daily check off.
            self->_updateSwitch->setValue(self->_deps.preferences->checkForUpdates());
            // When an update was found, no message is shown. For the other outcomes `failed`
            // decides whether the bar wears the error icon.
            if (!outcome.updateAvailable)
                self->showMessage(outcome.feedback, outcome.failed);
        }(QPointer<SettingsPage>(this), updates->checkNow()),
        QStringLiteral("Checking for updates failed"));
}

// --- state on screen

void SettingsPage::setBusy(bool busy)
{
    // Draws even when the value stays the same; callers count on that to bring other changed state
    // to the screen.
    _busy = busy;
    refreshControls();
}

void SettingsPage::setConfirmingReset(bool confirming)
{
    _confirmingReset = confirming;
    refreshControls();
}

void SettingsPage::setCheckingNow(bool checking)
{
    _checkingNow = checking;
    refreshControls();
}

// Sets the controls from the state fields, and the page's own colours from the theme. It changes
// none of those fields, so it can be called at any time and any number of times. The pickers and
// the tray and update switches keep their values; only whether they can be used is decided here.
void SettingsPage::refreshControls()
{
    if (!_built)
        return;
    const bool dark = isDark(this);
    for (const auto &entry : _rows) {
        MonitorRow &r = *entry;
        r.toggle->setValue(r.on);
        r.toggle->setEnabled(!_busy);
        // The fade follows the monitor alone. During a change the group is disabled but not faded,
        // so the row does not flicker with each busy phase.
        r.fade->setOpacity(r.on ? 1.0 : 0.45);
        r.group->setEnabled(r.on && !_busy);
    }
    for (QAbstractButton *segment : _themeGroup->buttons()) {
        // In an exclusive group the checked button ignores setChecked(false). What moves the
        // selection is setChecked(true) on the matching segment, which unchecks the old one; a
        // `_themeMode` that matches none leaves the selection where it was.
        segment->setChecked(segment->property("themeKey").toString() == _themeMode);
        segment->setEnabled(!_busy);
    }
    _loginSwitch->setValue(_elevatedAtLogin);
    _loginSwitch->setEnabled(!_busy);
    _traySwitch->setEnabled(!_busy);
    _setUpLogin->setEnabled(!_busy);
    _reset->setEnabled(!_busy);
    _confirmReset->setEnabled(!_busy);
    _cancelReset->setEnabled(!_busy);
    _resetStack->setCurrentIndex(_confirmingReset ? 1 : 0);
    _updateSwitch->setEnabled(!_busy);
    _checkNow->setEnabled(!_busy && !_checkingNow);
    _checkNowStack->setCurrentIndex(_checkingNow ? 1 : 0);
    static_cast<PermissionsPill *>(_pill)->setElevated(_runningElevated);
    _busyBar->setVisible(_busy);

    // Colours that are the page's own, chosen again for the brightness in effect.
    const QColor red = rgba(dark ? resetRedDark : resetRedLight);
    const QColor text = AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light).colours.text;
    const QColor accent = AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light).colours.accent;
    const QColor border = dark ? AppTheme::borderDark() : rgba(0xFFD1D5DB);
    // One red in four strengths: full for the text, 35 % for the border, 8 % for the background
    // and 50 % for the text while disabled.
    _reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; background: %3; "
                                         "border-radius: 8px; padding: 8px 14px; font-weight: 500; }"
                                         "QPushButton:disabled { color: %4; }")
                              .arg(cssColour(red), cssColour(AppTheme::withOpacity(red, 0.35)),
                                   cssColour(AppTheme::withOpacity(red, 0.08)),
                                   cssColour(AppTheme::withOpacity(red, 0.5))));
    _confirmReset->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: %1; "
                                                "border-radius: 8px; padding: 8px 14px; font-weight: 500; }")
                                     .arg(cssColour(red)));
    _cancelReset->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                                               "padding: 8px 10px; font-weight: 600; }")
                                    .arg(cssColour(accent)));
    const QString outlined = QStringLiteral("QPushButton { color: %1; border: 1px solid %2; background: transparent; "
                                            "border-radius: 8px; padding: 6px 12px; font-weight: 500; }"
                                            "QPushButton:disabled { color: %3; }")
                                 .arg(cssColour(text), cssColour(border), cssColour(AppTheme::secondaryText(this)));
    _checkNow->setStyleSheet(outlined);
    _setUpLogin->setStyleSheet(outlined);
    // Read by segment index in the order the buttons were added: left end, middle, right end. Only
    // the outer corners are rounded, so the three look like one control. A fourth segment would
    // get the empty string from value().
    const QStringList corners{QStringLiteral("border-top-left-radius: 7px; border-bottom-left-radius: 7px;"), QString(),
                              QStringLiteral("border-top-right-radius: 7px; border-bottom-right-radius: 7px;")};
    const QList<QAbstractButton *> segments = _themeGroup->buttons();
    for (int i = 0; i < segments.size(); ++i) {
        segments[i]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: 1px solid %2; background: transparent; "
                           "padding: 6px 12px; font-weight: 500; %5 }"
                           "QPushButton:checked { color: %3; background: %4; }")
                .arg(cssColour(text), cssColour(border), cssColour(accent),
                     cssColour(AppTheme::withOpacity(accent, 0.12)), corners.value(i)));
    }
    _version->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(AppTheme::secondaryText(this))));
}

void SettingsPage::showMessage(const QString &text, bool failure)
{
    // Without a bar there is nothing to put an icon on, and the message is dropped.
    PageMessageBar *bar = PageMessageBar::show(this, text);
    if (!bar)
        return;
    // The bar's own text stays plain; the icon stands in its left margin, and a failure never
    // wears the success icon and colour.
    auto *icon = bar->findChild<QLabel *>(QStringLiteral("settingsMessageIcon"));
    // The bar may still have the icon from an earlier message. It is looked up by its object name
    // and used again, so that icons do not pile up; everything that depends on the outcome is set
    // anew below.
    if (!icon) {
        icon = new QLabel(bar);
        icon->setObjectName(QStringLiteral("settingsMessageIcon"));
        icon->setAccessibleName(QStringLiteral("Message icon"));
    }
    const bool dark = isDark(this);
    const QColor colour =
        failure ? rgba(dark ? failureRedDark : failureRedLight) : rgba(dark ? successGreenDark : successGreenLight);
    QFont font(AppAssetImage::iconFontFamily());
    font.setPixelSize(16);
    icon->setFont(font);
    icon->setText(QString(QChar(failure ? glyphError : glyphCheckCircle)));
    QPalette palette = icon->palette();
    palette.setColor(QPalette::WindowText, colour);
    icon->setPalette(palette);
    icon->setAccessibleDescription(failure ? QStringLiteral("Failure") : QStringLiteral("Success"));
    bar->setProperty("failure", failure);
    // The left margin of 40 is the icon's place: it starts at 16, is 16 wide, and leaves a gap of
    // 8 before the text.
    bar->setContentsMargins(40, 10, 16, 10);
    // Centred by the bar's present height: a bar 44 pixels high puts the icon at y = 14.
    icon->setGeometry(16, (bar->height() - 16) / 2, 16, 16);
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    icon->show();
}
