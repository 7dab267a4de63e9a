#include "views/widgets/services_icon.h"

#include <QPainter>

#include <cmath>

#include "views/app_asset_image.h"
#include "views/app_theme.h"

namespace {
const QChar gearGlyph(0xe8b8);
}

ServicesIcon::ServicesIcon(qreal size, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), _size(size), _colour(colour)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void ServicesIcon::setColour(std::optional<QColor> colour)
{
    _colour = colour;
    update();
}

QSize ServicesIcon::sizeHint() const
{
    const int side = int(std::ceil(_size));
    return QSize(side, side);
}

std::array<ServicesIcon::Layer, 3> ServicesIcon::layers(qreal size)
{
    const qreal big = 0.75 * size;
    const qreal gap = 2 + 0.5 * size;
    const qreal small = 0.5 * size;
    return {{
        {QRectF(0, size - big, big, big), false},
        {QRectF(size - gap, size - gap, gap, gap), true},
        {QRectF(size - 1 - small, size - 1 - small, small, small), false},
    }};
}

void ServicesIcon::paint(QPainter &painter, const QRectF &box, const QColor &colour, const QColor &surface)
{
    const QString family = AppAssetImage::iconFontFamily();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Layer &layer : layers(box.width())) {
        const QRectF target = layer.box.translated(box.topLeft());
        painter.setPen(layer.cutsGap ? surface : colour);
        if (family.isEmpty()) {
            // Without the icon font the layers are plain discs.
            painter.setBrush(layer.cutsGap ? surface : colour);
            painter.drawEllipse(target.adjusted(1, 1, -1, -1));
            continue;
        }
        QFont font(family);
        font.setPixelSize(std::max(1, int(std::lround(target.height()))));
        painter.setFont(font);
        painter.drawText(target, Qt::AlignCenter, QString(gearGlyph));
    }
    painter.restore();
}

void ServicesIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor colour = _colour.value_or(palette().color(QPalette::WindowText));
    const QColor surface = AppTheme::mainTheme(AppTheme::brightnessOf(this)).colours.surface;
    paint(painter, QRectF(0, 0, _size, _size), colour, surface);
}
