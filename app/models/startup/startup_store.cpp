#include "models/startup/startup_store.h"

QCoro::Task<> StartupStore::load()
{
    const QString failure = QStringLiteral("Failed to load startup store");
    co_await loadItems(failure);
}

void StartupStore::add(const EntityPtr &item)
{
    if (item && !item->identity.isEmpty())
        appendItem(item);
}

QCoro::Task<> StartupStore::addUpdate(EntityPtr item)
{
    if (!item || item->identity.isEmpty()) {
        _log.e(QStringLiteral("Refusing to store an empty startup entry"));
        co_return;
    }
    replaceOrAppend(item, indexOfEqual(*item));
    co_await save();
}

QCoro::Task<> StartupStore::deleteItem(EntityPtr item)
{
    if (item)
        co_await deleteFirstEqual(*item);
}

StartupStore::EntityPtr StartupStore::find(const StartupEntity &item) const
{
    EntityPtr stored = findEqual(item);
    return stored ? stored : std::make_shared<StartupEntity>();
}

StartupStore::List StartupStore::search(const QString &text) const
{
    return searchBy(text, [](const StartupEntity &entry) {
        return std::array{&entry.name, &entry.command, &entry.location, &entry.publisher, &entry.startupType};
    });
}

StartupStore::List StartupStore::getVisibleEntries(const QString &text, bool showFolder, bool showRegistry,
                                                   bool showStore) const
{
    List visible = search(text);
    std::erase_if(visible, [&](const EntityPtr &entry) {
        return (!showRegistry && entry->startupType == QLatin1String("Registry")) ||
               (!showFolder && entry->startupType == QLatin1String("Folder")) ||
               (!showStore && entry->startupType == QLatin1String("Store"));
    });
    return visible;
}
