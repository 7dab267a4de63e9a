#include "views/widgets/alert_change_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "views/app_theme.h"
#include "views/widgets/alert_glyph.h"

using alert_glyph::css;

namespace {

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

QColor pick(Brightness b, QColor dark, QColor light)
{
    return b == Brightness::dark ? dark : light;
}

QColor monoColour(Brightness b)
{
    return pick(b, argb(0xFFF3F4F6), argb(0xFF374151));
}

// A scoped rule: a style sheet reaches a widget's children too, so each box names itself.
void styleBox(QWidget *box, const QString &name, const QColor &fill, const QColor &border, int radius = 8)
{
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                           .arg(name, css(fill), css(border))
                           .arg(radius));
}

QLabel *caption(const QString &text, const QColor &colour, int weight = 600)
{
    auto *label = alert_glyph::plainLabel(text, nullptr, false);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(css(colour)));
    return label;
}

} // namespace

AlertChangeCard::AlertChangeCard(AlertChangeCardContent content, Brightness brightness, QWidget *parent)
    : QFrame(parent), _content(std::move(content)), _brightness(brightness)
{
    setObjectName(QStringLiteral("alertChangeCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#alertChangeCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(css(AppTheme::cardBackground(brightness)), css(AppTheme::cardBorder(brightness))));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; }").arg(css(AppTheme::cardBorder(brightness))));
    layout->addWidget(line);
    layout->addWidget(buildBody());
}

AlertChangeCard::Palette AlertChangeCard::colours(Part part, Brightness b)
{
    switch (part) {
    case Part::removedBlock:
    case Part::beforePanel:
        return {pick(b, argb(0x66DC2626), argb(0x99FECACA)), pick(b, argb(0x33DC2626), argb(0x73FEF2F2)),
                pick(b, argb(0xFFF87171), argb(0xFFDC2626)), pick(b, argb(0x40DC2626), argb(0x26DC2626))};
    case Part::initialBlock:
        return {pick(b, argb(0x802563EB), argb(0xBFBFDBFE)),
                pick(b, argb(0x402563EB), argb(0x8CEFF6FF)),
                pick(b, argb(0xFF93C5FD), argb(0xFF1D4ED8)),
                {}};
    case Part::beforePill:
        return {pick(b, argb(0x40DC2626), argb(0xCCFECACA)),
                pick(b, argb(0x1ADC2626), argb(0xB3FEF2F2)),
                pick(b, argb(0xFFF87171), argb(0xFFDC2626)),
                {}};
    case Part::afterPill:
        return {pick(b, argb(0x6610B981), AppTheme::withOpacity(argb(0xFF10B981), 0.25)),
                pick(b, argb(0x3310B981), AppTheme::withOpacity(argb(0xFF10B981), 0.12)),
                pick(b, argb(0xFF6EE7B7), argb(0xFF047857)),
                {}};
    case Part::afterPanel:
        return {pick(b, argb(0x6610B981), argb(0x99A7F3D0)), pick(b, argb(0x3310B981), argb(0x73ECFDF5)),
                pick(b, argb(0xFF6EE7B7), argb(0xFF047857)), pick(b, argb(0x4010B981), argb(0x2610B981))};
    }
    return {};
}

QFont AlertChangeCard::monoFont(int pixelSize, int weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QWidget *AlertChangeCard::buildHeader()
{
    const QColor secondary = AppTheme::secondaryText(_brightness);
    auto *strip = new QWidget(this);
    styleBox(strip, QStringLiteral("changeCardHeader"), AppTheme::withOpacity(secondary, 0.06), Qt::transparent, 9);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(alert_glyph::label(alert_glyph::swapHoriz, 16, secondary, strip));

    auto *heading = alert_glyph::plainLabel(_content.heading, strip, false);
    heading->setObjectName(QStringLiteral("changeCardHeading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(13);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    // Explicit: the card is built before it joins the themed window.
    heading->setStyleSheet(QStringLiteral("#changeCardHeading { color: %1; background: transparent; }")
                               .arg(css(pick(_brightness, argb(0xFFF3F4F6), argb(0xFF111827)))));
    row->addWidget(heading, 1);

    auto *tag = alert_glyph::plainLabel(_content.tag, strip, false);
    tag->setObjectName(QStringLiteral("changeCardTag"));
    QFont tagFont = tag->font();
    tagFont.setPixelSize(11);
    tag->setFont(tagFont);
    tag->setStyleSheet(QStringLiteral("#changeCardTag { color: %1; border: 1px solid %2; border-radius: 6px; "
                                      "padding: 2px 6px; background: transparent; }")
                           .arg(css(secondary), css(AppTheme::cardBorder(_brightness))));
    row->addWidget(tag);
    return strip;
}

QWidget *AlertChangeCard::buildBody()
{
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(12, 12, 12, 12);
    QWidget *content = nullptr;
    switch (_content.cardKind) {
    case AlertChangeCardKind::removed:
        content = singleBlock(Part::removedBlock, QStringLiteral("\u2212"), true);
        break;
    case AlertChangeCardKind::initial:
        content = singleBlock(Part::initialBlock, QStringLiteral("+"), false);
        break;
    case AlertChangeCardKind::comparison:
        if (_content.singleValue && !_content.beforeValue)
            content = singleBlock(Part::removedBlock, QStringLiteral("\u00B1"), false);
        else
            content = _content.isLong ? longDiff() : shortDiff();
        break;
    }
    layout->addWidget(content);
    return body;
}

QLabel *AlertChangeCard::markerChip(const QString &marker, const QColor &colour)
{
    auto *chip = new QLabel(marker);
    chip->setObjectName(QStringLiteral("changeCardMarker"));
    chip->setTextFormat(Qt::PlainText);
    chip->setAlignment(Qt::AlignCenter);
    chip->setFixedSize(18, 18);
    QFont font = chip->font();
    font.setPixelSize(12);
    font.setBold(true);
    chip->setFont(font);
    chip->setStyleSheet(QStringLiteral("#changeCardMarker { color: %1; background: %2; border-radius: 4px; }")
                            .arg(css(colour), css(AppTheme::withOpacity(colour, 0.15))));
    return chip;
}

SelectableTextView *AlertChangeCard::valueView(const QString &value, int pixelSize, const QString &objectName)
{
    auto *view = new SelectableTextView;
    view->setObjectName(objectName);
    view->setFont(monoFont(pixelSize));
    view->setTextColour(monoColour(_brightness));
    view->setContent(value);
    return view;
}

QWidget *AlertChangeCard::singleBlock(Part part, const QString &marker, bool struckThrough)
{
    const Palette palette = colours(part, _brightness);
    auto *block = new QFrame;
    styleBox(block, QStringLiteral("changeCardBlock"), palette.fill, palette.border);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(markerChip(marker, palette.accent));
    auto *captionLabel = caption(_content.valueCaption.value_or(QString()).toUpper(), palette.accent);
    captionLabel->setObjectName(QStringLiteral("changeCardCaption"));
    head->addWidget(captionLabel, 1);
    layout->addLayout(head);

    auto *value = valueView(_content.singleValue.value_or(AlertChangeCardContent::emptyValue), 12,
                            QStringLiteral("changeCardValue"));
    value->setStrikeOut(struckThrough);
    value->setAccessibleName(_content.valueCaption.value_or(QStringLiteral("Value")));
    layout->addWidget(value);
    return block;
}

QWidget *AlertChangeCard::valuePill(Part part, const QString &value, const QString &objectName)
{
    const Palette palette = colours(part, _brightness);
    auto *pill = new QFrame;
    styleBox(pill, objectName + QStringLiteral("Pill"), palette.fill, palette.border, 6);
    auto *layout = new QVBoxLayout(pill);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *view = new SelectableTextView(pill);
    view->setObjectName(objectName);
    view->setFont(monoFont(12, 600));
    view->setTextColour(palette.accent);
    view->setContent(value);
    view->setAccessibleName(part == Part::beforePill ? QStringLiteral("Before") : QStringLiteral("After"));
    layout->addWidget(view);
    return pill;
}

QWidget *AlertChangeCard::shortDiff()
{
    const QColor secondary = AppTheme::secondaryText(_brightness);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *before = new QVBoxLayout;
    before->setSpacing(6);
    before->addWidget(caption(QStringLiteral("BEFORE"), secondary));
    before->addWidget(valuePill(Part::beforePill, _content.beforeValue.value_or(AlertChangeCardContent::emptyValue),
                                QStringLiteral("changeCardBefore")));
    layout->addLayout(before, 1);

    layout->addWidget(alert_glyph::label(alert_glyph::arrowForward, 16, secondary), 0, Qt::AlignBottom);

    auto *after = new QVBoxLayout;
    after->setSpacing(6);
    auto *afterCaption = caption(QStringLiteral("AFTER"), secondary);
    afterCaption->setAlignment(Qt::AlignRight);
    after->addWidget(afterCaption);
    auto *afterPill = valuePill(Part::afterPill, _content.afterValue.value_or(AlertChangeCardContent::emptyValue),
                                QStringLiteral("changeCardAfter"));
    after->addWidget(afterPill);
    layout->addLayout(after, 1);
    return row;
}

QWidget *AlertChangeCard::longDiff()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(diffPanel(Part::beforePanel, QStringLiteral("\u2212"), QStringLiteral("BEFORE"),
                                _content.beforeValue.value_or(AlertChangeCardContent::emptyValue),
                                _content.beforeHighlight, QStringLiteral("changeCardBefore")));
    layout->addWidget(diffPanel(Part::afterPanel, QStringLiteral("+"), QStringLiteral("AFTER"),
                                _content.afterValue.value_or(AlertChangeCardContent::emptyValue),
                                _content.afterHighlight, QStringLiteral("changeCardAfter")));
    return column;
}

QWidget *AlertChangeCard::diffPanel(Part part, const QString &marker, const QString &captionText, const QString &value,
                                    const std::optional<AlertChangeHighlight> &highlight, const QString &objectName)
{
    const Palette palette = colours(part, _brightness);
    auto *panel = new QFrame;
    styleBox(panel, objectName + QStringLiteral("Panel"), palette.fill, palette.border);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(markerChip(marker, palette.accent));
    head->addWidget(caption(captionText, palette.accent), 1);
    layout->addLayout(head);

    auto *view = new SelectableTextView(panel);
    view->setObjectName(objectName);
    view->setFont(monoFont(11));
    view->setTextColour(monoColour(_brightness));
    std::optional<SelectableTextView::Mark> mark;
    if (highlight && !highlight->text.isEmpty())
        mark = SelectableTextView::Mark{highlight->start, highlight->text.size(), palette.accent, palette.markFill};
    view->setContent(value, mark);
    view->setAccessibleName(part == Part::beforePanel ? QStringLiteral("Before") : QStringLiteral("After"));
    layout->addWidget(view);
    return panel;
}
