#pragma once

#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <memory>
#include <unordered_set>
#include <vector>

#include "models/base/base_store.h"
#include "models/base/identity_index.h"
#include "models/base/json_text.h"
#include "models/base/store_changes.h"
#include "models/base/item_time.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"

// The part the four stores share: the owned items in file order, loading with the kind's
// reader (a record the reader refuses is logged and skipped, the rest loads; a file whose
// records are all refused is broken), saving, and the
// replace-or-append step of addUpdate that keeps the earliest first-detected time.
//
// The store keeps an index by the kind's identity (its equals and hashCode) beside the list,
// brought up to date by every change the list goes through, so that finding an item never
// scans nor rebuilds: a collection of N items compares in O(N) however many of them are new.
// The list is therefore changed only through the functions below; a kind's identity fields
// are never edited on a stored item (an edit that changes identity is a new item).
template <class Entity> class ItemStore : public BaseStore {
public:
    // Announces every change of items(); a listener may connect through a const store.
    StoreChanges &changes() const { return _changes; }
    using EntityPtr = std::shared_ptr<Entity>;
    using List = std::vector<EntityPtr>;

    using BaseStore::BaseStore;
    virtual ~ItemStore() = default;

    const List &items() const { return _items; }
    // The first stored item equal to `item` (the kind's identity), or null.
    EntityPtr findEqual(const Entity &item) const
    {
        const std::size_t position = _index.find(_items, item);
        return position == IdentityIndex<Entity>::npos ? nullptr : _items[position];
    }
    // The position of the first stored item equal to `item`, or IdentityIndex::npos.
    std::size_t positionOfEqual(const Entity &item) const { return _index.find(_items, item); }
    // The same, with the stored item at `expected` tried first. A collection lists its items in
    // the order the one before it did, which is the store's, so the item after the last one found
    // is nearly always the next: reading the items in order spares a large store the scattered
    // reads of its index.
    std::size_t positionOfEqual(const Entity &item, std::size_t expected) const
    {
        return positionWhere([&item] { return item.hashCode(); },
                             [&item](const Entity &stored) { return stored.equals(item); }, expected);
    }
    // The same for an identity known without an item: `hash()` gives what the kind's hashCode
    // gives for it and `matches` tells a stored item of that identity. The hash is only asked for
    // when the guess misses, which in a listing in store order is seldom.
    template <class Hash, class Match> std::size_t positionWhere(Hash hash, Match matches, std::size_t expected) const
    {
        if (expected < _items.size() && !holdsSameIdentityTwice() && matches(*_items[expected]))
            return expected;
        return _index.findBy(_items, hash(), matches);
    }
    // Two stored items of one identity (a file written so, or a baseline of a listing that
    // named one twice): only the first is found by identity.
    bool holdsSameIdentityTwice() const { return _index.size() != _items.size(); }
    // Set by a load that found no record; the first complete collection fills the store
    // without alerts, however many items it lists.
    bool isFirstRun() const { return _firstRun; }

    // The items are copied here (their texts are shared, not copied), and the copies are
    // serialised and written off the GUI thread, so the stored items never leave it.
    QCoro::Task<> save()
    {
        auto snapshot = std::make_shared<std::vector<Entity>>();
        snapshot->reserve(_items.size());
        for (const EntityPtr &item : _items) {
            if (!_undecided.contains(item))
                snapshot->push_back(*item);
        }
        const std::size_t count = snapshot->size();
        std::function<std::string(std::size_t)> serialise = [snapshot](std::size_t expected) {
            json_text::IndentedArrayText text(expected);
            for (const Entity &item : *snapshot)
                text.appendItem(item);
            return text.take();
        };
        QCoro::Task<> saving = saveInBackground(std::move(serialise), count);
        co_await saving;
    }

    // A new item the user has not decided on yet: compared with and listed in this run, never
    // written to the file, so that it is alerted again after a restart. A decision on its alert
    // (accept, always ignore) stores the alert's own item and ends that, as deleting it does; a
    // note or flag set on the listed item itself (a page's edit) does not.
    void markUndecided(const EntityPtr &item)
    {
        if (item)
            _undecided.insert(item);
    }
    bool isUndecided(const EntityPtr &item) const { return _undecided.contains(item); }
    // Undecided items that are gone from Windows leave the list without a word: nobody accepted them.
    template <class Present> void dropUndecidedUnless(Present present)
    {
        std::unordered_set<EntityPtr> gone;
        for (const EntityPtr &item : _items) {
            if (_undecided.contains(item) && !present(item))
                gone.insert(item);
        }
        if (gone.empty())
            return;
        eraseItemsWhere([&gone](const EntityPtr &item) { return gone.contains(item); });
        for (const EntityPtr &item : gone)
            _undecided.erase(item);
    }

protected:
    // Reads every element; a FirstRunException (no record was ever taken) sets the first-run flag.
    // Other failures are logged with failureMessage (when given) and passed on. The items are
    // made on the loading thread as their elements are decoded, and installed here.
    QCoro::Task<> loadItems(QString failureMessage)
    {
        bool firstRun = false;
        auto reader = std::make_shared<ItemReader>(filePath());
        try {
            QCoro::Task<> loading = loadFromFileInto(reader);
            co_await loading;
            _items.reserve(_items.size() + reader->items.size());
            std::move(reader->items.begin(), reader->items.end(), std::back_inserter(_items));
            reader.reset();
            rebuildIndex();
        } catch (const FirstRunException &) {
            firstRun = true;
        } catch (const std::exception &error) {
            if (!failureMessage.isEmpty())
                _log.e(failureMessage, AppException::textOf(error));
            throw;
        }
        // An empty list is a record taken with nothing in it: what appears later is new.
        if (firstRun)
            _firstRun = true;
        Q_EMIT _changes.reset();
    }

    qsizetype indexOfEqual(const Entity &item) const
    {
        const std::size_t position = _index.find(_items, item);
        return position == IdentityIndex<Entity>::npos ? -1 : qsizetype(position);
    }

    // The changes the list goes through; each keeps the index in step.
    void appendItem(const EntityPtr &item)
    {
        _items.push_back(item);
        _index.insert(_items, _items.size() - 1);
        itemAppended(item);
        Q_EMIT _changes.added(qsizetype(_items.size()) - 1);
    }
    // `item` has the identity of the item it replaces.
    void replaceItemAt(std::size_t position, const EntityPtr &item)
    {
        const EntityPtr previous = std::exchange(_items[position], item);
        // The index holds positions, which stay; only an item of another identity moves them.
        if (!previous->equals(*item))
            rebuildIndex();
        itemReplaced(previous, item);
        Q_EMIT _changes.replaced(qsizetype(position));
    }
    template <class Predicate> void eraseItemsWhere(Predicate predicate)
    {
        std::vector<qsizetype> erased;
        for (std::size_t i = _items.size(); i-- > 0;)
            if (predicate(_items[i]))
                erased.push_back(qsizetype(i));
        if (erased.empty())
            return;
        std::erase_if(_items, predicate);
        rebuildIndex();
        // From the back, so that each announced position is still where the item stood.
        for (qsizetype position : erased)
            Q_EMIT _changes.removed(position);
    }
    void eraseItemAt(std::size_t position)
    {
        _items.erase(_items.begin() + std::ptrdiff_t(position));
        rebuildIndex();
        Q_EMIT _changes.removed(qsizetype(position));
    }
    void resetItems(List items)
    {
        _items = std::move(items);
        rebuildIndex();
        Q_EMIT _changes.reset();
    }

    // For a store that keeps indexes of its own beside the identity index.
    virtual void indexRebuilt() {}
    virtual void itemAppended(const EntityPtr &) {}
    virtual void itemReplaced(const EntityPtr &, const EntityPtr &) {}

    // Replaces the item at position (keeping the earlier first-detected time) or, for -1,
    // stamps it with now and appends it.
    void replaceOrAppend(const EntityPtr &item, qsizetype position)
    {
        if (position >= 0 && _items[std::size_t(position)] == item) {
            // The stored object edited in place: announced, and still undecided if it was.
            replaceItemAt(std::size_t(position), item);
            return;
        }
        _undecided.erase(item);
        if (position < 0) {
            item->firstDetected = ItemTime::now();
            appendItem(item);
            return;
        }
        const EntityPtr &stored = _items[std::size_t(position)];
        _undecided.erase(stored);
        if (stored->firstDetected < item->firstDetected)
            item->firstDetected = stored->firstDetected;
        replaceItemAt(std::size_t(position), item);
    }

    QCoro::Task<> deleteFirstEqual(const Entity &item)
    {
        const qsizetype position = indexOfEqual(item);
        if (position >= 0) {
            _undecided.erase(_items[std::size_t(position)]);
            eraseItemAt(std::size_t(position));
        }
        co_await save();
    }

    QCoro::Task<> completeFirstRun()
    {
        if (!_firstRun)
            co_return;
        _firstRun = false;
        co_await save();
    }

    // Items whose upper-cased fields contain the upper-cased text; all for "" and "*".
    template <class Fields> List searchBy(const QString &text, Fields fields) const
    {
        if (text.isEmpty() || text == QLatin1String("*"))
            return _items;
        const QString needle = text.toUpper();
        // In an ASCII field an ASCII needle is found by upper-casing each character as it is
        // compared, without an upper-cased copy of every field at every keystroke.
        const auto ascii = [](QStringView view) {
            return std::all_of(view.begin(), view.end(), [](QChar c) { return c.unicode() < 0x80; });
        };
        const auto asciiUpper = [](QChar c) {
            return c.unicode() >= u'a' && c.unicode() <= u'z' ? char16_t(c.unicode() - 32) : c.unicode();
        };
        const auto containsAscii = [&](const QString &field) {
            return std::search(field.begin(), field.end(), needle.begin(), needle.end(),
                               [&](QChar a, QChar b) { return asciiUpper(a) == b.unicode(); }) != field.end();
        };
        const bool asciiNeedle = ascii(needle);
        List found;
        for (const EntityPtr &item : _items) {
            for (const QString *field : fields(*item)) {
                if (asciiNeedle && ascii(*field) ? containsAscii(*field) : field->toUpper().contains(needle)) {
                    found.push_back(item);
                    break;
                }
            }
        }
        return found;
    }

    std::unordered_set<EntityPtr> _undecided;
    bool _firstRun = false;

private:
    // Makes the items of a file's elements, on the loading thread; a record the kind's reader
    // refuses is logged and skipped.
    class ItemReader : public ElementReader {
    public:
        explicit ItemReader(QString file) : _file(std::move(file)) {}
        void read(Json &&element) override
        {
            const Json decoded = std::move(element);
            json_text::SharedTexts::Scope sharing(_texts);
            ++_read;
            try {
                items.push_back(Entity::fromJson(decoded));
            } catch (const std::exception &error) {
                ++_refused;
                _log.e(QStringLiteral("Skipping a record of ") + _file + QStringLiteral(" that could not be read"),
                       AppException::textOf(error));
            }
        }
        void discard() override
        {
            items.clear();
            _read = _refused = 0;
        }
        bool refusedEveryElement() const override { return _read > 0 && _refused == _read; }
        List items;

    private:
        QString _file;
        std::size_t _read = 0;
        std::size_t _refused = 0;
        Log _log{QStringLiteral("BaseStore")};
        json_text::SharedTexts _texts;
    };

    mutable StoreChanges _changes;

    void rebuildIndex()
    {
        _index.rebuild(_items);
        indexRebuilt();
    }

    List _items;
    // The position of the first stored item of each identity.
    IdentityIndex<Entity> _index;
};
