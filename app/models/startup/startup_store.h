#pragma once

#include <QHash>
#include <QStringView>

#include "models/base/item_store.h"
#include "models/settings/app_settings.h"
#include "models/startup/startup_entity.h"

// The known startup programs, matched by identity, in "startup.json".
class StartupStore : public ItemStore<StartupEntity> {
public:
    explicit StartupStore(QString filePath = AppSettings::startupStoreFile()) : ItemStore(std::move(filePath)) {}

    QCoro::Task<> load();
    // Clears the first-run flag and saves once after the first collection.
    QCoro::Task<> startupRefreshComplete() { co_await completeFirstRun(); }

    // In memory only; an empty entry is ignored.
    void add(const EntityPtr &item);
    // Replaces the entry with the same identity or appends it, then saves. An empty entry is
    // refused and nothing is saved.
    QCoro::Task<> addUpdate(EntityPtr item);
    QCoro::Task<> deleteItem(EntityPtr item);
    // The stored entry with the same identity, else a new empty entry.
    EntityPtr find(const StartupEntity &item) const;
    // The position of the first stored entry of the record's identity, the one at `expected`
    // tried first (see positionOfEqual), or IdentityIndex::npos.
    std::size_t positionOfListed(const StartupEntity::ListedKey &key, std::size_t expected) const
    {
        // A QString hashes as its view does, so this is the entry's own hashCode.
        const auto matches = [&key](const StartupEntity &entry) { return entry.identity == key.identity; };
        return positionWhere([&key] { return qHash(key.identity); }, matches, expected);
    }

    List search(const QString &text) const;
    // The search result without the Registry, Folder or Store entries that are switched off.
    List getVisibleEntries(const QString &text, bool showFolder, bool showRegistry, bool showStore) const;
};
