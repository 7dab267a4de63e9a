#include "controllers/services/services_controller.h"

#include "controllers/common/central_event_processor.h"

void ServicesController::refreshServices(QObject *page, TableCallback::Callback callback)
{
    _tableCallback.set(page, std::move(callback));
    centralEventProcessor().refreshServices();
}
