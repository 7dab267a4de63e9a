#include "views/widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), _text(text), _maxLines(std::max(maxLines, 1))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColourOf(ColourOf colourOf)
{
    _colourOf = std::move(colourOf);
    update();
}

QColor ElidedLabel::textColour() const
{
    return _colourOf ? _colourOf(this) : palette().color(foregroundRole());
}

QStringList ElidedLabel::linesForWidth(int width) const
{
    QStringList lines;
    if (_text.isEmpty())
        return lines;
    const QFontMetrics metrics = fontMetrics();
    width = std::max(width, 1);
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == _maxLines - 1) {
            // The last line takes the rest of the text and is cut with an ellipsis.
            const QString rest = _text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::visibleLines() const
{
    return linesForWidth(width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(_text), _text.isEmpty() ? 0 : metrics.lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, _text.isEmpty() ? 0 : fontMetrics().lineSpacing());
}

int ElidedLabel::heightForWidth(int width) const
{
    return int(linesForWidth(width).size()) * fontMetrics().lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(textColour());
    const int spacing = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString &line : visibleLines()) {
        painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
