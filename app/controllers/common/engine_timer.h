#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

// A periodic timer of the monitoring engine. Tests hand the engine a factory of their own and
// fire ticks by hand, so no test waits through a poll interval.
class EngineTimer {
public:
    virtual ~EngineTimer() = default;
    // (Re)starts: onTimeout runs once per interval, from the event loop, until stop().
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;

    std::function<void()> onTimeout;
};

using EngineTimerFactory = std::function<std::unique_ptr<EngineTimer>()>;

// A QTimer counts in int milliseconds (about 24.8 days); longer intervals are reached by chaining
// shorter single shots, so a long interval never overflows into one that never fires.
// maximumChunkMs exists for tests of the chaining.
std::unique_ptr<EngineTimer> makeEventLoopTimer(qint64 maximumChunkMs = std::numeric_limits<int>::max());

// Stops the timer and lets it go. A timer must not be destroyed inside its own tick, so it is
// freed from the event loop.
void disposeEngineTimer(std::unique_ptr<EngineTimer> &timer);

namespace poll_interval {

// The interval picker's smallest value: one second.
inline constexpr int minimumSeconds = 1;

// Seconds as stored in the preferences, clamped to the smallest value the picker offers.
inline std::chrono::milliseconds fromSeconds(int seconds)
{
    return std::chrono::milliseconds(qint64(std::max(seconds, minimumSeconds)) * 1000);
}

} // namespace poll_interval
