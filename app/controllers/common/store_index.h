#pragma once

#include <QtGlobal>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Finds a store's item by the kind's identity (its equals and hashCode) in constant time, so a
// collection of N items is compared in O(N) rather than with a scan per item. The first stored
// item of an identity wins, as the stores' own find does.
//
// The index follows its store between lookups: when the list has changed (a decision added,
// replaced or removed an item between two streamed lines), it is rebuilt before it answers.
template <class Entity> class StoreIndex {
public:
    using Ptr = std::shared_ptr<Entity>;
    using List = std::vector<Ptr>;

    struct Hash {
        std::size_t operator()(const Ptr &item) const { return item ? item->hashCode() : 0; }
    };
    struct Equal {
        bool operator()(const Ptr &a, const Ptr &b) const { return a && b ? a->equals(*b) : a == b; }
    };
    using Set = std::unordered_set<Ptr, Hash, Equal>;

    explicit StoreIndex(const List &items) : _items(&items) { rebuild(); }

    // The stored item equal to `live`, or null.
    Ptr find(const Ptr &live)
    {
        if (isStale())
            rebuild();
        const auto it = _positions.find(live);
        if (it == _positions.end())
            return nullptr;
        if (it->second < _items->size() && (*_items)[it->second] && (*_items)[it->second]->equals(*live))
            return (*_items)[it->second];
        rebuild();
        const auto again = _positions.find(live);
        return again == _positions.end() ? nullptr : (*_items)[again->second];
    }

private:
    bool isStale() const
    {
        if (_items->size() != _size)
            return true;
        return _size > 0 && (_items->front() != _front || _items->back() != _back);
    }

    void rebuild()
    {
        _positions.clear();
        _positions.reserve(_items->size());
        for (std::size_t i = 0; i < _items->size(); ++i) {
            if ((*_items)[i])
                _positions.emplace((*_items)[i], i);
        }
        _size = _items->size();
        _front = _size ? _items->front() : nullptr;
        _back = _size ? _items->back() : nullptr;
    }

    const List *_items;
    std::unordered_map<Ptr, std::size_t, Hash, Equal> _positions;
    std::size_t _size = 0;
    Ptr _front;
    Ptr _back;
};
