#pragma once

#include <QFrame>
#include <QPointer>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "models/environmentvariables/environment_variable_entity.h"
#include "views/widgets/properties_dialog_kit.h"

class CompactSwitch;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// What the Environment and Everything pages hand the environment variable editor.
struct EnvironmentEditorCallbacks {
    // Saves the edited variable; none on success, else the text to show in the editor.
    std::function<QCoro::Task<properties_kit::Answer>(std::shared_ptr<EnvironmentVariableEntity> edited)> onSave;
    // The stored spelling of a variable of this scope whose name matches without regard to
    // case, if there is one. A new variable of that name is refused, so that "New" never
    // silently overwrites an existing variable (a user's whole PATH).
    std::function<std::optional<QString>(const QString &scope, const QString &name)> findExisting;
};

// The editor of one environment variable, new or existing: scope (new only), name (new only)
// and value, the value edited as one text or path by path. It closes with the answer true once
// the page has saved; a failed save keeps it open with the error shown. Its modal host must not
// be dismissible: only Cancel (or Escape) and a successful save close it.
class EnvironmentEditDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr int minWidth = 420;
    static constexpr int minHeight = 360;

    EnvironmentEditDialog(std::optional<EnvironmentVariableEntity> existing, bool isNew,
                          EnvironmentEditorCallbacks callbacks, QWidget *parent = nullptr);

    // The shown size for a requested size in a window: at least 420 x 360, at most 95 % x 92 %
    // of the window (the window wins when it is smaller than that).
    static QSize shownSize(QSize requested, QSize window);

    bool isNew() const { return _isNew; }
    QString scope() const { return _scope; }
    bool multiPath() const { return _multiPath; }
    bool isSaving() const { return _saving; }
    std::optional<QString> errorText() const { return _error; }
    QSize requestedSize() const { return QSize(_width, _height); }
    QStringList pathTexts() const;
    // The variable Save would hand over now.
    std::shared_ptr<EnvironmentVariableEntity> buildResult() const;

    QLabel *titleLabel() const { return _title; }
    QComboBox *scopeBox() const { return _scopeBox; }
    QLineEdit *nameField() const { return _name; }
    QPlainTextEdit *valueField() const { return _value; }
    CompactSwitch *multiPathSwitch() const { return _multiPathSwitch; }
    QList<QLineEdit *> pathFields() const;
    QList<QToolButton *> removeButtons() const;
    QPushButton *addPathButton() const { return _addPath; }
    QPushButton *saveButton() const { return _save; }
    QPushButton *cancelButton() const { return _cancel; }
    QLabel *errorLabel() const { return _errorLabel; }
    QLabel *machineNote() const { return _machineNote; }
    QWidget *grip() const { return _grip; }

    void setScope(const QString &scope);
    void setMultiPath(bool on);
    void addPath(const QString &text = {});
    void removePath(int index);
    void handleSave();
    void onResizeDrag(QPoint movement);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Escape is Cancel, while Cancel can be pressed.
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<> save(QPointer<EnvironmentEditDialog> self,
                              std::function<QCoro::Task<properties_kit::Answer>()> call);
    void saved(properties_kit::Answer answer);
    void refresh();
    void restyle();
    QSize windowSize() const;
    void finishWith(std::optional<QVariant> answer);

    std::optional<EnvironmentVariableEntity> _existing;
    bool _isNew;
    EnvironmentEditorCallbacks _callbacks;
    QString _scope;
    bool _multiPath;
    // Which text the user changed last, so that switching modes carries the edit across.
    bool _pathsEdited = false;
    bool _valueEdited = false;
    int _width = 560;
    int _height = 520;
    bool _saving = false;
    std::optional<QString> _error;

    QLabel *_title;
    QComboBox *_scopeBox;
    QLineEdit *_name;
    CompactSwitch *_multiPathSwitch;
    QWidget *_singleArea;
    QPlainTextEdit *_value;
    QWidget *_multiArea;
    QVBoxLayout *_pathRows;
    QList<QWidget *> _pathWidgets;
    QPushButton *_addPath;
    QLabel *_machineNote;
    QLabel *_errorLabel;
    QPushButton *_cancel;
    QPushButton *_save;
    QWidget *_spinner;
    QWidget *_grip;
};
