#pragma once

#include <QString>

namespace text {

// QString::trimmed() plus any leading U+FEFF, which Windows tools leave at the start of
// their output and which trimmed() keeps.
inline QString trimmed(const QString &value)
{
    qsizetype start = 0;
    while (start < value.size() && (value.at(start) == QChar(0xFEFF) || value.at(start).isSpace()))
        ++start;
    return QStringView(value).mid(start).trimmed().toString();
}

} // namespace text
