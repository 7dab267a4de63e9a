#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "models/os/command_wrapper_async_fx.h"

class BackgroundProcessManager;

// One run of the environment listing (the user's variables, then the machine's, raw values):
// every CSV record after the header (a value with line breaks stays one record), then the
// completion or error message, reach onMessage. Make a new collector for each collection.
class EnvironmentCollector {
public:
    EnvironmentCollector(CommandWrapperAsyncFX::Callback onMessage, BackgroundProcessManager &processes);

    QCoro::Task<bool> execute() { return _runner.execute(); }
    // A run still going after this long is killed and ends as a failure.
    void setTimeout(std::chrono::milliseconds limit) { _runner.setTimeout(limit); }
    const QStringList &command() const { return _command; }

private:
    QStringList _command;
    CommandWrapperAsyncFX _runner;
};
