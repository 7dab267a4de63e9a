#include "models/settings/table_column_layout.h"

#include <QSet>

#include <cmath>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// A parse failure is a format error and gives nothing; anything else propagates.
std::optional<Json> parseObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    Json parsed = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

double usable(double value)
{
    return std::isfinite(value) && value >= 0 ? value : 0;
}

} // namespace

TableColumnLayout::TableWidths TableColumnLayout::decode(const std::optional<QString> &text)
{
    TableWidths result;
    const auto root = parseObject(text);
    if (!root)
        return result;
    for (const auto &[table, columns] : root->items()) {
        if (!columns.is_object())
            continue;
        ColumnWidths widths;
        for (const auto &[column, width] : columns.items()) {
            if (!width.is_number())
                continue;
            const double value = width.get<double>();
            if (std::isfinite(value))
                widths.insert(fromStd(column), value);
        }
        result.insert(fromStd(table), widths);
    }
    return result;
}

TableColumnLayout::TableOrders TableColumnLayout::decodeOrder(const std::optional<QString> &text)
{
    TableOrders result;
    const auto root = parseObject(text);
    if (!root)
        return result;
    for (const auto &[table, ids] : root->items()) {
        if (!ids.is_array())
            continue;
        QStringList order;
        for (const auto &id : ids) {
            if (!id.is_string())
                continue;
            const QString column = fromStd(id.get<std::string>());
            if (!column.isEmpty() && !order.contains(column))
                order << column;
        }
        result.insert(fromStd(table), order);
    }
    return result;
}

QString TableColumnLayout::encode(const TableWidths &widths)
{
    Json root = Json::object();
    for (auto table = widths.cbegin(); table != widths.cend(); ++table) {
        Json columns = Json::object();
        for (auto column = table->cbegin(); column != table->cend(); ++column)
            columns[column.key().toStdString()] = column.value();
        root[table.key().toStdString()] = columns;
    }
    return fromStd(root.dump());
}

QString TableColumnLayout::encodeOrder(const TableOrders &orders)
{
    Json root = Json::object();
    for (auto table = orders.cbegin(); table != orders.cend(); ++table) {
        Json ids = Json::array();
        for (const QString &id : table.value())
            ids.push_back(id.toStdString());
        root[table.key().toStdString()] = ids;
    }
    return fromStd(root.dump());
}

double TableColumnLayout::clampResizable(double width, double minimum)
{
    const double effectiveMinimum = std::isfinite(minimum) && minimum > 0 ? minimum : minimumResizableWidth;
    if (!std::isfinite(width) || width < effectiveMinimum)
        return effectiveMinimum;
    if (width > maximumWidth)
        return maximumWidth;
    return width;
}

double TableColumnLayout::fixedWidth(const QList<double> &contentWidths, double extraWidth, double headerWidth,
                                     double minimumWidth)
{
    double content = 0;
    for (double w : contentWidths)
        content = std::max(content, usable(w));
    const double headerPart = usable(headerWidth) + headerPadding;
    const double contentPart = content + usable(extraWidth);
    double result = (headerPart > contentPart ? headerPart : contentPart) + cellPadding;
    if (result < minimumFixedWidth)
        result = minimumFixedWidth;
    if (usable(minimumWidth) > result)
        result = usable(minimumWidth);
    if (result > maximumFixedWidth)
        result = maximumFixedWidth;
    return result;
}

QStringList TableColumnLayout::resolveOrder(const QStringList &storedOrder, const QStringList &currentColumnIds)
{
    QStringList result;
    if (currentColumnIds.isEmpty())
        return result;
    QSet<QString> remaining(currentColumnIds.cbegin(), currentColumnIds.cend());
    for (const QString &id : storedOrder) {
        if (remaining.remove(id))
            result << id;
    }
    for (const QString &id : currentColumnIds) {
        if (remaining.remove(id))
            result << id;
    }
    return result;
}
