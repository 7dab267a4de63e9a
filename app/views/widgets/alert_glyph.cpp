#include "views/widgets/alert_glyph.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

#include "views/accessible_text.h"
#include "views/app_asset_image.h"

namespace alert_glyph {

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel *label(char16_t glyph, int pixelSize, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    const QString family = AppAssetImage::iconFontFamily();
    if (family.isEmpty()) {
        label->hide();
        return label;
    }
    QFont font(family);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setText(QString(QChar(glyph)));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(css(colour)));
    label->setFixedSize(pixelSize, pixelSize);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

namespace {

QPixmap glyphPixmap(char16_t glyph, int pixelSize, const QColor &colour, qreal ratio)
{
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(AppAssetImage::iconFontFamily());
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(glyph)));
    return pixmap;
}

} // namespace

QIcon icon(char16_t glyph, int pixelSize, const QColor &colour, qreal devicePixelRatio)
{
    if (AppAssetImage::iconFontFamily().isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, pixelSize, colour, ratio), QIcon::Normal);
    QColor faded = colour;
    faded.setAlphaF(colour.alphaF() * 0.38);
    icon.addPixmap(glyphPixmap(glyph, pixelSize, faded, ratio), QIcon::Disabled);
    return icon;
}

QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    return label;
}

} // namespace alert_glyph

namespace {

// A screen reader meets this view as what it is, a read-only text named by its caption, not as
// an edit field (which QTextEdit's own interface says it is, read-only or not).
// The caption is its name; the text itself is its description and its text interface, so a
// reader says which item an alert is about.
class SelectableTextAccessible : public QAccessibleWidget, public ReadOnlyTextInterface {
public:
    explicit SelectableTextAccessible(SelectableTextView *view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return shownText();
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return shownText();
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return shownText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.readOnly = true;
        st.editable = false;
        st.selectableText = true;
        return st;
    }

protected:
    QString shownText() const override { return static_cast<const SelectableTextView *>(widget())->toPlainText(); }
};

QAccessibleInterface *selectableTextFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("SelectableTextView") && object && object->isWidgetType())
        return new SelectableTextAccessible(static_cast<SelectableTextView *>(object));
    return nullptr;
}

} // namespace

SelectableTextView::SelectableTextView(QWidget *parent) : QTextEdit(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(selectableTextFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    // The window's theme styles editable text fields; this one is part of the page.
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0px; margin: 0px; }"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableTextView::setContent(const QString &text, const std::optional<Mark> &mark)
{
    _text = text;
    _mark = mark;
    applyFormats();
}

void SelectableTextView::setTextColour(const QColor &colour)
{
    _colour = colour;
    applyFormats();
}

void SelectableTextView::setStrikeOut(bool on)
{
    _strikeOut = on;
    applyFormats();
}

void SelectableTextView::applyFormats()
{
    // setPlainText never interprets markup, whatever the text looks like.
    setPlainText(_text);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFont(font());
    if (_colour.isValid())
        base.setForeground(_colour);
    base.setFontStrikeOut(_strikeOut);
    all.mergeCharFormat(base);
    if (_mark && _mark->start >= 0 && _mark->length > 0 && _mark->start + _mark->length <= _text.size()) {
        QTextCursor marked(document());
        marked.setPosition(static_cast<int>(_mark->start));
        marked.setPosition(static_cast<int>(_mark->start + _mark->length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontWeight(600);
        if (_mark->foreground.isValid())
            format.setForeground(_mark->foreground);
        if (_mark->background.isValid())
            format.setBackground(_mark->background);
        marked.mergeCharFormat(format);
    }
    updateGeometry();
}

int SelectableTextView::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(copy->size().height()));
}

QSize SelectableTextView::sizeHint() const
{
    const int width = std::max(this->width(), 120);
    return {width, heightForWidth(width)};
}

QSize SelectableTextView::minimumSizeHint() const
{
    return {24, fontMetrics().height()};
}

void SelectableTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void SelectableTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyFormats();
}
