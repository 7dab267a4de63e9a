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
        _items.push_back(item);
}

namespace {

bool isPerUserInstance(const ServiceEntity &service)
{
    return ServiceEntity::identityName(service.name).size() != service.name.size();
}

} // namespace

std::vector<std::size_t> ServiceStore::recordsOf(const ServiceEntity &item) const
{
    std::vector<std::size_t> found;
    const bool instance = isPerUserInstance(item);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const ServiceEntity &stored = *_items[i];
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
    if (matches.empty()) {
        replaceOrAppend(item, -1);
    } else {
        for (std::size_t i : matches) {
            if (_items[i]->firstDetected < item->firstDetected)
                item->firstDetected = _items[i]->firstDetected;
        }
        for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it) {
            _undecided.erase(_items[*it]);
            _items.erase(_items.begin() + std::ptrdiff_t(*it));
        }
        replaceOrAppend(item, qsizetype(matches.front()));
    }
    co_await save();
}

QCoro::Task<> ServiceStore::deleteItem(EntityPtr item)
{
    if (item) {
        // A template's instances go with it in Windows; an instance never takes its template along.
        const bool instance = isPerUserInstance(*item);
        std::vector<EntityPtr> records;
        for (std::size_t i : recordsOf(*item))
            records.push_back(_items[i]);
        std::erase_if(_items, [&](const EntityPtr &stored) {
            const bool own = instance ? std::find(records.begin(), records.end(), stored) != records.end()
                                      : stored->equals(*item);
            if (own)
                _undecided.erase(stored);
            return own;
        });
    }
    co_await save();
}

ServiceStore::EntityPtr ServiceStore::findByService(const ServiceEntity &item) const
{
    const qsizetype position = indexOfEqual(item);
    return position >= 0 ? _items[std::size_t(position)] : std::make_shared<ServiceEntity>();
}

ServiceStore::EntityPtr ServiceStore::findByName(const QString &name) const
{
    for (const EntityPtr &stored : _items) {
        if (stored->name == name)
            return stored;
    }
    return std::make_shared<ServiceEntity>();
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
