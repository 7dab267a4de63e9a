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

void BaseController::answerWhenCollectionEnds(PolledSource source, std::function<void()> answer)
{
    _refreshSource = source;
    _refreshOwed = std::move(answer);
    if (_watchingCollections)
        return;
    _watchingCollections = true;
    connect(_engine, &CentralEventProcessor::collectionFinished, this, [this](PolledSource ended) {
        if (ended != _refreshSource || !_refreshOwed)
            return;
        const std::function<void()> answer = std::move(_refreshOwed);
        _refreshOwed = nullptr;
        answer();
    });
}
