#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The primary display as the engine places a new alert window on it. Absent parts read as the
// origin, the full size and a scale of 1.
struct DisplayArea {
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    QSizeF fullSize;
    std::optional<qreal> scaleFactor;
};

namespace alert_window_frame {

inline constexpr qreal width = 500;
inline constexpr qreal maximumHeight = 920;
inline constexpr qreal margin = 50;

// Where a new alert window starts when the display cannot be read.
inline QRectF fallback()
{
    return QRectF(80, 80, 500, 920);
}

// 500 x 920 scaled pixels with the right and bottom edges 50 scaled pixels in from the visible
// area's, shrunk to the space there is on small displays and never left of or above the visible
// area. Logical position and size in, physical and unrounded out. The alert window's own first
// frame is this one too (NotificationDialogPlacement::bottomRightFrame).
QRectF bottomRight(QPointF visiblePosition, QSizeF visibleSize, qreal scaleFactor);

QRectF forDisplay(const DisplayArea &display);

} // namespace alert_window_frame
