#include "views/widgets/elided_label.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "views/accessible_text.h"

namespace {

// A screen reader reads the whole text, never the cut lines that are painted.
class ElidedLabelAccessible : public QAccessibleWidget, public ReadOnlyTextInterface {
public:
    explicit ElidedLabelAccessible(ElidedLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        if ((kind == QAccessible::Name && widget()->accessibleName().isEmpty()) || kind == QAccessible::Value)
            return shownText();
        return QAccessibleWidget::text(kind);
    }

protected:
    QString shownText() const override { return static_cast<const ElidedLabel *>(widget())->text(); }
};

QAccessibleInterface *elidedLabelFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("ElidedLabel") && object && object->isWidgetType())
        return new ElidedLabelAccessible(static_cast<ElidedLabel *>(object));
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), _text(text), _maxLines(std::max(maxLines, 1))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(elidedLabelFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == _text)
        return;
    const QString before = _text;
    _text = text;
    updateGeometry();
    update();
    // Status texts change while the user is elsewhere: a reader is told the new text.
    accessible_text::changed(this, before, _text, accessibleName().isEmpty());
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
