#pragma once

#include <QSet>
#include <QString>

#include <functional>

#include "models/scheduledtasks/scheduled_task_entity.h"
#include "views/widgets/switched_properties_dialog.h"

class QPushButton;

// What the Scheduled Tasks page hands the task properties dialog. Each asynchronous answer is
// none on success or the text to show in the task-control box.
struct ScheduledTaskPropertiesCallbacks {
    std::function<QCoro::Task<properties_kit::Answer>(bool enabled)> onEnabledChanged;
    // Stores the note; not awaited, its outcome is the page's.
    std::function<void(const QString &note)> onNotesChanged;
    // Given only when the task has a file path; absent: no "Open task in Explorer" button.
    std::function<QCoro::Task<properties_kit::Answer>()> onOpenTaskInExplorer;
    // Given only when a program can be taken from the command; absent: no "Open file location".
    std::function<QCoro::Task<properties_kit::Answer>()> onOpenFileLocation;
};

// One scheduled task's properties: details with copy buttons, the enable switch (applied at
// once through the page), the Explorer actions and the note (handed over on Apply, OK or any
// close but the close icon). It shows its own copy of the task.
class ScheduledTaskPropertiesDialog : public properties_kit::SwitchedPropertiesDialog {
    Q_OBJECT
public:
    ScheduledTaskPropertiesDialog(const ScheduledTaskEntity &task, ScheduledTaskPropertiesCallbacks callbacks,
                                  QWidget *parent = nullptr);
    ~ScheduledTaskPropertiesDialog() override;

    const ScheduledTaskEntity &task() const { return _task; }
    bool isBusy() const { return isChangingEnabled(); }
    std::optional<QString> errorText() const { return error(); }

    properties_kit::PropertyBox *details() const { return _details; }
    QPushButton *openTaskButton() const { return _openTask; }
    QPushButton *openLocationButton() const { return _openLocation; }
    bool hasOpenDivider() const { return _openDivider != nullptr; }

protected:
    void refresh() override;

private:
    void runOpen(const std::function<QCoro::Task<properties_kit::Answer>()> &open);

    ScheduledTaskEntity _task;
    ScheduledTaskPropertiesCallbacks _callbacks;

    properties_kit::PropertyBox *_details;
    QWidget *_openDivider = nullptr;
    QPushButton *_openTask = nullptr;
    QPushButton *_openLocation = nullptr;
};
