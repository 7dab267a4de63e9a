#pragma once

#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <chrono>
#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "support/alert_window_driver.h"
#include "support/engine_harness.h"

// The steps every end-to-end journey takes on the engine: read a text of a record, wait for a
// poll, tell whether a collection still runs.
namespace e2e {

// A collection runs real processes; a sanitizer build beside other such tests takes many
// times longer, and the wait only costs time when something is wrong.
inline constexpr int slowWait = 90000;

inline QString text(const nlohmann::ordered_json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

inline QString nameOf(const AlertWindowDriver *window)
{
    return window ? text(window->notification()["sourceItem"], "name") : QString();
}

inline bool idle(EngineHarness &h)
{
    return !h.engine().startupCollecting() && !h.engine().servicesCollecting() && !h.engine().environmentCollecting();
}

// Fires the one timer of that interval and waits for the collection it starts to finish.
inline bool poll(EngineHarness &h, std::chrono::milliseconds interval)
{
    QSignalSpy done(&h.engine(), &CentralEventProcessor::collectionFinished);
    if (h.timers().fire(interval) != 1)
        return false;
    return QTest::qWaitFor([&] { return !done.isEmpty(); }, slowWait);
}

} // namespace e2e
