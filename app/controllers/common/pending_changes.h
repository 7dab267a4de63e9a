#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/base/base_app_item.h"

// The items of one source whose live change the program itself is making, so that collections
// and task events skip them instead of reporting the program's own change.
//
// A hold is counted and owned: two holders of the same item keep it pending until both have
// let go, and only the holder can let go of its own hold (the Hold object, released when it
// goes out of scope, whatever the outcome of the change). An absorbing entry (a task revert)
// swallows the first task event for its item and expires on its own, so it cannot hide a later
// genuine change. Every hold and release also stamps the item, so a collection that read
// Windows before the change can tell that its view of that item is out of date.
class PendingChangeList {
public:
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept : _list(std::exchange(other._list, {})), _id(other._id) {}
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold() { release(); }

        void release();
        bool isHeld() const { return !_list.expired(); }

    private:
        friend class PendingChangeList;
        Hold(std::weak_ptr<PendingChangeList *> list, quint64 id) : _list(std::move(list)), _id(id) {}
        std::weak_ptr<PendingChangeList *> _list;
        quint64 _id = 0;
    };

    PendingChangeList();
    ~PendingChangeList();
    PendingChangeList(const PendingChangeList &) = delete;
    PendingChangeList &operator=(const PendingChangeList &) = delete;

    // Pending until the returned hold is released.
    [[nodiscard]] Hold hold(ItemPtr item);
    // Pending until the first task event for the item consumes it, or until expiresAtMs.
    void absorbOnce(ItemPtr item, qint64 expiresAtMs);

    // Held, or an unexpired absorbing entry.
    bool contains(const BaseAppItem &item, qint64 nowMs) const;
    bool isHeld(const BaseAppItem &item) const;
    // Removes one unexpired absorbing entry for the item (expired ones are dropped on the way);
    // true when one was consumed.
    bool consumeAbsorbing(const BaseAppItem &item, qint64 nowMs);

    // Raised by every hold, release and absorbing entry.
    quint64 generation() const { return _generation; }
    // True when the item was held, released or absorbed after the given generation.
    bool changedSince(const ItemPtr &item, quint64 generation) const;

    qsizetype size() const { return qsizetype(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }

private:
    struct Entry {
        quint64 id = 0;
        ItemPtr item;
        std::optional<qint64> expiresAtMs; // set for absorbing entries
    };

    void release(quint64 id);
    void stamp(const ItemPtr &item);

    std::vector<Entry> _entries;
    std::unordered_map<ItemPtr, quint64, ItemIdentityHash, ItemIdentityEqual> _stamps;
    quint64 _generation = 0;
    quint64 _nextId = 1;
    // Holds outlive nothing: once the list is gone, releasing one does nothing.
    std::shared_ptr<PendingChangeList *> _self;
};
