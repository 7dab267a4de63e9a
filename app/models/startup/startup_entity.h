#pragma once

#include "models/base/base_startup_entity.h"

// A startup program: a registry Run value, a startup-folder file or a Store app's startup
// task, identified by the collector's identity text.
class StartupEntity : public BaseStartupEntity {
public:
    StartupEntity() : BaseStartupEntity(SourceTypeEnum::STARTUP_APPLICATION) {}

    QString startupType = QStringLiteral("Registry"); // "Registry", "Folder" or "Store"
    QString identity;                                 // empty: an empty entry, never stored
    QString location;
    QString publisher;
    QString command; // also the applicationPathName

    bool isEmpty() const { return identity.isEmpty(); }
    bool isEnabled() const { return startupState() == QLatin1String("Enabled"); }

    Json toJson() const override;
    static std::shared_ptr<StartupEntity> fromJson(const Json &object);

    QString getNotificationName() const override { return name.isEmpty() ? identity : name; }

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;
};
