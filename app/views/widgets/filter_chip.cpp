#include "views/widgets/filter_chip.h"

#include <QPainter>

#include "views/app_theme.h"

namespace {

QFont chipFont(const QWidget *w, int pixelSize, int weight)
{
    QFont font = w->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

void setUp(QAbstractButton *button, const QString &label, bool selected)
{
    button->setText(label);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

FilterChip::FilterChip(const QString &label, bool selected, OnChanged onChanged, QWidget *parent)
    : QAbstractButton(parent), _onChanged(std::move(onChanged))
{
    setUp(this, label, selected);
    setFixedHeight(32);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (_onChanged)
            _onChanged(on);
    });
}

QSize FilterChip::sizeHint() const
{
    return QSize(QFontMetrics(chipFont(this, 13, 500)).horizontalAdvance(text()) + 24, 32);
}

FilterChip::Colours FilterChip::colours() const
{
    const Brightness b = AppTheme::brightnessOf(this);
    const QColor blue = AppTheme::railSelectedForeground(b); // the accent of the brightness
    if (isChecked())
        return {AppTheme::withOpacity(blue, 0.14), AppTheme::withOpacity(blue, 0.45), blue};
    return {Qt::transparent, b == Brightness::dark ? AppTheme::borderDark() : QColor::fromRgba(0xFFD1D5DB),
            AppTheme::secondaryText(b)};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    const Colours c = colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.fill);
    painter.drawRoundedRect(box, 8, 8);
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::railSelectedForeground(AppTheme::brightnessOf(this)), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
    painter.setFont(chipFont(this, 13, 500));
    painter.setPen(c.text);
    painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

ColourPill::ColourPill(const QString &label, const QColor &colour, bool selected, OnChanged onChanged, QWidget *parent)
    : QAbstractButton(parent), _colour(colour), _onChanged(std::move(onChanged))
{
    setUp(this, label, selected);
    setFixedHeight(30);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (_onChanged)
            _onChanged(on);
    });
}

QSize ColourPill::sizeHint() const
{
    return QSize(QFontMetrics(chipFont(this, 12, 600)).horizontalAdvance(text()) + 12 + 6 + 6 + 12, 30);
}

ColourPill::Colours ColourPill::colours() const
{
    if (isChecked())
        return {AppTheme::withOpacity(_colour, 0.12), AppTheme::withOpacity(_colour, 0.45),
                QColor::fromRgba(0xFF111827)};
    return {Qt::white, QColor::fromRgba(0xFFD1D5DB), QColor::fromRgba(0xFF111827)};
}

void ColourPill::paintEvent(QPaintEvent *)
{
    const Colours c = colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Over a dark page the 12 % tint needs its white ground to keep the dark label readable.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawEllipse(QRectF(12, height() / 2.0 - 3, 6, 6));
    if (hasFocus()) {
        painter.setPen(QPen(_colour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1, box.height() / 2 - 1);
    }
    painter.setFont(chipFont(this, 12, 600));
    painter.setPen(c.text);
    painter.drawText(QRectF(24, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}
