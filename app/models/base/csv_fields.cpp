#include "models/base/csv_fields.h"

#include <QStringView>

#include <optional>
#include <utility>

#include "models/os/powershell_text.h"

namespace csv {

namespace {

// A field is the record's text in pieces; a field of one piece (most are: no doubled quote,
// no quote in mid-field) is copied once, at its exact size, with no growing buffer.
class FieldText {
public:
    explicit FieldText(QStringView record) : _record(record) {}

    void append(qsizetype from, qsizetype count)
    {
        if (count == 0)
            return;
        if (!_built && (_length == 0 || from == _start + _length)) {
            if (_length == 0)
                _start = from;
            _length += count;
            return;
        }
        if (!_built) {
            _text.reserve(_length + count);
            _text.append(_record.mid(_start, _length));
            _built = true;
        }
        _text.append(_record.mid(from, count));
    }

    QString take()
    {
        QString field = _built ? std::exchange(_text, QString()) : _record.mid(_start, _length).toString();
        _built = false;
        _start = 0;
        _length = 0;
        return field;
    }

private:
    QStringView _record;
    qsizetype _start = 0;
    qsizetype _length = 0;
    bool _built = false;
    QString _text;
};

} // namespace

QStringList splitFields(const QString &record)
{
    QStringList fields;
    fields.reserve(8);
    const QStringView text(record);
    FieldText field(text);
    bool quoted = false;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Plain characters are taken in runs up to the next quote (or comma outside quotes).
        qsizetype end = i;
        while (end < size && text[end] != u'"' && (quoted || text[end] != u','))
            ++end;
        field.append(i, end - i);
        if (end == size)
            break;
        if (text[end] == u',') {
            fields.append(field.take());
        } else if (!quoted) {
            quoted = true;
        } else if (end + 1 < size && text[end + 1] == u'"') {
            field.append(end, 1); // the first quote of the pair is the literal one
            ++end;
        } else {
            quoted = false;
        }
        i = end + 1;
    }
    fields.append(field.take());
    return fields;
}

QString losslessName(const QString &text, const QString *base64)
{
    if (!base64)
        return text;
    const std::optional<QString> decoded = powershell::fromUtf16Base64(*base64);
    if (!decoded)
        return text;
    return powershell::withoutLoneSurrogates(*decoded) == text ? *decoded : text;
}

} // namespace csv
