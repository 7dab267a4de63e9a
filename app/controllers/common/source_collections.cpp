#include "controllers/common/source_collections.h"

#include <QPointer>

#include <stdexcept>

#include "models/exceptions/error_text.h"
#include "models/os/os_commands.h"
#include "services/detached_task.h"

// One running collection of a polled source: its token (only the current one clears the
// collecting flag), the pending-list generation when it started, and what it gathered.
struct SourceCollections::Collection {
    PolledSource source;
    quint64 token = 0;
    quint64 startedAtGeneration = 0;
    QStringList lines;
    // Services are compared as they stream, against the store the collection started with.
    std::shared_ptr<ServiceStore> serviceStore;
    std::unique_ptr<change_detection::ServiceComparison> serviceComparison;
    qsizetype baselineAppended = 0;
    // Services: the last record streamed was the listing's end line.
    bool ended = false;
    std::unique_ptr<SourceCollection> runner;
};

SourceCollections::SourceCollections(SourceRecords &records, std::shared_ptr<MonitoredSources> sources,
                                     std::function<qint64()> clock, Hooks hooks, QObject *parent)
    : QObject(parent), _records(records), _sources(std::move(sources)), _clock(std::move(clock)),
      _hooks(std::move(hooks))
{
}

void SourceCollections::start(PolledSource source)
{
    SourceRecord &record = _records.of(source);
    if (!_stopped && !record.available) {
        // Nothing will be collected: whoever waits for this collection is told at once.
        Q_EMIT collectionFinished(source);
        return;
    }
    if (_stopped || record.collecting)
        return;
    record.collecting = true;
    const quint64 token = ++record.collectionToken;
    if (source == PolledSource::services && _records.serviceStore()->isFirstRun()) {
        detached::run(reloadServiceBaselineThenCollect(token), _log,
                      QStringLiteral("CentralEventProcessor instance error (services):"));
        return;
    }
    launchCollector(source, token);
}

QCoro::Task<> SourceCollections::reloadServiceBaselineThenCollect(quint64 token)
{
    QPointer<SourceCollections> self(this);
    // What a failed earlier collection appended in baseline mode is dropped with the old list.
    auto fresh = _records.makeServiceStore();
    QString failure;
    // The fresh store reads what the old one has written, all of it.
    _records.serviceStore()->flushSaves();
    try {
        co_await fresh->load();
    } catch (const std::exception &error) {
        failure = error_text::of(error);
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        _records.replaceServiceStore(fresh);
    else
        _log.e(QStringLiteral("Reloading the services baseline failed"), failure);
    if (_records.of(PolledSource::services).collectionToken != token || _stopped)
        co_return;
    launchCollector(PolledSource::services, token);
}

void SourceCollections::launchCollector(PolledSource source, quint64 token)
{
    SourceRecord &record = _records.of(source);
    auto collection = std::make_shared<Collection>();
    collection->source = source;
    collection->token = token;
    collection->startedAtGeneration = record.pending.generation();
    if (source == PolledSource::services) {
        collection->serviceStore = _records.serviceStore();
        collection->serviceComparison = std::make_unique<change_detection::ServiceComparison>(*_records.serviceStore());
    }

    QPointer<SourceCollections> self(this);
    std::weak_ptr<Collection> weak = collection;
    try {
        collection->runner = _sources->makeCollection(source, [self, weak](const UIMessage &message) {
            const auto running = weak.lock();
            if (self && running)
                self->onCollectorMessage(running->source, running, message);
        });
        if (!collection->runner)
            throw std::runtime_error("no collector was made");
    } catch (const std::exception &error) {
        if (record.collectionToken == token)
            record.collecting = false;
        if (record.collectorErrorInline)
            _log.e(record.collectorErrorText + error_text::of(error));
        else
            _log.e(record.collectorErrorText, error_text::of(error));
        Q_EMIT collectionFinished(source);
        return;
    }

    // The collection lives until its runner has ended.
    detached::run(
        [](std::shared_ptr<Collection> running) -> QCoro::Task<> { co_await running->runner->execute(); }(collection),
        _log, QStringLiteral("A collection ended with an error"));
}

void SourceCollections::onCollectorMessage(PolledSource source, const std::shared_ptr<Collection> &collection,
                                           const UIMessage &message)
{
    SourceRecord &record = _records.of(source);
    if (message.type == MessageType::ERROR) {
        _hooks.showFatalError(record.kind, record.collectionFailedText, message.text);
        finishCollection(source, *collection);
        return;
    }
    if (message.type == MessageType::TASK_COMPLETE && message.text.startsWith(QLatin1String("Failure"))) {
        _log.e(record.completionFailedLogText + message.text);
        _hooks.showFatalError(record.kind, record.collectionFailedText, message.text);
        finishCollection(source, *collection);
        return;
    }

    const change_detection::Context context{record.pending, _clock(), collection->startedAtGeneration};
    if (!record.compareLines) {
        onServiceMessage(collection, message, context);
        return;
    }
    if (message.type != MessageType::TASK_COMPLETE) {
        collection->lines.append(message.text);
        return;
    }

    // Blank lines after the end line are line breaks the console doubled, nothing more.
    QStringList &lines = collection->lines;
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.constLast().trimmed() != OsCommands::listingEnd) {
        failEndlessListing(source, *collection);
        return;
    }
    lines.removeLast();
    change_detection::Outcome outcome = record.compareLines(collection->lines, context);
    collection->lines.clear();
    _hooks.raise(std::move(outcome.alerts));
    // A whole listing is the baseline, empty or not: what appears later is new.
    detached::run(record.completeBaseline(), _log, QStringLiteral("Saving the baseline failed"));
    Q_EMIT collectionRowsReady(source);
    finishCollection(source, *collection);
}

// Services are compared line by line as the collector streams them.
void SourceCollections::onServiceMessage(const std::shared_ptr<Collection> &collection, const UIMessage &message,
                                         const change_detection::Context &context)
{
    // A collection that outlived a baseline reload compares with a list nobody keeps any more.
    const bool current = collection->serviceStore == _records.serviceStore();
    if (message.type == MessageType::TASK_COMPLETE) {
        if (current && !collection->ended) {
            // What a cut baseline appended is dropped by the reload before the next collection.
            failEndlessListing(PolledSource::services, *collection);
            return;
        }
        if (current) {
            Q_EMIT collectionRowsReady(PolledSource::services);
            // A whole listing is the baseline, empty or not.
            detached::run(_records.serviceStore()->startupRefreshComplete(), _log,
                          QStringLiteral("Saving the services baseline failed"));
        }
        finishCollection(PolledSource::services, *collection);
        return;
    }
    const QString record = message.text.trimmed();
    if (!record.isEmpty())
        collection->ended = record == OsCommands::listingEnd;
    if (collection->ended || !current)
        return;
    if (_records.serviceStore()->isFirstRun()) {
        auto live = _sources->readServiceRecord(message.text);
        if (live && !live->name.isEmpty() && collection->serviceComparison->appendBaseline(live))
            ++collection->baselineAppended;
        return;
    }
    const change_detection::ServiceComparison::RecordReader read = [this](const QString &record) {
        return _sources->readServiceRecord(record);
    };
    if (auto alert = collection->serviceComparison->compareRecord(message.text, context, read))
        _hooks.raise({std::move(*alert)});
}

// A listing that stopped before its end line, whatever its exit code: what it holds is no
// picture of Windows, so nothing is compared, taken as a baseline or read as deleted.
void SourceCollections::failEndlessListing(PolledSource source, const Collection &collection)
{
    SourceRecord &record = _records.of(source);
    const QString text = QStringLiteral("The listing ended before its last line; it was not compared.");
    _log.e(record.completionFailedLogText + text);
    _hooks.showFatalError(record.kind, record.collectionFailedText, text);
    finishCollection(source, collection);
}

void SourceCollections::finishCollection(PolledSource source, const Collection &collection)
{
    SourceRecord &record = _records.of(source);
    if (record.collectionToken == collection.token)
        record.collecting = false;
    Q_EMIT collectionFinished(source);
}
