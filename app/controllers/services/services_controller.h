#pragma once

#include "controllers/base/base_controller.h"
#include "models/services/service_entity.h"

// The Services page's controller.
class ServicesController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<ServiceEntity>;

    using BaseController::BaseController;

    void refreshServices(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items) { _tableCallback.call(items); }

private:
    TableCallback _tableCallback;
};
