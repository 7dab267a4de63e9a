#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// What the Settings page's update rows need of the update controller. The page reads and
// writes the automatic check's flag itself (the "check_for_updates" preference); this is only
// the manual check and the running version, answered by the controller once start-up has made
// it.
class SettingsUpdateActions {
public:
    virtual ~SettingsUpdateActions() = default;

    struct CheckOutcome {
        // An installable update was found: its offer (and a download the user chose) has run
        // inside the check, so there is nothing more to tell.
        bool updateAvailable = false;
        // The text for every other outcome ("Quorvane is up to date (version 1.2.3).").
        QString feedback;
        // The check could not be made: the text is shown as a failure.
        bool failed = false;
    };

    // Runs a check now, with its offer dialog when an update is found.
    virtual QCoro::Task<CheckOutcome> checkNow() = 0;
    // The version of the running program; none while it is not known.
    virtual QCoro::Task<std::optional<QString>> runningVersion() = 0;
};
