#include "models/services/service_store.h"

#include "models/services/windows_service_names.h"

QCoro::Task<> ServiceStore::load()
{
    co_await loadItems(QString());
}

void ServiceStore::add(const EntityPtr &item)
{
    if (item && !item->name.isEmpty())
        appendItem(item);
}

QCoro::Task<> ServiceStore::addUpdate(EntityPtr item)
{
    if (!item || item->name.isEmpty()) {
        _serviceLog.e(QStringLiteral("Refusing to store a service without a name"));
        co_return;
    }
    if (!findEqual(*item)) {
        replaceOrAppend(item, -1);
    } else {
        List merged;
        merged.reserve(items().size());
        bool placed = false;
        for (const EntityPtr &stored : items()) {
            if (!stored->equals(*item)) {
                merged.push_back(stored);
                continue;
            }
            if (stored->firstDetected < item->firstDetected)
                item->firstDetected = stored->firstDetected;
            if (!std::exchange(placed, true))
                merged.push_back(item);
        }
        resetItems(std::move(merged));
    }
    co_await save();
}

QCoro::Task<> ServiceStore::deleteItem(EntityPtr item)
{
    if (item)
        eraseItemsWhere([&item](const EntityPtr &stored) { return stored->equals(*item); });
    co_await save();
}

ServiceStore::EntityPtr ServiceStore::findByService(const ServiceEntity &item) const
{
    EntityPtr stored = findEqual(item);
    return stored ? stored : std::make_shared<ServiceEntity>();
}

ServiceStore::EntityPtr ServiceStore::findByName(const QString &name) const
{
    EntityPtr stored = _byName.value(name);
    return stored ? stored : std::make_shared<ServiceEntity>();
}

ServiceStore::EntityPtr ServiceStore::findCounterpart(const ServiceEntity &live) const
{
    if (auto exact = _byName.value(live.name))
        return exact;
    const QStringView cut = ServiceEntity::identityName(live.name);
    if (cut.size() == live.name.size())
        return nullptr;
    // Only where the base service is stored too is the suffix a per-user instance's.
    const QString identity = cut.toString();
    if (!_byName.contains(identity))
        return nullptr;
    const auto same = _byIdentity.constFind(identity);
    return same == _byIdentity.constEnd() ? nullptr : *same;
}

namespace {

bool isPerUserInstance(const ServiceEntity &service)
{
    return ServiceEntity::identityName(service.name).size() != service.name.size();
}

} // namespace

void ServiceStore::indexByName(const EntityPtr &item)
{
    if (!_byName.contains(item->name))
        _byName.insert(item->name, item);
    const QStringView cut = ServiceEntity::identityName(item->name);
    const QString identity = cut.size() == item->name.size() ? item->name : cut.toString();
    auto known = _byIdentity.find(identity);
    if (known == _byIdentity.end())
        _byIdentity.insert(identity, item);
    else if (!isPerUserInstance(**known) && isPerUserInstance(*item))
        *known = item;
}

void ServiceStore::indexRebuilt()
{
    _byName.clear();
    _byIdentity.clear();
    _byName.reserve(qsizetype(items().size()));
    _byIdentity.reserve(qsizetype(items().size()));
    for (const EntityPtr &item : items())
        indexByName(item);
}

void ServiceStore::itemAppended(const EntityPtr &item)
{
    indexByName(item);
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
