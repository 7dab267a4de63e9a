#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The stored layouts of the data tables: column widths and column order per table id, kept
// as two JSON texts in the preferences. Reading is tolerant: broken JSON, wrong shapes and
// numbers that are not finite never fail, they give empty maps or skipped entries.
class TableColumnLayout {
public:
    using ColumnWidths = QMap<QString, double>;      // column id -> width in logical pixels
    using TableWidths = QMap<QString, ColumnWidths>; // table id -> its columns
    using TableOrders = QMap<QString, QStringList>;  // table id -> column ids in display order

    static constexpr double maximumWidth = 1200;
    static constexpr double minimumResizableWidth = 56;
    static constexpr double minimumReadWidth = 1;
    static constexpr double headerPadding = 28;
    static constexpr double cellPadding = 16;
    static constexpr double minimumFixedWidth = 72;
    static constexpr double maximumFixedWidth = 480;

    // {"<table>": {"<column>": width, ...}, ...}; nothing or empty text gives an empty map.
    static TableWidths decode(const std::optional<QString> &text);
    // {"<table>": ["<column>", ...], ...}; non-empty texts only, repeats dropped.
    static TableOrders decodeOrder(const std::optional<QString> &text);
    static QString encode(const TableWidths &widths);
    static QString encodeOrder(const TableOrders &orders);

    // A width limited to [minimum, 1200]; a minimum that is not finite and positive means 56,
    // a width that is not finite means the minimum.
    static double clampResizable(double width, double minimum);
    // The width of a column nobody has sized: the larger of the header (plus its padding) and
    // the widest content (plus the extra width), plus the cell padding, kept within 72..480
    // and never below the column's own minimum (the 480 cap wins over that minimum).
    static double fixedWidth(const QList<double> &contentWidths, double extraWidth, double headerWidth,
                             double minimumWidth);
    // Stored columns keep their positions, ids that are no longer columns drop out, columns
    // added since follow in the table's own order.
    static QStringList resolveOrder(const QStringList &storedOrder, const QStringList &currentColumnIds);
};
