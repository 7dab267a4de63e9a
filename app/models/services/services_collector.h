#pragma once

#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

#include "models/os/command_wrapper_async_fx.h"

class BackgroundProcessManager;

// One run of the services listing (every property of every service, as CSV): each record
// after the type and header lines reaches onMessage whole, also when a description spans
// several lines, then the completion or error message. A record still open when the output
// ends or fails is dropped. Make a new collector for each collection.
class ServicesCollector {
public:
    ServicesCollector(CommandWrapperAsyncFX::Callback onMessage, BackgroundProcessManager &processes);
    ~ServicesCollector();

    QCoro::Task<bool> execute() { return _runner.execute(); }
    // A run still going after this long is killed and ends as a failure.
    void setTimeout(std::chrono::milliseconds limit) { _runner.setTimeout(limit); }
    const QStringList &command() const { return _command; }

private:
    struct Relay;
    std::shared_ptr<Relay> _relay;
    QStringList _command;
    CommandWrapperAsyncFX _runner;
};
