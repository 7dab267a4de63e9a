#pragma once

#include "machine/state_files.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace winsim {

// One service as the service control manager knows it. DelayedAutoStart is not kept here:
// it is the DelayedAutoStart value of the service's registry key, as on Windows.
struct Service {
    QString name;
    QString displayName;
    QString description;
    QString pathName;
    QString startMode = QStringLiteral("Manual"); // Auto, Manual, Disabled, Boot, System
    QString state = QStringLiteral("Stopped");    // Running, Stopped, Paused, Start Pending, ...
    QString serviceType = QStringLiteral("Own Process");
    QString startName = QStringLiteral("LocalSystem");
    QString errorControl = QStringLiteral("Normal");
    QString installDate;
    bool acceptPause = false;
    bool acceptStop = true;
    bool desktopInteract = false;
    quint32 processId = 0;
    quint32 exitCode = 0;
    quint32 serviceSpecificExitCode = 0;
    quint32 tagId = 0;
    // Controlling or configuring the service needs an elevated process (true for nearly all).
    bool adminRequired = true;

    bool isRunning() const { return state == QLatin1String("Running"); }
    // Status column of Get-Service: Running, Stopped, Paused, StartPending, ...
    QString statusWord() const;

    // Field names as the verbs and the state file write them ("displayName", "startMode", ...).
    static QStringList fieldNames();
    // Sets a field by name (any case, also the listing's column name); false for an unknown
    // field, MachineError for a bad value.
    bool setField(const QString &field, const QString &value);
    Json toJson() const;
    static Service fromJson(const Json &json);
};

// "Automatic", "auto", "Automatic (Delayed Start)" -> "Auto"; "demand" -> "Manual"; ...
// nullopt for a text that names no start mode. delayed tells whether the delayed form was named.
std::optional<QString> normaliseStartMode(const QString &text, bool *delayed = nullptr);
// "running" -> "Running", "startpending"/"start pending" -> "Start Pending"; nullopt otherwise.
std::optional<QString> normaliseServiceState(const QString &text);

class ServiceTable {
public:
    const QList<Service> &all() const { return _services; }
    const Service *find(const QString &name) const; // case-insensitive
    Service *find(const QString &name);
    void add(const Service &service); // replaces one of the same name
    bool remove(const QString &name);
    void touch() { _dirty = true; }

    Json toJson() const;
    static ServiceTable fromJson(const Json &json);
    bool dirty() const { return _dirty; }
    void markClean() { _dirty = false; }

private:
    QList<Service> _services;
    bool _dirty = false;
};

// HKLM\SYSTEM\CurrentControlSet\Services\<name>
QString serviceKeyPath(const QString &name);

} // namespace winsim
