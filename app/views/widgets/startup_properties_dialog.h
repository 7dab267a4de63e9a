#pragma once

#include <QString>

#include <functional>

#include "models/startup/startup_entity.h"
#include "views/widgets/properties_dialog_kit.h"

class CompactSwitch;
class QPushButton;

// What the Startup Apps page hands the startup properties dialog.
struct StartupPropertiesCallbacks {
    // Switches the entry on or off in Windows; none on success, else the text to show.
    std::function<QCoro::Task<properties_kit::Answer>(bool enabled)> onEnabledChanged;
    // Stores the note; not awaited, its outcome is the page's.
    std::function<void(const QString &note)> onNotesChanged;
};

// One startup program's properties: details with copy buttons for the name and command, the
// enable switch (applied at once through the page) and the note (handed over on Apply, OK or
// any close but the close button). It shows its own copy of the entry, so a collection that
// replaces the stored entry meanwhile changes nothing under it.
class StartupPropertiesDialog : public properties_kit::PropertiesDialog {
    Q_OBJECT
public:
    StartupPropertiesDialog(const StartupEntity &entry, StartupPropertiesCallbacks callbacks,
                            QWidget *parent = nullptr);
    ~StartupPropertiesDialog() override;

    const StartupEntity &entry() const { return _entry; }
    bool selectedEnabled() const { return _selectedEnabled; }
    bool isChangingEnabled() const { return _changingEnabled; }
    std::optional<QString> enableError() const { return _enableError; }

    CompactSwitch *enabledSwitch() const { return _switch; }
    properties_kit::NotesEdit *notesEdit() const { return _notesEdit; }
    properties_kit::PropertyBox *details() const { return _details; }
    QLabel *footerText() const { return _footerText; }
    QLabel *errorLabel() const { return _errorLabel; }
    QPushButton *applyButton() const { return _apply; }
    QPushButton *okButton() const { return _ok; }

    void changeEnabled(bool wanted);

protected:
    void cancelChanges() override;
    void refresh() override;

private:
    StartupEntity _entry;
    StartupPropertiesCallbacks _callbacks;
    properties_kit::NoteCommitter _notes;
    bool _selectedEnabled;
    bool _changingEnabled = false;
    std::optional<QString> _enableError;

    properties_kit::PropertyBox *_details;
    CompactSwitch *_switch;
    QLabel *_errorLabel;
    properties_kit::NotesEdit *_notesEdit;
    QLabel *_footerText;
    QPushButton *_apply;
    QPushButton *_ok;
};
