#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The positions of a list's items by the kind's identity (its equals and hashCode), in one
// flat table: open addressing with linear probing, each slot a position and a part of the
// hash, so a lookup reads one slot run and the one item it names instead of a chain of nodes.
// The first item of each identity is the one indexed. The table knows positions, not items:
// every call is given the list the positions are in.
template <class Entity> class IdentityIndex {
public:
    using List = std::vector<std::shared_ptr<Entity>>;
    static constexpr std::size_t npos = std::size_t(-1);

    std::size_t size() const { return _count; }

    void rebuild(const List &items)
    {
        _count = 0;
        _slots.assign(capacityFor(items.size()), Slot{});
        for (std::size_t i = 0; i < items.size(); ++i)
            insert(items, i);
    }

    // The position of the first item equal to `item`, or npos.
    std::size_t find(const List &items, const Entity &item) const
    {
        if (_count == 0)
            return npos;
        const std::size_t hash = mixed(item.hashCode());
        const std::uint32_t tag = tagOf(hash);
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot &slot = _slots[at];
            if (slot.position == emptySlot)
                return npos;
            if (slot.tag == tag && items[slot.position]->equals(item))
                return slot.position;
        }
    }

    // Indexes items[position], unless an item of its identity is indexed already.
    void insert(const List &items, std::size_t position)
    {
        if ((_count + 1) * 2 > _slots.size()) {
            rebuild(items); // items[position] is in the list already: the rebuild takes it
            return;
        }
        const Entity &item = *items[position];
        const std::size_t hash = mixed(item.hashCode());
        const std::uint32_t tag = tagOf(hash);
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = _slots[at];
            if (slot.position == emptySlot) {
                slot = Slot{tag, std::uint32_t(position)};
                ++_count;
                return;
            }
            if (slot.tag == tag && items[slot.position]->equals(item))
                return;
        }
    }

private:
    static constexpr std::uint32_t emptySlot = std::uint32_t(-1);
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = emptySlot;
    };

    // Spreads hashes whose low bits say little (object addresses, small integers) over the table.
    static std::size_t mixed(std::size_t hash)
    {
        const std::uint64_t h = std::uint64_t(hash) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h ^ (h >> 32));
    }
    static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }
    // At most half full, a power of two.
    static std::size_t capacityFor(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2 + 2)
            capacity *= 2;
        return capacity;
    }

    std::vector<Slot> _slots;
    std::size_t _count = 0;
};
