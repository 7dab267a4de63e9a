#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

#include "controllers/common/monitored_sources.h"
#include "controllers/common/source_records.h"
#include "models/common/notification_item.h"
#include "services/log.h"

// The collections of the three polled sources: one at a time per source (its collecting flag),
// each compared with its store when its output is in (services line by line as they stream),
// its alerts handed on, and a failed one shown in a "Fatal Error" dialog.
class SourceCollections : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(std::vector<NotificationItem>)> raise;
        std::function<void(SourceTypeEnum, const QString &message, const QString &details)> showFatalError;
    };

    SourceCollections(SourceRecords &records, std::shared_ptr<MonitoredSources> sources, std::function<qint64()> clock,
                      Hooks hooks, QObject *parent = nullptr);

    // Starts a collection unless one of the source runs; a source whose store did not load
    // reports its end at once.
    void start(PolledSource source);
    // No collection starts any more.
    void stop() { _stopped = true; }

Q_SIGNALS:
    // A collection's output has been compared (or its failure shown).
    void collectionFinished(PolledSource source);
    // A collection completed and its store holds the new rows (just before collectionFinished).
    void collectionRowsReady(PolledSource source);

private:
    struct Collection;

    QCoro::Task<> reloadServiceBaselineThenCollect(quint64 token);
    void launchCollector(PolledSource source, quint64 token);
    void onCollectorMessage(PolledSource source, const std::shared_ptr<Collection> &collection,
                            const UIMessage &message);
    void onServiceMessage(const std::shared_ptr<Collection> &collection, const UIMessage &message,
                          const change_detection::Context &context);
    void failEndlessListing(PolledSource source, const Collection &collection);
    void finishCollection(PolledSource source, const Collection &collection);

    Log _log{QStringLiteral("CentralEventProcessor")};
    SourceRecords &_records;
    std::shared_ptr<MonitoredSources> _sources;
    std::function<qint64()> _clock;
    Hooks _hooks;
    bool _stopped = false;
};
