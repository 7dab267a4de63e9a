#include "controllers/startupprograms/startup_programs_controller.h"

#include "controllers/common/central_event_processor.h"

void StartupProgramsController::refreshStartup(QObject *page, TableCallback::Callback callback)
{
    _tableCallback.set(page, std::move(callback));
    centralEventProcessor().refreshStartupApplications(this);
}
