#include "views/widgets/compact_switch.h"

#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>

#include "views/app_theme.h"

namespace {
// A standard switch is 52 x 32; scaled into 36 x 22 it keeps its proportions.
constexpr qreal trackWidth = 36;
constexpr qreal trackHeight = 36.0 * 32.0 / 52.0;
} // namespace

CompactSwitch::CompactSwitch(bool value, OnChanged onChanged, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(value);
    setFixedSize(36, 22);
    setCursor(Qt::PointingHandCursor);
    // Every way the user turns it ends in toggled: a click, Space, and a screen reader's
    // Toggle action (which calls toggle() and never emits clicked). The program's own setValue
    // is not the user's.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (!_settingValue && _onChanged)
            _onChanged(checked);
    });
    setOnChanged(std::move(onChanged));
}

void CompactSwitch::setValue(bool value)
{
    const QScopedValueRollback<bool> quiet(_settingValue, true);
    setChecked(value);
}

void CompactSwitch::setOnChanged(OnChanged onChanged)
{
    _onChanged = std::move(onChanged);
    setEnabled(bool(_onChanged));
    update();
}

CompactSwitch::Colours CompactSwitch::colours() const
{
    if (AppTheme::brightnessOf(this) == Brightness::dark) {
        const qreal width = 1.5;
        if (!isEnabled())
            return {QColor::fromRgba(0xFFBDBDBD), QColor::fromRgba(0xFF424242), QColor::fromRgba(0xFFBDBDBD), width};
        if (isChecked())
            return {Qt::white, QColor::fromRgba(0xFF4A9FE0), QColor::fromRgba(0xFF7AB8E8), width};
        return {Qt::white, QColor::fromRgba(0xFF808080), QColor::fromRgba(0xFFE0E0E0), width};
    }
    const ThemeColours theme = AppTheme::lightTheme().colours;
    if (!isEnabled())
        return {theme.switchThumb, theme.switchTrackDisabled, theme.switchTrackDisabled, 0};
    if (isChecked())
        return {theme.switchThumb, theme.switchTrackOn, theme.switchTrackOn, 0};
    return {theme.switchThumb, theme.switchTrackOff, theme.switchOutlineOff, 1};
}

QRectF CompactSwitch::trackRect() const
{
    return QRectF((width() - trackWidth) / 2, (height() - trackHeight) / 2, trackWidth, trackHeight);
}

bool CompactSwitch::hitButton(const QPoint &position) const
{
    return trackRect().contains(position);
}

void CompactSwitch::paintEvent(QPaintEvent *)
{
    const Colours c = colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        trackRect().adjusted(c.outlineWidth / 2, c.outlineWidth / 2, -c.outlineWidth / 2, -c.outlineWidth / 2);
    const qreal radius = track.height() / 2;
    painter.setPen(c.outlineWidth > 0 ? QPen(c.outline, c.outlineWidth) : Qt::NoPen);
    painter.setBrush(c.track);
    painter.drawRoundedRect(track, radius, radius);

    const qreal thumb = isChecked() ? track.height() - 6 : track.height() - 10;
    const qreal centreX = isChecked() ? track.right() - radius : track.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.thumb);
    painter.drawEllipse(QPointF(centreX, track.center().y()), thumb / 2, thumb / 2);
}
