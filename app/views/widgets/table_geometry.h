#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "views/widgets/table_columns.h"

// The arithmetic of the data table, kept apart from the widgets so every rule is checked
// without a window: column widths, slots and order, the double-tap rule, type-ahead, the
// scroll bars' thumbs and the one-time scroll restore.
namespace table_geometry {

inline constexpr double rowHeight = 28;
inline constexpr double headerHeight = 36;
inline constexpr double stripThickness = 15;
inline constexpr double thumbThickness = 4;
inline constexpr double minimumHorizontalThumb = 30;
inline constexpr double minimumVerticalThumb = 8;
inline constexpr double pageStep = 0.9;
inline constexpr double outerMargin = 10; // added to the first and last slot
inline constexpr double resizeHandleWidth = 8;
inline constexpr int doubleTapMs = 350;

// The width of a one-line text in the table's font; injected so that widths are exact in tests.
using TextMeasurer = std::function<double(const QString &text)>;

// A column's width: the user's width, else its preferred width (both within 56..1200), else
// the width measured from its label and distinct samples.
double columnWidth(const TableColumnSpec &column, const QMap<QString, double> &resizedWidths,
                   const TextMeasurer &measure);

// Widths in display order with the table's outer margin on the outermost slots.
QList<double> slotWidths(const QList<double> &widthsInDisplayOrder);

// Column indices in display order: the stored order merged with today's labels, or the
// declared order when that does not name every column once.
QList<int> displayOrder(const QStringList &storedOrder, const QList<TableColumnSpec> &columns);

// The dragged column lands immediately before the target column; nothing when the move is
// refused (same place, or a position outside the order).
std::optional<QList<int>> reorder(const QList<int> &order, int from, int to);

// Inner padding of a slot: 10 at the table's outer edges, 5 between columns, none alone.
struct SlotPadding {
    double start = 0, end = 0;
};
SlotPadding slotPadding(int displayPosition, int columnCount);

// The thumb of one overflow bar. Nothing to draw when the content does not overflow.
struct Thumb {
    double offset = 0, length = 0, travel = 0;
};
std::optional<Thumb> thumb(double viewport, double maxOffset, double offset, double minimumLength);
// Where a drag step along the strip moves the content.
double dragTo(const Thumb &thumb, double viewport, double maxOffset, double offset, double step);
// Where a press on the strip outside the thumb moves the content; nothing on the thumb itself.
std::optional<double> pressTo(const Thumb &thumb, double viewport, double maxOffset, double offset, double position);

// The first row, from the top, whose label starts with the typed letter (case ignored);
// nothing for keys that are not one letter a-z.
std::optional<int> typeAheadRow(const QString &keyText, int rowCount, const std::function<QString(int)> &rowLabel);
// The offset at which the found row is the last visible one, within 0..maxOffset.
double typeAheadOffset(int row, double rowHeight, double viewport, double maxOffset);

// v limited to lo..hi; a range whose bounds cross gives lo, never undefined behaviour.
inline double bounded(double v, double lo, double hi)
{
    if (hi < lo)
        return lo;
    return std::clamp(v, lo, hi);
}

// The double-tap rule on an injected clock.
class TapTracker {
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    explicit TapTracker(Clock clock) : _clock(std::move(clock)) {}

    enum class Outcome { single, doubleTap };
    // A tap on a row; doubleTap when the row takes double taps and the previous tap hit it
    // less than 350 ms ago (the pair is then forgotten, so a third tap starts a new pair).
    Outcome tap(int row, bool rowTakesDoubleTap);

private:
    Clock _clock;
    std::optional<int> _lastRow;
    std::chrono::milliseconds _lastTime{0};
};

// The page's sort: lower-cased texts compared code unit by code unit. A descending sort
// compares less(b, a), so the comparison stays a strict weak ordering.
template <typename T>
void sortByString(bool ascending, std::vector<T> &items, const std::function<QString(const T &)> &textOf)
{
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(textOf(items[i]).toLower(), i);
    if (ascending)
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

} // namespace table_geometry
