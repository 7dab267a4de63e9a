#pragma once

#include "controllers/base/base_controller.h"
#include "models/startup/startup_entity.h"

// The Startup Apps page's controller.
class StartupProgramsController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<StartupEntity>;

    using BaseController::BaseController;

    // Keeps the page's callback and starts a collection; the engine calls populateTable with the
    // store's list when it completes.
    void refreshStartup(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items) { _tableCallback.call(items); }

private:
    TableCallback _tableCallback;
};
