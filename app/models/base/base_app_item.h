#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <memory>

#include "models/base/item_time.h"
#include "models/base/source_type_enum.h"

// The common base of the four monitored kinds. Items are shared: a store owns them and alert
// records and pages refer to the same objects, so an edit through a page is the stored item.
class BaseAppItem {
public:
    using Json = nlohmann::ordered_json;

    virtual ~BaseAppItem() = default;

    QString name;
    QString applicationPathName; // the path or command shown for the item
    QString userNote;
    ItemTime firstDetected; // when the program first recorded the item
    bool alwaysIgnore = false;
    bool alwaysIgnoreXML = false; // kept for the service form; nothing sets it
    bool isLive = false;          // kept for the service form; nothing sets it

    SourceTypeEnum type() const { return _type; }

    // "Enabled" and true go together; setting one sets the other.
    bool status() const { return _status; }
    const QString &startupState() const { return _startupState; }
    void setStatus(bool enabled);
    void setStartupState(const QString &state);

    // The item's stored and message form, keys in its kind's fixed order.
    virtual Json toJson() const = 0;
    // Reads any kind back by its "type" key; throws AppException for an unknown kind and for
    // a kind's reader refusing the object.
    static std::shared_ptr<BaseAppItem> fromJson(const Json &object);

    // The alert title and detail line.
    virtual QString getNotificationName() const = 0;
    virtual QString getApplicationPathName() const { return applicationPathName; }

    // Deletes the item in Windows or throws ItemNotRemovedException. Each kind that can be
    // removed overrides it. The caller keeps the item alive until the task ends.
    virtual QCoro::Task<> remove();

    // Identity as the stores and the engine match items; object identity unless a kind
    // says otherwise.
    virtual bool equals(const BaseAppItem &other) const { return this == &other; }
    virtual std::size_t hashCode() const { return std::hash<const void *>()(this); }
    friend bool operator==(const BaseAppItem &a, const BaseAppItem &b) { return a.equals(b); }

protected:
    explicit BaseAppItem(SourceTypeEnum type) : _type(type) {}
    BaseAppItem(const BaseAppItem &) = default;
    BaseAppItem &operator=(const BaseAppItem &) = default;

    // The stored pair as read, even when the two disagree.
    void restoreState(bool status, const QString &state)
    {
        _status = status;
        _startupState = state;
    }
    // The nine base keys; "type" already holds the kind's JSON text.
    Json baseJson() const;
    // The lenient base rules shared by the startup, task and environment readers.
    void readBaseJson(const Json &object, const QString &defaultStartupState = QStringLiteral("Enabled"));
    // "firstDetected": missing or empty keeps the current value, unparsable gives now.
    static ItemTime readTime(const QString &text, const ItemTime &current);

private:
    SourceTypeEnum _type;
    bool _status = true;
    QString _startupState = QStringLiteral("Enabled");
};

using ItemPtr = std::shared_ptr<BaseAppItem>;

// Hash and equality over shared items by their identity, for unordered containers.
struct ItemIdentityHash {
    std::size_t operator()(const ItemPtr &item) const { return item ? item->hashCode() : 0; }
};
struct ItemIdentityEqual {
    bool operator()(const ItemPtr &a, const ItemPtr &b) const { return a && b ? a->equals(*b) : a == b; }
};
