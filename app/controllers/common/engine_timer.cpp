#include "controllers/common/engine_timer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace {

class EventLoopTimer : public EngineTimer {
public:
    explicit EventLoopTimer(qint64 maximumChunkMs) : _maximumChunkMs(std::max<qint64>(maximumChunkMs, 1))
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] { chunkElapsed(); });
    }

    void start(std::chrono::milliseconds interval) override
    {
        _interval = std::max(interval, std::chrono::milliseconds(1));
        _remainingMs = _interval.count();
        armNextChunk();
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    std::chrono::milliseconds interval() const override { return _interval; }

private:
    void armNextChunk()
    {
        _chunkMs = std::min(_remainingMs, _maximumChunkMs);
        _timer.start(int(_chunkMs));
    }

    void chunkElapsed()
    {
        _remainingMs -= _chunkMs;
        if (_remainingMs > 0) {
            armNextChunk();
            return;
        }
        _remainingMs = _interval.count();
        armNextChunk();
        // The handler may stop or even destroy this timer; nothing of it is touched afterwards.
        const auto handler = onTimeout;
        if (handler)
            handler();
    }

    QTimer _timer;
    std::chrono::milliseconds _interval{0};
    qint64 _maximumChunkMs;
    qint64 _remainingMs = 0;
    qint64 _chunkMs = 0;
};

} // namespace

std::unique_ptr<EngineTimer> makeEventLoopTimer(qint64 maximumChunkMs)
{
    return std::make_unique<EventLoopTimer>(maximumChunkMs);
}

void disposeEngineTimer(std::unique_ptr<EngineTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->onTimeout = nullptr;
    EngineTimer *raw = timer.release();
    QTimer::singleShot(0, QCoreApplication::instance(), [raw] { delete raw; });
}
