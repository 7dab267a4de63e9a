#include "views/widgets/startup_properties_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/widgets/compact_switch.h"

using namespace properties_kit;

StartupPropertiesDialog::StartupPropertiesDialog(const StartupEntity &entry, StartupPropertiesCallbacks callbacks,
                                                 QWidget *parent)
    : PropertiesDialog(entry.name + QStringLiteral(" Properties"),
                       QStringLiteral("Startup Application Properties \u2022 Local Computer"), parent),
      _entry(entry), _callbacks(std::move(callbacks)), _notes(entry.userNote, _callbacks.onNotesChanged),
      _selectedEnabled(entry.startupState() == QLatin1String("Enabled"))
{
    _details = new PropertyBox;
    PropertyBox::RowOptions copyName;
    copyName.copyable = true;
    copyName.copyValue = _entry.name;
    _details->addValueRow(QStringLiteral("Name"), _entry.name, copyName);
    _details->addValueRow(QStringLiteral("Publisher"), _entry.publisher);
    _details->addValueRow(QStringLiteral("Startup type"), _entry.startupType);
    _details->addValueRow(QStringLiteral("Location"), _entry.location);
    _details->addValueRow(QStringLiteral("Identity"), _entry.identity);
    const QString command = _entry.command.isEmpty() ? _entry.applicationPathName : _entry.command;
    PropertyBox::RowOptions commandRow;
    commandRow.monospace = true;
    commandRow.copyable = true;
    commandRow.copyValue = command;
    _details->addValueRow(QStringLiteral("Command"), command, commandRow);
    _details->addValueRow(QStringLiteral("First detected"), first_detected::format(_entry.firstDetected));
    addSection(QStringLiteral("STARTUP APPLICATION DETAILS"), _details);

    auto *control = new PropertyBox;
    auto *controlColumn = new QVBoxLayout;
    controlColumn->setContentsMargins(16, 12, 16, 12);
    controlColumn->setSpacing(6);
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *enabledLabel = plainLabel(QStringLiteral("Enabled"), 13, 600, control);
    texts->addWidget(enabledLabel);
    texts->addWidget(secondaryLabel(QStringLiteral("Allow this entry to run at startup"), 12, control));
    row->addLayout(texts, 1);
    _switch = new CompactSwitch(
        _selectedEnabled, [this](bool wanted) { changeEnabled(wanted); }, control);
    _switch->setAccessibleName(QStringLiteral("Enabled"));
    enabledLabel->setBuddy(_switch);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    controlColumn->addLayout(row);
    _errorLabel = plainLabel(QString(), 12, 400, control);
    _errorLabel->setWordWrap(true);
    tint(_errorLabel, [](Brightness) { return QColor::fromRgba(0xFFC5221F); });
    controlColumn->addWidget(_errorLabel);
    control->addRow(controlColumn);
    addSection(QStringLiteral("STARTUP CONTROL"), control);

    _notesEdit = new NotesEdit(_entry.userNote, QStringLiteral("Add notes about this startup application"), 4, 4);
    _notesEdit->setAccessibleName(QStringLiteral("Notes"));
    connect(_notesEdit, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    addSection(QStringLiteral("NOTES"), _notesEdit);
    body()->addStretch(1);

    _footerText = secondaryLabel(QStringLiteral(" "), 12, this);
    footer()->addWidget(_footerText, 1);
    _apply = new QPushButton(QStringLiteral("Apply"), this);
    _apply->setProperty("kind", QStringLiteral("text"));
    _apply->setAccessibleName(QStringLiteral("Apply"));
    connect(_apply, &QPushButton::clicked, this, [this] {
        _notes.commit(_notesEdit->toPlainText());
        refresh();
    });
    footer()->addWidget(_apply);
    _ok = new QPushButton(QStringLiteral("OK"), this);
    _ok->setProperty("kind", QStringLiteral("filled"));
    _ok->setAccessibleName(QStringLiteral("OK"));
    connect(_ok, &QPushButton::clicked, this, [this] {
        _notes.commit(_notesEdit->toPlainText());
        closeDialog();
    });
    footer()->addWidget(_ok);
    refresh();
}

StartupPropertiesDialog::~StartupPropertiesDialog()
{
    // Any close but the close button keeps the edited note (a click beside the dialog, Escape).
    _notes.commit(_notesEdit->toPlainText());
}

void StartupPropertiesDialog::changeEnabled(bool wanted)
{
    if (_changingEnabled || wanted == _selectedEnabled || !_callbacks.onEnabledChanged) {
        refresh();
        return;
    }
    _changingEnabled = true;
    _enableError.reset();
    refresh();
    auto call = _callbacks.onEnabledChanged;
    await([call, wanted] { return call(wanted); },
          [this, wanted](Answer answer) {
              _changingEnabled = false;
              if (!answer)
                  _selectedEnabled = wanted;
              else
                  _enableError = *answer;
              refresh();
          });
}

void StartupPropertiesDialog::cancelChanges()
{
    _notes.dropOnClose();
    closeDialog();
}

void StartupPropertiesDialog::refresh()
{
    statusPill()->setStatus(_selectedEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                            _selectedEnabled ? greenPill() : redPill());
    // The switch shows the state the page confirmed, not the click that is still on its way.
    _switch->setValue(_selectedEnabled);
    _switch->setEnabled(!_changingEnabled);
    _errorLabel->setText(_enableError.value_or(QString()));
    _errorLabel->setVisible(_enableError.has_value());
    const bool changed = _notes.differs(_notesEdit->toPlainText());
    _footerText->setText(changed ? QStringLiteral("Notes changed") : QStringLiteral(" "));
    applyTints();
}
