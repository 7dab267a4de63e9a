#pragma once

#include <QStringList>

#include <array>
#include <chrono>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/base/base_app_item.h"
#include "models/base/pooled_text.h"
#include "models/services/service_listing.h"

// A Windows service with the columns of the CIM service listing, all kept as listed text.
// Per-user instances of one service (its name, "_" and a hex suffix) are one item.
class ServiceEntity : public BaseAppItem {
public:
    // The placeholder for a service that was not found: isEmpty() is true.
    ServiceEntity();

    // One record of the services listing, its columns by position. A record that cannot be
    // read (fewer than 30 fields, quotes that do not pair up) or that has no name is logged
    // and gives an entry with an empty name, which the stores and the engine never keep.
    static std::shared_ptr<ServiceEntity> fromCsv(const QString &record);

    static inline const QString notInitialisedName = QStringLiteral("Service Not Initialised");

    // The columns that take few values across a machine's services are pooled; the ones that
    // are nearly every service's own (its paths, names, description, process) are texts.
    PooledText serviceStatus;
    PooledText exitCode;
    PooledText desktopInteract;
    PooledText errorControl;
    QString pathName;
    PooledText serviceType;
    PooledText startMode;
    QString caption;
    QString description;
    PooledText installDate;
    PooledText creationClassName;
    PooledText started;
    PooledText systemCreationClassName;
    PooledText systemName;
    PooledText acceptPause;
    PooledText acceptStop;
    QString displayName;
    PooledText serviceSpecificExitCode;
    PooledText startName;
    PooledText state;
    PooledText tagId;
    PooledText checkPoint;
    PooledText delayedAutoStart;
    QString processId;
    PooledText waitHint;
    PooledText psComputerName;
    PooledText cimClass;
    PooledText cimSystemProperties;

    // What a comparison asks of a listing record first: the name and the start mode, as views
    // into the record, read without splitting it into texts. None where only the whole reading
    // can tell: a record not quoted as the listing quotes it, of too few fields, with a quote
    // inside either field, or a name that its Base64 column does not repeat exactly (a lone
    // surrogate).
    // The run-state fields come along as listed (a field holding "" still has its pairs), so
    // that a record whose service only changed its run state is read whole too.
    struct ListedKey {
        QStringView name;
        QStringView startMode;
        QStringView serviceStatus;
        QStringView state;
        QStringView processId;
    };
    static std::optional<ListedKey> listedKey(QStringView record);
    // Whether the two are one start type ("Auto" and "Automatic" are).
    static bool sameStartType(const QString &stored, QStringView listed);

    // The listing record's fields after unquoting. A field that agrees with the entity's own
    // text (the name, its column, the name's Base64) is kept once, by the entity; so a column
    // written directly after setRow is also that field. The program's own changes of a listed
    // service go through changeColumn, which keeps the field as listed.
    QStringList row() const;
    qsizetype rowSize() const { return _rowSize; }
    QString rowField(qsizetype position) const;
    // After the name and the columns are set.
    void setRow(QStringList fields);
    void changeColumn(PooledText ServiceEntity::*column, QString text);

    // The 28 columns in their JSON order, with their keys.
    struct Column {
        const char *key;
        QString ServiceEntity::*text = nullptr;
        PooledText ServiceEntity::*pooled = nullptr;

        const QString &of(const ServiceEntity &service) const
        {
            return text ? service.*text : (service.*pooled).text();
        }
        void set(ServiceEntity &service, const QString &value) const
        {
            if (text)
                service.*text = value;
            else
                service.*pooled = value;
        }
        // A pooled column copies the text only when the pool has not got it yet.
        void set(ServiceEntity &service, QStringView value) const
        {
            if (text)
                service.*text = value.toString();
            else
                service.*pooled = PooledText(value);
        }
    };
    static const std::array<Column, 28> &columns();

    bool isEmpty() const { return name == notInitialisedName; }
    bool hasDelayedAutoStart() const;
    // The start type a revert puts back ("Automatic (Delayed Start)" for delayed services).
    QString startupTypeToRestore() const;
    // "auto"/"automatic"/"automatic (delayed start)" -> "Automatic", "manual" -> "Manual", ...;
    // any other text unchanged.
    static QString toSetServiceStartupType(const QString &text);

    // The service name without a trailing per-user instance suffix ("_" and at least five hex
    // digits): CDPUserSvc_4b2c1 -> CDPUserSvc; Spooler_x and Spooler_1 stay as they are.
    static QStringView identityName(QStringView name);

    // How long control waits for its command; the defaults are the command layer's.
    struct ControlTimeouts {
        std::chrono::milliseconds plain;
        std::chrono::milliseconds elevated;
        static ControlTimeouts standard();
    };

    // Sets the start type in Windows, once more elevated when Windows denies access; on
    // "Success" startMode and delayedAutoStart follow ("Automatic (Delayed Start)" is
    // Automatic with DelayedAutoStart). Otherwise answers "Access denied", the consent text,
    // the time-out text or Windows' own output, and the entry is unchanged. The caller keeps
    // the entry alive until the task ends.
    QCoro::Task<QString> updateStartType(QString startType);
    // Runs Start-Service, Stop-Service, Suspend-Service, Resume-Service or Restart-Service,
    // once more elevated when Windows denies access. Answers as updateStartType; the entry is
    // not changed.
    QCoro::Task<QString> control(QString action);
    QCoro::Task<QString> control(QString action, ControlTimeouts timeouts);
    // Deletes the service with sc.exe (elevated) and checks that it is no longer listed;
    // throws ItemNotRemovedException otherwise.
    QCoro::Task<> remove() override;

    // The executable of the service, for display and for Explorer.
    QString getDisplayPath() const;

    // A service command's output: nothing is "Success", an access-denied text "Access
    // denied", a refused consent prompt the admin-permissions text, anything else the output
    // itself (a warning means the action did not happen either).
    static QString parseCommandOutput(const QStringList &lines);
    static bool isAccessDeniedOutput(const QString &text);
    static inline const QString consentRefusedAnswer =
        QStringLiteral("Failed to change the service startup type.  Please provide admin permissions");

    void writeFields(json_text::FieldWriter &out) const override;
    // Strict: every key of the written form must be present with its type.
    static std::shared_ptr<ServiceEntity> fromJson(const Json &object);

    QString getNotificationName() const override;

    std::optional<QueueIdentity> queueIdentity() const override;
    std::optional<QString> programCommand() const override;
    std::optional<QString> configurationText() const override;
    // The start type.
    std::optional<ComparedField> comparedChange(const BaseAppItem &stored) const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;

private:
    // The entity's text that a listing field holds when the two agree; null where none does.
    const QString *textAt(qsizetype position) const;
    bool agreesWith(qsizetype position, QStringView field) const;
    qsizetype ownIndex(qsizetype position) const;
    // `fields` holds size() texts, at(i) each (a list, or the views of a listing record).
    template <class Fields> void assignRow(const Fields &fields);

    // Bit p set: listing field p is the entity's own text; the other fields are _rowOwn, in order.
    quint32 _rowShared = 0;
    qint32 _rowSize = 0;
    std::vector<PooledText> _rowOwn;
};

namespace item_texts {

// The service's program path: the quoted path of its listed PathName field, or the program
// file of that field, else of pathName (or applicationPathName when that is empty).
QString serviceDisplayPath(const ServiceEntity &service);

} // namespace item_texts
