#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <limits>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/os/text_scan.h"

namespace csv {

// The fields of one CSV record as the collectors write them (a record may hold line breaks
// inside quotes). A quote outside a quoted part opens one; inside, "" is a literal quote and
// a lone quote closes it; a comma outside quotes ends a field. Quote characters are never
// copied, so a record always has at least one field.
QStringList splitFields(const QString &record);

// Views of a record's fields, room for the longest listing's without growing.
using FieldList = QVarLengthArray<QStringView, 32>;

// A field of a record in which every field is quoted, as it stands between its quotes: each
// quote inside it still a pair when `escaped`.
struct QuotedField {
    QStringView inner;
    bool escaped = false;
    // Whether the field, its pairs read as single quotes, is exactly `text`; nothing is copied.
    bool holds(QStringView text) const;
};
using QuotedFieldList = QVarLengthArray<QuotedField, 32>;

// The first `limit` fields (all, when it has fewer) of a record in which every one of them is
// quoted, as splitQuoted takes them but with no quote pair undone: what a reader looks at
// before deciding to read the record whole. False when those fields have any other shape.
// Fields past the limit are not read: the rules of splitFields give the fields before them
// the same texts whatever follows.
bool quotedFields(QStringView record, QuotedFieldList &fields, qsizetype limit = std::numeric_limits<qsizetype>::max());

// The same, each field handed to `take(field)` as it is met rather than kept: for a reader that
// wants a few fields of many.
template <class Take> bool forEachQuoted(QStringView record, qsizetype limit, Take take)
{
    const char16_t *const units = record.utf16();
    const qsizetype size = record.size();
    // Every quote of a well-formed record is met in order: the one opening a field, the pairs
    // inside it, the one closing it.
    text_scan::Hits quotes(units, size, u'"');
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < limit; ++taken) {
        if (i == size || units[i] != u'"')
            return false;
        quotes.next(); // the opening one, at i
        qsizetype close = quotes.next();
        bool escaped = false;
        while (close + 1 < size && units[close + 1] == u'"') {
            escaped = true;
            quotes.next();
            close = quotes.next();
        }
        if (close == size || (close + 1 < size && units[close + 1] != u','))
            return false;
        take(QuotedField{record.sliced(i + 1, close - i - 1), escaped});
        if (close + 1 == size)
            return true;
        i = close + 2;
    }
    return true;
}

// The number of fields of a record in which every field is quoted, by the rules of
// forEachQuoted, or -1 for a record of any other shape; the fields at `positions` (ascending,
// one for each of `fields`) are kept, those past the last field left empty. For a reader that
// must know a long record has the listing's shape yet keeps two of its fields: the record is
// read 32 units at a time, each block's quotes paired at once, where meeting them one by one
// costs a branch the processor cannot foresee at every quote.
qsizetype quotedLayout(QStringView record, std::span<const qsizetype> positions, std::span<QuotedField> fields);

// The fields of a record in which every field is quoted, "" standing for a quote inside one
// (how every listing prints them): each a view into the record, or, when it held "", into
// text of its own appended to `unescaped`. False for a record of any other shape, with some
// fields perhaps taken; the caller then clears both and reads it by its general rule.
bool splitQuoted(QStringView record, FieldList &fields, std::vector<QString> &unescaped);

// The same fields without a copy each: a field with no doubled quote is a view into the
// record, any other is unescaped into text of its own. Valid while the record and this object
// live; a reader copies only the fields it keeps.
class FieldViews {
public:
    explicit FieldViews(QStringView record);
    qsizetype size() const { return _fields.size(); }
    QStringView at(qsizetype i) const { return _fields[i]; }
    // Null past the last field.
    const QStringView *find(qsizetype i) const { return i < _fields.size() ? &_fields[i] : nullptr; }

private:
    FieldList _fields;
    // Moving a QString keeps its characters where they are, so the views stay valid.
    std::vector<QString> _unescaped;
};

// A name the collectors print twice: as text, which their UTF-8 output cannot hold exactly
// when the name has a lone surrogate (that unit arrives as U+FFFD), and as Base64 of its
// UTF-16LE code units, which holds every unit. The Base64 column is taken when it decodes and
// agrees with the text column (each lone surrogate read as U+FFFD); a column that is absent
// (older output), malformed or disagrees falls back to the text column: that is exact for
// every name without a lone surrogate, while dropping the record would read as the entry's
// removal.
QString losslessName(const QString &text, const QString *base64);
QString losslessName(QStringView text, const QStringView *base64);
// Whether the text holds no U+FFFD: then its losslessName is the text, whatever the column says.
bool holdsNoReplacement(QStringView text);

// A name a listing prints twice, as above, read strictly: the Base64 column, when the record
// has it and it decodes, is the name. On its way the text column loses what UTF-8 cannot hold
// (a lone surrogate arrives as U+FFFD) and what the output's lines cannot (a CR before LF, or
// alone, arrives as LF); a text that differs from the column in anything else belongs to
// another record (stray quotes merged two) and none is answered. Without a column that
// decodes (older output) the text is the name.
std::optional<QString> listedName(QStringView text, const QStringView *base64);
// Whether a listed text can only be the name itself, whatever its column says: it holds
// neither U+FFFD nor a line feed.
bool isListedExactly(QStringView text);
// Whether `base64` is exactly the padded Base64 of the text's UTF-16LE code units, found
// without making either.
bool isUtf16Base64Of(QStringView text, QStringView base64);

} // namespace csv

namespace json_text {

// Writes `text` under `key`. UTF-8 cannot hold a lone surrogate (a name Windows may hold), so
// such a text is also written, as Base64 of its UTF-16LE code units, under `key` inside the
// object's "utf16Base64" object; json_text's text readers take it from there when it agrees with the
// plain key. Files without that object (every older one) read as before.
void putText(nlohmann::ordered_json &object, const char *key, const QString &text);

} // namespace json_text
