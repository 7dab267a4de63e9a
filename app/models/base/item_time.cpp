#include "models/base/item_time.h"

#include <QRegularExpression>

#include <chrono>
#include <limits>

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::int64_t currentMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

ItemTime::ItemTime() : ItemTime(fromMicrosecondsSinceEpoch(currentMicros()))
{
}

ItemTime ItemTime::fromMicrosecondsSinceEpoch(std::int64_t micros)
{
    return ItemTime(micros, QString());
}

QString ItemTime::format(std::int64_t micros)
{
    const std::int64_t millis = floorDiv(micros, 1000);
    const int rest = int(micros - millis * 1000);
    QString text =
        QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

namespace {

// The form every time this program writes has ("2024-05-01T09:30:12.345" with three or six
// digits after the point, local time): read by hand, as a store of many items holds nothing
// else. Anything else (zones, other separators, other digits) is left to the full pattern.
struct LocalSecond {
    int year, month, day, hour, minute, second;
    friend bool operator==(const LocalSecond &, const LocalSecond &) = default;
};

std::optional<LocalSecond> canonicalLocalTime(QStringView text, int *fraction)
{
    constexpr qsizetype whole = 19; // yyyy-MM-ddTHH:mm:ss
    if (text.size() < whole || text.size() > whole + 10)
        return std::nullopt;
    const auto digits = [&](qsizetype at, qsizetype count) {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    *fraction = 0;
    if (text.size() > whole) {
        if (text[whole] != u'.' || text.size() == whole + 1)
            return std::nullopt;
        const qsizetype count = text.size() - whole - 1;
        if (digits(whole + 1, count) < 0)
            return std::nullopt;
        for (qsizetype i = 0; i < 6; ++i)
            *fraction = *fraction * 10 + (i < count ? text[whole + 1 + i].unicode() - u'0' : 0);
    }
    return LocalSecond{year, month, day, hour, minute, second};
}

// The milliseconds of a local second, or nothing for one that does not exist. Each conversion
// asks the C library for the zone again, and a store holds thousands of items detected in one
// second (its baseline): the last answer is kept for a moment, so a change of the machine's
// zone still shows at the next load.
std::optional<std::int64_t> localMilliseconds(const LocalSecond &local)
{
    struct Answer {
        LocalSecond local;
        std::optional<std::int64_t> milliseconds;
        std::chrono::steady_clock::time_point at;
    };
    thread_local std::optional<Answer> last;
    const auto now = std::chrono::steady_clock::now();
    if (last && last->local == local && now - last->at < std::chrono::seconds(1))
        return last->milliseconds;
    const QDateTime time(QDate(local.year, local.month, local.day), QTime(local.hour, local.minute, local.second),
                         Qt::LocalTime);
    std::optional<std::int64_t> milliseconds;
    if (time.date().isValid() && time.time().isValid() && time.isValid())
        milliseconds = time.toMSecsSinceEpoch();
    last = Answer{local, milliseconds, now};
    return milliseconds;
}

} // namespace

std::optional<ItemTime> ItemTime::parse(const QString &text)
{
    int canonicalFraction = 0;
    if (const std::optional<LocalSecond> local = canonicalLocalTime(text, &canonicalFraction)) {
        const std::optional<std::int64_t> milliseconds = localMilliseconds(*local);
        if (!milliseconds)
            return std::nullopt;
        return ItemTime(*milliseconds * 1000 + canonicalFraction, text);
    }
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    const auto number = [&](int group) {
        return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt();
    };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int fraction = 0; // microseconds; digits beyond the sixth are dropped
    const QStringView digits = match.capturedView(7);
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < digits.size() ? digits.at(i).digitValue() : 0);

    QDateTime whole;
    if (match.capturedView(8).isEmpty()) {
        whole = QDateTime(date, time, Qt::LocalTime);
    } else if (match.capturedView(9).isEmpty()) {
        whole = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = match.capturedView(9) == u"-" ? -1 : 1;
        const int offset = sign * (number(10) * 3600 + number(11) * 60);
        whole = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    if (!whole.isValid())
        return std::nullopt;
    // Six-digit years reach past what microseconds in 64 bits can hold.
    constexpr std::int64_t limit = (std::numeric_limits<std::int64_t>::max() - 999999) / 1000;
    const std::int64_t millis = whole.toMSecsSinceEpoch();
    if (millis > limit || millis < -limit)
        return std::nullopt;
    return ItemTime(millis * 1000 + fraction, text);
}

QDateTime ItemTime::toLocalDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(_micros, 1000), Qt::LocalTime);
}
