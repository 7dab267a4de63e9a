#include "views/widgets/scheduled_task_properties_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/first_detected_format.h"

using namespace properties_kit;

ScheduledTaskPropertiesDialog::ScheduledTaskPropertiesDialog(const ScheduledTaskEntity &task,
                                                             ScheduledTaskPropertiesCallbacks callbacks,
                                                             QWidget *parent)
    : SwitchedPropertiesDialog(task.name + QStringLiteral(" Properties"),
                               QStringLiteral("Scheduled Task Properties \u2022 Local Computer"),
                               task.startupState() == QLatin1String("Enabled"), task.userNote,
                               callbacks.onEnabledChanged, callbacks.onNotesChanged, parent),
      _task(task), _callbacks(std::move(callbacks))
{
    _details = new PropertyBox;
    _details->addCopyRow(QStringLiteral("Name"), _task.name);
    _details->addValueRow(QStringLiteral("Status"), _task.getStatus());
    _details->addCopyRow(QStringLiteral("Task path"), _task.fullPath.isEmpty() ? _task.uri : _task.fullPath, true);
    _details->addValueRow(QStringLiteral("Author"), _task.author);
    _details->addCopyRow(QStringLiteral("Command"), _task.command, true);
    _details->addCopyRow(QStringLiteral("Arguments"), _task.commandArguments, true);
    _details->addValueRow(QStringLiteral("Description"), _task.description);
    _details->addValueRow(QStringLiteral("Next run time"), _task.nextRunTime);
    _details->addValueRow(QStringLiteral("Last run time"), _task.lastRunTime);
    _details->addValueRow(QStringLiteral("Last modified"), _task.lastModified);
    _details->addValueRow(QStringLiteral("First detected"), first_detected::format(_task.firstDetected));
    addSection(QStringLiteral("SCHEDULED TASK DETAILS"), _details);

    auto *control = new PropertyBox;
    QHBoxLayout *row = makeEnabledRow(QStringLiteral("Allow this task to run according to its triggers"), control);
    row->setContentsMargins(16, 12, 16, 12);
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
    QLabel *errorLine = makeErrorLine(control);
    errorLine->setContentsMargins(16, 0, 16, 10);
    // The error line belongs to the box's last row, without a divider of its own.
    control->layout()->addWidget(errorLine);
    addSection(QStringLiteral("TASK CONTROL"), control);

    addNotes(QStringLiteral("Add notes about this scheduled task"));
    refresh();
}

ScheduledTaskPropertiesDialog::~ScheduledTaskPropertiesDialog() = default;

void ScheduledTaskPropertiesDialog::runOpen(const std::function<QCoro::Task<Answer>()> &open)
{
    setError(std::nullopt);
    refresh();
    await(open, [this](Answer answer) {
        if (answer)
            setError(*answer);
        refresh();
    });
}

void ScheduledTaskPropertiesDialog::refresh()
{
    QString status = _task.runState;
    if (status.isEmpty())
        status = selectedEnabled() ? QStringLiteral("Ready") : QStringLiteral("Disabled");
    const PillColours colours = status.compare(QLatin1String("running"), Qt::CaseInsensitive) == 0
                                    ? greenPill()
                                    : (selectedEnabled() ? bluePill() : redPill());
    statusPill()->setStatus(status, colours);
    showControls();
    applyTints();
}
