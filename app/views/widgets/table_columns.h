#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One column of the data table as a page describes it for each build.
struct TableColumnSpec {
    // The header text, and the column's key in the stored widths and order: unique per table.
    QString label;
    // The width while the user has not resized the column; none = measured from the samples.
    std::optional<double> preferredWidth;
    QStringList sampleValues;
    double extraContentWidth = 0; // room for an icon, a switch or a chip beside the text
    double minimumWidth = 0;
    std::function<void(int columnIndex, bool ascending)> onSort;
};
