#include "views/widgets/properties_dialog_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/exceptions/app_exception.h"
#include "services/log.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/plain_text.h"
#include "views/widgets/elided_label.h"

namespace properties_kit {

QString css(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

void makeCloseButton(QToolButton *button, int glyphPixelSize, const QString &label)
{
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont icon(family);
        icon.setPixelSize(glyphPixelSize);
        button->setFont(icon);
        button->setText(QStringLiteral("close"));
    } else {
        button->setText(QStringLiteral("\u2715"));
    }
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
}

StatusDot::StatusDot(int size, QColor colour, QWidget *parent) : QWidget(parent), _colour(colour)
{
    setFixedSize(size, size);
}

void StatusDot::setColour(const QColor &colour)
{
    _colour = colour;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawEllipse(rect());
}

namespace {

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? QStringLiteral("Exception") : QStringLiteral("Exception: ") + what;
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

PillColours greenPill()
{
    return {argb(0xFFE8F5EC), argb(0xFF137333), argb(0xFF1E8E3E)};
}
PillColours redPill()
{
    return {argb(0xFFFCE8E6), argb(0xFFC5221F), argb(0xFFD93025)};
}
PillColours amberPill()
{
    return {argb(0xFFFEF6E4), argb(0xFF9A6700), argb(0xFFBF8700)};
}
PillColours bluePill()
{
    return {argb(0xFFE8F0FE), argb(0xFF1A73E8), argb(0xFF1A73E8)};
}

QColor themedErrorRed(Brightness b)
{
    return argb(b == Brightness::dark ? 0xFFF87171 : 0xFFDC2626);
}

QIcon glyphIcon(const QString &ligature, const QColor &colour, int pixelSize)
{
    const QString family = AppAssetImage::iconFontFamily();
    if (family.isEmpty())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, ligature);
    return QIcon(pixmap);
}

// --- StatusPill ---

StatusPill::StatusPill(QWidget *parent) : QWidget(parent)
{
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setStatus(const QString &text, const PillColours &colours)
{
    _text = text;
    _colours = colours;
    setAccessibleName(QStringLiteral("Status: ") + text);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    return QSize(10 + 8 + 6 + fontMetrics().horizontalAdvance(_text) + 10, 24);
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colours.background);
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    painter.setBrush(_colours.dot);
    painter.drawEllipse(QRectF(10, (height() - 8) / 2.0, 8, 8));
    painter.setPen(_colours.text);
    painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

// --- CopyButton ---

CopyButton::CopyButton(QString value, const QString &what, QWidget *parent)
    : QPushButton(QStringLiteral("Copy"), parent), _value(std::move(value))
{
    setProperty("kind", QStringLiteral("text"));
    setAccessibleName(QStringLiteral("Copy ") + what);
    setCursor(Qt::PointingHandCursor);
    setIcon(glyphIcon(QStringLiteral("content_copy"), argb(0xFF2563EB), 16));
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
}

void CopyButton::copy()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(_value);
    _copied = true;
    setText(QStringLiteral("Copied"));
    setIcon(glyphIcon(QStringLiteral("check"), argb(0xFF1E8E3E), 16));
}

// --- NotesEdit ---

NotesEdit::NotesEdit(const QString &text, const QString &hint, int minLines, int maxLines, QWidget *parent)
    : QPlainTextEdit(text, parent), _accepted(text)
{
    setPlaceholderText(hint);
    setTabChangesFocus(true);
    const int line = fontMetrics().lineSpacing();
    // The style sheet's padding and border around the text.
    const int chrome = 2 * 8 + 2 + int(document()->documentMargin() * 2);
    setMinimumHeight(minLines * line + chrome);
    setMaximumHeight(maxLines * line + chrome);
    connect(this, &QPlainTextEdit::textChanged, this, &NotesEdit::guardLength);
}

int NotesEdit::roomLeft() const
{
    const int length = toPlainText().size() - textCursor().selectedText().size();
    return std::max(0, _maxLength - length);
}

void NotesEdit::insertFromMimeData(const QMimeData *source)
{
    if (_maxLength <= 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A paste takes what fits, as a one-line field with a limit does.
    const QString text = source->text().left(roomLeft());
    if (!text.isEmpty())
        insertPlainText(text);
}

void NotesEdit::keyPressEvent(QKeyEvent *event)
{
    if (_maxLength > 0 && !event->text().isEmpty() && event->text().at(0).isPrint() && roomLeft() <= 0 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NotesEdit::guardLength()
{
    if (_guarding)
        return;
    const QString text = toPlainText();
    // Input methods and drops reach the text without the two doors above; whatever grew past
    // the limit is undone. A longer note that the dialog opened with stays as it is.
    if (_maxLength > 0 && text.size() > _maxLength && text.size() > _accepted.size()) {
        _guarding = true;
        const int position = std::min(textCursor().position(), int(_accepted.size()));
        setPlainText(_accepted);
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::min(position, int(_accepted.size())));
        setTextCursor(cursor);
        _guarding = false;
        return;
    }
    _accepted = text;
}

// --- NoteCommitter ---

void NoteCommitter::commit(const QString &text)
{
    if (!_commitOnClose || text == _last)
        return;
    _last = text;
    if (!_onCommit)
        return;
    try {
        _onCommit(text);
    } catch (const std::exception &error) {
        // Storing the note is the page's; a failure there must not take the dialog down.
        Log(QStringLiteral("PropertiesDialog")).e(QStringLiteral("Storing the note failed"), error);
    }
}

// --- PropertyBox ---

PropertyBox::PropertyBox(QWidget *parent) : QFrame(parent), _rows(new QVBoxLayout(this))
{
    setProperty("card", true);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
}

void PropertyBox::addDividerIfNeeded()
{
    if (_count++ == 0)
        return;
    auto *divider = new QFrame(this);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    _rows->addWidget(divider);
}

void PropertyBox::addRow(QWidget *row)
{
    addDividerIfNeeded();
    _rows->addWidget(row);
}

void PropertyBox::addRow(QLayout *row)
{
    auto *holder = new QWidget(this);
    holder->setLayout(row);
    addRow(holder);
}

QLabel *PropertyBox::addCopyRow(const QString &label, const QString &value, bool monospace)
{
    RowOptions options;
    options.monospace = monospace;
    options.copyable = true;
    options.copyValue = value;
    return addValueRow(label, value, options);
}

QLabel *PropertyBox::addValueRow(const QString &label, const QString &value, const RowOptions &options)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("row:") + label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(12);

    auto *caption = new QLabel(label, row);
    caption->setFixedWidth(options.labelWidth);
    QFont captionFont = caption->font();
    captionFont.setPixelSize(13);
    captionFont.setWeight(QFont::Medium);
    caption->setFont(captionFont);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(caption, 0, Qt::AlignTop);

    const bool blank = value.trimmed().isEmpty();
    auto *shown = new QLabel(row);
    shown->setObjectName(QStringLiteral("value"));
    plain_text::makePlain(shown);
    shown->setWordWrap(true);
    // Paths and GUIDs break anywhere: the row is never wider than the dialog.
    plain_text::setBreakableText(shown, blank ? notAvailable : value);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setAlignment((options.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont valueFont = shown->font();
    if (options.monospace)
        valueFont.setFamilies({QStringLiteral("Consolas"), QStringLiteral("monospace")});
    valueFont.setPixelSize(13);
    valueFont.setWeight(QFont::DemiBold);
    shown->setFont(valueFont);
    shown->setAccessibleName(label);
    shown->setAccessibleDescription(blank ? notAvailable : value);
    if (options.maxLines > 0)
        shown->setMaximumHeight(QFontMetrics(valueFont).lineSpacing() * options.maxLines + 12);
    if (options.shaded) {
        shown->setProperty("shadedValue", true);
        shown->setContentsMargins(8, 6, 8, 6);
    }
    // The caption is the value's buddy: screen readers announce the pair.
    caption->setBuddy(shown);
    layout->addWidget(shown, 1);
    if (options.copyable) {
        auto *copy = new CopyButton(options.copyValue, label, row);
        copy->setObjectName(QStringLiteral("copy:") + label);
        layout->addWidget(copy, 0, Qt::AlignTop);
    }
    addRow(row);
    return shown;
}

CopyButton *PropertyBox::copyButton(const QString &label) const
{
    return findChild<CopyButton *>(QStringLiteral("copy:") + label);
}

QString PropertyBox::valueOf(const QString &label) const
{
    if (auto *row = findChild<QWidget *>(QStringLiteral("row:") + label))
        if (auto *value = row->findChild<QLabel *>(QStringLiteral("value")))
            return plain_text::shownText(value);
    return {};
}

// --- PropertiesDialog ---

PropertiesDialog::PropertiesDialog(const QString &title, const QString &subtitle, QWidget *parent)
    : QFrame(parent), _title(new ElidedLabel(title, 1, this)), _pill(new StatusPill(this)),
      _close(new QToolButton(this)), _scroll(new QScrollArea(this)), _bodyWidget(new QWidget),
      _body(new QVBoxLayout(_bodyWidget)), _footer(new QHBoxLayout)
{
    setProperty("card", true);
    setAccessibleName(title);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("propertiesHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 18, 16, 14);
    headerRow->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    _title->setAccessibleName(title);
    _title->setColourOf([](const QWidget *w) {
        return AppTheme::brightnessOf(w) == Brightness::dark ? argb(0xFFF3F4F6) : argb(0xFF111827);
    });
    _title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_pill, 0, Qt::AlignVCenter);
    titles->addLayout(titleRow);
    titles->addWidget(secondaryLabel(subtitle, 13, header));
    headerRow->addLayout(titles, 1);

    makeCloseButton(_close, 20, QStringLiteral("Close"));
    connect(_close, &QToolButton::clicked, this, [this] { cancelChanges(); });
    headerRow->addWidget(_close, 0, Qt::AlignTop);
    column->addWidget(header);

    auto *topDivider = new QFrame(this);
    topDivider->setProperty("divider", true);
    topDivider->setFixedHeight(1);
    column->addWidget(topDivider);

    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAccessibleName(QStringLiteral("Properties"));
    _bodyWidget->setObjectName(QStringLiteral("propertiesBody"));
    _body->setContentsMargins(24, 16, 24, 16);
    _body->setSpacing(0);
    _scroll->setWidget(_bodyWidget);
    column->addWidget(_scroll, 1);

    auto *bottomDivider = new QFrame(this);
    bottomDivider->setProperty("divider", true);
    bottomDivider->setFixedHeight(1);
    column->addWidget(bottomDivider);
    auto *footerHolder = new QWidget(this);
    footerHolder->setLayout(_footer);
    _footer->setContentsMargins(24, 12, 16, 12);
    _footer->setSpacing(8);
    column->addWidget(footerHolder);
}

QString PropertiesDialog::title() const
{
    return _title->text();
}

QSize PropertiesDialog::sizeHint() const
{
    const int bodyHeight = _bodyWidget->sizeHint().height();
    const QSize base = QFrame::sizeHint();
    // The body scrolls: the hint asks for all of it, the modal host bounds it by the window.
    return QSize(maxWidth, base.height() - _scroll->sizeHint().height() + bodyHeight + 2);
}

void PropertiesDialog::addSection(const QString &heading, QWidget *content)
{
    if (_body->count() > 0)
        _body->addSpacing(20);
    auto *label = new QLabel(heading, _bodyWidget);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    label->setFont(f);
    label->setAccessibleName(heading);
    tint(label, [](Brightness b) { return AppTheme::sectionHeading(b); });
    _body->addWidget(label);
    _body->addSpacing(8);
    content->setParent(_bodyWidget);
    _body->addWidget(content);
}

void PropertiesDialog::closeDialog()
{
    Q_EMIT closeRequested();
    ModalHost::finish(this, QVariant());
}

void PropertiesDialog::await(AnswerCall call, std::function<void(Answer)> then)
{
    ++_awaiting;
    deliver(QPointer<PropertiesDialog>(this), std::move(call), std::move(then));
}

QCoro::Task<> PropertiesDialog::deliver(QPointer<PropertiesDialog> self, AnswerCall call,
                                        std::function<void(Answer)> then)
{
    Answer answer;
    try {
        answer = co_await call();
    } catch (...) {
        answer = errorText(std::current_exception());
    }
    // The dialog may have been closed meanwhile; its answer then goes nowhere.
    if (!self)
        co_return;
    --self->_awaiting;
    then(std::move(answer));
}

QLabel *PropertiesDialog::plainLabel(const QString &text, int pixelSize, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    plain_text::makePlain(label);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setAccessibleName(text);
    return label;
}

QLabel *PropertiesDialog::secondaryLabel(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *label = plainLabel(text, pixelSize, 400, parent);
    tint(label, [](Brightness b) { return AppTheme::secondaryText(b); });
    return label;
}

void PropertiesDialog::tint(QLabel *label, Tint colour, const QString &extraCss)
{
    _tints.push_back({label, std::move(colour), extraCss});
    const Tinted &t = _tints.back();
    t.label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; %2 }")
                               .arg(css(t.colour(AppTheme::brightnessOf(this))), t.extraCss));
}

void PropertiesDialog::applyTints()
{
    if (_tinting)
        return;
    _tinting = true;
    const Brightness b = AppTheme::brightnessOf(this);
    _tintedFor = b;
    for (const Tinted &t : _tints) {
        if (!t.label)
            continue;
        const QString sheet =
            QStringLiteral("QLabel { color: %1; background: transparent; %2 }").arg(css(t.colour(b)), t.extraCss);
        if (t.label->styleSheet() != sheet)
            t.label->setStyleSheet(sheet);
    }
    const bool dark = b == Brightness::dark;
    const QString bodySheet =
        QStringLiteral("QWidget#propertiesBody { background: %1; } QWidget#propertiesBody QLabel { color: %3; } "
                       "QLabel[shadedValue=\"true\"] { background: %2; border-radius: 6px; }")
            .arg(css(AppTheme::pageBackground(b)), css(argb(dark ? 0xFF1F1F22 : 0xFFF3F4F6)),
                 css(argb(dark ? 0xFFF3F4F6 : 0xFF111827)));
    if (_bodyWidget->styleSheet() != bodySheet)
        _bodyWidget->setStyleSheet(bodySheet);
    const QString closeSheet = QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }")
                                   .arg(css(AppTheme::secondaryText(b)));
    if (_close->styleSheet() != closeSheet)
        _close->setStyleSheet(closeSheet);
    _tinting = false;
}

void PropertiesDialog::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && !_tinting &&
        AppTheme::brightnessOf(this) != _tintedFor)
        applyTints();
}

void PropertiesDialog::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    applyTints();
}

} // namespace properties_kit
