#include "views/widgets/scheduled_task_properties_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/widgets/compact_switch.h"

using namespace properties_kit;

ScheduledTaskPropertiesDialog::ScheduledTaskPropertiesDialog(const ScheduledTaskEntity &task,
                                                             ScheduledTaskPropertiesCallbacks callbacks,
                                                             QWidget *parent)
    : PropertiesDialog(task.name + QStringLiteral(" Properties"),
                       QStringLiteral("Scheduled Task Properties \u2022 Local Computer"), parent),
      _task(task), _callbacks(std::move(callbacks)), _notes(task.userNote, _callbacks.onNotesChanged),
      _selectedEnabled(task.startupState() == QLatin1String("Enabled"))
{
    _details = new PropertyBox;
    const auto copyRow = [this](const QString &label, const QString &value, bool monospace) {
        PropertyBox::RowOptions options;
        options.monospace = monospace;
        options.copyable = true;
        options.copyValue = value;
        _details->addValueRow(label, value, options);
    };
    copyRow(QStringLiteral("Name"), _task.name, false);
    _details->addValueRow(QStringLiteral("Status"), _task.getStatus());
    copyRow(QStringLiteral("Task path"), _task.fullPath.isEmpty() ? _task.uri : _task.fullPath, true);
    _details->addValueRow(QStringLiteral("Author"), _task.author);
    copyRow(QStringLiteral("Command"), _task.command, true);
    copyRow(QStringLiteral("Arguments"), _task.commandArguments, true);
    _details->addValueRow(QStringLiteral("Description"), _task.description);
    _details->addValueRow(QStringLiteral("Next run time"), _task.nextRunTime);
    _details->addValueRow(QStringLiteral("Last run time"), _task.lastRunTime);
    _details->addValueRow(QStringLiteral("Last modified"), _task.lastModified);
    _details->addValueRow(QStringLiteral("First detected"), first_detected::format(_task.firstDetected));
    addSection(QStringLiteral("SCHEDULED TASK DETAILS"), _details);

    auto *control = new PropertyBox;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 16, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *enabledLabel = plainLabel(QStringLiteral("Enabled"), 13, 600, control);
    texts->addWidget(enabledLabel);
    texts->addWidget(secondaryLabel(QStringLiteral("Allow this task to run according to its triggers"), 12, control));
    row->addLayout(texts, 1);
    _switch = new CompactSwitch(
        _selectedEnabled, [this](bool wanted) { changeEnabled(wanted); }, control);
    _switch->setAccessibleName(QStringLiteral("Enabled"));
    enabledLabel->setBuddy(_switch);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    control->addRow(row);
    if (_callbacks.onOpenTaskInExplorer || _callbacks.onOpenFileLocation) {
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(16, 10, 16, 10);
        buttons->setSpacing(8);
        const auto openButton = [&](const QString &label, auto open) {
            auto *button = new QPushButton(label, control);
            button->setAccessibleName(label);
            connect(button, &QPushButton::clicked, this, [this, open] { runOpen(open); });
            buttons->addWidget(button);
            return button;
        };
        if (_callbacks.onOpenTaskInExplorer)
            _openTask = openButton(QStringLiteral("Open task in Explorer"), _callbacks.onOpenTaskInExplorer);
        if (_callbacks.onOpenFileLocation)
            _openLocation = openButton(QStringLiteral("Open file location"), _callbacks.onOpenFileLocation);
        buttons->addStretch(1);
        auto *holder = new QWidget(control);
        holder->setLayout(buttons);
        control->addRow(holder);
        _openDivider = holder;
    }
    _errorLabel = plainLabel(QString(), 12, 400, control);
    _errorLabel->setWordWrap(true);
    _errorLabel->setContentsMargins(16, 0, 16, 10);
    tint(_errorLabel, [](Brightness) { return QColor::fromRgba(0xFFC5221F); });
    // The error line belongs to the box's last row, without a divider of its own.
    control->layout()->addWidget(_errorLabel);
    addSection(QStringLiteral("TASK CONTROL"), control);

    _notesEdit = new NotesEdit(_task.userNote, QStringLiteral("Add notes about this scheduled task"), 4, 4);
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

ScheduledTaskPropertiesDialog::~ScheduledTaskPropertiesDialog()
{
    _notes.commit(_notesEdit->toPlainText());
}

void ScheduledTaskPropertiesDialog::changeEnabled(bool wanted)
{
    if (_busy || wanted == _selectedEnabled || !_callbacks.onEnabledChanged) {
        refresh();
        return;
    }
    _busy = true;
    _error.reset();
    refresh();
    auto call = _callbacks.onEnabledChanged;
    await([call, wanted] { return call(wanted); },
          [this, wanted](Answer answer) {
              _busy = false;
              if (!answer)
                  _selectedEnabled = wanted;
              else
                  _error = *answer;
              refresh();
          });
}

void ScheduledTaskPropertiesDialog::runOpen(const std::function<QCoro::Task<Answer>()> &open)
{
    _error.reset();
    refresh();
    await(open, [this](Answer answer) {
        if (answer)
            _error = *answer;
        refresh();
    });
}

void ScheduledTaskPropertiesDialog::cancelChanges()
{
    _notes.dropOnClose();
    closeDialog();
}

void ScheduledTaskPropertiesDialog::refresh()
{
    QString status = _task.runState;
    if (status.isEmpty())
        status = _selectedEnabled ? QStringLiteral("Ready") : QStringLiteral("Disabled");
    const PillColours colours = status.compare(QLatin1String("running"), Qt::CaseInsensitive) == 0
                                    ? greenPill()
                                    : (_selectedEnabled ? bluePill() : redPill());
    statusPill()->setStatus(status, colours);
    _switch->setValue(_selectedEnabled);
    _switch->setEnabled(!_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _footerText->setText(_notes.differs(_notesEdit->toPlainText()) ? QStringLiteral("Notes changed")
                                                                   : QStringLiteral(" "));
    applyTints();
}
