#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/update/app_version.h"

enum class UpdateChoice { install, later, stopChecking };

// How the update controller talks to the user; the dialogs implement it, tests answer it.
class UpdatePrompter {
public:
    using ProgressReport = std::function<void(std::optional<double> fraction)>;
    using ProgressTask = std::function<QCoro::Task<QString>(ProgressReport report)>;

    virtual ~UpdatePrompter() = default;
    virtual QCoro::Task<UpdateChoice> askToInstall(AppVersion running, AppVersion offered, bool testMode) = 0;
    // Runs `task` behind a progress dialog and passes its result or its error on.
    virtual QCoro::Task<QString> showProgress(ProgressTask task) = 0;
    virtual QCoro::Task<> showMessage(QString title, QString message) = 0;
};
