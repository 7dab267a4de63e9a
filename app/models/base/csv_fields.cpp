#include "models/base/csv_fields.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>
#include <utility>

#include "models/os/powershell_text.h"
#include "models/os/text_scan.h"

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
    const char16_t *const units = text.utf16();
    qsizetype i = 0;
    while (i < size) {
        // Plain characters are taken in runs up to the next quote (or comma outside quotes).
        const qsizetype end = text_scan::findEither(units, i, size, u'"', quoted ? u'"' : u',');
        field.append(i, end - i);
        if (end == size)
            break;
        if (text[end] == u',') {
            taken(field);
        } else if (!quoted) {
            quoted = true;
        } else if (end + 1 < size && text[end + 1] == u'"') {
            field.append(end, 1); // the first quote of the pair is the literal one
            i = end + 2;
            continue;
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

namespace {

// Hands `piece(text)` each run of a field's text in turn, each run ending with the first quote
// of a pair (the one that stands); stops when `piece` answers false.
template <class Piece> bool forEachPiece(QStringView inner, Piece piece)
{
    const char16_t *const from = inner.utf16();
    const qsizetype length = inner.size();
    for (qsizetype k = 0; k < length;) {
        const qsizetype quote = text_scan::find(from, k, length, u'"');
        const qsizetype end = quote < length ? quote + 1 : length;
        if (!piece(inner.sliced(k, end - k)))
            return false;
        k = end + 1; // past the second quote of the pair
    }
    return true;
}

QString unescaped(QStringView inner)
{
    QString text(inner.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    forEachPiece(inner, [&out](QStringView run) {
        out = std::copy(run.utf16(), run.utf16() + run.size(), out);
        return true;
    });
    text.truncate(out - begin);
    return text;
}

} // namespace

bool QuotedField::holds(QStringView text) const
{
    if (!escaped)
        return inner == text;
    qsizetype at = 0;
    const bool same = forEachPiece(inner, [&](QStringView run) {
        if (run.size() > text.size() - at || run != text.sliced(at, run.size()))
            return false;
        at += run.size();
        return true;
    });
    return same && at == text.size();
}

bool quotedFields(QStringView record, QuotedFieldList &fields, qsizetype limit)
{
    return forEachQuoted(record, limit, [&fields](const QuotedField &field) { fields.append(field); });
}

qsizetype quotedLayout(QStringView record, std::span<const qsizetype> positions, std::span<QuotedField> fields)
{
    Q_ASSERT(positions.size() == fields.size());
    const char16_t *const units = record.utf16();
    const qsizetype size = record.size();
    if (size == 0 || units[0] != u'"')
        return -1;
    // Within a well-formed record the quotes alternate: one opening a field or a pair's second,
    // one closing a field or a pair's first. So a unit is inside a field exactly when an odd
    // number of quotes stand up to it, and every unit outside is a comma that the next field's
    // opening quote follows.
    std::uint32_t carried = 0; // all ones while a field runs on from the block before
    bool commaLast = false;    // the block before ended with a comma between fields
    qsizetype commas = 0;
    qsizetype fieldStart = 0; // the opening quote of the field the commas so far have reached
    std::size_t wanted = 0;
    for (qsizetype at = 0; at < size; at += 32) {
        const auto [quotes, commaUnits] = text_scan::blockMasks(units, at, size, u'"', u',');
        const int width = size - at >= 32 ? 32 : int(size - at);
        const std::uint32_t valid = width == 32 ? ~0u : (1u << width) - 1;
        const std::uint32_t inside = text_scan::prefixXor(quotes) ^ carried;
        const std::uint32_t between = ~inside & ~quotes & valid;
        const std::uint32_t opening = quotes & inside;
        if ((between & ~commaUnits) != 0 || (commaLast && (opening & 1u) == 0) ||
            (between << 1 & valid & ~opening) != 0)
            return -1;
        commaLast = (between >> (width - 1) & 1u) != 0;
        carried = (inside >> (width - 1) & 1u) != 0 ? ~0u : 0;
        std::uint32_t rest = between;
        for (; rest != 0 && wanted < positions.size(); rest &= rest - 1) {
            const qsizetype comma = at + __builtin_ctz(rest);
            if (positions[wanted] == commas)
                fields[wanted++].inner = record.sliced(fieldStart + 1, comma - fieldStart - 2);
            ++commas;
            fieldStart = comma + 1;
        }
        commas += text_scan::bitCount(rest);
    }
    if (carried != 0 || commaLast)
        return -1;
    if (wanted < positions.size() && positions[wanted] == commas)
        fields[wanted++].inner = record.sliced(fieldStart + 1, size - fieldStart - 2);
    // Inside a well-formed field a quote is always the first of a pair.
    for (std::size_t i = 0; i < wanted; ++i)
        fields[i].escaped =
            text_scan::find(fields[i].inner.utf16(), 0, fields[i].inner.size(), u'"') < fields[i].inner.size();
    for (std::size_t i = wanted; i < fields.size(); ++i)
        fields[i] = QuotedField{};
    return commas + 1;
}

bool splitQuoted(QStringView record, FieldList &fields, std::vector<QString> &unescapedTexts)
{
    return forEachQuoted(record, std::numeric_limits<qsizetype>::max(), [&](const QuotedField &field) {
        if (!field.escaped) {
            fields.append(field.inner);
            return;
        }
        // Moving a QString keeps its characters where they are, so the views stay valid.
        unescapedTexts.push_back(unescaped(field.inner));
        fields.append(unescapedTexts.back());
    });
}

FieldViews::FieldViews(QStringView record)
{
    if (splitQuoted(record, _fields, _unescaped))
        return;
    _fields.clear();
    _unescaped.clear();
    FieldText field(record);
    split(record, field, [this](FieldText &done) { _fields.append(done.takeView(_unescaped)); });
}

namespace {

// The column decoded, when it agrees with the text (each lone surrogate read as U+FFFD).
std::optional<QString> agreeingDecode(QStringView text, QStringView base64)
{
    std::optional<QString> decoded = powershell::fromUtf16Base64(base64);
    if (!decoded || powershell::withoutLoneSurrogates(*decoded) != text)
        return std::nullopt;
    return decoded;
}

} // namespace

// The listing prints the column for every record, and nearly every name agrees with it.
bool isUtf16Base64Of(QStringView text, QStringView base64)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype bytes = text.size() * 2;
    if (base64.size() != (bytes + 2) / 3 * 4)
        return false;
    const char16_t *const units = text.utf16();
    const char16_t *const digits = base64.utf16();
    // Three code units are six bytes, eight digits: whole groups first, no byte picked apart.
    const qsizetype whole = text.size() / 3 * 3;
    qsizetype out = 0;
    for (qsizetype u = 0; u < whole; u += 3, out += 8) {
        const std::uint64_t group = std::uint64_t(units[u] & 0xFFu) << 40 | std::uint64_t(units[u] >> 8) << 32 |
                                    std::uint64_t(units[u + 1] & 0xFFu) << 24 | std::uint64_t(units[u + 1] >> 8) << 16 |
                                    std::uint64_t(units[u + 2] & 0xFFu) << 8 | std::uint64_t(units[u + 2] >> 8);
        for (int k = 0; k < 8; ++k) {
            if (digits[out + k] != char16_t(alphabet[group >> (42 - 6 * k) & 63]))
                return false;
        }
    }
    // The last one or two units: two or four bytes, padded.
    const auto byteAt = [units](qsizetype i) -> unsigned {
        const char16_t unit = units[i / 2];
        return i % 2 == 0 ? unit & 0xFFu : unit >> 8u;
    };
    for (qsizetype i = whole * 2; i < bytes; i += 3) {
        const qsizetype left = bytes - i;
        const unsigned group = byteAt(i) << 16 | (left > 1 ? byteAt(i + 1) << 8 : 0u) | (left > 2 ? byteAt(i + 2) : 0u);
        const char last[4] = {alphabet[group >> 18 & 63], alphabet[group >> 12 & 63],
                              left > 1 ? alphabet[group >> 6 & 63] : '=', left > 2 ? alphabet[group & 63] : '='};
        for (const char digit : last) {
            if (digits[out++] != char16_t(digit))
                return false;
        }
    }
    return true;
}

bool holdsNoReplacement(QStringView text)
{
    // Asked of a name in nearly every record of a collection.
    return text_scan::find(text.utf16(), 0, text.size(), char16_t(QChar::ReplacementCharacter)) == text.size();
}

bool isListedExactly(QStringView text)
{
    return text_scan::findEither(text.utf16(), 0, text.size(), char16_t(QChar::ReplacementCharacter), u'\n') ==
           text.size();
}

namespace {

// The name as the listing's lines deliver its text column.
QString asListed(QStringView name)
{
    QString text = powershell::withoutLoneSurrogates(name);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

std::optional<QString> listedName(QStringView text, const QStringView *base64)
{
    if (!base64 || isUtf16Base64Of(text, *base64))
        return text.toString();
    std::optional<QString> decoded = powershell::fromUtf16Base64(*base64);
    // A field that is no Base64 of UTF-16 units is not the column (fields past the listing's
    // own are ignored).
    if (!decoded)
        return text.toString();
    if (asListed(*decoded) != text)
        return std::nullopt;
    return decoded;
}

QString losslessName(const QString &text, const QString *base64)
{
    // A column that agrees with the text exactly would decode to the text again, and so would
    // any column that agrees with a text holding no U+FFFD, where a lone surrogate would show:
    // looking for that character is much shorter than reading the column.
    if (!base64 || holdsNoReplacement(text) || isUtf16Base64Of(text, *base64))
        return text;
    return agreeingDecode(text, *base64).value_or(text);
}

QString losslessName(QStringView text, const QStringView *base64)
{
    if (!base64 || holdsNoReplacement(text) || isUtf16Base64Of(text, *base64))
        return text.toString();
    std::optional<QString> decoded = agreeingDecode(text, *base64);
    return decoded ? std::move(*decoded) : text.toString();
}

} // namespace csv
