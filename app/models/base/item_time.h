#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

// A point in time with microseconds, as the stores record it. QDateTime rounds to
// milliseconds, so an item keeps the exact text it was read with and writes that text back
// unchanged; a time made here is written as local ISO-8601 without a zone, with three digits
// of milliseconds and three more only when the microseconds are not zero.
class ItemTime {
public:
    // The current local time.
    ItemTime();

    static ItemTime now() { return ItemTime(); }
    static ItemTime fromMicrosecondsSinceEpoch(std::int64_t micros);
    // ISO-8601 date and time ("2024-05-01T09:30:12.345678", "2024-05-01 09:30", "...Z",
    // "...+02:00", "20240501T093012"); without a zone the time is local. Nothing when the
    // text is not such a date.
    static std::optional<ItemTime> parse(const QString &text);

    std::int64_t microsecondsSinceEpoch() const { return _micros; }
    // The stored form: the text it was parsed from, else the formatted local time.
    const QString &toText() const
    {
        if (_text.isEmpty())
            _text = format(_micros);
        return _text;
    }
    QDateTime toLocalDateTime() const;

    friend bool operator==(const ItemTime &a, const ItemTime &b) { return a._micros == b._micros; }
    friend std::strong_ordering operator<=>(const ItemTime &a, const ItemTime &b) { return a._micros <=> b._micros; }

private:
    ItemTime(std::int64_t micros, QString text) : _micros(micros), _text(std::move(text)) {}
    static QString format(std::int64_t micros);

    std::int64_t _micros;
    mutable QString _text; // formatted on first use: most items read from a file never need "now" as text
};
