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
        reset();
        return field;
    }

    // The field as a view into the record when it is one piece of it; otherwise its own text
    // is moved into `unescaped`, and the view is into that.
    QStringView takeView(std::vector<QString> &unescaped)
    {
        QStringView field;
        if (_built) {
            unescaped.push_back(std::exchange(_text, QString()));
            field = unescaped.back();
        } else {
            field = _record.mid(_start, _length);
        }
        reset();
        return field;
    }

private:
    void reset()
    {
        _built = false;
        _start = 0;
        _length = 0;
    }

    QStringView _record;
    qsizetype _start = 0;
    qsizetype _length = 0;
    bool _built = false;
    QString _text;
};

// Calls `taken(field)` for each field in turn.
template <class Taken> void split(QStringView text, FieldText &field, Taken taken)
{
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
            taken(field);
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
    taken(field);
}

} // namespace

QStringList splitFields(const QString &record)
{
    QStringList fields;
    fields.reserve(8);
    const QStringView text(record);
    FieldText field(text);
    split(text, field, [&fields](FieldText &done) { fields.append(done.take()); });
    return fields;
}

FieldViews::FieldViews(QStringView record)
{
    FieldText field(record);
    split(record, field, [this](FieldText &done) { _fields.append(done.takeView(_unescaped)); });
}

namespace {

// Whether `base64` is exactly the padded Base64 of the text's UTF-16LE code units, found
// without making either: the listing prints the column for every record, and nearly every
// name agrees with it.
bool isBase64OfUtf16(QStringView text, QStringView base64)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype bytes = text.size() * 2;
    if (base64.size() != (bytes + 2) / 3 * 4)
        return false;
    const auto byteAt = [text](qsizetype i) -> unsigned {
        const char16_t unit = text[i / 2].unicode();
        return i % 2 == 0 ? unit & 0xFFu : unit >> 8;
    };
    qsizetype out = 0;
    for (qsizetype i = 0; i < bytes; i += 3) {
        const qsizetype left = bytes - i;
        const unsigned group = byteAt(i) << 16 | (left > 1 ? byteAt(i + 1) << 8 : 0u) | (left > 2 ? byteAt(i + 2) : 0u);
        const char digits[4] = {alphabet[group >> 18 & 63], alphabet[group >> 12 & 63],
                                left > 1 ? alphabet[group >> 6 & 63] : '=', left > 2 ? alphabet[group & 63] : '='};
        for (const char digit : digits) {
            if (base64[out++] != QLatin1Char(digit))
                return false;
        }
    }
    return true;
}

// The column decoded, when it agrees with the text (each lone surrogate read as U+FFFD).
std::optional<QString> agreeingDecode(QStringView text, QStringView base64)
{
    std::optional<QString> decoded = powershell::fromUtf16Base64(base64);
    if (!decoded || powershell::withoutLoneSurrogates(*decoded) != text)
        return std::nullopt;
    return decoded;
}

} // namespace

QString losslessName(const QString &text, const QString *base64)
{
    // The column agrees with the text exactly: decoding it would give the text again.
    if (!base64 || isBase64OfUtf16(text, *base64))
        return text;
    return agreeingDecode(text, *base64).value_or(text);
}

QString losslessName(QStringView text, const QStringView *base64)
{
    if (!base64 || isBase64OfUtf16(text, *base64))
        return text.toString();
    std::optional<QString> decoded = agreeingDecode(text, *base64);
    return decoded ? std::move(*decoded) : text.toString();
}

} // namespace csv
