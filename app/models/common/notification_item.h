#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

#include "models/base/base_app_item.h"
#include "models/base/event_type.h"
#include "models/base/source_type_enum.h"

// One detected change: the kind, the event, the item as found now (for a deletion, the
// stored item) and the stored item before the change. The record shares its items with the
// stores; its JSON is what travels between the main window and an alert window.
class NotificationItem {
public:
    using Json = nlohmann::ordered_json;

    NotificationItem(EventType eventType, std::shared_ptr<BaseAppItem> item, SourceTypeEnum sourceType);

    SourceTypeEnum sourceType;
    EventType eventType;
    QString notificationName;   // derived from the item
    QString changeDescription;  // written by the engine
    QString notificationDetail; // derived from the item
    QString typeString;
    std::shared_ptr<BaseAppItem> sourceItem;
    std::shared_ptr<BaseAppItem> storedItem; // none for a new item

    // Sets the kind and its type label.
    void setSourceType(SourceTypeEnum kind);
    // "New Startup App detected", "Service change detected", ...
    QString getSummaryText() const;
    // Web search words for the field "Name" or "Path"; blanks become "+".
    QString getOnlineSearchText(const QString &field) const;

    Json toJson() const;
    // Throws AppException for missing or unknown kinds, a malformed item or missing texts.
    static NotificationItem fromJson(const Json &object);
};
