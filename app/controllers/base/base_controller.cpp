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

std::shared_ptr<MonitoredSources> BaseController::windows() const
{
    return _engine->sharedSources();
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

void BaseController::reportFailedCollections(PolledSource source, QString text)
{
    _reportedSource = source;
    _failedText = std::move(text);
    // Only the engine's own hand-over counts: an owed answer made of the stored rows after a
    // failure is no collected list.
    connect(_engine, &CentralEventProcessor::collectionRowsReady, this, [this](PolledSource ready) {
        if (ready == _reportedSource)
            _rowsReady = true;
    });
    connect(_engine, &CentralEventProcessor::collectionFinished, this, [this](PolledSource ended) {
        if (ended != _reportedSource)
            return;
        // The engine hands the rows over just before it reports the end of a good collection.
        const bool failed = !_rowsReady;
        _rowsReady = false;
        ++_reportedEnds;
        if (failed)
            Q_EMIT collectionFailed(_failedText);
    });
}

void BaseController::requestReportedCollection(const std::function<void()> &request)
{
    const quint64 endedBefore = _reportedEnds;
    request();
    if (!_reportedSource || _reportedEnds != endedBefore)
        return;
    if (!_engine->isCollecting(*_reportedSource))
        Q_EMIT collectionFailed(_failedText);
}
