#include "models/environmentvariables/environment_store.h"

QCoro::Task<> EnvironmentStore::load()
{
    const QString failure = QStringLiteral("Failed to load environment store");
    co_await loadItems(failure);
}

void EnvironmentStore::add(const EntityPtr &item)
{
    if (item)
        appendItem(item);
}

QCoro::Task<> EnvironmentStore::addUpdate(EntityPtr item)
{
    if (!item)
        co_return;
    replaceOrAppend(item, indexOfEqual(*item));
    co_await save();
}

QCoro::Task<> EnvironmentStore::deleteItem(EntityPtr item)
{
    if (item)
        co_await deleteFirstEqual(*item);
}

EnvironmentStore::EntityPtr EnvironmentStore::find(const EnvironmentVariableEntity &item) const
{
    EntityPtr stored = findEqual(item);
    return stored ? stored : std::make_shared<EnvironmentVariableEntity>();
}

EnvironmentStore::List EnvironmentStore::search(const QString &text) const
{
    return searchBy(text, [](const EnvironmentVariableEntity &variable) {
        return std::array{&variable.name, &variable.value, &variable.userMachineType};
    });
}
