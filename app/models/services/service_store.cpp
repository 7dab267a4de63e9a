#include "models/services/service_store.h"

#include "models/services/windows_service_names.h"

#include <algorithm>

QCoro::Task<> ServiceStore::load()
{
    co_await loadItems(QString());
}

void ServiceStore::add(const EntityPtr &item)
{
    if (item && !item->name.isEmpty())
        appendItem(item);
}

bool ServiceStore::isPerUserInstance(const ServiceEntity &service) const
{
    const QStringView cut = ServiceEntity::identityName(service.name);
    if (cut.size() == service.name.size())
        return false;
    // A name of that shape beside any other stored service is a service of its own, whose
    // creation an alert must show.
    const std::size_t base = positionOfName(cut);
    return base != NameIndex::npos && items()[base]->isPerUserTemplate();
}

std::vector<std::size_t> ServiceStore::recordsOf(const ServiceEntity &item) const
{
    std::vector<std::size_t> found;
    const bool instance = isPerUserInstance(item);
    for (std::size_t i = 0; i < items().size(); ++i) {
        const ServiceEntity &stored = *items()[i];
        // A per-user instance gets a new suffix at each sign-in: its records are the stored
        // instances of the same template, never the template itself.
        if (stored.name == item.name || (instance && isPerUserInstance(stored) && stored.equals(item)))
            found.push_back(i);
    }
    return found;
}

QCoro::Task<> ServiceStore::addUpdate(EntityPtr item)
{
    if (!item || item->name.isEmpty()) {
        _serviceLog.e(QStringLiteral("Refusing to store a service without a name"));
        co_return;
    }
    const std::vector<std::size_t> matches = recordsOf(*item);
    if (matches.size() <= 1) {
        replaceOrAppend(item, matches.empty() ? -1 : qsizetype(matches.front()));
    } else {
        // Instances stored under earlier suffixes become the one record the item replaces;
        // removed from the back, so every announced position is still where the item stood.
        for (std::size_t i : matches) {
            if (items()[i]->firstDetected < item->firstDetected)
                item->firstDetected = items()[i]->firstDetected;
        }
        for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it) {
            _undecided.erase(items()[*it]);
            eraseItemAt(*it);
        }
        replaceOrAppend(item, qsizetype(matches.front()));
    }
    co_await save();
}

QCoro::Task<> ServiceStore::deleteItem(EntityPtr item)
{
    if (item) {
        // A template's instances go with it in Windows; an instance never takes its template along.
        std::vector<EntityPtr> records;
        if (isPerUserInstance(*item)) {
            for (std::size_t i : recordsOf(*item))
                records.push_back(items()[i]);
        } else {
            const bool perUserTemplate = item->isPerUserTemplate() || findByName(item->name)->isPerUserTemplate();
            for (const EntityPtr &stored : items()) {
                if (stored->name == item->name ||
                    (perUserTemplate && ServiceEntity::identityName(stored->name) == item->name))
                    records.push_back(stored);
            }
        }
        const auto own = [&](const EntityPtr &stored) {
            return std::find(records.begin(), records.end(), stored) != records.end();
        };
        for (const EntityPtr &stored : records)
            _undecided.erase(stored);
        eraseItemsWhere(own);
    }
    co_await save();
}

ServiceStore::EntityPtr ServiceStore::findByService(const ServiceEntity &item) const
{
    EntityPtr stored = findEqual(item);
    return stored ? stored : std::make_shared<ServiceEntity>();
}

std::size_t ServiceStore::positionOfName(QStringView name) const
{
    return _byName.findBy(items(), qHash(name), [name](const ServiceEntity &stored) { return stored.name == name; });
}

ServiceStore::EntityPtr ServiceStore::findByName(const QString &name) const
{
    const std::size_t position = positionOfName(name);
    return position != NameIndex::npos ? items()[position] : std::make_shared<ServiceEntity>();
}

ServiceStore::EntityPtr ServiceStore::findCounterpart(const ServiceEntity &live) const
{
    if (const std::size_t exact = positionOfName(live.name); exact != NameIndex::npos)
        return items()[exact];
    const QStringView cut = ServiceEntity::identityName(live.name);
    if (cut.size() == live.name.size())
        return nullptr;
    // Only where the base service is stored too, as a per-user template, is the suffix a
    // per-user instance's.
    const std::size_t base = positionOfName(cut);
    if (base == NameIndex::npos || !items()[base]->isPerUserTemplate())
        return nullptr;
    const auto instance = _instanceByIdentity.constFind(cut.toString());
    return instance == _instanceByIdentity.constEnd() ? items()[base] : *instance;
}

void ServiceStore::indexInstance(const EntityPtr &item)
{
    const QStringView cut = ServiceEntity::identityName(item->name);
    if (cut.size() != item->name.size()) {
        // One lookup: a slot made here is empty, as no stored pointer is.
        EntityPtr &instance = _instanceByIdentity[cut.toString()];
        if (!instance)
            instance = item;
    }
}

void ServiceStore::indexRebuilt()
{
    _byName.rebuild(items());
    _instanceByIdentity.clear();
    for (const EntityPtr &item : items())
        indexInstance(item);
}

void ServiceStore::itemAppended(const EntityPtr &item)
{
    _byName.insert(items(), items().size() - 1);
    indexInstance(item);
}

void ServiceStore::itemReplaced(const EntityPtr &, const EntityPtr &)
{
    // Rare (a decision); the replaced service may have had another per-user name.
    indexRebuilt();
}

ServiceStore::List ServiceStore::search(const QString &text) const
{
    return searchBy(text, [](const ServiceEntity &service) {
        return std::array{&service.caption, &service.name, &service.description, &service.pathName,
                          &service.applicationPathName};
    });
}

ServiceStore::List ServiceStore::getVisibleServices(bool hideMicrosoft, const QString &text) const
{
    List visible = search(text);
    if (hideMicrosoft)
        std::erase_if(visible, [](const EntityPtr &service) { return WindowsServiceList::isMicrosoft(service->name); });
    return visible;
}
