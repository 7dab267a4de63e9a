#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

class ItemTime;

// The first-detected time as the list pages and properties dialogs show it: local day,
// month, four-digit year, hour and minute ("05/03/2025 09:07"). The table sorts the column by
// the stored ISO-8601 text instead, so that sorting follows time.
namespace first_detected {

QString format(const ItemTime &time);
// The same for a stored text; a text that is not a time is shown as written.
QString format(const QString &isoText);
QString sortText(const ItemTime &time);

// The texts of the times a page has shown, by time: a local time reads the zone again each
// time it is formatted, and a page builds its rows again at every keystroke of its search.
class Texts {
public:
    QString format(const ItemTime &time);

private:
    QHash<std::int64_t, QString> _texts;
};

} // namespace first_detected
