#include "controllers/base/base_controller.h"

#include <stdexcept>

#include "controllers/common/central_event_processor.h"

BaseController::BaseController(CentralEventProcessor &engine, QObject *parent) : QObject(parent), _engine(&engine)
{
}

CentralEventProcessor &BaseController::engineOf(const QPointer<CentralEventProcessor> &engine)
{
    if (!engine)
        throw std::runtime_error("the monitoring engine is gone");
    return *engine;
}

QPointer<CentralEventProcessor> BaseController::guardedEngine() const
{
    return QPointer<CentralEventProcessor>(_engine);
}
