#pragma once

#include "machine/drive_paths.h"
#include "machine/state_files.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace winsim {

// What Task Scheduler knows of a task beyond its file: whether it runs now, and whether
// changing it needs an elevated process. Whether it is enabled is the file's Settings/Enabled,
// as on Windows, so a directory watcher sees enable and disable as file changes.
struct TaskState {
    QString path;                             // "\Vendor\Updater"
    QString status = QStringLiteral("Ready"); // Ready, Running, Queued
    bool adminRequired = false;
    QString lastRunTime;
    QString nextRunTime;
    int lastResult = 0;

    Json toJson() const;
    static TaskState fromJson(const Json &json);
};

class TaskTable {
public:
    const QList<TaskState> &all() const { return _states; }
    const TaskState *find(const QString &taskPath) const; // case-insensitive
    TaskState &ensure(const QString &taskPath);
    bool remove(const QString &taskPath);
    void touch() { _dirty = true; }

    Json toJson() const;
    static TaskTable fromJson(const Json &json);
    bool dirty() const { return _dirty; }
    void markClean() { _dirty = false; }

private:
    QList<TaskState> _states;
    bool _dirty = false;
};

// A task file found under the Tasks folder.
struct TaskFile {
    QString taskPath; // as spelled on disk, "\Microsoft\Windows\Defrag\ScheduledDefrag"
    QString hostPath;
};

namespace taskfiles {

// C:\Windows\System32\Tasks
QString tasksFolder();
// "Vendor/Updater", "\\Vendor\Updater\" -> "\Vendor\Updater" (blanks kept); nullopt when
// nothing is left.
std::optional<QString> normaliseTaskPath(const QString &taskPath);
QString windowsFile(const QString &taskPath); // the Tasks folder + the task path

// UTF-16 LE with byte-order mark, the form Task Scheduler writes.
QByteArray encode(const QString &xml);
// By byte-order mark (UTF-16 LE/BE, UTF-8), else UTF-8; nullopt for malformed UTF-8.
std::optional<QString> decode(const QByteArray &bytes);

// Written in place (open, truncate, write), never by rename, so that a watcher of the
// folder sees a modification of the same file.
void writeInPlace(const QString &hostPath, const QByteArray &bytes);

std::optional<bool> enabledIn(const QString &xml); // nullopt: no Settings element
QString withEnabled(const QString &xml, bool enabled);
QString uriIn(const QString &xml);

struct Definition {
    QString author = QStringLiteral("SIMULATED-PC\\User");
    QString description;
    QString command = QStringLiteral("C:\\Windows\\System32\\cmd.exe");
    QString arguments;
    bool enabled = true;
    QString date = QStringLiteral("2024-01-15T09:00:00");
};
QString defaultXml(const QString &taskPath, const Definition &definition);

QList<TaskFile> list(const DrivePaths &drive);

} // namespace taskfiles
} // namespace winsim
