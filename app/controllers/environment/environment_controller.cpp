#include "controllers/environment/environment_controller.h"

#include "controllers/common/central_event_processor.h"

void EnvironmentController::refreshEnvironment(QObject *page, TableCallback::Callback callback)
{
    _tableCallback.set(page, std::move(callback));
    centralEventProcessor().refreshEnvironmentVariables(this);
}
