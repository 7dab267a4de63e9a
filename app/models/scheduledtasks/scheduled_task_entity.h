#pragma once

#include <QStringList>

#include <optional>

#include "models/base/base_app_item.h"

// A scheduled task, known from its task file or a catalogue record. Identified by its task
// path (uri) when both sides have one, else by name and file path.
class ScheduledTaskEntity : public BaseAppItem {
public:
    ScheduledTaskEntity() : BaseAppItem(SourceTypeEnum::SCHEDULED_TASK) {}

    QString fullPath; // the task file on disk; empty when the program cannot see one
    QString fullName;
    QString uri;     // the task path, such as \Microsoft\Windows\Defrag\ScheduledDefrag
    QString command; // of the first Exec action
    QString commandArguments;
    QString author;
    QString nextRunTime;
    QString lastRunTime;
    QString lastModified;
    QString description;
    QString runState; // "Running", "Queued" or ""; never stored

    // Sets uri and name (its last backslash-separated segment).
    void setUri(const QString &text);
    // "true" or "" -> "Enabled", "false" -> "Disabled", anything else as it is.
    void setState(const QString &text);
    // runState when set, else "Ready" for an enabled task, else the state text.
    QString getStatus() const;

    // The folders between the Tasks root and the task (Microsoft, Windows, Defrag).
    QStringList getRelativePath() const;
    // Each folder followed by "/" (forwardSlashes) or "\"; "" for the root folder.
    QString getPathString(bool forwardSlashes) const;
    // The task file for a task path under the Windows Tasks folder; nothing for an empty path.
    static std::optional<QString> diskPathForTaskPath(const QString &taskPath);

    Json toJson() const override;
    static std::shared_ptr<ScheduledTaskEntity> fromJson(const Json &object);

    QString getNotificationName() const override { return name; }
    QString getApplicationPathName() const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;
};
