#pragma once

#include <QString>

#include <QStringView>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/base/base_startup_entity.h"
#include "models/base/csv_fields.h"

struct BuiltCommand;

// A startup program: a registry Run value, a startup-folder file or a Store app's startup
// task, identified by the collector's identity text.
class StartupEntity : public BaseStartupEntity {
public:
    StartupEntity() : BaseStartupEntity(SourceTypeEnum::STARTUP_APPLICATION) {}

    QString startupType = QStringLiteral("Registry"); // "Registry", "Folder" or "Store"
    // A Store startup task: never removed, only enabled or disabled.
    bool isStoreEntry() const { return startupType == QLatin1String("Store"); }
    QString identity; // empty: an empty entry, never stored
    QString location;
    QString publisher;
    QString command; // also the applicationPathName

    bool isEmpty() const { return identity.isEmpty(); }
    bool isEnabled() const { return startupState() == QLatin1String("Enabled"); }

    // One record of the collector's listing: type, name, command, location, enabled flag,
    // publisher, identity. Fewer than seven fields give an empty entry; more are ignored.
    static std::shared_ptr<StartupEntity> fromCsv(const QString &record);
    // Whether fromCsv refuses the record because a text disagrees with its Base64 column: the
    // record is another's, or several merged by stray quotes, and the listing is not whole.
    static bool isRefusedRecord(QStringView record);
    // What a record says of the entry that a comparison needs, read without making one: its
    // identity and command as views into the record, and its enabled flag, as fromCsv would read
    // them. None when only a whole read can tell: a record not quoted as the collector quotes it,
    // too few fields, no identity (no entry), an identity with a quote, or one whose exact text
    // only its Base64 column holds.
    struct ListedKey {
        QStringView identity;
        csv::QuotedField command;
        bool enabled = false;
        // The record gives nothing to report against this stored entry of its identity.
        bool leavesUnchanged(const StartupEntity &stored) const
        {
            return stored.alwaysIgnore || (stored.startupState() == stateFor(enabled) && command.holds(stored.command));
        }
    };
    static std::optional<ListedKey> listedKey(QStringView record);

    void writeFields(json_text::FieldWriter &out) const override;
    static std::shared_ptr<StartupEntity> fromJson(const Json &object);

    // Whether a change needs administrator rights: a machine Run key, or a file in the
    // all-users startup folder. Store entries never do.
    bool requiresElevation() const;

    // Enables or disables the entry in Windows, elevated when it needs it, else once more
    // elevated when Windows refuses. Answers "Success" (and sets the status) or
    // "Access denied"; a command that cannot be built, or one killed at its time-out, answers
    // its "ERROR: " text.
    QCoro::Task<QString> updateLiveStartupStatus(bool enable);
    // Whether restoreLiveCommand can put this entry's command back: only a Registry entry's.
    bool canRestoreCommand() const;
    // Writes this entry's command to its Run value (same name, same kind), elevated as
    // updateLiveStartupStatus is. "Success", "Access denied" or an "ERROR: " text, also for a
    // startup-folder file or a Store app, whose command cannot be written back.
    QCoro::Task<QString> restoreLiveCommand() const;
    // Deletes the Run value or the startup-folder file, or throws ItemNotRemovedException.
    // The consent prompt is shown at most once. Store entries are never removed.
    QCoro::Task<> remove() override;

    QString getNotificationName() const override { return name.isEmpty() ? identity : name; }

    std::optional<QueueIdentity> queueIdentity() const override;
    std::optional<QString> programCommand() const override;
    std::optional<QString> configurationText() const override;
    // The command when it changed, else the state.
    std::optional<ComparedField> comparedChange(const BaseAppItem &stored) const override;
    bool rejectedCreationIsRemoved() const override { return !isStoreEntry(); }
    // Only a Run value's command can be written back.
    bool rejectRestoresAllOf(const BaseAppItem &stored) const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;

private:
    QCoro::Task<QString> changeInWindows(std::function<BuiltCommand(bool elevated)> build, QString what) const;
};
