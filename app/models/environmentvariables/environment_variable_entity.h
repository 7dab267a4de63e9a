#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <optional>

#include "models/base/base_app_item.h"
#include "models/base/csv_fields.h"
#include "models/base/event_type.h"

// A user or machine environment variable, identified by scope and name. Within one scope
// names match without regard to case, as Windows treats them; the spelling is kept as given.
class EnvironmentVariableEntity : public BaseAppItem {
public:
    EnvironmentVariableEntity(QString scope = {}, QString variableName = {}, QString variableValue = {});

    QString userMachineType; // "User" or "Machine"
    QString value;           // as stored in Windows, unexpanded
    // "REG_SZ" or "REG_EXPAND_SZ" as the listing reported it; empty when not known (a store
    // file of an older version, or a value of another kind).
    QString valueKind;

    bool isEmpty() const { return userMachineType.isEmpty() && name.isEmpty(); }

    // One record of the listing: scope, name, value, and the value's kind as .NET names it
    // (String, ExpandString). Fewer than three fields give an empty variable; more are ignored.
    static std::shared_ptr<EnvironmentVariableEntity> fromCsv(const QString &record);
    // Whether fromCsv refuses the record because its name disagrees with its Base64 column: the
    // record is another's, or several merged by stray quotes, and the listing is not whole.
    static bool isRefusedRecord(QStringView record);
    // What a record says of the variable that a comparison needs, read without making one: its
    // scope and name as views into the record, and its value, as fromCsv would read them. None
    // when only a whole read can tell: a record not quoted as the listing quotes it, too few
    // fields, no scope or name (no variable), a quote in either, or a name whose exact text
    // only its Base64 column holds.
    struct ListedKey {
        QStringView scope;
        QStringView name;
        csv::QuotedField value;
        // The record gives nothing to report against this stored variable of its identity.
        bool leavesUnchanged(const EnvironmentVariableEntity &stored) const
        {
            return stored.alwaysIgnore || value.holds(stored.value);
        }
    };
    static std::optional<ListedKey> listedKey(QStringView record);
    // The hash of this scope and name, as hashCode gives it for a variable of them.
    static std::size_t identityHash(QStringView scope, QStringView name);

    void writeFields(json_text::FieldWriter &out) const override;
    static std::shared_ptr<EnvironmentVariableEntity> fromJson(const Json &object);

    QString getNotificationName() const override;
    QString getApplicationPathName() const override { return QStringLiteral("Value: ") + value; }

    // A variable runs no program and has no file: it inherits the base's none for both.
    std::optional<QueueIdentity> queueIdentity() const override;
    // Its own value always, never the path line's "Value: " form.
    std::optional<QString> configurationText() const override { return value; }
    // The value and how it changed, for the path line would only say "Value: ".
    std::optional<QString> changeDetail(EventType event, const BaseAppItem *stored) const override;
    // The value.
    std::optional<ComparedField> comparedChange(const BaseAppItem &stored) const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;

    // --- Windows actions ---

    // Creates or overwrites the variable in its scope (the machine's through the consent
    // prompt); an existing variable keeps its registry kind. Throws ItemNotRemovedException
    // with the command's output when Windows reports an error. The task holds copies of the
    // fields, so the item need not outlive it.
    QCoro::Task<> addUpdateWindowsVariable() const;
    // Deletes the variable (a variable already gone counts as deleted) and clears value and
    // path; throws ItemNotRemovedException otherwise.
    QCoro::Task<> remove() override;
    // Undoes a detected change: a created variable is deleted; for any other change this
    // (stored) variable is written back, of its stored kind when that is known.
    QCoro::Task<> applyRejectToWindows(EventType eventType);

    // --- values that hold lists of paths ---

    // A ";"-separated value with a sign of paths in it ("%", ":/", ":\" or "/").
    bool isMultiPathValue() const;
    // The non-empty parts of a path list, untrimmed; otherwise the value alone (none when empty).
    QStringList splitMultiPathValue() const;
    // The parts that are not blank, each as given, joined by ";".
    static QString joinMultiPathValue(const QStringList &parts);
    // What the path check looks up on disk: the trimmed parts of a path list, or the trimmed
    // value when it looks like a path.
    QStringList pathSegmentsForValidation() const;
    // A drive path, a UNC path, "%VAR%\..." or exactly one "%VAR%".
    static bool looksLikeFilesystemPath(const QString &text);

    // The detail text of an environment alert: "NAME=value" for a created or deleted
    // variable, else the segments removed and added (or "Changed from:" / "to:").
    static QString formatValueDiff(const QString &value, EventType eventType,
                                   const std::optional<QString> &previousValue, const QString &name);

private:
    static QCoro::Task<> writeToWindows(QString scope, QString name, QString value, QString kind);
};

// A path segment of a variable that does not exist on disk.
struct EnvironmentMissingPath {
    QString scope;
    QString variableName;
    QString segment;         // as written in the value
    QString expandedSegment; // with %VAR% references expanded
};

// The outcome of checking the path segments of variables on disk.
struct EnvironmentPathValidationReport {
    int checkedSegments = 0;
    QList<EnvironmentMissingPath> missingPaths;
};
