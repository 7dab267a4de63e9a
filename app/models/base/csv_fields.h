#pragma once

#include <QString>
#include <QStringList>

namespace csv {

// The fields of one CSV record as the collectors write them (a record may hold line breaks
// inside quotes). A quote outside a quoted part opens one; inside, "" is a literal quote and
// a lone quote closes it; a comma outside quotes ends a field. Quote characters are never
// copied, so a record always has at least one field.
QStringList splitFields(const QString &record);

} // namespace csv
