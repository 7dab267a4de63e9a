#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "views/widgets/properties_dialog_kit.h"

class CompactSwitch;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace properties_kit {

// A properties dialog of an item Windows can switch on and off (a startup program, a scheduled
// task): the "Enabled" switch, applied at once through the page, which shows the state the
// page confirmed and not the click still on its way; the line under it that says why a change
// failed; and the note with its footer (handed over on Apply, OK or any close but the close
// button).
class SwitchedPropertiesDialog : public PropertiesDialog {
    Q_OBJECT
public:
    using OnEnabledChanged = std::function<QCoro::Task<Answer>(bool enabled)>;
    ~SwitchedPropertiesDialog() override;

    bool selectedEnabled() const { return _selectedEnabled; }
    CompactSwitch *enabledSwitch() const { return _switch; }
    NotesEdit *notesEdit() const { return _notesEdit; }
    QLabel *footerText() const { return _footerText; }
    QLabel *errorLabel() const { return _errorLabel; }
    QPushButton *applyButton() const { return _apply; }
    QPushButton *okButton() const { return _ok; }

    void changeEnabled(bool wanted);

protected:
    SwitchedPropertiesDialog(const QString &title, const QString &subtitle, bool enabled, const QString &note,
                             OnEnabledChanged onEnabledChanged, NoteCommitter::OnCommit onNotesChanged,
                             QWidget *parent);

    // The switch's row in box: "Enabled" in bold over the description, the switch beside them.
    QHBoxLayout *makeEnabledRow(const QString &description, QWidget *box);
    // The error line, shown only while there is an error.
    QLabel *makeErrorLine(QWidget *box);
    // The notes section at the end of the body, and the footer with "Apply" and "OK".
    void addNotes(const QString &hint);

    bool isChangingEnabled() const { return _changingEnabled; }
    std::optional<QString> error() const { return _error; }
    void setError(std::optional<QString> error) { _error = std::move(error); }
    // The switch, the error line and the footer as the state says; for the dialog's refresh.
    void showControls();
    void cancelChanges() override;

private:
    OnEnabledChanged _onEnabledChanged;
    NoteCommitter _notes;
    bool _selectedEnabled;
    bool _changingEnabled = false;
    std::optional<QString> _error;

    CompactSwitch *_switch = nullptr;
    QLabel *_errorLabel = nullptr;
    NotesEdit *_notesEdit = nullptr;
    QLabel *_footerText = nullptr;
    QPushButton *_apply = nullptr;
    QPushButton *_ok = nullptr;
};

} // namespace properties_kit
