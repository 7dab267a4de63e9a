/*
 * Shows one alert about a changed item in its own window, collects the user's decision, sends it
 * over the window channel and then either loads the next alert from the reply or closes. The
 * widgets built once stay for the window's life, while the header and the two cards are built anew
 * for each alert and each brightness change. State lives in a few members, and refresh copies it
 * to the widgets, so a change of state has to be followed by refresh. Each refresh also asks for a
 * new fit: two frames later the content is measured, the window resized and, if it is still
 * hidden, shown. The functions in the platform struct do the work outside the widget, and empty
 * ones get defaults before anything else runs.
 */
#include "views/widgets/notification_dialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QIcon>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "controllers/common/notification_action_bridge.h"
#include "models/common/alert_change_card_content.h"
#include "models/base/item_display_texts.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/error_text.h"
#include "models/os/desktop_actions.h"
#include "models/os/host_paths.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/alert_change_card.h"
#include "views/widgets/alert_glyph.h"
#include "views/widgets/help_button.h"
#include "views/widgets/feedback_dialog.h"

using alert_glyph::css;

namespace {

constexpr int messageBarMs = 4000;

// Keeps the alpha held in the top byte, which the plain QColor(QRgb) constructor would drop. For
// example 0x1ADC2626 has alpha 0x1A, 26 of 255, so it is a red of about 10 percent opacity.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// The dark colour comes first and the light one second; swapping them compiles without complaint
// and inverts the look.
QColor pick(Brightness b, QColor dark, QColor light)
{
    return b == Brightness::dark ? dark : light;
}

// A missing item counts as no variable, so callers need no null check of their own. When the
// answer is true they may dereference the item, as onlineSearchText does.
bool isVariable(const std::shared_ptr<BaseAppItem> &item)
{
    return item && item->type() == SourceTypeEnum::ENVIRONMENT_VARIABLE;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString errorTextOf(const std::exception &error)
{
    return error_text::of(error);
}

// The label points to a string literal, so a Badge can be returned and copied freely without
// owning any text. The colour is ARGB and goes through argb before use.
struct Badge {
    QRgb colour;
    char16_t glyph;
    const char *label;
};

// The switch has no default, which lets the compiler warn when a new source kind is added.
// Installed apps, and a value outside the enum, end at the grey "App" badge after the switch.
Badge badgeFor(SourceTypeEnum kind)
{
    switch (kind) {
    case SourceTypeEnum::service:
        return {0xFF3B82F6, alert_glyph::settingsSuggest, "Service"};
    case SourceTypeEnum::SCHEDULED_TASK:
        return {0xFFF59E0B, alert_glyph::eventNote, "Task"};
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return {0xFF8B5CF6, alert_glyph::publicGlobe, "Env"};
    case SourceTypeEnum::STARTUP_APPLICATION:
        return {0xFF10B981, alert_glyph::rocketLaunch, "Startup"};
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return {0xFF6B7280, alert_glyph::apps, "App"};
}

// Qt reports logical pixels, while the placement code works in physical ones, so each length is
// multiplied by the device pixel ratio and rounded. applyPhysicalFrame does the opposite
// conversion. Without a screen there is no work area to fit into and the result is empty.
std::optional<os::WindowsWindowGeometry> qtWindowGeometry(const QWidget &window)
{
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // A ratio of zero or less would collapse every length, so it counts as 1.
    const qreal r = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1;
    const auto px = [r](int logical) { return static_cast<int>(std::lround(logical * r)); };
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QRect work = screen->availableGeometry();
    // The last value is the work area's bottom edge, computed as top plus height because
    // QRect::bottom() is one less. With top 0, height 1040 and ratio 1.5 it is 1560.
    return os::WindowsWindowGeometry{px(frame.x()),
                                     px(frame.y()),
                                     px(frame.width()),
                                     px(frame.height()),
                                     px(client.height()),
                                     px(work.top()),
                                     px(work.top() + work.height())};
}

// After this call every function handled here is set, so the rest of the class calls them without
// testing. It has to run before the first alert is loaded, because building the cards may extract
// an icon and refresh may ask for the next frame.
void fillDefaults(NotificationDialog::Platform &platform, WindowChannel &channel)
{
    if (!platform.readGeometry)
        platform.readGeometry = qtWindowGeometry;
    if (!platform.decorate)
        platform.decorate = [] {};
    if (!platform.extractIcon)
        platform.extractIcon = [](const QString &) { return QImage(); };
    if (!platform.openUrl)
        platform.openUrl = [](const QString &address) { os::WebCommands::openUrl(address); };
    if (!platform.searchOnline)
        platform.searchOnline = [](const QString &text) { os::WebCommands::searchOnline(text); };
    if (!platform.openPathInExplorer)
        platform.openPathInExplorer = [](const QString &path) { os::DesktopActions::openPathInExplorer(path); };
    if (!platform.pathExists)
        platform.pathExists = [](const QString &path) {
            const QString host = os::toHostPath(path);
            return !host.isEmpty() && QFileInfo::exists(host);
        };
    // The default holds the channel by reference, so the channel must outlive the platform struct
    // that stores this function.
    if (!platform.closeWindow)
        platform.closeWindow = [&channel] { channel.closeOwnWindow(); };
    // A zero timer runs the callback on a later turn of the event loop, after the current handler
    // has returned. It stands in for a real frame signal when none is given.
    if (!platform.afterNextFrame)
        platform.afterNextFrame = [](std::function<void()> callback) { QTimer::singleShot(0, std::move(callback)); };
}

} // namespace

// The theme may be null, in which case the window keeps the light theme and brightness() answers
// light. The channel is kept by reference and is used as long as the window lives, and beyond it
// by a decision still under way.
NotificationDialog::NotificationDialog(NotificationItem notification, WindowChannel &channel, AppThemeController *theme,
                                       Platform platform, QWidget *parent)
    : QWidget(parent, Qt::Window), _channel(channel), _theme(theme), _platform(std::move(platform)),
      _notification(std::move(notification))
{
    _log.info(QStringLiteral("Notification widget initialising for window ") + QString::number(windowId()));
    fillDefaults(_platform, _channel);
    setWindowTitle(windowTitleText);
    const QString icon = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/icons/quorvane.ico");
    if (QFileInfo::exists(icon))
        setWindowIcon(QIcon(icon));
    setObjectName(QStringLiteral("notificationDialog"));
    if (_theme) {
        AppTheme::follow(this, *_theme, &AppTheme::alertTheme);
        // Runs after the theme is applied: the card's colours are read for the new brightness.
        connect(_theme, &AppThemeController::brightnessChanged, this, [this] {
            // The rebuild makes new Copy and Open buttons that start out enabled, so refresh has
            // to follow to set their states again. It also asks for a fit of the rebuilt content.
            rebuildAlertParts();
            refresh();
        });
    } else {
        AppTheme::apply(this, AppTheme::alertLightTheme());
    }
    // The skeleton has to exist first, because loadAlert writes into the note field and fills the
    // layout created here.
    buildSkeleton();
    // The parameter is taken by value, so this passes a copy, and moving it back into
    // _notification inside loadAlert is no self-move.
    loadAlert(_notification);
    _log.info(QStringLiteral("Notification widget initialised for window ") + QString::number(windowId()));
}

NotificationDialog::~NotificationDialog()
{
    _log.info(QStringLiteral("Notification widget disposed for window ") + QString::number(windowId()));
}

Brightness NotificationDialog::brightness() const
{
    return _theme ? _theme->brightness() : Brightness::light;
}

// ---- content --------------------------------------------------------------------------------

QString NotificationDialog::removeSurroundingQuotes(const QString &text)
{
    // Only a pair that encloses the whole trimmed text is removed: "C:\a b\x.exe" in quotes loses
    // them, while the same quoted path followed by /s stays as it is, since it does not end in a
    // quote. The size check keeps a single quote character from being taken for both ends.
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return trimmed;
}

// The item's own description of the change comes first and the notification's detail is the
// fallback when there is no item or it has nothing to say. A null stored item is passed on as it
// is. The result becomes _pathText, which feeds the card, Copy, the content signature and, without
// a source item, Open.
QString NotificationDialog::resolvePathDisplayText() const
{
    const auto &item = _notification.sourceItem;
    const std::optional<QString> change =
        item ? item->changeDetail(_notification.eventType, _notification.storedItem.get()) : std::nullopt;
    return removeSurroundingQuotes(change.value_or(_notification.notificationDetail));
}

// A deletion can be rejected only for an environment variable; every other event can be rejected
// for every source type. refresh hides the button by this rule and handleShowRejectOkCancel checks
// it again.
bool NotificationDialog::canReject() const
{
    return _notification.eventType != EventType::ENTRY_DELETE ||
           _notification.sourceType == SourceTypeEnum::ENVIRONMENT_VARIABLE;
}

// When there is a source item its answer is final, even an empty one, and the displayed text is
// not tried. Only without an item is a path taken from the command text, with the raw notification
// detail standing in for a blank text. An empty result disables Open.
std::optional<QString> NotificationDialog::pathForExplorer() const
{
    if (const auto &item = _notification.sourceItem)
        return item->explorerPath();
    return item_texts::executablePathFromCommand(isBlank(_pathText) ? _notification.notificationDetail : _pathText);
}

std::optional<QString> NotificationDialog::onlineSearchText(const QString &field) const
{
    // A variable's "path" is its value, which may be a secret: only its name is searched.
    if (isVariable(_notification.sourceItem)) {
        if (field != QLatin1String("Name"))
            return std::nullopt;
        // The type text and the name are joined with a plus, then every space becomes one too.
        // With the type "A B" and the name "X Y" the result is "A+B+X+Y".
        QString words = _notification.typeString + u'+' + _notification.sourceItem->name;
        return words.replace(u' ', u'+');
    }
    return _notification.getOnlineSearchText(field);
}

// Prepares the question and the consequence for the confirmation step but shows nothing; refresh
// has to copy them to the labels. The cases are tested in order: a created entry is removed or
// disabled, a change that can be undone only in part says so, and the rest promises a revert.
void NotificationDialog::setRejectConfirmationText()
{
    const QString label = _notification.typeString;
    const auto &item = _notification.sourceItem;
    const auto &stored = _notification.storedItem;
    static const QString appConsequence =
        QStringLiteral("This will not alter or remove the application itself. Admin access may be required.");
    // This is the consequence unless a branch below replaces it. Removing a new entry and a full
    // revert keep it, while the Store app and partial restore cases write their own.
    _rejectConsequence = isVariable(item)
                             ? QStringLiteral("This will alter Windows System Properties \u2192 Environment Variables")
                             : appConsequence;
    if (_notification.eventType == EventType::ENTRY_CREATE) {
        // A Store app's startup task cannot be removed: Reject disables it.
        if (item && !item->rejectedCreationIsRemoved()) {
            _rejectQuestion = QStringLiteral("Disable this ") + label + u'?';
            _rejectConsequence = QStringLiteral("A Store app's startup task cannot be removed; it will be disabled. "
                                                "This will not alter or remove the application itself.");
        } else {
            _rejectQuestion = QStringLiteral("Remove this ") + label + u'?';
        }
        return;
    }
    // Only a Run value's command can be written back; promise no more than the state.
    if (item && stored && !item->rejectRestoresAllOf(*stored)) {
        // Reached when both the item and its stored state exist and the item reports that
        // rejecting would not restore all of that state. If either is missing, the general
        // question at the end is used.
        _rejectQuestion = QStringLiteral("Restore the enabled state of this ") + label + u'?';
        _rejectConsequence = QStringLiteral("Its changed command cannot be restored and will stay in Windows. Admin "
                                            "access may be required.");
        return;
    }
    _rejectQuestion = QStringLiteral("Revert the change to this ") + label + u'?';
}

// Collects the values that can change how tall the page is. The fitting steps carry the signature
// along and compare it again after each wait, so a fit meant for older content drops out. The note
// text is not part of it, because the note field has a fixed height and typing must not resize the
// window.
QString NotificationDialog::contentSignature() const
{
    return NotificationDialogPlacement::contentSignature(_notification.getSummaryText(), _notification.notificationName,
                                                         width(), _pathText, _descriptionText, _confirmingReject,
                                                         _rejectQuestion, _errorText);
}

// Used both for the first alert and for a next one arriving in the same window, so every piece of
// state tied to one alert is reset here. A new member of that kind has to be reset here too, or it
// leaks into the next alert.
void NotificationDialog::loadAlert(NotificationItem notification)
{
    _notification = std::move(notification);
    // Needs the new notification in place already, and has to come before rebuildAlertParts, which
    // writes _pathText into the card.
    _pathText = resolvePathDisplayText();
    _descriptionText = _notification.changeDescription;
    _notes->setPlainText(_notification.sourceItem ? _notification.sourceItem->userNote : QString());
    _confirmingReject = false;
    // Reset before the rebuild because buildHeader reads _sending to decide whether the help
    // button starts enabled.
    _sending = false;
    _errorText.reset();
    _rejectQuestion.clear();
    _rejectConsequence.clear();
    // Has to precede refresh, whose last step asks _fit whether a new fit is due.
    _fit.contentChanged();
    rebuildAlertParts();
    refresh();
    // The window shows itself again for this alert: it starts at the first stop, as a new one does.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

// ---- building -------------------------------------------------------------------------------

void NotificationDialog::buildSkeleton()
{
    // Everything made here lives as long as the window, so its signals are connected just once.
    // Only the content of _alertParts is thrown away and rebuilt, which is why it gets a container
    // and a layout of its own in the middle of the column.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("alertScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so with the horizontal bar off a long page scrolls
    // downwards only. measureContent relies on this when it asks for the height at that width.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is no tab stop of its own (it would be an invisible first stop); it scrolls to
    // whichever control takes the focus.
    _scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(_scroll);

    _content = new QWidget;
    _content->setObjectName(QStringLiteral("alertContent"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);

    _errorBanner = alert_glyph::plainLabel({}, _content);
    _errorBanner->setObjectName(QStringLiteral("errorBanner"));
    // Lets the user select the error text with the mouse and copy it.
    _errorBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_errorBanner);

    _progressBanner = alert_glyph::plainLabel(
        QStringLiteral("Carrying out your decision. If Windows asks for administrator rights, answer its prompt; "
                       "this alert waits until the decision is done."),
        _content);
    _progressBanner->setObjectName(QStringLiteral("progressBanner"));
    _progressBanner->setAccessibleName(QStringLiteral("Decision in progress"));
    _progressBanner->setProperty("textRole", QStringLiteral("mediumLabel"));
    column->addWidget(_progressBanner);

    _alertParts = new QWidget(_content);
    _alertPartsLayout = new QVBoxLayout(_alertParts);
    _alertPartsLayout->setContentsMargins(0, 0, 0, 0);
    _alertPartsLayout->setSpacing(14);
    column->addWidget(_alertParts);

    auto *notesLabel = alert_glyph::plainLabel(QStringLiteral("Notes"), _content, false);
    notesLabel->setProperty("textRole", QStringLiteral("largeLabel"));
    _notes = new QPlainTextEdit(_content);
    _notes->setObjectName(QStringLiteral("noteField"));
    // Without this, Tab would insert a tab character and the keyboard could not move on from the
    // note to the controls after it.
    _notes->setTabChangesFocus(true);
    _notes->setPlaceholderText(QStringLiteral("Add a note about this item"));
    notesLabel->setBuddy(_notes);
    _notes->setAccessibleName(notesLabel->text());
    // Three to four lines of text inside the field's padding.
    _notes->setFixedHeight(_notes->fontMetrics().lineSpacing() * 4 + 24);
    auto *notesBlock = new QVBoxLayout;
    notesBlock->setSpacing(6);
    notesBlock->addWidget(notesLabel);
    notesBlock->addWidget(_notes);
    column->addLayout(notesBlock);

    // Stays hidden until Reject is pressed. The two labels are empty here and get their text from
    // setRejectConfirmationText by way of refresh.
    _confirmation = new QWidget(_content);
    auto *confirmationLayout = new QVBoxLayout(_confirmation);
    confirmationLayout->setContentsMargins(0, 0, 0, 0);
    confirmationLayout->setSpacing(4);
    _questionLabel = alert_glyph::plainLabel({}, _confirmation);
    _questionLabel->setObjectName(QStringLiteral("rejectQuestion"));
    _consequenceLabel = alert_glyph::plainLabel({}, _confirmation);
    _consequenceLabel->setObjectName(QStringLiteral("rejectConsequence"));
    _consequenceLabel->setProperty("textRole", QStringLiteral("mediumLabel"));
    confirmationLayout->addWidget(_questionLabel);
    confirmationLayout->addWidget(_consequenceLabel);
    column->addWidget(_confirmation);

    _searchLine = new QWidget(_content);
    auto *searchLayout = new QHBoxLayout(_searchLine);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(6);
    auto *searchLabel = alert_glyph::plainLabel(QStringLiteral("Search online:"), _searchLine, false);
    searchLabel->setProperty("textRole", QStringLiteral("smallBody"));
    const auto link = [this](const QString &name, const QString &text) {
        auto *button = new QPushButton(text, _searchLine);
        button->setObjectName(name);
        button->setProperty("kind", QStringLiteral("text"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    _searchName = link(QStringLiteral("searchNameLink"), QStringLiteral("Search name"));
    _searchPath = link(QStringLiteral("searchPathLink"), QStringLiteral("Search path"));
    _searchSeparator = alert_glyph::plainLabel(QStringLiteral("\u2022"), _searchLine, false);
    _searchSeparator->setProperty("textRole", QStringLiteral("smallBody"));
    searchLayout->addWidget(searchLabel);
    searchLayout->addWidget(_searchName);
    searchLayout->addWidget(_searchSeparator);
    searchLayout->addWidget(_searchPath);
    searchLayout->addStretch(1);
    // The words "Name" and "Path" are keys as well as labels: onlineSearchText compares the field
    // with "Name" to decide what a variable may reveal, so they must stay the same in both places.
    connect(_searchName, &QPushButton::clicked, this, [this] { searchOnline(QStringLiteral("Name")); });
    connect(_searchPath, &QPushButton::clicked, this, [this] { searchOnline(QStringLiteral("Path")); });
    column->addWidget(_searchLine);

    _decisionButtons = new QWidget(_content);
    auto *decisions = new QVBoxLayout(_decisionButtons);
    decisions->setContentsMargins(0, 0, 0, 0);
    decisions->setSpacing(8);
    _accept = decisionButton(QStringLiteral("acceptButton"), QStringLiteral("Accept"), QStringLiteral("filled"),
                             alert_glyph::check);
    // "&&": a single ampersand would mark a shortcut letter.
    _reject = decisionButton(QStringLiteral("rejectButton"), QStringLiteral("Reject && Revert"),
                             QStringLiteral("outlined"), alert_glyph::rotateLeft);
    _alwaysIgnore = decisionButton(QStringLiteral("alwaysIgnoreButton"), QStringLiteral("Always Ignore"),
                                   QStringLiteral("outlined"), alert_glyph::visibilityOff);
    decisions->addWidget(_accept);
    decisions->addWidget(_reject);
    decisions->addWidget(_alwaysIgnore);
    connect(_accept, &QPushButton::clicked, this, &NotificationDialog::handleAccept);
    // Reject sends nothing yet; it only opens the confirmation. The decision itself goes out from
    // handleRejectOkButton.
    connect(_reject, &QPushButton::clicked, this, &NotificationDialog::handleShowRejectOkCancel);
    connect(_alwaysIgnore, &QPushButton::clicked, this, &NotificationDialog::handleAlwaysIgnore);
    column->addWidget(_decisionButtons);

    // Takes the place of the three decision buttons while a rejection awaits confirmation. refresh
    // shows one group and hides the other, so the two are not on screen together.
    _confirmButtons = new QWidget(_content);
    auto *confirmRow = new QHBoxLayout(_confirmButtons);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    confirmRow->setSpacing(8);
    // A glyph of 0 means no icon; rebuildAlertParts draws icons only for Accept, Reject and Always
    // Ignore.
    _confirmReject = decisionButton(QStringLiteral("confirmRejectButton"), QStringLiteral("Confirm Reject"),
                                    QStringLiteral("filled"), 0);
    _cancelReject =
        decisionButton(QStringLiteral("cancelRejectButton"), QStringLiteral("Cancel"), QStringLiteral("outlined"), 0);
    confirmRow->addWidget(_confirmReject, 1);
    confirmRow->addWidget(_cancelReject, 1);
    connect(_confirmReject, &QPushButton::clicked, this, &NotificationDialog::handleRejectOkButton);
    connect(_cancelReject, &QPushButton::clicked, this, &NotificationDialog::handleRejectCancelButton);
    column->addWidget(_confirmButtons);
    column->addStretch(1);

    // The scroll area takes ownership of the page, which was created without a parent. setWidget
    // also switches on the page's automatic background fill, so turning that off has to come
    // afterwards.
    _scroll->setWidget(_content);
    // The window paints the theme's page colour; the scroll area would paint the default one.
    _content->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);

    // A child of the window rather than part of the column, so it floats over the page and does
    // not change the measured height. No layout places it; showMessageBar and resizeEvent do.
    _messageBar = alert_glyph::plainLabel({}, this, false);
    _messageBar->setObjectName(QStringLiteral("messageBar"));
    _messageBar->setAlignment(Qt::AlignCenter);
    _messageBar->hide();
}

QPushButton *NotificationDialog::decisionButton(const QString &objectName, const QString &label, const QString &kind,
                                                char16_t glyph)
{
    // Made without a parent; the layout that the caller adds it to gives it one, and with it an
    // owner.
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setProperty("kind", kind);
    button->setCursor(Qt::PointingHandCursor);
    // Stored as a plain int so that rebuildAlertParts can read it back and draw the icon again in
    // the colours of the current brightness.
    button->setProperty("glyph", static_cast<int>(glyph));
    return button;
}

// Runs for every new alert and every brightness change. It replaces the header and the two cards
// and renews the style sheets of the lasting widgets whose colours depend on brightness. It sets
// no visibility or enabled state of those widgets, so callers follow it with refresh.
void NotificationDialog::rebuildAlertParts()
{
    // takeAt hands over the layout item but not the widget in it, so both have to be disposed of.
    // The widget goes through deleteLater because one of its handlers may still be running; until
    // the event loop gets to it, the old widget remains a child of _alertParts beside the new
    // ones.
    while (QLayoutItem *item = _alertPartsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // These three point into the parts just discarded. Clearing them keeps refresh and
    // applyTabOrder, which both allow for null, from reaching a dying widget before the builders
    // set them again.
    _help = nullptr;
    _copy = nullptr;
    _open = nullptr;
    _alertPartsLayout->addWidget(buildHeader());
    _alertPartsLayout->addWidget(buildNamePathCard());
    _alertPartsLayout->addWidget(buildChangeCard());
    applyTabOrder();

    const Brightness b = brightness();
    const QColor error = pick(b, argb(0xFFF87171), argb(0xFFDC2626));
    _errorBanner->setStyleSheet(QStringLiteral("#errorBanner { color: %1; background: %2; border-radius: 8px; "
                                               "padding: 10px 12px; }")
                                    .arg(css(error), css(pick(b, argb(0x1ADC2626), argb(0xB3FEF2F2)))));
    const QColor rejectColour = pick(b, argb(0xFFF87171), argb(0xFFDC2626));
    const QColor accent = AppTheme::alertTheme(b).colours.accent;
    // One red serves for text, border and fill, with the fill growing from 8 percent at rest to 14
    // under the pointer and 22 when pressed. The focus border uses the accent colour instead and
    // is 2 pixels wide rather than 1, so that rule brings its own padding.
    _reject->setStyleSheet(QStringLiteral("#rejectButton { color: %1; background: %2; border: 1px solid %3; }"
                                          "#rejectButton:hover { background: %4; }"
                                          "#rejectButton:pressed { background: %5; }"
                                          "#rejectButton:focus { border: 2px solid %6; padding: 8px 10px; }")
                               .arg(css(rejectColour), css(AppTheme::withOpacity(rejectColour, 0.08)),
                                    css(AppTheme::withOpacity(rejectColour, 0.5)),
                                    css(AppTheme::withOpacity(rejectColour, 0.14)),
                                    css(AppTheme::withOpacity(rejectColour, 0.22)), css(accent)));
    // The colours are reversed against the page, dark text on white in the dark theme and white on
    // near-black in the light one, so that the floating bar stands out.
    _messageBar->setStyleSheet(
        QStringLiteral("#messageBar { color: %1; background: %2; border-radius: 8px; "
                       "padding: 8px 12px; }")
            .arg(css(pick(b, argb(0xFF111827), Qt::white)), css(pick(b, Qt::white, argb(0xFF111827)))));
    const ThemeColours colours = AppTheme::alertTheme(b).colours;
    _questionLabel->setStyleSheet(
        QStringLiteral("#rejectQuestion { color: %1; font-size: 13px; font-weight: 600; }").arg(css(colours.text)));
    // The resting style already has a 2 pixel transparent border, so gaining the focus only
    // colours it and the text does not shift. The placeholders are out of order in the sheet: %2
    // is the disabled colour and %3 the pressed one.
    for (QPushButton *link : {_searchName, _searchPath}) {
        link->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 2px solid "
                           "transparent; border-radius: 4px; padding: 0px 2px; min-height: 0px; "
                           "font-size: 12px; font-weight: 500; }"
                           "QPushButton:hover { text-decoration: underline; }"
                           "QPushButton:pressed { color: %3; }"
                           "QPushButton:focus { border: 2px solid %1; }"
                           "QPushButton:disabled { color: %2; }")
                .arg(css(colours.accent), css(colours.secondaryText),
                     css(b == Brightness::dark ? colours.accent.lighter(125) : colours.accent.darker(125))));
    }
    // The icons are drawn as pixels for this ratio and in these colours, so they have to be made
    // again whenever the theme changes.
    const qreal ratio = devicePixelRatioF();
    for (QPushButton *button : {_accept, _reject, _alwaysIgnore}) {
        const char16_t glyph = static_cast<char16_t>(button->property("glyph").toInt());
        QColor colour = button == _accept ? QColor(Qt::white)
                                          : (button == _reject ? rejectColour : AppTheme::alertTheme(b).colours.text);
        button->setIcon(alert_glyph::icon(glyph, 18, colour, ratio));
        button->setIconSize(QSize(18, 18));
    }
}

void NotificationDialog::applyTabOrder()
{
    // The header's and the name card's controls are built anew for every alert, after the rest:
    // without this they would come last, below the decision buttons.
    QList<QWidget *> order{_help,   _copy,   _open,         _notes,         _searchName,  _searchPath,
                           _accept, _reject, _alwaysIgnore, _confirmReject, _cancelReject};
    // A null entry would break the chain, as each widget is linked to the one before it. The
    // hidden group of buttons can stay in the list, because Qt passes over hidden widgets when the
    // user presses Tab.
    order.removeAll(nullptr);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Returns a widget without a parent; adding it to the layout in rebuildAlertParts gives it one.
// The method also sets _help, which refresh and applyTabOrder use afterwards.
QWidget *NotificationDialog::buildHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(8);
    titleColumn->addWidget(typeBadge(), 0, Qt::AlignLeft);
    auto *summary = alert_glyph::plainLabel(_notification.getSummaryText(), header);
    summary->setObjectName(QStringLiteral("summaryText"));
    summary->setProperty("textRole", QStringLiteral("mediumTitle"));
    titleColumn->addWidget(summary);
    row->addLayout(titleColumn, 1);

    // The feedback button goes here.
    auto *feedbackSlot = new QWidget(header);
    feedbackSlot->setObjectName(QStringLiteral("feedbackButtonSlot"));
    auto *feedbackLayout = new QHBoxLayout(feedbackSlot);
    feedbackLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(feedbackSlot, 0, Qt::AlignTop);
    {
        // Copied into the callback below, so that the feedback form gets the values of the alert
        // this header was built for.
        const SourceTypeEnum kind = _notification.sourceType;
        const EventType event = _notification.eventType;
        const QString area = FeedbackPayloadBuilder::alertAreaOf(kind);
        const QString location = area == QLatin1String("General")
                                     ? area
                                     : QStringLiteral("Alert ") + QChar(0x2014) + QLatin1Char(' ') + area;
        // The slot is destroyed with the rest of the header on the next rebuild, so the callback
        // tests this guarded pointer before using it as the place to open the form.
        QPointer<QWidget> where(feedbackSlot);
        auto *feedbackButton = new FeedbackIconButton(
            [where, location, kind, event] {
                if (where)
                    FeedbackDialog::open(where, location, kind, event, QStringLiteral("alert"));
            },
            feedbackSlot);
        feedbackButton->setObjectName(QStringLiteral("feedbackButton"));
        feedbackLayout->addWidget(feedbackButton);
    }

    AlertHelpButton::Options help;
    help.guideSource = _notification.sourceType;
    help.guideEvent = _notification.eventType;
    help.helpLabel = QStringLiteral("What do these options mean?");
    help.isEnabled = !_sending;
    // Both callbacks below can be called late, so they hold a guarded pointer instead of this and
    // do nothing once the dialog is gone.
    QPointer<NotificationDialog> self(this);
    help.opener = [self](QString address) -> QCoro::Task<> {
        // Checked again at the moment of opening, since a decision may have started after the
        // button was built.
        if (!self || self->_sending)
            co_return;
        self->_platform.openUrl(address);
        co_return;
    };
    help.onOpenError = [self](const QString &error) {
        if (!self)
            return;
        // The message goes into the same banner as other failures, and refresh makes it visible
        // and refits the window around it.
        self->_errorText = QStringLiteral("Failed to open browser\n\n") + error;
        self->refresh();
    };
    _help = new AlertHelpButton(std::move(help), header);
    row->addWidget(_help, 0, Qt::AlignTop);
    column->addLayout(row);

    auto *divider = new QFrame(header);
    divider->setProperty("divider", true);
    column->addWidget(divider);
    return header;
}

QWidget *NotificationDialog::typeBadge()
{
    const Badge badge = badgeFor(_notification.sourceType);
    const QColor colour = argb(badge.colour);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("typeBadge"));
    // The selector names the frame, so the tint and the rounded corners do not spread to the glyph
    // and the label inside it.
    box->setStyleSheet(QStringLiteral("#typeBadge { background: %1; border-radius: 6px; }")
                           .arg(css(AppTheme::withOpacity(colour, 0.12))));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(4);
    layout->addWidget(alert_glyph::label(badge.glyph, 14, colour, box));
    auto *label = alert_glyph::plainLabel(QString::fromLatin1(badge.label), box, false);
    label->setObjectName(QStringLiteral("typeBadgeLabel"));
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(css(colour)));
    layout->addWidget(label);
    return box;
}

// Returns a 32 by 32 slot in every case. A missing path, an extractor that throws a standard
// exception and one that returns a null image all end at the same placeholder tile, so a bad icon
// cannot stop the alert from being built.
QWidget *NotificationDialog::applicationIconSlot(const std::optional<QString> &iconPath)
{
    auto *slot = new QLabel;
    slot->setObjectName(QStringLiteral("applicationIcon"));
    slot->setTextFormat(Qt::PlainText);
    slot->setFixedSize(32, 32);
    slot->setAlignment(Qt::AlignCenter);
    QImage image;
    if (iconPath) {
        try {
            image = _platform.extractIcon(*iconPath);
        } catch (const std::exception &error) {
            _log.e(QStringLiteral("Failed to extract the application icon"), error);
        }
    }
    if (!image.isNull()) {
        // Scaled to physical pixels and then marked with the ratio to stay sharp. At a ratio of
        // 1.5 a square image becomes 48 by 48 pixels, which the label shows as 32 by 32 logical
        // ones.
        QPixmap pixmap = QPixmap::fromImage(
            image.scaled(QSize(32, 32) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        slot->setPixmap(pixmap);
        slot->setProperty("placeholder", false);
        return slot;
    }
    const Brightness b = brightness();
    slot->setProperty("placeholder", true);
    slot->setStyleSheet(QStringLiteral("#applicationIcon { background: %1; border-radius: 6px; color: %2; }")
                            .arg(css(AppTheme::neutralTileBackground(b)), css(AppTheme::neutralTileIcon(b))));
    // Without the icon font the tile stays empty, because the glyph's code would have no proper
    // shape in an ordinary font.
    if (!AppAssetImage::iconFontFamily().isEmpty()) {
        QFont font(AppAssetImage::iconFontFamily());
        font.setPixelSize(20);
        slot->setFont(font);
        slot->setText(QString(QChar(alert_glyph::apps)));
    }
    return slot;
}

// Builds the card with the name above and the path or value below, and sets _copy and _open.
// Neither button has its final enabled state here; refresh gives it to them.
QWidget *NotificationDialog::buildNamePathCard()
{
    const Brightness b = brightness();
    const AlertChangeCardContent content = AlertChangeCardContent::fromNotification(_notification);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("namePathCard"));
    card->setStyleSheet(QStringLiteral("#namePathCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(css(AppTheme::cardBackground(b)), css(AppTheme::cardBorder(b))));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(14, 12, 14, 12);
    top->setSpacing(10);
    // When the content asks for no icon, the slot is left out altogether and the name starts at
    // the card's edge.
    if (content.showApplicationIcon)
        top->addWidget(applicationIconSlot(content.applicationIconPath), 0, Qt::AlignTop);
    auto *name = new SelectableTextView(card);
    name->setObjectName(QStringLiteral("nameText"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(14);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setTextColour(AppTheme::alertTheme(b).colours.text);
    name->setContent(_notification.notificationName);
    name->setAccessibleName(QStringLiteral("Name"));
    top->addWidget(name, 1);
    column->addLayout(top);

    auto *divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; }").arg(css(AppTheme::cardBorder(b))));
    column->addWidget(divider);

    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(14, 8, 14, 12);
    bottom->setSpacing(6);
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(4);
    auto *fieldLabel = alert_glyph::plainLabel(
        isVariable(_notification.sourceItem) ? QStringLiteral("Value") : QStringLiteral("Path"), card, false);
    fieldLabel->setObjectName(QStringLiteral("pathFieldLabel"));
    fieldLabel->setProperty("textRole", QStringLiteral("smallLabel"));
    labelRow->addWidget(fieldLabel);
    labelRow->addStretch(1);
    const QColor secondary = AppTheme::secondaryText(b);
    // Captures by reference, which is fine only because it is called inside this method and is not
    // stored.
    const auto smallButton = [&](const QString &objectName, const QString &text, char16_t glyph) {
        auto *button = new QPushButton(text, card);
        button->setObjectName(objectName);
        button->setProperty("kind", QStringLiteral("text"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(alert_glyph::icon(glyph, 14, secondary, devicePixelRatioF()));
        button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 6px; "
                                             "background: transparent; padding: 0px 4px; min-height: 16px; "
                                             "font-size: 12px; color: %1; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:pressed { background: %4; }"
                                             "QPushButton:focus { border: 2px solid %2; }")
                                  .arg(css(secondary), css(AppTheme::alertTheme(b).colours.accent),
                                       css(AppTheme::withOpacity(secondary, 0.12)),
                                       css(AppTheme::withOpacity(secondary, 0.22))));
        return button;
    };
    _copy = smallButton(QStringLiteral("copyPathButton"), QStringLiteral("Copy"), alert_glyph::contentCopy);
    _open = smallButton(QStringLiteral("openPathButton"), QStringLiteral("Open"), alert_glyph::folderOpen);
    // Connected on every rebuild. The connections end with the old buttons, so they do not pile
    // up.
    connect(_copy, &QPushButton::clicked, this, &NotificationDialog::copyPath);
    connect(_open, &QPushButton::clicked, this, &NotificationDialog::openPath);
    labelRow->addWidget(_copy);
    labelRow->addWidget(_open);
    bottom->addLayout(labelRow);

    auto *path = new SelectableTextView(card);
    path->setObjectName(QStringLiteral("pathText"));
    path->setFont(AlertChangeCard::monoFont(11));
    path->setTextColour(AppTheme::alertTheme(b).colours.text);
    // An empty text is replaced for display only. _pathText itself stays empty, so refresh still
    // finds it blank and keeps Copy disabled.
    path->setContent(_pathText.isEmpty() ? AlertChangeCardContent::emptyValue : _pathText);
    // Screen readers hear the same word as the visible label, "Value" for a variable and "Path"
    // otherwise.
    path->setAccessibleName(fieldLabel->text());
    bottom->addWidget(path);
    column->addLayout(bottom);
    return card;
}

QWidget *NotificationDialog::buildChangeCard()
{
    return new AlertChangeCard(AlertChangeCardContent::fromNotification(_notification), brightness());
}

// The one place where _sending, _errorText, _confirmingReject and the texts reach the widgets. It
// can be called any number of times, since it sets every state outright rather than toggling it.
void NotificationDialog::refresh()
{
    const bool enabled = !_sending;
    _errorBanner->setVisible(_errorText.has_value());
    _errorBanner->setText(_errorText.value_or(QString()));
    _progressBanner->setVisible(_sending);

    _confirmation->setVisible(_confirmingReject);
    _questionLabel->setText(_rejectQuestion);
    _consequenceLabel->setText(_rejectConsequence);

    // An empty search text hides the link and the dot before it together. For a variable this is
    // always the case, so its value cannot be searched.
    const bool pathSearch = onlineSearchText(QStringLiteral("Path")).has_value();
    _searchLine->setVisible(!_confirmingReject);
    _searchName->setEnabled(enabled);
    _searchPath->setVisible(pathSearch);
    _searchSeparator->setVisible(pathSearch);
    _searchPath->setEnabled(enabled);

    _decisionButtons->setVisible(!_confirmingReject);
    _confirmButtons->setVisible(_confirmingReject);
    _reject->setVisible(canReject());
    // All five are switched off during sending, including those hidden at the moment, so none of
    // them can start a second decision.
    for (QPushButton *button : {_accept, _reject, _alwaysIgnore, _confirmReject, _cancelReject})
        button->setEnabled(enabled);
    if (_help)
        _help->setHelpEnabled(enabled);
    // Copy and Open depend on the text and the path alone and stay usable while a decision is
    // being carried out.
    if (_copy)
        _copy->setEnabled(!isBlank(_pathText));
    if (_open)
        _open->setEnabled(pathForExplorer().has_value());

    // Showing or hiding a banner or a group of buttons changes the height of the page, so each
    // refresh ends by asking for a fit.
    scheduleFitToContent();
}

// ---- decisions ------------------------------------------------------------------------------

void NotificationDialog::handleAccept()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without anyone awaiting it. Failures are therefore handled inside the coroutine and not
    // here.
    sendActionAndClose(NotificationActionBridge::Accept);
}

void NotificationDialog::handleAlwaysIgnore()
{
    sendActionAndClose(NotificationActionBridge::AlwaysIgnore);
}

void NotificationDialog::handleShowRejectOkCancel()
{
    if (_sending || !canReject())
        return;
    // Has to come before refresh, which copies the question and the consequence to the labels.
    setRejectConfirmationText();
    // Read before refresh, because hiding the button makes Qt move the focus elsewhere and the
    // answer would be lost.
    const bool hadFocus = _reject->hasFocus();
    _confirmingReject = true;
    refresh();
    // The button the user pressed has gone: the focus goes to the one that takes its place
    // rather than to the next control down the page.
    if (hadFocus || !focusWidget() || !focusWidget()->isVisible())
        _confirmReject->setFocus(Qt::OtherFocusReason);
}

// The way back from the confirmation, by the Cancel button or by Escape. Nothing has been sent at
// this point, so only the flag changes, and the focus returns to Reject if it was on one of the
// buttons now hidden.
void NotificationDialog::handleRejectCancelButton()
{
    if (_sending || !_confirmingReject)
        return;
    const bool hadFocus = _confirmButtons->isAncestorOf(focusWidget());
    _confirmingReject = false;
    refresh();
    if (hadFocus || !focusWidget() || !focusWidget()->isVisible())
        _reject->setFocus(Qt::OtherFocusReason);
}

void NotificationDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Enter on the numeric keypad carries the keypad modifier, so that bit is masked out before
    // the test. Enter with Ctrl, Shift or Alt is not treated as a press.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Buttons outside a dialog answer Space only; Return and Enter press the focused one too.
        auto *button = qobject_cast<QAbstractButton *>(focusWidget());
        if (button && isAncestorOf(button) && button->isEnabled() && button->isVisible()) {
            event->accept();
            button->click();
            return;
        }
    }
    // Escape only leaves the confirmation; at any other time it goes to the base class and does
    // not close the alert.
    if (key == Qt::Key_Escape && _confirmingReject) {
        event->accept();
        handleRejectCancelButton();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotificationDialog::handleRejectOkButton()
{
    sendActionAndClose(NotificationActionBridge::Reject);
}

// Sends one decision to the main window and waits for the reply. There are three ways out: a
// failure gives the alert back to the user, a reply carrying another alert loads it into this
// window, and any other reply closes the window. The action is taken by value because a coroutine
// must own what it uses after waiting.
QCoro::Task<> NotificationDialog::sendActionAndClose(QString action)
{
    // Set before anything is awaited: a second click, key or link cannot send a second decision.
    if (_sending)
        co_return;
    _sending = true;
    _errorText.reset();

    // Built before the wait, so the message carries the note as it was when the button was
    // pressed.
    const QString arguments = NotificationActionBridge::argumentText(action, _notification, _notes->toPlainText());
    // Stays on screen, its controls disabled, saying what it waits for.
    refresh();

    // The window can be destroyed during the wait, so after it no member may be touched until this
    // pointer has been tested.
    QPointer<NotificationDialog> self(this);
    // The channel outlives this window's objects.
    WindowChannel &channel = _channel;
    const QString method = NotificationActionBridge::ActionMethod;
    QString reply;
    try {
        reply = co_await channel.invokeMethod(MainWindowId, method, arguments);
    } catch (const std::exception &error) {
        if (self)
            self->failDecision(errorTextOf(error));
        co_return;
    }
    if (!self)
        co_return;
    // A refusal arrives as an ordinary reply with this prefix. "error: Access denied" loses its
    // first six characters and the space, and is shown as "Exception: Access denied" below the
    // item's name.
    if (reply.startsWith(QStringLiteral("error:"))) {
        // The message's own words, without the transport's prefix.
        failDecision(QStringLiteral("Exception: ") + reply.mid(int(qstrlen("error:"))).trimmed());
        co_return;
    }
    // The main window has applied the decision: from here on nothing may bring this alert back
    // for a second decision, so any failure closes the window instead.
    if (tryLoadNextNotification(reply))
        co_return;
    closeSelf();
}

// Makes the alert usable again after a failed decision. _confirmingReject is left alone, so a
// failed rejection returns to its confirmation buttons and can be repeated from there. The note
// field is not touched either.
void NotificationDialog::failDecision(const QString &failure)
{
    _log.e(QStringLiteral("Sending the decision failed"), failure);
    _sending = false;
    _errorText = QStringLiteral("Error: ") + _notification.notificationName + QStringLiteral("\n\n") + failure;
    _fit.contentChanged();
    refresh();
}

// Returns true only when the next alert is loaded. A reply without one and an alert that fails to
// load both give false, and the caller then closes the window.
bool NotificationDialog::tryLoadNextNotification(const QString &reply)
{
    const auto read = NotificationActionBridge::readReply(reply);
    if (read.kind != NotificationActionBridge::Reply::Kind::Next)
        return false;
    try {
        // The notification is read completely before loadAlert begins, so a reply that cannot be
        // read throws while the current alert is still untouched.
        loadAlert(NotificationActionBridge::readNotification(read.notification));
        return true;
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("The next alert could not be shown; the window closes"), error);
    } catch (...) {
        _log.e(QStringLiteral("The next alert could not be shown; the window closes"), std::current_exception());
    }
    return false;
}

// Hides the window first, so that the answered alert leaves the screen even if closing fails. In
// that case windowGone tells the listener to take over, and _gone makes sure this is announced
// only once.
void NotificationDialog::closeSelf()
{
    hide();
    // Lets showFittedAlert show the window again if another alert is loaded into it later.
    _windowShown = false;
    try {
        _platform.closeWindow();
        return;
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Closing the alert window failed; its objects are destroyed instead"), error);
    } catch (...) {
        _log.e(QStringLiteral("Closing the alert window failed; its objects are destroyed instead"),
               std::current_exception());
    }
    if (!_gone) {
        _gone = true;
        Q_EMIT windowGone();
    }
}

void NotificationDialog::closeEvent(QCloseEvent *event)
{
    // The title-bar button sends nothing: the engine's watchdog notices the window is gone.
    event->accept();
    // Once windowGone has been emitted, a further close event is accepted but must not ask the
    // platform to close again.
    if (_gone)
        return;
    _windowShown = false;
    try {
        _platform.closeWindow();
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Closing the alert window failed"), error);
        _gone = true;
        Q_EMIT windowGone();
    }
}

// ---- path, search, copy ---------------------------------------------------------------------

void NotificationDialog::openPath()
{
    // Taken anew on each click by the same rule that refresh uses to enable the button, so the two
    // cannot disagree.
    const auto path = pathForExplorer();
    if (!path)
        return;
    try {
        // Thrown only to reach the handler below, so that a missing path and a failing file
        // manager end in the same log entry and the same banner.
        if (!_platform.pathExists(*path))
            throw AppException(QStringLiteral("Path not found:\n") + *path);
        _platform.openPathInExplorer(*path);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to open path"), error);
        _errorText = QStringLiteral("Failed to open path\n\n") + errorTextOf(error);
        refresh();
    }
}

void NotificationDialog::copyPath()
{
    // The same test by which refresh enables the button, so a blank text never replaces what is on
    // the clipboard.
    if (isBlank(_pathText))
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(_pathText);
    showMessageBar(QStringLiteral("Copied to clipboard"));
}

void NotificationDialog::searchOnline(const QString &field)
{
    // The links are disabled during sending as well; this check also covers a call that arrives by
    // another way.
    if (_sending)
        return;
    const auto text = onlineSearchText(field);
    if (!text)
        return;
    try {
        _platform.searchOnline(*text);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to open browser"), error);
        _errorText = QStringLiteral("Failed to open browser\n\n") + errorTextOf(error);
        refresh();
    }
}

void NotificationDialog::showMessageBar(const QString &text)
{
    _messageBar->setText(text);
    // The size has to be settled before the move, which uses it. In a window of 400 by 600 a bar
    // of 180 by 34 goes to x = 110 and y = 550, centred and 16 pixels above the bottom edge.
    _messageBar->adjustSize();
    _messageBar->move((width() - _messageBar->width()) / 2, height() - _messageBar->height() - 16);
    _messageBar->raise();
    _messageBar->show();
    QPointer<QLabel> bar(_messageBar);
    // The label is the timer's context object, so the callback is dropped if the label is
    // destroyed before the time is up.
    QTimer::singleShot(messageBarMs, _messageBar, [bar] {
        if (bar)
            bar->hide();
    });
}

// ---- fitting --------------------------------------------------------------------------------

void NotificationDialog::applyEngineFrame(const QRectF &frame)
{
    // The frame is in physical pixels and may have fractions, which toRect rounds to whole ones.
    applyPhysicalFrame(frame.toRect());
    // Fitted against the old frame, if at all: fit the height again from this one.
    _fit.contentChanged();
    refresh();
}

void NotificationDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_messageBar && _messageBar->isVisible())
        _messageBar->move((width() - _messageBar->width()) / 2, height() - _messageBar->height() - 16);
    // The width is part of the content signature: a new width asks for a new fit.
    scheduleFitToContent();
}

// Starts a fit unless _fit turns it down for this signature. It waits two frames, so that the
// layout can take in the changes first, and checks the signature after each wait; content that
// changed meanwhile has asked for a fit of its own through refresh or resizeEvent.
void NotificationDialog::scheduleFitToContent()
{
    const QString signature = contentSignature();
    if (!_fit.schedule(signature, _sending))
        return;
    QPointer<NotificationDialog> self(this);
    _platform.afterNextFrame([self, signature] {
        if (!self || self->contentSignature() != signature)
            return;
        self->_platform.afterNextFrame([self, signature] {
            if (self)
                self->fitWindowToContent(signature);
        });
    });
}

// Returns the height the page would like at its present width, in logical pixels. The result is
// empty when there is no layout yet or the width or height is not positive; the placement code
// receives that empty value instead of a false height.
std::optional<qreal> NotificationDialog::measureContent()
{
    if (!_content || !_content->layout())
        return std::nullopt;
    // The parts of the previous alert were replaced inside a column that is already laid out, and
    // the layouts above them keep the height they cached for it: every cached size in the page
    // is dropped, so the new alert is measured as a fresh window would measure it.
    for (QWidget *child : _content->findChildren<QWidget *>())
        child->updateGeometry();
    for (QLayout *inner : _content->findChildren<QLayout *>())
        inner->invalidate();
    _content->layout()->invalidate();
    if (layout())
        layout()->activate();
    // The natural height at the width the page gets, independent of the window's height.
    const int width = _scroll->maximumViewportSize().width();
    if (width <= 0)
        return std::nullopt;
    QLayout *column = _content->layout();
    column->activate();
    // Wrapped text grows taller as the page gets narrower, so the height is asked for this width
    // where the layout supports it. The plain size hint serves only for a layout whose height does
    // not depend on width.
    const int height =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    if (height <= 0)
        return std::nullopt;
    return height;
}

// The last step of a scheduled fit. It measures, lets the placement code choose a frame, applies
// it and shows the window. An answer of retry leaves the window as it is and tries again later.
void NotificationDialog::fitWindowToContent(const QString &signature)
{
    if (_sending || signature != contentSignature())
        return;
    try {
        const std::optional<qreal> height = measureContent();
        const auto geometry = _platform.readGeometry(*this);
        const Fit fit = NotificationDialogPlacement::fitToContent(height, 0, devicePixelRatioF(), geometry);
        if (fit.retry) {
            retryFit(signature);
            return;
        }
        // Recorded before the frame is applied, because resizing can lead through resizeEvent back
        // to scheduleFitToContent, which should then find this content already fitted.
        _fit.fitted(signature);
        if (fit.frame)
            applyPhysicalFrame(*fit.frame);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Fitting the alert window failed; it is shown as it is"), error);
        // A failed fit counts as done. The alert then appears at its present size, which is better
        // than a window that stays hidden.
        _fit.fitted(signature);
    }
    showFittedAlert();
}

// Goes round through scheduleFitToContent after one more frame, so the signature is taken afresh.
// When _fit allows no further attempt, the window is shown as it is, so the retries cannot keep an
// alert off the screen for good.
void NotificationDialog::retryFit(const QString &signature)
{
    if (!_fit.retry(signature)) {
        showFittedAlert();
        return;
    }
    QPointer<NotificationDialog> self(this);
    _platform.afterNextFrame([self] {
        if (self)
            self->scheduleFitToContent();
    });
}

void NotificationDialog::showFittedAlert()
{
    // During sending the window must not come up by itself, and after windowGone it must not come
    // back. A window already shown is left alone, so a refit does not raise or decorate it again.
    if (_windowShown || _sending || _gone)
        return;
    // Set before show(), which can deliver events that lead back into this class.
    _windowShown = true;
    show();
    try {
        // Comes after show(), so a failure costs only the decoration and is merely logged.
        _platform.decorate();
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to decorate the alert window"), error);
    }
}

// Takes an outer frame in physical pixels, while setGeometry wants the client area in logical
// ones. The frame is therefore divided by the ratio and then reduced by the window's borders,
// which are already logical.
void NotificationDialog::applyPhysicalFrame(const QRect &frame)
{
    const qreal r = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    const QRect outer = frameGeometry();
    const QRect client = geometry();
    const int left = client.left() - outer.left();
    const int top = client.top() - outer.top();
    const int right = outer.right() - client.right();
    const int bottom = outer.bottom() - client.bottom();
    const auto logical = [r](int physical) { return static_cast<int>(std::lround(physical / r)); };
    const QRect wanted(logical(frame.x()), logical(frame.y()), logical(frame.width()), logical(frame.height()));
    // At a ratio of 1.5 a frame at 150, 75 of 600 by 900 becomes 100, 50 and 400 by 600. With
    // borders of 8 at the left, right and bottom and 31 at the top, the client area is at 108, 81
    // and measures 384 by 561.
    setGeometry(wanted.adjusted(left, top, -right, -bottom));
}
