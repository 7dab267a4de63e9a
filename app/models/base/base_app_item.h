#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

#include "models/base/event_type.h"
#include "models/base/item_time.h"
#include "models/base/pooled_text.h"
#include "models/base/source_type_enum.h"

namespace json_text {
class FieldWriter;
}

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
    const QString &startupState() const { return _startupState.text(); }
    void setStatus(bool enabled);
    // The state setStatus gives.
    static const QString &stateFor(bool enabled);
    void setStartupState(const QString &state);

    // The item's stored and message form, keys in its kind's fixed order.
    Json toJson() const;
    // The members of that form, to any writer (a store writes them straight into its file).
    virtual void writeFields(json_text::FieldWriter &out) const = 0;
    // Reads any kind back by its "type" key; throws AppException for an unknown kind and for
    // a kind's reader refusing the object.
    static std::shared_ptr<BaseAppItem> fromJson(const Json &object);

    // The alert title and detail line.
    virtual QString getNotificationName() const = 0;
    virtual QString getApplicationPathName() const { return applicationPathName; }

    // What the alert queue tells items by, so that one change seen twice before it is shown
    // queues once: the kind's tag and the parts of its identity. None: the queue names the
    // alert by its texts.
    struct QueueIdentity {
        QString kindTag;
        QStringList parts;
    };
    virtual std::optional<QueueIdentity> queueIdentity() const { return std::nullopt; }

    // The command line of the program the item runs, whose file gives the alert its icon;
    // none for an item that runs no program.
    virtual std::optional<QString> programCommand() const { return std::nullopt; }
    // The file Explorer shows for the item: its program's, unless the kind has a file of its own.
    virtual std::optional<QString> explorerPath() const;
    // The configuration an alert shows for the item as it appears or goes; none when the item
    // has none of its own and the alert's path line stands for it.
    virtual std::optional<QString> configurationText() const { return std::nullopt; }
    // The alert's detail line for a change of this item from `stored` (none for a new item)
    // when the path line would not say what changed; none otherwise.
    virtual std::optional<QString> changeDetail(EventType event, const BaseAppItem *stored) const;

    // The field an alert compares for a change of this item from `stored`, named as the alert
    // shows it, with both values; none when `stored` is of another kind, the kind compares
    // nothing, or nothing it compares differs.
    struct ComparedField {
        QString label;
        QString before;
        QString after;
    };
    virtual std::optional<ComparedField> comparedChange(const BaseAppItem &stored) const;

    // Whether rejecting the item's creation removes it; an item Windows will not remove is
    // disabled instead.
    virtual bool rejectedCreationIsRemoved() const { return true; }
    // Whether rejecting a change from `stored` puts all of it back in Windows.
    virtual bool rejectRestoresAllOf(const BaseAppItem &stored) const;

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
    // The nine base keys; "type" holds the kind's JSON text.
    void writeBaseFields(json_text::FieldWriter &out) const;
    // The lenient base rules shared by the startup, task and environment readers.
    void readBaseJson(const Json &object, const QString &defaultStartupState = QStringLiteral("Enabled"));
    // "firstDetected": missing or empty keeps the current value, unparsable gives now.
    static ItemTime readTime(const QString &text, const ItemTime &current);

private:
    SourceTypeEnum _type;
    bool _status = true;
    static const PooledText &enabledState();
    static const PooledText &stateTextFor(bool enabled);
    PooledText _startupState = enabledState();
};

using ItemPtr = std::shared_ptr<BaseAppItem>;

// Hash and equality over shared items by their identity, for unordered containers.
struct ItemIdentityHash {
    std::size_t operator()(const ItemPtr &item) const { return item ? item->hashCode() : 0; }
};
struct ItemIdentityEqual {
    bool operator()(const ItemPtr &a, const ItemPtr &b) const { return a && b ? a->equals(*b) : a == b; }
};
