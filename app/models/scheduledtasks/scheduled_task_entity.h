#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/base/base_app_item.h"
#include "models/os/task_scheduler_util.h"

// A scheduled task, known from its task file or a catalogue record. Identified by its task
// path (uri) when both sides have one, else by name and file path.
class ScheduledTaskEntity : public BaseAppItem {
public:
    // Whether a task file is visible to the program at a Windows path.
    using FileExists = std::function<bool(const QString &windowsPath)>;

    ScheduledTaskEntity() : BaseAppItem(SourceTypeEnum::SCHEDULED_TASK) {}

    // The task of a task file. Never throws: a file that cannot be read gets its name and
    // identity from its path and the state "Access Denied" (the user may not read it) or
    // "Invalid" (missing, not decodable, not XML).
    static std::shared_ptr<ScheduledTaskEntity> fromFile(const QString &windowsPath);
    // The task of a catalogue record: its task path, its definition text, and the catalogue's
    // state number (4 running, 2 queued). fullPath is set only when fileExists (default: the
    // file is visible) says the task file is there. Throws AppException for a definition that
    // is not XML.
    static std::shared_ptr<ScheduledTaskEntity> fromApi(std::optional<int> state, const QString &path,
                                                        const QString &xml, const FileExists &fileExists = {});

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

    // Reads the file at fullPath; throws AppException (its text holds "Access is denied" when
    // the user may not read it).
    void parseXMLTaskFile(const QString &windowsPath);
    // Reads the fields of a definition; `path` names the task when the definition does not.
    void parseXmlString(const QString &xml, const QString &path);
    // Fills name and uri from the file path when the definition left them empty.
    void ensureIdentityFromFilePath(const QString &windowsPath);

    // The path that schtasks is given: uri, else the folders and the name without a leading
    // backslash.
    QString taskPathForCommands() const;
    // Enables or disables the task in Task Scheduler (elevated once more when refused):
    // "Success", and the state follows; else "Access denied" or the first "ERROR:" line. The
    // caller saves the store.
    QCoro::Task<QString> updateLiveStatus(bool enable, TaskSchedulerUtil::ResultRunner run = {});
    // The answer for the command's output lines.
    static QString liveStatusAnswer(const QStringList &lines);
    // Deletes the task in Task Scheduler, elevated when needed; throws ItemNotRemovedException
    // when it is still there.
    QCoro::Task<> remove() override;
    QCoro::Task<> remove(TaskSchedulerUtil::ResultRunner run);

    void writeFields(json_text::FieldWriter &out) const override;
    static std::shared_ptr<ScheduledTaskEntity> fromJson(const Json &object);

    QString getNotificationName() const override { return name; }
    QString getApplicationPathName() const override;

    std::optional<QueueIdentity> queueIdentity() const override;
    std::optional<QString> programCommand() const override { return getApplicationPathName(); }
    // The task file.
    std::optional<QString> explorerPath() const override;
    // The state.
    std::optional<ComparedField> comparedChange(const BaseAppItem &stored) const override;

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;
};
