#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controllers/common/monitored_sources.h"

class CentralEventProcessor;

// A page's table callback as a longer-lived controller keeps it: tied to the page object, so a
// call that arrives after the page is gone is dropped, never made into freed memory.
template <class Entity> class GuardedTableCallback {
public:
    using List = std::vector<std::shared_ptr<Entity>>;
    using Callback = std::function<void(const List &)>;

    void set(QObject *page, Callback callback)
    {
        _page = page;
        _callback = std::move(callback);
    }
    void clear()
    {
        _page.clear();
        _callback = nullptr;
    }
    bool isSet() const { return _callback && !_page.isNull(); }

    // True when the page was still there and was called.
    bool call(const List &items)
    {
        if (!_callback)
            return false;
        if (_page.isNull()) {
            clear();
            return false;
        }
        // A copy: the page may set a new callback from inside this one.
        const Callback callback = _callback;
        callback(items);
        return true;
    }

private:
    QPointer<QObject> _page;
    Callback _callback;
};

// The common part of the page controllers: the engine whose stores and pending-change lists
// they work on, handed down by whoever makes the controller, and through whose sources they
// change items in Windows.
//
// A controller's changes are coroutines that may outlive it (the Everything page makes one for
// a single action and lets it go), so they keep the engine through a guarded pointer and never
// touch the controller after their first suspension.
class BaseController : public QObject {
    Q_OBJECT
public:
    explicit BaseController(CentralEventProcessor &engine, QObject *parent = nullptr);

    CentralEventProcessor &centralEventProcessor() const { return *_engine; }

    // The engine of a running change; throws when it has gone (the program is exiting).
    static CentralEventProcessor &engineOf(const QPointer<CentralEventProcessor> &engine);

Q_SIGNALS:
    // A collection of the source given to reportFailedCollections ended without handing rows
    // over (it failed), or a refresh could not start one: a page waiting for rows stops waiting.
    void collectionFailed(const QString &text);

protected:
    // From now on a collection of source that ends without the engine's rows emits
    // collectionFailed(text). Made in the constructor, so the signal comes before a page's
    // owed answer (answerWhenCollectionEnds) of the same collection's end.
    void reportFailedCollections(PolledSource source, QString text);
    // Asks the engine for a collection of the reported source. When none runs after the request
    // and none ended meanwhile, no collectionFinished will come: the failure is said at once.
    void requestReportedCollection(const std::function<void()> &request);

    QPointer<CentralEventProcessor> guardedEngine() const;
    // The engine's road to Windows, which its reverts take too; a change keeps it while it runs.
    std::shared_ptr<MonitoredSources> windows() const;

    // A page's refresh always ends: when the source's next collection ends without the engine
    // having answered the page (a failed collection, a collector that could not be made, a
    // source whose store could not be loaded), answer runs once with what is known.
    void answerWhenCollectionEnds(PolledSource source, std::function<void()> answer);
    // The page was answered by the engine; nothing more is owed for this refresh.
    void refreshAnswered() { _refreshOwed = nullptr; }

private:
    CentralEventProcessor *_engine;
    std::function<void()> _refreshOwed;
    PolledSource _refreshSource = PolledSource::services;
    bool _watchingCollections = false;
    // What reportFailedCollections watches.
    std::optional<PolledSource> _reportedSource;
    QString _failedText;
    bool _rowsReady = false;
    quint64 _reportedEnds = 0;
};
