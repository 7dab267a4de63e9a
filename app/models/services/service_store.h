#pragma once

#include "models/base/item_store.h"
#include "models/services/service_entity.h"
#include "models/settings/app_settings.h"

// The known services in "Services.json"; a per-user template and its instance are two records.
class ServiceStore : public ItemStore<ServiceEntity> {
public:
    explicit ServiceStore(QString filePath = AppSettings::servicesStoreFile()) : ItemStore(std::move(filePath)) {}

    QCoro::Task<> load();
    QCoro::Task<> startupRefreshComplete() { co_await completeFirstRun(); }

    // In memory only (new services found by a collection); a service without a name is ignored.
    void add(const EntityPtr &item);
    // Replaces the service's own records (recordsOf) by this one, at the first one's place, with
    // the earliest first-detected time; appends when none. Then saves. A service without a name
    // is never stored.
    QCoro::Task<> addUpdate(EntityPtr item);
    // Removes the service's own records (a template's with its instances), then saves.
    QCoro::Task<> deleteItem(EntityPtr item);

    // The placeholder (isEmpty()) when nothing matches.
    EntityPtr findByService(const ServiceEntity &item) const;
    EntityPtr findByName(const QString &name) const;

    List search(const QString &text) const;
    // The search result, without the built-in Windows services when hideMicrosoft is set.
    List getVisibleServices(bool hideMicrosoft, const QString &text) const;

private:
    // The record of the same full name and, for a per-user instance, the instances of the same
    // template stored under earlier suffixes. A template and its instances are separate records.
    std::vector<std::size_t> recordsOf(const ServiceEntity &item) const;

    Log _serviceLog{QStringLiteral("ServiceStore")};
};
