/*
 * Shows a modal feedback form over a window, checks the input, sends it through a coroutine and
 * then swaps the form for a thanks page carrying the returned reference. A static open call claims
 * the window in a shared set, so a second request for the same window returns at once, and the
 * claim is released when the dialog closes, is destroyed or fails to open. Button and keyboard
 * sends share one path: validate, mark as sending, take a snapshot of the fields, await the submit
 * function, then show either the error or the reference. The sending and sent flags drive what the
 * controls allow, and a shared alive flag lets a late reply notice that the dialog is gone. An
 * icon button for page headers, which runs a callback given to it, completes the code.
 */
#include "views/widgets/feedback_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QCoro/QCoroSignal>

#include "models/os/desktop_actions.h"
#include "models/os/system_theme.h"
#include "models/settings/build_config.h"
#include "services/log.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/update_dialogs.h"

namespace {

const QString emDash = QString(QChar(0x2014));
// Has no trailing space; the location entries add it, giving for example "Alert — Services".
// refresh() tests for this same prefix, so the entries and the test cannot drift apart. It must
// stay defined above the locations list, because statics in one source file are initialized in
// order.
const QString alertPrefix = QStringLiteral("Alert ") + emDash;
const QChar feedbackGlyph(0xe87f);
const QChar copyGlyph(0xe14d);

// One per application window: the main window and each alert window have their own.
QSet<const QWidget *> &openWindows()
{
    // The pointers serve as identities and are not dereferenced through this set, so an entry may
    // briefly outlive its window.
    static QSet<const QWidget *> windows;
    return windows;
}

// A QPointer turns null when its dialog is destroyed, so current() answers null instead of a
// dangling pointer.
QPointer<FeedbackDialog> &latest()
{
    static QPointer<FeedbackDialog> dialog;
    return dialog;
}

// The plain format is set before the text, so error messages and server references shown through
// these labels are not interpreted as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

QPushButton *button(const QString &text, const QString &kind, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    push->setProperty("kind", kind);
    push->setAccessibleName(text);
    // A QDialog otherwise lets Enter press an auto-default button, so Enter in the email field
    // would trigger one of them.
    push->setAutoDefault(false);
    return push;
}

// Rethrowing is how the type behind an exception_ptr is recovered. A std::exception supplies its
// own message; anything else falls through to the fixed sentence.
std::string what(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return caught.what();
    } catch (...) {
    }
    return "The feedback could not be sent. Nothing has been sent.";
}

// The parameters are taken by value so that they live in the coroutine frame across both awaits.
// An exception from building or sending passes through the await to the caller's catch.
QCoro::Task<QString> controllerSubmit(FeedbackInput input, FeedbackContext context)
{
    FeedbackController &controller = FeedbackController::instance();
    nlohmann::ordered_json payload = co_await controller.buildPayload(std::move(input), context);
    co_return co_await controller.send(std::move(payload));
}

} // namespace

// The first entry is what a new dialog starts with. hintFor() compares these exact texts, so a
// renamed entry would get the bug hint unless it is changed there too.
const QStringList FeedbackDialog::types = {QStringLiteral("Bug"), QStringLiteral("Idea"), QStringLiteral("Question"),
                                           QStringLiteral("General feedback")};
// Entry 0 doubles as the fallback for an unknown location. refresh() and the help button compare
// against "Settings" and the alert prefix, so these texts are more than captions.
const QStringList FeedbackDialog::locations = {QStringLiteral("General"),
                                               QStringLiteral("Everything"),
                                               QStringLiteral("Startup Apps"),
                                               QStringLiteral("Scheduled Tasks"),
                                               QStringLiteral("Services"),
                                               QStringLiteral("Environment"),
                                               QStringLiteral("Settings"),
                                               alertPrefix + QStringLiteral(" Startup Apps"),
                                               alertPrefix + QStringLiteral(" Scheduled Tasks"),
                                               alertPrefix + QStringLiteral(" Services"),
                                               alertPrefix + QStringLiteral(" Environment")};

namespace {

// A drop-down the mouse wheel passes over: scrolling the dialog never changes the choice.
class WheelPassingComboBox : public QComboBox {
protected:
    // An ignored event travels on to the parent widget, which lets the surrounding scroll area
    // scroll.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

} // namespace

QString FeedbackDialog::hintFor(const QString &type)
{
    if (type == QLatin1String("Idea"))
        return QStringLiteral("What would you like Quorvane to do?");
    if (type == QLatin1String("Question"))
        return QStringLiteral("What are you trying to do?");
    if (type == QLatin1String("General feedback"))
        return QStringLiteral("What worked well?");
    // Reached for "Bug" and for any type not matched above.
    return QStringLiteral("What happened? What did you expect? Any steps we can follow?");
}

bool FeedbackDialog::isValidEmail(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return shape.match(text).hasMatch();
}

// A null submit is replaced by the controller-backed one, so runSend() can call it without a
// check. The widgets made here have no parent yet; the scroll area and the layouts adopt them
// below. Those starting as null must all be created before the first refresh(), which dereferences
// several of them.
FeedbackDialog::FeedbackDialog(const QString &location, const QString &source,
                               std::optional<SourceTypeEnum> alertSource, std::optional<EventType> alertType,
                               Submit submit, QWidget *parent)
    : QDialog(parent), _source(source), _alertSource(alertSource), _alertType(alertType),
      _submit(submit ? std::move(submit) : Submit(&controllerSubmit)), _pages(new QStackedWidget),
      _type(new WheelPassingComboBox), _location(new WheelPassingComboBox), _message(new QPlainTextEdit),
      _email(new QLineEdit), _diagnostics(new QCheckBox(QStringLiteral("Include diagnostic details"))), _note(nullptr),
      _help(nullptr), _error(nullptr), _cancel(nullptr), _send(nullptr), _reference(nullptr), _copy(nullptr),
      _close(nullptr)
{
    latest() = this;
    setWindowTitle(QStringLiteral("Send feedback"));
    setAccessibleName(QStringLiteral("Send feedback"));
    setModal(true);
    setMaximumSize(620, 760);
    // The default opener logs a failure instead of letting the exception escape from a click
    // handler into the Qt event loop.
    _opener = [](const QString &address) {
        try {
            os::WebCommands::openUrl(address);
        } catch (const std::exception &error) {
            Log(QStringLiteral("FeedbackDialog")).e(QStringLiteral("Could not open the guide"), error);
        }
    };

    auto *outer = new QVBoxLayout(this);
    // fitToContent() reads these margins back when it works out the size of the dialog.
    outer->setContentsMargins(20, 20, 20, 20);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_pages);
    outer->addWidget(scroll);

    // The form.
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setSpacing(12);
    auto *title = plainLabel(QStringLiteral("Send feedback"), form);
    title->setProperty("textRole", QStringLiteral("titleLarge"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    // The buddy ties the caption to its field, and the same caption becomes the accessible name,
    // so the two always agree.
    auto addField = [&](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, form);
        label->setBuddy(field);
        field->setAccessibleName(caption);
        column->addWidget(label);
        column->addWidget(field);
    };
    _type->addItems(types);
    addField(QStringLiteral("Type"), _type);
    _location->addItems(locations);
    // indexOf answers -1 for a location not in the list; max turns that into 0, which selects
    // "General".
    _location->setCurrentIndex(std::max<qsizetype>(0, locations.indexOf(location)));
    addField(QStringLiteral("Location"), _location);
    // Tab moves on to the next field instead of inserting a tab character, so the form can be
    // walked by keyboard.
    _message->setTabChangesFocus(true);
    addField(QStringLiteral("Message"), _message);
    _email->setPlaceholderText(QStringLiteral("Used only if we need to reply"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    addField(QStringLiteral("Your email (optional)"), _email);
    _diagnostics->setChecked(true);
    _diagnostics->setAccessibleName(_diagnostics->text());
    column->addWidget(_diagnostics);
    _note = plainLabel(QString(), form);
    column->addWidget(_note);
    column->addWidget(plainLabel(QStringLiteral("Nothing is sent until you press Send. Monitoring data from your PC is "
                                                "not included. If you leave an email, it is only used to reply to this "
                                                "feedback."),
                                 form));
    _help = button(QStringLiteral("Help with this screen"), QStringLiteral("text"), form);
    column->addWidget(_help, 0, Qt::AlignLeft);
    _error = plainLabel(QString(), form);
    _error->setObjectName(QStringLiteral("feedbackError"));
    _error->setAccessibleName(QStringLiteral("Error"));
    column->addWidget(_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = button(QStringLiteral("Cancel"), QStringLiteral("text"), form);
    _send = button(QStringLiteral("Send"), QStringLiteral("filled"), form);
    buttons->addWidget(_cancel);
    buttons->addWidget(_send);
    column->addLayout(buttons);
    column->addStretch(1);
    _pages->addWidget(form);

    // The thanks.
    auto *sent = new QWidget;
    auto *thanks = new QVBoxLayout(sent);
    thanks->setSpacing(12);
    auto *thanksTitle = plainLabel(QStringLiteral("Thank you"), sent);
    thanksTitle->setFont(titleFont);
    thanks->addWidget(thanksTitle);
    thanks->addWidget(plainLabel(QStringLiteral("Your feedback has been sent. We read every message. If you left an "
                                                "email, we may reply and will quote this reference."),
                                 sent));
    auto *referenceRow = new QHBoxLayout;
    _reference = plainLabel(QString(), sent);
    _reference->setWordWrap(false);
    _reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _reference->setAccessibleName(QStringLiteral("Reference"));
    referenceRow->addWidget(_reference, 1);
    _copy = button(QStringLiteral("Copy reference"), QStringLiteral("text"), sent);
    const QString family = AppAssetImage::iconFontFamily();
    // Only the visible text gains the glyph. The accessible name was already set by button() and
    // stays "Copy reference".
    if (!family.isEmpty())
        _copy->setText(QString(copyGlyph) + QLatin1Char(' ') + _copy->text());
    referenceRow->addWidget(_copy);
    thanks->addLayout(referenceRow);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    _close = button(QStringLiteral("Close"), QStringLiteral("filled"), sent);
    closeRow->addWidget(_close);
    thanks->addLayout(closeRow);
    thanks->addStretch(1);
    // The form is page 0 and this one page 1; runSend() switches by that index, so the order of
    // the two addWidget calls matters.
    _pages->addWidget(sent);

    // Connected only now because filling the boxes and ticking the checkbox above emit these same
    // signals, and refresh() would then run before the note, help and error widgets exist.
    connect(_type, &QComboBox::currentIndexChanged, this, &FeedbackDialog::refresh);
    connect(_location, &QComboBox::currentIndexChanged, this, &FeedbackDialog::refresh);
    connect(_diagnostics, &QCheckBox::toggled, this, &FeedbackDialog::refresh);
    connect(_message, &QPlainTextEdit::textChanged, this, &FeedbackDialog::fitMessageHeight);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_send, &QPushButton::clicked, this, &FeedbackDialog::send);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_reference->text()); });
    connect(_help, &QPushButton::clicked, this, [this] {
        // The location is read at the click, not when the dialog is built. refresh() shows the
        // button just for Settings and the alert locations, so the second path serves the alerts.
        const QString path = _location->currentText() == QLatin1String("Settings") ? QStringLiteral("/guides/settings/")
                                                                                   : QStringLiteral("/guides/alerts/");
        if (_opener)
            _opener(QStringLiteral("https://") + QLatin1String(BuildConfig::updateSiteHost) + path);
    });
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut. They
    // also fire while the send button is disabled, which is why send() checks the flags itself.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &FeedbackDialog::send);
    }
    // The order matters: refresh() fills the note and hides the empty error, and the message gets
    // its fixed height, before fitToContent() measures the page.
    refresh();
    fitMessageHeight();
    fitToContent();
}

// runSend() holds its own reference to this flag, so a reply arriving after destruction reads
// false instead of touching freed members.
FeedbackDialog::~FeedbackDialog()
{
    *_alive = false;
}

FeedbackDialog *FeedbackDialog::current()
{
    return latest();
}

void FeedbackDialog::fitMessageHeight()
{
    const int line = _message->fontMetrics().lineSpacing();
    // A QPlainTextEdit's document reports its height in lines, not pixels. An empty message counts
    // 1 and is shown as 4 lines; 10 lines are shown as 7 and scroll. With a line spacing of 16, a
    // document margin of 4 and a frame of 1, the minimum is 4 * 16 + 8 + 2 = 74 pixels.
    const int lines = std::clamp(int(_message->document()->size().height()), 4, 7);
    const int frame = int(_message->document()->documentMargin() * 2) + _message->frameWidth() * 2;
    _message->setFixedHeight(lines * line + frame);
}

// Derives the whole visible state from the controls and the sending flag, so it can be called at
// any time and repeatedly. Code that changes the flag or the error text must call it afterwards.
void FeedbackDialog::refresh()
{
    _message->setPlaceholderText(hintFor(_type->currentText()));
    _note->setText(_diagnostics->isChecked()
                       ? QStringLiteral("Preview includes type, location, app and Windows versions, architecture, "
                                        "channel, locale, theme, install kind, monitor flags, start at sign-in, "
                                        "elevation, uptime, window size and pixel ratio, and an alert area and change "
                                        "kind when applicable.")
                       : QStringLiteral("Preview includes message, type, location, timestamp, app version, and build "
                                        "number."));
    const QString location = _location->currentText();
    _help->setVisible(location == QLatin1String("Settings") || location.startsWith(alertPrefix));
    _send->setText(_sending ? QStringLiteral("Sending...") : QStringLiteral("Send"));
    _send->setEnabled(!_sending);
    _cancel->setEnabled(!_sending);
    _error->setVisible(!_error->text().isEmpty());
    // The error colour follows the theme of the parent window; without a parent the label keeps
    // its default colour.
    if (const QWidget *window = parentWidget()) {
        const QColor colour = AppTheme::mainTheme(AppTheme::brightnessOf(window)).colours.error;
        _error->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
}

// The text comes first because refresh() shows the label only when it is not empty, and the size
// comes last because the newly visible label needs room.
void FeedbackDialog::showError(const QString &text)
{
    _error->setText(text);
    refresh();
    fitToContent();
}

void FeedbackDialog::fitToContent()
{
    // As tall as the page needs, so that Send and an error under the form are in sight, within
    // the maximum size and the screen; it grows for an error and never shrinks under the user.
    const QMargins margins = layout()->contentsMargins();
    const int width = maximumWidth();
    QWidget *page = _pages->currentWidget();
    const int inner = width - margins.left() - margins.right();
    // Wrapped labels get taller as the page gets narrower, so the height is asked for at the real
    // inner width, 620 - 20 - 20 = 580. A page 640 high then wants 680; one of 800 is cut to the
    // maximum of 760 and scrolls.
    const int pageHeight = page->hasHeightForWidth() ? page->heightForWidth(inner) : page->sizeHint().height();
    int wanted = std::min(maximumHeight(), pageHeight + margins.top() + margins.bottom());
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        wanted = std::min(wanted, screen->availableGeometry().height());
    // The first call takes the wanted height as it is; later calls keep the larger one. A dialog
    // 700 high stays so when 680 is wanted.
    resize(width, _fitted ? std::max(height(), wanted) : wanted);
    _fitted = true;
}

FeedbackContext FeedbackDialog::contextOf() const
{
    FeedbackContext context;
    // Describes the window the feedback is about, not this dialog, which stands in only when it
    // has no parent.
    const QWidget *view = parentWidget() ? parentWidget()->window() : this;
    context.width = view->width();
    context.height = view->height();
    context.devicePixelRatio = view->devicePixelRatioF();
    context.systemDark = os::systemPrefersDark();
    context.locale = QLocale().bcp47Name();
    return context;
}

void FeedbackDialog::send()
{
    // Blocks a second send while one is running, and any send from the thanks page, where the
    // shortcuts still work.
    if (_sending || _sent)
        return;
    const QString message = _message->toPlainText().trimmed();
    if (message.isEmpty()) {
        showError(QStringLiteral("Enter a message."));
        return;
    }
    const QString email = _email->text().trimmed();
    if (!email.isEmpty() && !isValidEmail(email)) {
        showError(QStringLiteral("Enter a valid email address or leave it blank."));
        return;
    }
    // Set before refresh(), which disables Send and Cancel from it, and before the coroutine
    // starts, so that a repeated key press finds it set.
    _sending = true;
    _error->clear();
    refresh();
    FeedbackInput input;
    input.type = _type->currentText();
    input.location = _location->currentText();
    input.message = message;
    input.email = email;
    input.source = _source;
    input.includeDiagnostics = _diagnostics->isChecked();
    input.alertSource = _alertSource;
    input.alertType = _alertType;
    // The returned task is not awaited. The coroutine runs on by itself and reports its outcome
    // through the dialog, so the input is moved in as a snapshot that later edits do not affect.
    runSend(std::move(input), contextOf());
}

QCoro::Task<> FeedbackDialog::runSend(FeedbackInput input, FeedbackContext context)
{
    // This and the submit function are copied into the coroutine frame, because the dialog and its
    // members may be destroyed during the await.
    const std::shared_ptr<bool> alive = _alive;
    Submit submit = _submit;
    QString id;
    std::exception_ptr failure;
    // The exception is kept rather than handled here, so that success and failure both pass the
    // alive check before any member is touched.
    try {
        id = co_await submit(std::move(input), context);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed meanwhile: the outcome is dropped.
    if (!*alive)
        co_return;
    // Cleared before either outcome is shown, since both end in refresh(), which would otherwise
    // leave the buttons disabled. After a failure the fields are untouched and the user can send
    // again.
    _sending = false;
    if (failure) {
        showError(QString::fromStdString(what(failure)));
        co_return;
    }
    _sent = true;
    // The server's id is shown as plain text and no longer than a reference can sensibly be.
    _reference->setText(id.left(maxReferenceLength));
    _pages->setCurrentIndex(1);
    refresh();
}

// The widget is resolved to its top-level window, so any child gives the same answer. Null answers
// false.
bool FeedbackDialog::isOpenFor(const QWidget *context)
{
    return context && openWindows().contains(context->window());
}

QCoro::Task<> FeedbackDialog::open(QWidget *context, QString location, std::optional<SourceTypeEnum> alertSource,
                                   std::optional<EventType> alertType, QString source, Submit submit)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window || openWindows().contains(window))
        co_return;
    // Claimed before the dialog is built, so a second call arriving while this coroutine is
    // suspended finds the entry and returns.
    openWindows().insert(window);
    QPointer<QWidget> guard = window;
    const QWidget *key = window;
    try {
        auto *dialog = new FeedbackDialog(location, source, alertSource, alertType, std::move(submit), window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        AppTheme::apply(dialog, AppTheme::mainTheme(AppTheme::brightnessOf(window)));
        // Repeated now that the theme has been applied to the dialog.
        dialog->refresh();
        // Also frees the claim when the dialog dies without being closed, for instance together
        // with its parent window. The lambda captures only the key, so it depends on neither
        // object, and removing an absent key does nothing.
        QObject::connect(dialog, &QObject::destroyed, [key] { openWindows().remove(key); });
        DialogAnswerRelay relay(dialog);
        // Qualified because the static open() of this class hides the inherited one. It shows the
        // dialog and returns at once; the waiting is done by the await below.
        dialog->QDialog::open();
        auto closed = qCoro(&relay, &DialogAnswerRelay::answered);
        co_await closed;
    } catch (...) {
        // Without this a failure would leave the window claimed, and no feedback dialog could be
        // opened over it again.
        openWindows().remove(key);
        throw;
    }
    openWindows().remove(key);
}

FeedbackIconButton::FeedbackIconButton(std::function<void()> onPressed, QWidget *parent)
    : QToolButton(parent), _onPressed(std::move(onPressed))
{
    const QString family = AppAssetImage::iconFontFamily();
    // Without the icon font the glyph would have no proper shape, so a question mark in the normal
    // font takes its place.
    if (!family.isEmpty()) {
        QFont glyph(family);
        glyph.setPixelSize(22);
        setFont(glyph);
        setText(feedbackGlyph);
    } else {
        setText(QStringLiteral("?"));
    }
    setAutoRaise(true);
    setMinimumSize(40, 40);
    setToolTip(QStringLiteral("Send feedback (Ctrl+Shift+F)"));
    setAccessibleName(QStringLiteral("Send feedback"));
    // Lets the button take focus by Tab as well as by click, which the focus-bound shortcut below
    // depends on.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (_onPressed)
            _onPressed();
    });
}
