// The engine's page-controller getters live above the page controllers, so that the engine never
// includes them: it publishes its rows (collectionRowsReady) and the controllers listen.
#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "controllers/services/services_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"

ServicesController *CentralEventProcessor::getServicesController()
{
    if (!_servicesController)
        _servicesController = new ServicesController(*this, this);
    return _servicesController;
}

ScheduledTasksController *CentralEventProcessor::getScheduledTasksController()
{
    if (!_scheduledTasksController)
        _scheduledTasksController = new ScheduledTasksController(*this, this);
    return _scheduledTasksController;
}

EnvironmentController *CentralEventProcessor::getEnvironmentController()
{
    if (!_environmentController)
        _environmentController = new EnvironmentController(*this, this);
    return _environmentController;
}

StartupProgramsController *CentralEventProcessor::getStartupProgramsController()
{
    if (!_startupProgramsController)
        _startupProgramsController = new StartupProgramsController(*this, this);
    return _startupProgramsController;
}
