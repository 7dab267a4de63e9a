#pragma once

#include "controllers/base/base_controller.h"
#include "models/environmentvariables/environment_variable_entity.h"

// The Environment page's controller.
class EnvironmentController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<EnvironmentVariableEntity>;

    using BaseController::BaseController;

    void refreshEnvironment(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items) { _tableCallback.call(items); }

private:
    TableCallback _tableCallback;
};
