#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What an index tells items by: by default the kind's identity (its equals and hashCode).
struct ItemIdentityKey {
    template <class Entity> static std::size_t hash(const Entity &item) { return item.hashCode(); }
    template <class Entity> static bool equal(const Entity &a, const Entity &b) { return a.equals(b); }
};

// The positions of a list's items by a key (by default the kind's identity), in one flat
// table: open addressing with linear probing, each slot a position and 32 bits of the key's
// hash, so a lookup reads one slot run and the one item it names instead of a chain of nodes,
// and the table grows without reading a single item again. The first item of each key is the
// one indexed. The table knows positions, not items: every call is given the list the
// positions are in.
template <class Entity, class Key = ItemIdentityKey> class IdentityIndex {
public:
    using List = std::vector<std::shared_ptr<Entity>>;
    static constexpr std::size_t npos = std::size_t(-1);

    std::size_t size() const { return _count; }

    void rebuild(const List &items)
    {
        _count = 0;
        _slots.assign(capacityFor(items.size()), Slot{});
        for (std::size_t i = 0; i < items.size(); ++i)
            place(items, i);
    }

    // The position of the first item equal to `item`, or npos.
    std::size_t find(const List &items, const Entity &item) const
    {
        return findBy(items, Key::hash(item), [&](const Entity &stored) { return Key::equal(stored, item); });
    }

    // The position of the first item whose key hashes to `hash` (as Key::hash would) and that
    // `matches`, or npos.
    template <class Match> std::size_t findBy(const List &items, std::size_t hash, Match matches) const
    {
        if (_count == 0)
            return npos;
        const std::uint32_t code = codeOf(hash);
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = code & mask;; at = (at + 1) & mask) {
            const Slot &slot = _slots[at];
            if (slot.position == emptySlot)
                return npos;
            if (slot.code == code && matches(*items[slot.position]))
                return slot.position;
        }
    }

    // Indexes items[position], unless an item of its key is indexed already.
    void insert(const List &items, std::size_t position)
    {
        if ((_count + 1) * 2 > _slots.size())
            grow();
        place(items, position);
    }

private:
    static constexpr std::uint32_t emptySlot = std::uint32_t(-1);
    struct Slot {
        std::uint32_t code = 0;
        std::uint32_t position = emptySlot;
    };

    void place(const List &items, std::size_t position)
    {
        const Entity &item = *items[position];
        const std::uint32_t code = codeOf(Key::hash(item));
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = code & mask;; at = (at + 1) & mask) {
            Slot &slot = _slots[at];
            if (slot.position == emptySlot) {
                slot = Slot{code, std::uint32_t(position)};
                ++_count;
                return;
            }
            if (slot.code == code && Key::equal(*items[slot.position], item))
                return;
        }
    }

    // Twice the slots, each entry moved by the hash it keeps: no item is read, which at a
    // hundred thousand items scattered over the heap is most of the cost of growing.
    void grow()
    {
        std::vector<Slot> previous(capacityFor(_count + 1), Slot{});
        previous.swap(_slots);
        const std::size_t mask = _slots.size() - 1;
        for (const Slot &slot : previous) {
            if (slot.position == emptySlot)
                continue;
            std::size_t at = slot.code & mask;
            while (_slots[at].position != emptySlot)
                at = (at + 1) & mask;
            _slots[at] = slot;
        }
    }

    // Spreads hashes whose low bits say little (object addresses, small integers) over the
    // table, and folds the high half into the 32 bits a slot keeps.
    static std::uint32_t codeOf(std::size_t hash)
    {
        const std::uint64_t h = std::uint64_t(hash) * 0x9E3779B97F4A7C15ull;
        return std::uint32_t(h ^ (h >> 32));
    }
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
