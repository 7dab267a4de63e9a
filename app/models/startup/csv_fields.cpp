#include "models/startup/csv_fields.h"

#include <utility>

namespace csv {

QStringList splitFields(const QString &record)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    const qsizetype size = record.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = record.at(i);
        if (quoted) {
            if (c != u'"') {
                field.append(c);
            } else if (i + 1 < size && record.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(std::exchange(field, {}));
        } else {
            field.append(c);
        }
    }
    fields.append(field);
    return fields;
}

} // namespace csv
