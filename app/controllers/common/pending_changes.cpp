#include "controllers/common/pending_changes.h"

#include <algorithm>

PendingChangeList::Hold &PendingChangeList::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        release();
        _list = std::exchange(other._list, {});
        _id = other._id;
    }
    return *this;
}

void PendingChangeList::Hold::release()
{
    if (auto list = _list.lock())
        (*list)->release(_id);
    _list.reset();
}

PendingChangeList::PendingChangeList() : _self(std::make_shared<PendingChangeList *>(this))
{
}

PendingChangeList::~PendingChangeList() = default;

PendingChangeList::Hold PendingChangeList::hold(ItemPtr item)
{
    const quint64 id = _nextId++;
    stamp(item);
    _entries.push_back(Entry{id, std::move(item), std::nullopt});
    return Hold(_self, id);
}

void PendingChangeList::absorbOnce(ItemPtr item, qint64 expiresAtMs)
{
    stamp(item);
    _entries.push_back(Entry{_nextId++, std::move(item), expiresAtMs});
}

void PendingChangeList::release(quint64 id)
{
    const auto it = std::find_if(_entries.begin(), _entries.end(), [id](const Entry &entry) { return entry.id == id; });
    if (it == _entries.end())
        return;
    const ItemPtr item = it->item;
    _entries.erase(it);
    stamp(item);
}

bool PendingChangeList::contains(const BaseAppItem &item, qint64 nowMs) const
{
    return std::any_of(_entries.begin(), _entries.end(), [&](const Entry &entry) {
        return (!entry.expiresAtMs || *entry.expiresAtMs > nowMs) && entry.item->equals(item);
    });
}

bool PendingChangeList::isHeld(const BaseAppItem &item) const
{
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const Entry &entry) { return !entry.expiresAtMs && entry.item->equals(item); });
}

bool PendingChangeList::consumeAbsorbing(const BaseAppItem &item, qint64 nowMs)
{
    std::erase_if(_entries, [nowMs](const Entry &entry) { return entry.expiresAtMs && *entry.expiresAtMs <= nowMs; });
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry &entry) { return entry.expiresAtMs && entry.item->equals(item); });
    if (it == _entries.end())
        return false;
    _entries.erase(it);
    return true;
}

bool PendingChangeList::changedSince(const ItemPtr &item, quint64 generation) const
{
    if (!item || _stamps.empty())
        return false;
    const auto it = _stamps.find(item);
    return it != _stamps.end() && it->second > generation;
}

void PendingChangeList::stamp(const ItemPtr &item)
{
    if (!item)
        return;
    _stamps.insert_or_assign(item, ++_generation);
}
