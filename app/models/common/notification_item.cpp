#include "models/common/notification_item.h"

#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"

using namespace json_text;

NotificationItem::NotificationItem(EventType eventType, std::shared_ptr<BaseAppItem> item, SourceTypeEnum sourceType)
    : sourceType(sourceType), eventType(eventType), sourceItem(std::move(item))
{
    if (sourceItem) {
        notificationName = sourceItem->getNotificationName();
        notificationDetail = sourceItem->getApplicationPathName();
    }
    setSourceType(sourceType);
}

void NotificationItem::setSourceType(SourceTypeEnum kind)
{
    sourceType = kind;
    typeString = source_type::typeLabel(kind);
}

QString NotificationItem::getSummaryText() const
{
    const QString noun = source_type::alertTitleNoun(sourceType);
    switch (eventType) {
    case EventType::ENTRY_MODIFY:
        return noun + QStringLiteral(" change detected");
    case EventType::ENTRY_CREATE:
        return QStringLiteral("New ") + noun + QStringLiteral(" detected");
    case EventType::ENTRY_DELETE:
        return noun + QStringLiteral(" deletion detected");
    case EventType::ENTRY_RENAME:
        return noun + QStringLiteral(" rename was detected");
    }
    return {};
}

QString NotificationItem::getOnlineSearchText(const QString &field) const
{
    QString text;
    if (field == QLatin1String("Name"))
        text = notificationName;
    else if (field == QLatin1String("Path") && sourceItem) {
        text = sourceItem->applicationPathName;
        text.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    }
    QString words = typeString + QLatin1Char('+') + text;
    return words.replace(QLatin1Char(' '), QLatin1Char('+'));
}

NotificationItem::Json NotificationItem::toJson() const
{
    Json json = Json::object();
    json["sourceType"] = toStd(source_type::toJsonText(sourceType));
    json["eventType"] = toStd(event_type::toJsonText(eventType));
    json["changeDescription"] = toStd(changeDescription);
    json["typeString"] = toStd(typeString);
    json["sourceItem"] = sourceItem ? sourceItem->toJson() : Json();
    json["storedItem"] = storedItem ? storedItem->toJson() : Json();
    return json;
}

NotificationItem NotificationItem::fromJson(const Json &object)
{
    requireObject(object, "An alert");
    const QString sourceText = textOr(object, "sourceType");
    const auto kind = source_type::fromJsonText(sourceText);
    if (!kind)
        throw AppException(QStringLiteral("Unknown source type in alert: ") + sourceText);
    const QString eventText = textOr(object, "eventType");
    const auto event = event_type::fromJsonText(eventText);
    if (!event)
        throw AppException(QStringLiteral("Unknown event type in alert: ") + eventText);

    const auto source = object.find("sourceItem");
    if (source == object.end())
        throw AppException(QStringLiteral("An alert without sourceItem"));
    NotificationItem item(*event, BaseAppItem::fromJson(*source), *kind);
    item.changeDescription = requiredText(object, "changeDescription");
    item.typeString = requiredText(object, "typeString");
    if (const auto stored = object.find("storedItem"); stored != object.end() && !stored->is_null())
        item.storedItem = BaseAppItem::fromJson(*stored);
    return item;
}
