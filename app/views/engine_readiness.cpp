#include "views/engine_readiness.h"

#include <QCoro/QCoroSignal>

#include "controllers/common/central_event_processor.h"

QCoro::Task<bool> engine_readiness::untilInitialised(QPointer<CentralEventProcessor> engine,
                                                     std::chrono::milliseconds timeout)
{
    if (!engine)
        co_return false;
    if (engine->isInitialised() || engine->initialisationFailed())
        co_return engine->isInitialised();
    const auto ended = &CentralEventProcessor::initialisationEnded;
    CentralEventProcessor *source = engine.data();
    co_await qCoro(source, ended, timeout);
    co_return engine && engine->isInitialised();
}
