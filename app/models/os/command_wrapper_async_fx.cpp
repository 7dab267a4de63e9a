#include "models/os/command_wrapper_async_fx.h"

#include <QProcess>
#include <algorithm>
#include <exception>
#include <utility>

#include <qcoro/qcoroprocess.h>

#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"
#include "services/log.h"

namespace {

// How many bytes at the end of `bytes` start a UTF-8 sequence that the next chunk completes.
qsizetype incompleteTail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
        const auto byte = static_cast<unsigned char>(bytes.at(i));
        if ((byte & 0xC0) == 0x80)
            continue;
        if (byte < 0xC0)
            return 0;
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return size - i < needed ? size - i : 0;
    }
    return 0;
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

QStringList OutputLineSplitter::feed(const QByteArray &chunk)
{
    QStringList lines;
    QByteArray bytes = _incomplete + chunk;
    const qsizetype tail = incompleteTail(bytes);
    _incomplete = bytes.right(tail);
    bytes.chop(tail);
    take(_decoder.decode(bytes), lines);
    return lines;
}

std::optional<QString> OutputLineSplitter::finish()
{
    QStringList lines;
    if (!_incomplete.isEmpty()) {
        // A sequence the stream never completed: replacement characters, not silence.
        take(QString::fromUtf8(_incomplete), lines);
        _incomplete.clear();
    }
    Q_ASSERT(lines.isEmpty());
    _afterCarriageReturn = false;
    if (_line.isEmpty())
        return std::nullopt;
    return std::exchange(_line, {});
}

void OutputLineSplitter::take(const QString &text, QStringList &lines)
{
    for (const QChar c : text) {
        if (_afterCarriageReturn) {
            _afterCarriageReturn = false;
            if (c == QLatin1Char('\n'))
                continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(std::exchange(_line, {}));
            _afterCarriageReturn = c == QLatin1Char('\r');
        } else {
            _line.append(c);
        }
    }
}

enum class JoinMode { None, UntilMarker, QuoteBalance };

struct CommandWrapperAsyncFX::State {
    QStringList command;
    Callback callback;
    BackgroundProcessManager *processes;
    Log log{QStringLiteral("CommandWrapperAsyncFX")};

    int skipCount = 0;
    std::chrono::milliseconds timeout = CommandWrapperAsyncFX::defaultTimeout;
    JoinMode joinMode = JoinMode::None;
    QString joinMarker;
    QString pendingText;
    bool recordOpen = false;
    qint64 publishedCount = 0;

    std::unique_ptr<QProcess> process;
    OutputLineSplitter splitter;
    bool abandoned = false;
    // A callback that threw while lines were arriving ends the run as a failure.
    std::optional<QString> failure;

    bool silenced() const { return abandoned || processes->isShuttingDown(); }

    void deliver(const UIMessage &message)
    {
        if (!abandoned)
            callback(message);
    }

    void publish(const UIMessage &message)
    {
        if (publishedCount++ < skipCount)
            return;
        switch (joinMode) {
        case JoinMode::None:
            deliver(message);
            break;
        case JoinMode::UntilMarker:
            if (message.text.endsWith(joinMarker))
                deliver({message.type, std::exchange(pendingText, {}) + message.text});
            else
                pendingText += message.text;
            break;
        case JoinMode::QuoteBalance: {
            if (message.type != MessageType::LOG) {
                pendingText.clear();
                recordOpen = false;
                deliver(message);
                break;
            }
            QString record = recordOpen ? pendingText + QLatin1Char('\n') + message.text : message.text;
            if (record.count(QLatin1Char('"')) % 2 == 0) {
                pendingText.clear();
                recordOpen = false;
                deliver({MessageType::LOG, record});
            } else {
                pendingText = std::move(record);
                recordOpen = true;
            }
            break;
        }
        }
    }

    void publishLine(const QString &line)
    {
        if (silenced() || failure)
            return;
        try {
            publish({MessageType::LOG, line});
        } catch (...) {
            failure = OsCommands::errorText(describe(std::current_exception()));
            if (process)
                process->kill();
        }
    }

    void readAvailable()
    {
        if (!process)
            return;
        const QStringList lines = splitter.feed(process->readAllStandardOutput());
        for (const QString &line : lines)
            publishLine(line);
    }

    void complete(const QString &text)
    {
        if (silenced())
            return;
        try {
            deliver({MessageType::TASK_COMPLETE, text});
        } catch (...) {
            log.e(QStringLiteral("The receiver of a completed run failed"), describe(std::current_exception()));
        }
    }

    void fail(const QString &text)
    {
        if (silenced())
            return;
        log.e(text);
        try {
            publish({MessageType::ERROR, text});
        } catch (...) {
            log.e(QStringLiteral("The receiver of a run's error failed"), describe(std::current_exception()));
        }
        complete(QStringLiteral("Failure. ") + text);
    }
};

CommandWrapperAsyncFX::CommandWrapperAsyncFX(QStringList command, Callback callback,
                                             BackgroundProcessManager &processes)
    : _state(std::make_shared<State>())
{
    _state->command = std::move(command);
    _state->callback = std::move(callback);
    _state->processes = &processes;
}

CommandWrapperAsyncFX::~CommandWrapperAsyncFX()
{
    // The run may still be going; it finishes on its own, without anyone to tell.
    _state->abandoned = true;
    if (_state->process && _state->process->state() != QProcess::NotRunning)
        _state->process->kill();
}

void CommandWrapperAsyncFX::setSkipCount(int count)
{
    _state->skipCount = count;
}

int CommandWrapperAsyncFX::skipCount() const
{
    return _state->skipCount;
}

void CommandWrapperAsyncFX::setTimeout(std::chrono::milliseconds limit)
{
    _state->timeout = std::max(limit, std::chrono::milliseconds(1));
}

void CommandWrapperAsyncFX::setConcatenateUntilString()
{
    _state->joinMode = JoinMode::UntilMarker;
    _state->joinMarker = QStringLiteral("\"");
}

void CommandWrapperAsyncFX::setJoinRecordsByQuoteBalance()
{
    _state->joinMode = JoinMode::QuoteBalance;
    _state->joinMarker.clear();
}

QCoro::Task<bool> CommandWrapperAsyncFX::execute()
{
    return executeCommandWithRedirect(_state);
}

QCoro::Task<bool> CommandWrapperAsyncFX::executeCommandWithRedirect(std::shared_ptr<State> state)
{
    if (state->process) {
        state->log.e(QStringLiteral("A run was started while the previous one was still going"));
        co_return true;
    }
    state->process = std::make_unique<QProcess>();
    QProcess *process = state->process.get();
    // Discarded by the system, so a chatty standard error can never fill its pipe and stall the child.
    process->setStandardErrorFile(QProcess::nullDevice());
    State *raw = state.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [raw] { raw->readAvailable(); });

    if (const std::optional<QString> failure = OsCommands::startProcess(*process, state->command)) {
        state->process.reset();
        state->fail(*failure);
        co_return true;
    }
    state->processes->registerProcess(process);

    const bool ended = co_await qCoro(process).waitForFinished(state->timeout);
    if (!ended && process->state() != QProcess::NotRunning) {
        // A child that hangs would hold its source's collection for good.
        process->kill();
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5000));
        if (!state->failure)
            state->failure = OsCommands::errorText(
                QStringLiteral("The collection did not end within %1 seconds and was stopped.")
                    .arg(QString::number(double(state->timeout.count()) / 1000.0)));
    }

    state->readAvailable();
    if (const std::optional<QString> last = state->splitter.finish())
        state->publishLine(*last);
    state->processes->unregisterProcess(process);
    const bool crashed = process->exitStatus() == QProcess::CrashExit;
    const int exitCode = process->exitCode();
    const QString crashText = OsCommands::errorText(process->errorString());
    state->process.reset();

    if (state->silenced())
        co_return true;
    if (state->recordOpen || !state->pendingText.isEmpty())
        state->log.info(QStringLiteral("Dropped an unfinished record at the end of the output"));
    state->pendingText.clear();
    state->recordOpen = false;

    if (state->failure)
        state->fail(*state->failure);
    else if (crashed)
        state->fail(crashText);
    else if (exitCode == 0)
        state->complete(QStringLiteral("Success."));
    else
        state->complete(QStringLiteral("Failure.  Exit Code: ") + QString::number(exitCode));
    co_return true;
}
