#include "views/widgets/table_geometry.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include "models/settings/table_column_layout.h"

namespace table_geometry {

double columnWidth(const TableColumnSpec &column, const QMap<QString, double> &resizedWidths,
                   const TextMeasurer &measure)
{
    const double minimum = TableColumnLayout::minimumResizableWidth;
    if (const auto it = resizedWidths.find(column.label); it != resizedWidths.end())
        return TableColumnLayout::clampResizable(*it, minimum);
    if (column.preferredWidth)
        return TableColumnLayout::clampResizable(*column.preferredWidth, minimum);
    QList<double> contents;
    QSet<QString> seen;
    for (const QString &sample : column.sampleValues) {
        if (seen.contains(sample))
            continue;
        seen.insert(sample);
        contents << (sample.isEmpty() ? 0.0 : measure(sample));
    }
    const double header = column.label.isEmpty() ? 0.0 : measure(column.label);
    return TableColumnLayout::fixedWidth(contents, column.extraContentWidth, header, column.minimumWidth);
}

QList<double> slotWidths(const QList<double> &widths)
{
    QList<double> slots = widths;
    if (slots.size() == 1) {
        slots[0] += 2 * outerMargin;
    } else if (slots.size() > 1) {
        slots.first() += outerMargin;
        slots.last() += outerMargin;
    }
    return slots;
}

QList<int> displayOrder(const QStringList &storedOrder, const QList<TableColumnSpec> &columns)
{
    QStringList labels;
    for (const TableColumnSpec &column : columns)
        labels << column.label;
    const QStringList resolved = TableColumnLayout::resolveOrder(storedOrder, labels);
    QList<int> order;
    QSet<int> used;
    for (const QString &label : resolved) {
        const int index = labels.indexOf(label);
        if (index < 0 || used.contains(index))
            break;
        used.insert(index);
        order << index;
    }
    if (order.size() != columns.size()) {
        order.clear();
        for (int i = 0; i < columns.size(); ++i)
            order << i;
    }
    return order;
}

std::optional<QList<int>> reorder(const QList<int> &order, int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= order.size() || to >= order.size())
        return std::nullopt;
    QList<int> moved = order;
    const int column = moved.takeAt(from);
    moved.insert(from > to ? to : to - 1, column);
    return moved;
}

SlotPadding slotPadding(int position, int count)
{
    if (count <= 1)
        return {};
    return {position == 0 ? outerMargin : 5.0, position == count - 1 ? outerMargin : 5.0};
}

std::optional<Thumb> thumb(double viewport, double maxOffset, double offset, double minimumLength)
{
    if (!(viewport > 0) || !(maxOffset > 0))
        return std::nullopt;
    Thumb t;
    t.length = bounded(viewport / (maxOffset + viewport) * viewport, minimumLength, viewport);
    t.travel = std::max(0.0, viewport - t.length);
    t.offset = t.travel > 0 ? bounded(offset, 0, maxOffset) / maxOffset * t.travel : 0;
    return t;
}

double dragTo(const Thumb &t, double, double maxOffset, double offset, double step)
{
    if (!(t.travel > 0))
        return offset;
    return bounded(offset + step / t.travel * maxOffset, 0, maxOffset);
}

std::optional<double> pressTo(const Thumb &t, double viewport, double maxOffset, double offset, double position)
{
    if (position > t.offset + t.length)
        return bounded(offset + pageStep * viewport, 0, maxOffset);
    if (position < t.offset)
        return bounded(offset - pageStep * viewport, 0, maxOffset);
    return std::nullopt;
}

std::optional<int> typeAheadRow(const QString &keyText, int rowCount, const std::function<QString(int)> &rowLabel)
{
    static const QRegularExpression letter(QStringLiteral("^[a-z]$"));
    const QString key = keyText.toLower();
    if (!letter.match(key).hasMatch())
        return std::nullopt;
    for (int row = 0; row < rowCount; ++row) {
        if (rowLabel(row).toLower().startsWith(key))
            return row;
    }
    return std::nullopt;
}

double typeAheadOffset(int row, double height, double viewport, double maxOffset)
{
    return bounded((row + 1) * height - viewport, 0, std::max(0.0, maxOffset));
}

TapTracker::Outcome TapTracker::tap(int row, bool rowTakesDoubleTap)
{
    const auto now = _clock();
    if (rowTakesDoubleTap && _lastRow == row && now - _lastTime < std::chrono::milliseconds(doubleTapMs)) {
        _lastRow.reset();
        return Outcome::doubleTap;
    }
    _lastRow = row;
    _lastTime = now;
    return Outcome::single;
}

} // namespace table_geometry
