#include "views/first_detected_format.h"

#include "models/base/item_time.h"

namespace first_detected {

QString format(const ItemTime &time)
{
    return time.toLocalDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString format(const QString &isoText)
{
    const std::optional<ItemTime> time = ItemTime::parse(isoText);
    return time ? format(*time) : isoText;
}

QString sortText(const ItemTime &time)
{
    return time.toText();
}

QString Texts::format(const ItemTime &time)
{
    auto known = _texts.constFind(time.microsecondsSinceEpoch());
    if (known == _texts.constEnd())
        known = _texts.insert(time.microsecondsSinceEpoch(), first_detected::format(time));
    return *known;
}

} // namespace first_detected
