#include "models/services/service_listing.h"

#include <utility>

namespace service_listing {

namespace {

QString unquoted(QStringView field)
{
    if (field.size() < 2 || !field.startsWith(u'"') || !field.endsWith(u'"'))
        return field.toString();
    QString text = field.mid(1, field.size() - 2).toString();
    if (text.contains(u'"'))
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return text;
}

} // namespace

std::optional<QStringList> splitRecord(QStringView record)
{
    QStringList fields;
    // The listing's columns (CIM's and the Base64 name), so the list is made once.
    fields.reserve(32);
    bool quoted = false;
    qsizetype start = 0;
    const qsizetype size = record.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = record.at(i);
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            fields.append(unquoted(record.mid(start, i - start)));
            start = i + 1;
        }
    }
    if (quoted)
        return std::nullopt;
    fields.append(unquoted(record.mid(start)));
    return fields;
}

} // namespace service_listing

std::optional<QString> ServiceRecordJoiner::add(const QString &line)
{
    if (!_open && line.isEmpty())
        return std::nullopt;
    if (line.count(u'"') % 2 != 0)
        _oddQuotes = !_oddQuotes;
    if (_oddQuotes) {
        _pending += line;
        _open = true;
        return std::nullopt;
    }
    _open = false;
    if (_pending.isEmpty())
        return line;
    return std::exchange(_pending, {}) + line;
}

QString ServiceRecordJoiner::dropOpenRecord()
{
    _open = false;
    _oddQuotes = false;
    return std::exchange(_pending, {});
}
