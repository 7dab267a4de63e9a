#pragma once

#include <QSet>
#include <QString>

#include <functional>

#include "models/scheduledtasks/scheduled_task_entity.h"
#include "views/widgets/properties_dialog_kit.h"

class CompactSwitch;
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
class ScheduledTaskPropertiesDialog : public properties_kit::PropertiesDialog {
    Q_OBJECT
public:
    ScheduledTaskPropertiesDialog(const ScheduledTaskEntity &task, ScheduledTaskPropertiesCallbacks callbacks,
                                  QWidget *parent = nullptr);
    ~ScheduledTaskPropertiesDialog() override;

    const ScheduledTaskEntity &task() const { return _task; }
    bool selectedEnabled() const { return _selectedEnabled; }
    bool isBusy() const { return _busy; }
    std::optional<QString> errorText() const { return _error; }

    CompactSwitch *enabledSwitch() const { return _switch; }
    properties_kit::NotesEdit *notesEdit() const { return _notesEdit; }
    properties_kit::PropertyBox *details() const { return _details; }
    QLabel *footerText() const { return _footerText; }
    QLabel *errorLabel() const { return _errorLabel; }
    QPushButton *openTaskButton() const { return _openTask; }
    QPushButton *openLocationButton() const { return _openLocation; }
    QPushButton *applyButton() const { return _apply; }
    QPushButton *okButton() const { return _ok; }
    bool hasOpenDivider() const { return _openDivider != nullptr; }

    void changeEnabled(bool wanted);

protected:
    void cancelChanges() override;
    void refresh() override;

private:
    void runOpen(const std::function<QCoro::Task<properties_kit::Answer>()> &open);

    ScheduledTaskEntity _task;
    ScheduledTaskPropertiesCallbacks _callbacks;
    properties_kit::NoteCommitter _notes;
    bool _selectedEnabled;
    bool _busy = false;
    std::optional<QString> _error;

    properties_kit::PropertyBox *_details;
    CompactSwitch *_switch;
    QWidget *_openDivider = nullptr;
    QPushButton *_openTask = nullptr;
    QPushButton *_openLocation = nullptr;
    QLabel *_errorLabel;
    properties_kit::NotesEdit *_notesEdit;
    QLabel *_footerText;
    QPushButton *_apply;
    QPushButton *_ok;
};
