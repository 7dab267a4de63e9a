#pragma once

#include "models/base/item_store.h"
#include "models/services/service_entity.h"
#include "models/settings/app_settings.h"

// The known services in "Services.json", matched by name without its per-user suffix; the
// per-user instances of one service are kept as one entry.
class ServiceStore : public ItemStore<ServiceEntity> {
public:
    explicit ServiceStore(QString filePath = AppSettings::servicesStoreFile()) : ItemStore(std::move(filePath)) {}

    QCoro::Task<> load();
    QCoro::Task<> startupRefreshComplete() { co_await completeFirstRun(); }

    // In memory only (new services found by a collection); a service without a name is ignored.
    void add(const EntityPtr &item);
    // Merges every stored instance of the same service into this one, at the first one's
    // place, with the earliest first-detected time; appends when none. Then saves. A service
    // without a name is never stored.
    QCoro::Task<> addUpdate(EntityPtr item);
    // Removes every stored instance of the service, then saves.
    QCoro::Task<> deleteItem(EntityPtr item);

    // The placeholder (isEmpty()) when nothing matches.
    EntityPtr findByService(const ServiceEntity &item) const;
    EntityPtr findByName(const QString &name) const;

    List search(const QString &text) const;
    // The search result, without the built-in Windows services when hideMicrosoft is set.
    List getVisibleServices(bool hideMicrosoft, const QString &text) const;

private:
    Log _serviceLog{QStringLiteral("ServiceStore")};
};
