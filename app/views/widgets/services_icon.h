#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>
#include <optional>

// The two-gear glyph of the services area, drawn from three layers of the icon font's gear.
class ServicesIcon : public QWidget {
    Q_OBJECT

public:
    explicit ServicesIcon(qreal size, std::optional<QColor> colour = std::nullopt, QWidget *parent = nullptr);

    void setColour(std::optional<QColor> colour);

    struct Layer {
        QRectF box;
        bool cutsGap; // drawn in the surface colour to part the two gears
    };
    // The three layers in drawing order inside a square of the size.
    static std::array<Layer, 3> layers(qreal size);
    // Draws the glyph into the square box.
    static void paint(QPainter &painter, const QRectF &box, const QColor &colour, const QColor &surface);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _size;
    std::optional<QColor> _colour;
};
