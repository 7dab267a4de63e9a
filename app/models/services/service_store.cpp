#include "models/services/service_store.h"

#include "models/services/windows_service_names.h"

QCoro::Task<> ServiceStore::load()
{
    co_await loadItems(QString());
}

void ServiceStore::add(const EntityPtr &item)
{
    if (item && !item->name.isEmpty())
        append(item);
}

QCoro::Task<> ServiceStore::addUpdate(EntityPtr item)
{
    if (!item || item->name.isEmpty()) {
        _serviceLog.e(QStringLiteral("Refusing to store a service without a name"));
        co_return;
    }
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        if (_items[i]->equals(*item))
            matches.push_back(i);
    }
    if (matches.empty()) {
        replaceOrAppend(item, -1);
    } else {
        for (std::size_t i : matches) {
            if (_items[i]->firstDetected < item->firstDetected)
                item->firstDetected = _items[i]->firstDetected;
        }
        for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it)
            removeAt(qsizetype(*it));
        _items[matches.front()] = item;
        Q_EMIT changes().replaced(qsizetype(matches.front()));
    }
    co_await save();
}

QCoro::Task<> ServiceStore::deleteItem(EntityPtr item)
{
    // From the back, so that each announced position is still where the item stood.
    for (qsizetype i = qsizetype(_items.size()) - 1; item && i >= 0; --i) {
        if (_items[std::size_t(i)]->equals(*item))
            removeAt(i);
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
