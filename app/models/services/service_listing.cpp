#include "models/services/service_listing.h"

#include <utility>

#include "models/base/csv_fields.h"
#include "models/os/text_scan.h"

namespace service_listing {

void RecordFields::add(QStringView field)
{
    if (field.size() < 2 || !field.startsWith(u'"') || !field.endsWith(u'"')) {
        _fields.append(field);
        return;
    }
    const QStringView inner = field.sliced(1, field.size() - 2);
    if (!inner.contains(u'"')) {
        _fields.append(inner);
        return;
    }
    _unescaped.push_back(inner.toString().replace(QStringLiteral("\"\""), QStringLiteral("\"")));
    _fields.append(_unescaped.back());
}

RecordFields::RecordFields(QStringView record)
{
    // The listing quotes every field; only a record of another shape takes the general rule.
    if (csv::splitQuoted(record, _fields, _unescaped))
        return;
    _fields.clear();
    _unescaped.clear();
    const char16_t *const units = record.utf16();
    const qsizetype size = record.size();
    bool quoted = false;
    qsizetype start = 0;
    // Only quotes matter inside quotes; commas and quotes outside.
    for (qsizetype i = text_scan::findEither(units, 0, size, u'"', u','); i < size;
         i = text_scan::findEither(units, i + 1, size, u'"', quoted ? u'"' : u',')) {
        if (units[i] == u'"') {
            quoted = !quoted;
        } else {
            add(record.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (quoted) {
        _fields.clear();
        _unescaped.clear();
        return;
    }
    add(record.sliced(start));
}

} // namespace service_listing

std::optional<QString> ServiceRecordJoiner::add(const QString &line)
{
    if (!_open && line.isEmpty())
        return std::nullopt;
    if (text_scan::count(reinterpret_cast<const char16_t *>(line.constData()), line.size(), u'"') % 2 != 0)
        _oddQuotes = !_oddQuotes;
    if (_oddQuotes) {
        if (_open)
            _pending += QLatin1Char('\n');
        _pending += line;
        _open = true;
        return std::nullopt;
    }
    if (!std::exchange(_open, false))
        return line;
    return std::exchange(_pending, {}) + QLatin1Char('\n') + line;
}

QString ServiceRecordJoiner::dropOpenRecord()
{
    _open = false;
    _oddQuotes = false;
    return std::exchange(_pending, {});
}
