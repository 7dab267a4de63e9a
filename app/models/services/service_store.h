#pragma once

#include <QHash>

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

    // The stored counterpart of a live service, or null: the one with the same name; else one
    // with the same name up to its per-user suffix, a stored instance before the template.
    // Windows lists a per-user template ("CDPUserSvc") beside its instance ("CDPUserSvc_4b2c1")
    // with start types of their own; comparing the one with the other would raise the same
    // alert at every collection, while an instance under a new suffix (a new sign-in) is still
    // the same service.
    EntityPtr findCounterpart(const ServiceEntity &live) const;
    bool containsName(const QString &name) const { return positionOfName(name) != NameIndex::npos; }
    // The first stored service of exactly this name, or null; the one at `next` is tried first,
    // and `next` is left just after the one found (see ItemStore::positionOfEqual).
    EntityPtr findNamed(QStringView name, std::size_t &next) const
    {
        std::size_t position = next;
        if (position >= items().size() || _byName.size() != items().size() || items()[position]->name != name)
            position = positionOfName(name);
        if (position == NameIndex::npos)
            return nullptr;
        next = position + 1;
        return items()[position];
    }

    List search(const QString &text) const;
    // The search result, without the built-in Windows services when hideMicrosoft is set.
    List getVisibleServices(bool hideMicrosoft, const QString &text) const;

private:
    void indexRebuilt() override;
    void itemAppended(const EntityPtr &item) override;
    void itemReplaced(const EntityPtr &previous, const EntityPtr &item) override;
    void indexInstance(const EntityPtr &item);
    std::size_t positionOfName(QStringView name) const;
    // A per-user instance: a name of an instance's shape whose template is stored as one.
    bool isPerUserInstance(const ServiceEntity &service) const;
    // The record of the same full name and, for a per-user instance, the instances of the same
    // template stored under earlier suffixes. A template and its instances are separate records.
    std::vector<std::size_t> recordsOf(const ServiceEntity &item) const;

    Log _serviceLog{QStringLiteral("ServiceStore")};
    struct NameKey {
        static std::size_t hash(const ServiceEntity &service) { return qHash(service.name); }
        static bool equal(const ServiceEntity &a, const ServiceEntity &b) { return a.name == b.name; }
    };
    using NameIndex = IdentityIndex<ServiceEntity, NameKey>;
    // The first stored service of each exact name.
    NameIndex _byName;
    // The first stored per-user instance of each template name; a service of no instance is
    // found by its own name, so only instances are kept here.
    QHash<QString, EntityPtr> _instanceByIdentity;
};
