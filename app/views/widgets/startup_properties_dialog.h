#pragma once

#include <QString>

#include <functional>

#include "models/startup/startup_entity.h"
#include "views/widgets/switched_properties_dialog.h"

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
class StartupPropertiesDialog : public properties_kit::SwitchedPropertiesDialog {
    Q_OBJECT
public:
    StartupPropertiesDialog(const StartupEntity &entry, StartupPropertiesCallbacks callbacks,
                            QWidget *parent = nullptr);
    ~StartupPropertiesDialog() override;

    const StartupEntity &entry() const { return _entry; }
    bool isChangingEnabled() const { return SwitchedPropertiesDialog::isChangingEnabled(); }
    std::optional<QString> enableError() const { return error(); }

    properties_kit::PropertyBox *details() const { return _details; }

protected:
    void refresh() override;

private:
    StartupEntity _entry;
    properties_kit::PropertyBox *_details;
};
