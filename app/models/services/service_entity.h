#pragma once

#include <QStringList>

#include <array>

#include "models/base/base_app_item.h"

// A Windows service with the columns of the CIM service listing, all kept as listed text.
// Per-user instances of one service (its name, "_" and a hex suffix) are one item.
class ServiceEntity : public BaseAppItem {
public:
    // The placeholder for a service that was not found: isEmpty() is true.
    ServiceEntity();

    static inline const QString notInitialisedName = QStringLiteral("Service Not Initialised");

    QString serviceStatus;
    QString exitCode;
    QString desktopInteract;
    QString errorControl;
    QString pathName;
    QString serviceType;
    QString startMode;
    QString caption;
    QString description;
    QString installDate;
    QString creationClassName;
    QString started;
    QString systemCreationClassName;
    QString systemName;
    QString acceptPause;
    QString acceptStop;
    QString displayName;
    QString serviceSpecificExitCode;
    QString startName;
    QString state;
    QString tagId;
    QString checkPoint;
    QString delayedAutoStart;
    QString processId;
    QString waitHint;
    QString psComputerName;
    QString cimClass;
    QString cimSystemProperties;
    QStringList row; // the listing record's fields after unquoting

    // The 28 columns in their JSON order, with their keys.
    struct Column {
        const char *key;
        QString ServiceEntity::*field;
    };
    static const std::array<Column, 28> &columns();

    bool isEmpty() const { return name == notInitialisedName; }
    bool hasDelayedAutoStart() const;
    // The start type a revert puts back ("Automatic (Delayed Start)" for delayed services).
    QString startupTypeToRestore() const;
    // "auto"/"automatic"/"automatic (delayed start)" -> "Automatic", "manual" -> "Manual", ...;
    // any other text unchanged.
    static QString toSetServiceStartupType(const QString &text);

    // The service name without a trailing per-user instance suffix ("_" and hex digits):
    // CDPUserSvc_4b2c1 -> CDPUserSvc; Spooler_x stays Spooler_x.
    static QStringView identityName(QStringView name);

    Json toJson() const override;
    // Strict: every key of the written form must be present with its type.
    static std::shared_ptr<ServiceEntity> fromJson(const Json &object);

    QString getNotificationName() const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;
};
