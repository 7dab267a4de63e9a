#include "views/widgets/startup_properties_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "views/first_detected_format.h"

using namespace properties_kit;

StartupPropertiesDialog::StartupPropertiesDialog(const StartupEntity &entry, StartupPropertiesCallbacks callbacks,
                                                 QWidget *parent)
    : SwitchedPropertiesDialog(entry.name + QStringLiteral(" Properties"),
                               QStringLiteral("Startup Application Properties \u2022 Local Computer"),
                               entry.startupState() == QLatin1String("Enabled"), entry.userNote,
                               std::move(callbacks.onEnabledChanged), std::move(callbacks.onNotesChanged), parent),
      _entry(entry)
{
    _details = new PropertyBox;
    _details->addCopyRow(QStringLiteral("Name"), _entry.name);
    _details->addValueRow(QStringLiteral("Publisher"), _entry.publisher);
    _details->addValueRow(QStringLiteral("Startup type"), _entry.startupType);
    _details->addValueRow(QStringLiteral("Location"), _entry.location);
    _details->addValueRow(QStringLiteral("Identity"), _entry.identity);
    _details->addCopyRow(QStringLiteral("Command"),
                         _entry.command.isEmpty() ? _entry.applicationPathName : _entry.command, true);
    _details->addValueRow(QStringLiteral("First detected"), first_detected::format(_entry.firstDetected));
    addSection(QStringLiteral("STARTUP APPLICATION DETAILS"), _details);

    auto *control = new PropertyBox;
    auto *controlColumn = new QVBoxLayout;
    controlColumn->setContentsMargins(16, 12, 16, 12);
    controlColumn->setSpacing(6);
    controlColumn->addLayout(makeEnabledRow(QStringLiteral("Allow this entry to run at startup"), control));
    controlColumn->addWidget(makeErrorLine(control));
    control->addRow(controlColumn);
    addSection(QStringLiteral("STARTUP CONTROL"), control);

    addNotes(QStringLiteral("Add notes about this startup application"));
    refresh();
}

StartupPropertiesDialog::~StartupPropertiesDialog() = default;

void StartupPropertiesDialog::refresh()
{
    statusPill()->setStatus(selectedEnabled() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                            selectedEnabled() ? greenPill() : redPill());
    showControls();
    applyTints();
}
