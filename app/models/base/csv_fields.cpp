#include "models/base/csv_fields.h"

#include <QStringView>

#include <utility>

namespace csv {

QStringList splitFields(const QString &record)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    const QStringView text(record);
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Plain characters are copied in runs up to the next quote (or comma outside quotes).
        qsizetype end = i;
        while (end < size && text[end] != u'"' && (quoted || text[end] != u','))
            ++end;
        field.append(text.mid(i, end - i));
        if (end == size)
            break;
        if (text[end] == u',') {
            fields.append(std::exchange(field, {}));
        } else if (!quoted) {
            quoted = true;
        } else if (end + 1 < size && text[end + 1] == u'"') {
            field.append(u'"');
            ++end;
        } else {
            quoted = false;
        }
        i = end + 1;
    }
    fields.append(field);
    return fields;
}

} // namespace csv
