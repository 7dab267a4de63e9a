#include "views/widgets/switched_properties_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/app_theme.h"
#include "views/widgets/compact_switch.h"

namespace properties_kit {

SwitchedPropertiesDialog::SwitchedPropertiesDialog(const QString &title, const QString &subtitle, bool enabled,
                                                   const QString &note, OnEnabledChanged onEnabledChanged,
                                                   NoteCommitter::OnCommit onNotesChanged, QWidget *parent)
    : PropertiesDialog(title, subtitle, parent), _onEnabledChanged(std::move(onEnabledChanged)),
      _notes(note, std::move(onNotesChanged)), _selectedEnabled(enabled)
{
}

SwitchedPropertiesDialog::~SwitchedPropertiesDialog()
{
    // Any close but the close button keeps the edited note (a click beside the dialog, Escape).
    if (_notesEdit)
        _notes.commit(_notesEdit->toPlainText());
}

QHBoxLayout *SwitchedPropertiesDialog::makeEnabledRow(const QString &description, QWidget *box)
{
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *enabledLabel = plainLabel(QStringLiteral("Enabled"), 13, 600, box);
    texts->addWidget(enabledLabel);
    texts->addWidget(secondaryLabel(description, 12, box));
    row->addLayout(texts, 1);
    _switch = new CompactSwitch(
        _selectedEnabled, [this](bool wanted) { changeEnabled(wanted); }, box);
    _switch->setAccessibleName(QStringLiteral("Enabled"));
    enabledLabel->setBuddy(_switch);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    return row;
}

QLabel *SwitchedPropertiesDialog::makeErrorLine(QWidget *box)
{
    _errorLabel = plainLabel(QString(), 12, 400, box);
    _errorLabel->setWordWrap(true);
    tint(_errorLabel, [](Brightness) { return QColor::fromRgba(0xFFC5221F); });
    return _errorLabel;
}

void SwitchedPropertiesDialog::addNotes(const QString &hint)
{
    _notesEdit = new NotesEdit(_notes.lastCommitted(), hint, 4, 4);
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
}

void SwitchedPropertiesDialog::changeEnabled(bool wanted)
{
    if (_changingEnabled || wanted == _selectedEnabled || !_onEnabledChanged) {
        refresh();
        return;
    }
    _changingEnabled = true;
    _error.reset();
    refresh();
    auto call = _onEnabledChanged;
    await([call, wanted] { return call(wanted); },
          [this, wanted](Answer answer) {
              _changingEnabled = false;
              if (!answer)
                  _selectedEnabled = wanted;
              else
                  _error = *answer;
              refresh();
          });
}

void SwitchedPropertiesDialog::showControls()
{
    // The switch shows the state the page confirmed, not the click that is still on its way.
    _switch->setValue(_selectedEnabled);
    _switch->setEnabled(!_changingEnabled);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _footerText->setText(_notes.differs(_notesEdit->toPlainText()) ? QStringLiteral("Notes changed")
                                                                   : QStringLiteral(" "));
}

void SwitchedPropertiesDialog::cancelChanges()
{
    _notes.dropOnClose();
    closeDialog();
}

} // namespace properties_kit
