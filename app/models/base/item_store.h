#pragma once

#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "models/base/base_store.h"
#include "models/base/item_time.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"

// The part the four stores share: the owned items in file order, loading with the kind's
// reader (a record the reader refuses is logged and skipped, the rest loads), saving, and the
// replace-or-append step of addUpdate that keeps the earliest first-detected time.
template <class Entity> class ItemStore : public BaseStore {
public:
    using EntityPtr = std::shared_ptr<Entity>;
    using List = std::vector<EntityPtr>;

    using BaseStore::BaseStore;

    const List &items() const { return _items; }
    // Set by a load that found no file or no items; the first collection fills the store
    // without alerts.
    bool isFirstRun() const { return _firstRun; }

    QCoro::Task<> save() { co_await saveToFile(toJsonArray()); }

    Json toJsonArray() const
    {
        Json array = Json::array();
        for (const EntityPtr &item : _items) {
            if (!_undecided.contains(item))
                array.push_back(item->toJson());
        }
        return array;
    }

    // A new item the user has not decided on yet: compared with and listed in this run, never
    // written to the file, so that it is alerted again after a restart. Storing it (accept,
    // always-ignore) or deleting it ends that.
    void markUndecided(const EntityPtr &item)
    {
        if (item)
            _undecided.insert(item);
    }
    bool isUndecided(const EntityPtr &item) const { return _undecided.contains(item); }
    // Undecided items that are gone from Windows leave the list without a word: nobody accepted them.
    template <class Present> void dropUndecidedUnless(Present present)
    {
        std::erase_if(_items, [&](const EntityPtr &item) {
            if (!_undecided.contains(item) || present(item))
                return false;
            _undecided.erase(item);
            return true;
        });
    }

protected:
    // Reads every element; a FirstRunException or an empty result sets the first-run flag.
    // Other failures are logged with failureMessage (when given) and passed on.
    QCoro::Task<> loadItems(QString failureMessage)
    {
        bool firstRun = false;
        try {
            std::vector<Json> elements = co_await loadFromFile();
            appendReadable(elements);
        } catch (const FirstRunException &) {
            firstRun = true;
        } catch (const std::exception &error) {
            if (!failureMessage.isEmpty())
                _log.e(failureMessage, AppException::textOf(error));
            throw;
        }
        if (firstRun || _items.empty())
            _firstRun = true;
    }

    void appendReadable(std::vector<Json> &elements)
    {
        _items.reserve(_items.size() + elements.size());
        for (Json &element : elements) {
            try {
                _items.push_back(Entity::fromJson(element));
            } catch (const std::exception &error) {
                _log.e(QStringLiteral("Skipping a record of ") + filePath() + QStringLiteral(" that could not be read"),
                       AppException::textOf(error));
            }
            element = Json(); // frees the decoded element while the rest loads
        }
    }

    qsizetype indexOfEqual(const Entity &item) const
    {
        const auto it = std::find_if(_items.begin(), _items.end(),
                                     [&item](const EntityPtr &stored) { return stored->equals(item); });
        return it == _items.end() ? -1 : qsizetype(it - _items.begin());
    }

    // Replaces the item at position (keeping the earlier first-detected time) or, for -1,
    // stamps it with now and appends it.
    void replaceOrAppend(const EntityPtr &item, qsizetype position)
    {
        _undecided.erase(item);
        if (position < 0) {
            item->firstDetected = ItemTime::now();
            _items.push_back(item);
            return;
        }
        EntityPtr &stored = _items[std::size_t(position)];
        _undecided.erase(stored);
        if (stored->firstDetected < item->firstDetected)
            item->firstDetected = stored->firstDetected;
        stored = item;
    }

    QCoro::Task<> deleteFirstEqual(const Entity &item)
    {
        const qsizetype position = indexOfEqual(item);
        if (position >= 0) {
            _undecided.erase(_items[std::size_t(position)]);
            _items.erase(_items.begin() + position);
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
        List found;
        for (const EntityPtr &item : _items) {
            for (const QString *field : fields(*item)) {
                if (field->toUpper().contains(needle)) {
                    found.push_back(item);
                    break;
                }
            }
        }
        return found;
    }

    List _items;
    std::unordered_set<EntityPtr> _undecided;
    bool _firstRun = false;
};
