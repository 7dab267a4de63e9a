#pragma once

#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>

class CentralEventProcessor;

namespace engine_readiness {

// Whether the engine is initialised: answered at once when its start has already ended, else
// when it ends or the time-out passes, whichever comes first. A start that failed answers false
// at once, so a page does not sit out the time-out on every visit.
QCoro::Task<bool> untilInitialised(QPointer<CentralEventProcessor> engine, std::chrono::milliseconds timeout);

} // namespace engine_readiness
