#pragma once

#include <QString>

#include <functional>

#include "models/services/service_entity.h"
#include "views/widgets/properties_dialog_kit.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// What the Services and Everything pages hand the service properties dialog. Each asynchronous
// answer is none on success or the text to show.
struct ServicePropertiesCallbacks {
    // One of startTypes().
    std::function<QCoro::Task<properties_kit::Answer>(const QString &startType)> onStartTypeChanged;
    // "start", "stop", "pause" or "resume".
    std::function<QCoro::Task<properties_kit::Answer>(const QString &action)> onServiceControl;
    // Stores the note; not awaited, its outcome is the page's.
    std::function<void(const QString &note)> onNotesChanged;
};

// One service's properties: details with copy buttons, the start type and the service actions
// (applied at once through the page) and the note (handed over on Save, Apply or any close but
// Cancel and the close button). It shows its own copy of the service; the status shown then
// follows only the dialog's own successful actions.
class ServicePropertiesDialog : public properties_kit::PropertiesDialog {
    Q_OBJECT
public:
    static constexpr int notesLimit = 500;
    static const QStringList &startTypes();

    ServicePropertiesDialog(const ServiceEntity &service, ServicePropertiesCallbacks callbacks,
                            QWidget *parent = nullptr);
    ~ServicePropertiesDialog() override;

    static QString normaliseStartType(const QString &startMode, bool delayed);
    static bool serviceFlagAllows(const QString &text);

    const ServiceEntity &service() const { return _service; }
    QString selectedStartType() const { return _selectedStartType; }
    QString statusText() const;
    // " (PID n)" while the process of the opening listing still runs, else empty.
    QString processSuffix() const;
    std::optional<QString> startTypeError() const { return _startTypeError; }
    std::optional<QString> actionError() const { return _actionError; }
    bool isChangingStartType() const { return _changingStartType; }
    bool isRunningAction() const { return _runningAction; }

    QComboBox *startTypeBox() const { return _startType; }
    QPushButton *actionButton(const QString &label) const;
    QLineEdit *startParameters() const { return _parameters; }
    properties_kit::NotesEdit *notesEdit() const { return _notesEdit; }
    properties_kit::PropertyBox *details() const { return _details; }
    QLabel *statusLine() const { return _statusLine; }
    QLabel *footerText() const { return _footerText; }
    QPushButton *saveButton() const { return _save; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *applyButton() const { return _apply; }

    void changeStartType(const QString &chosen);
    void runServiceControl(const QString &action);

protected:
    void cancelChanges() override;
    void refresh() override;

private:
    ServiceEntity _service;
    ServicePropertiesCallbacks _callbacks;
    properties_kit::NoteCommitter _notes;
    QString _selectedStartType;
    std::optional<QString> _startTypeError;
    bool _changingStartType = false;
    bool _runningAction = false;
    std::optional<QString> _actionError;
    std::optional<QString> _statusOverride;
    // A stopped process is gone: its id is no longer shown, also after a new start.
    bool _processGone = false;

    properties_kit::PropertyBox *_details;
    QComboBox *_startType;
    QLabel *_startTypeErrorLabel;
    QLabel *_statusLine;
    QWidget *_statusDot;
    QList<QPushButton *> _actions;
    QLabel *_actionErrorLabel;
    QLineEdit *_parameters;
    properties_kit::NotesEdit *_notesEdit;
    QWidget *_footerDot;
    QLabel *_footerText;
    QPushButton *_save;
    QPushButton *_cancel;
    QPushButton *_apply;
};
