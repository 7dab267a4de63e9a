#pragma once

#include "models/base/item_store.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/settings/app_settings.h"

// The known user and machine environment variables in "environment.json", matched by scope
// and name (the name without regard to case).
class EnvironmentStore : public ItemStore<EnvironmentVariableEntity> {
public:
    explicit EnvironmentStore(QString filePath = AppSettings::environmentStoreFile()) : ItemStore(std::move(filePath))
    {
    }

    QCoro::Task<> load();
    QCoro::Task<> startupRefreshComplete() { co_await completeFirstRun(); }

    // In memory only (the first-run fill).
    void add(const EntityPtr &item);
    QCoro::Task<> addUpdate(EntityPtr item);
    QCoro::Task<> deleteItem(EntityPtr item);
    // The stored variable of the same scope and name, else an empty variable.
    EntityPtr find(const EnvironmentVariableEntity &item) const;
    // The position of the first stored variable of the record's scope and name, the one at
    // `expected` tried first (see positionOfEqual), or IdentityIndex::npos.
    std::size_t positionOfListed(const EnvironmentVariableEntity::ListedKey &key, std::size_t expected) const
    {
        const auto matches = [&key](const EnvironmentVariableEntity &variable) {
            // Names are nearly always listed as they were stored; the exact test spares the
            // case-blind one.
            return variable.userMachineType == key.scope &&
                   (variable.name == key.name || variable.name.compare(key.name, Qt::CaseInsensitive) == 0);
        };
        return positionWhere([&key] { return EnvironmentVariableEntity::identityHash(key.scope, key.name); }, matches,
                             expected);
    }

    List search(const QString &text) const;
};
