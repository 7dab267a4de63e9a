#include "controllers/common/alert_window_frame.h"

#include <algorithm>

namespace alert_window_frame {

QRectF bottomRight(QPointF visiblePosition, QSizeF visibleSize, qreal scaleFactor)
{
    const qreal s = scaleFactor > 0 ? scaleFactor : 1.0;
    const qreal left0 = visiblePosition.x() * s;
    const qreal top0 = visiblePosition.y() * s;
    const qreal right0 = left0 + visibleSize.width() * s;
    const qreal bottom0 = top0 + visibleSize.height() * s;
    const qreal m = margin * s;

    const qreal availableWidth = right0 - left0 - m;
    const qreal w = availableWidth > 0 && availableWidth < width * s ? availableWidth : width * s;
    const qreal availableHeight = bottom0 - top0 - m;
    const qreal h = availableHeight > 0 && availableHeight < maximumHeight * s ? availableHeight : maximumHeight * s;

    const qreal left = std::max(right0 - w - m, left0);
    const qreal top = std::max(bottom0 - h - m, top0);
    return QRectF(left, top, w, h);
}

QRectF forDisplay(const DisplayArea &display)
{
    return bottomRight(display.visiblePosition.value_or(QPointF(0, 0)), display.visibleSize.value_or(display.fullSize),
                       display.scaleFactor.value_or(1.0));
}

} // namespace alert_window_frame
