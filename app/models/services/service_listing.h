#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include "models/base/csv_fields.h"

#include <optional>
#include <vector>

// The CSV of the services listing (every field quoted, "" for a quote inside one).
namespace service_listing {

// The record's fields with their quotes removed and "" turned into ", split only at commas
// outside quotes. A field with no "" is a view into the record, any other is unescaped into
// text of its own; valid while the record and this object live, so a reader copies only the
// fields it keeps (most of a service's are texts the pool already holds). A record whose
// quotes do not pair up has no fields.
class RecordFields {
public:
    explicit RecordFields(QStringView record);
    qsizetype size() const { return _fields.size(); }
    QStringView at(qsizetype i) const { return _fields[i]; }

private:
    void add(QStringView field);

    csv::FieldList _fields;
    // Moving a QString keeps its characters where they are, so the views stay valid.
    std::vector<QString> _unescaped;
};

} // namespace service_listing

// Gathers the listing's output lines into records. A field holding a line break arrives as
// several lines; they are joined by a line feed (a CR LF inside a field arrives as LF; the name's
// Base64 column holds it exactly), and the record is complete once
// the gathered text holds an even number of double quotes. So a line that ends in an escaped
// quote ("") inside a description does not end the record early.
class ServiceRecordJoiner {
public:
    // The complete record this line finishes, if any. A blank line between records is none.
    std::optional<QString> add(const QString &line);
    bool hasOpenRecord() const { return _open; }
    // Drops a record still open (the output ended or failed inside it); answers it.
    QString dropOpenRecord();

private:
    QString _pending;
    bool _open = false;
    bool _oddQuotes = false;
};
