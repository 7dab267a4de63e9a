#include "models/os/command_wrapper_async_fx.h"

#include <QProcess>
#include <algorithm>
#include <exception>
#include <utility>

#include <qcoro/qcoroprocess.h>

#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"
#include "models/os/text_scan.h"
#include "services/log.h"

namespace {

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

// Qt's own decoder keeps too little state between calls: a malformed sequence cut by a chunk
// boundary decodes to other characters than the same bytes in one piece (even swallowing a valid
// character after it). This one carries its whole state from byte to byte, so the cut points
// cannot matter. As QString::fromUtf8 does for the same bytes in one piece, every byte of a
// malformed or unfinished sequence becomes a replacement character, and the byte that broke it
// starts afresh.
const QString &OutputLineSplitter::decode(const QByteArray &chunk)
{
    constexpr char16_t replacement = 0xFFFD;
    // Written in place: no byte gives more than one unit, but the bytes of a sequence begun in
    // the previous chunk (three at most) may all become replacement characters here. The lines
    // are copied out of it, so one buffer serves every chunk: a fresh one of twice a pipe's
    // size each time would be given back to the system and faulted in again chunk after chunk.
    QString &text = _decoded;
    text.resize(chunk.size() + 3);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    auto put = [&](char32_t c) {
        if (std::exchange(_atStart, false) && c == 0xFEFF)
            return;
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            *out++ = char16_t(0xD800 + (v >> 10));
            *out++ = char16_t(0xDC00 + (v & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
    };
    const char *next = chunk.constData();
    const char *const end = next + chunk.size();
    while (next != end) {
        // Most of a listing is ASCII: a run of it is copied unit for unit.
        if (_needed == 0 && !_atStart) {
            const qsizetype run = text_scan::widenAscii(next, end - next, out);
            next += run;
            out += run;
            if (next == end)
                break;
        }
        const auto byte = static_cast<unsigned char>(*next++);
        if (_needed > 0) {
            if (byte >= _lower && byte <= _upper) {
                _codePoint = (_codePoint << 6) | (byte & 0x3F);
                _lower = 0x80;
                _upper = 0xBF;
                if (++_have == _needed) {
                    put(_codePoint);
                    _needed = 0;
                }
                continue;
            }
            for (int i = 0; i <= _have; ++i)
                put(replacement);
            _needed = 0;
            _lower = 0x80;
            _upper = 0xBF;
        }
        if (byte < 0x80) {
            put(byte);
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            _needed = 1;
            _codePoint = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            _needed = 2;
            _codePoint = byte & 0x0F;
            _lower = byte == 0xE0 ? 0xA0 : 0x80;
            _upper = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            _needed = 3;
            _codePoint = byte & 0x07;
            _lower = byte == 0xF0 ? 0x90 : 0x80;
            _upper = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            put(replacement);
            continue;
        }
        _have = 0;
    }
    text.truncate(out - begin);
    return text;
}

QStringList OutputLineSplitter::feed(const QByteArray &chunk)
{
    QStringList lines;
    take(decode(chunk), lines);
    return lines;
}

std::optional<QString> OutputLineSplitter::finish()
{
    QStringList lines;
    if (_needed > 0) {
        // A sequence the stream never completed: replacement characters, not silence, one a
        // byte as when the same output is decoded in one piece.
        take(QString(_have + 1, QChar(char16_t(0xFFFD))), lines);
        _needed = 0;
        _lower = 0x80;
        _upper = 0xBF;
    }
    Q_ASSERT(lines.isEmpty());
    _afterCarriageReturn = false;
    if (_line.isEmpty())
        return std::nullopt;
    return std::exchange(_line, {});
}

void OutputLineSplitter::take(const QString &text, QStringList &lines)
{
    // Each line is cut out of the chunk's text at its exact size; only a line that a chunk
    // boundary cuts is gathered piece by piece.
    const QStringView view(text);
    const qsizetype size = view.size();
    qsizetype start = 0;
    if (_afterCarriageReturn && size > 0) {
        _afterCarriageReturn = false;
        if (view[0] == u'\n')
            start = 1;
    }
    const char16_t *const units = view.utf16();
    for (qsizetype i = text_scan::findEither(units, start, size, u'\r', u'\n'); i < size;
         i = text_scan::findEither(units, i + 1, size, u'\r', u'\n')) {
        const char16_t c = units[i];
        if (_line.isEmpty()) {
            lines.append(view.sliced(start, i - start).toString());
        } else {
            _line.append(view.sliced(start, i - start));
            lines.append(std::exchange(_line, {}));
        }
        if (c == u'\r') {
            if (i + 1 == size)
                _afterCarriageReturn = true;
            else if (view[i + 1] == u'\n')
                ++i;
        }
        start = i + 1;
    }
    if (start < size)
        _line.append(view.sliced(start));
}

std::optional<QString> RecordJoiner::add(const QString &line)
{
    switch (_mode) {
    case Mode::none:
        return line;
    case Mode::untilQuote:
        if (!line.endsWith(QLatin1Char('"'))) {
            _pending.append(line);
            return std::nullopt;
        }
        if (_pending.isEmpty())
            return line;
        _pending.append(line);
        return std::exchange(_pending, {});
    case Mode::quoteBalance:
        // Appended in place and only the new line's quotes counted: a stray quote early in a
        // long listing must not make every later line re-read the whole record.
        if (_open)
            _pending.append(QLatin1Char('\n')).append(line);
        else
            _pending = line;
        if (text_scan::count(reinterpret_cast<const char16_t *>(line.constData()), line.size(), u'"') % 2 != 0)
            _open = !_open;
        if (_open)
            return std::nullopt;
        return std::exchange(_pending, {});
    }
    return line;
}

void RecordJoiner::clear()
{
    _pending.clear();
    _open = false;
}

struct CommandWrapperAsyncFX::State {
    QStringList command;
    Callback callback;
    BackgroundProcessManager *processes;
    std::weak_ptr<const int> processesLifetime;
    bool managerGone() const { return processesLifetime.expired(); }
    Log log{QStringLiteral("CommandWrapperAsyncFX")};

    int skipCount = 0;
    std::chrono::milliseconds timeout = CommandWrapperAsyncFX::defaultTimeout;
    RecordJoiner joiner;
    qint64 publishedCount = 0;

    std::unique_ptr<QProcess> process;
    OutputLineSplitter splitter;
    bool abandoned = false;
    // A callback that threw while lines were arriving ends the run as a failure.
    std::optional<QString> failure;

    bool silenced() const { return abandoned || managerGone() || processes->isShuttingDown(); }

    void deliver(const UIMessage &message)
    {
        if (!abandoned)
            callback(message);
    }

    void publish(const UIMessage &message)
    {
        // A listing with no records has no header either: its last line is all it prints.
        if (message.text.trimmed() != OsCommands::listingEnd && publishedCount++ < skipCount)
            return;
        if (joiner.mode() == RecordJoiner::Mode::quoteBalance && message.type != MessageType::LOG) {
            joiner.clear();
            deliver(message);
            return;
        }
        if (std::optional<QString> record = joiner.add(message.text))
            deliver({message.type, std::move(*record)});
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
    _state->processesLifetime = processes.lifetime();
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
    _state->joiner = RecordJoiner(RecordJoiner::Mode::untilQuote);
}

void CommandWrapperAsyncFX::setJoinRecordsByQuoteBalance()
{
    _state->joiner = RecordJoiner(RecordJoiner::Mode::quoteBalance);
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
    if (!state->managerGone())
        state->processes->registerProcess(process);

    const bool ended = co_await qCoro(process).waitForFinished(state->timeout);
    if (!ended && process->state() != QProcess::NotRunning) {
        // A child that hangs would hold its source's collection for good.
        process->kill();
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5000));
        if (!state->failure)
            state->failure =
                OsCommands::errorText(QStringLiteral("The collection did not end within %1 seconds and was stopped.")
                                          .arg(QString::number(double(state->timeout.count()) / 1000.0)));
    }

    state->readAvailable();
    if (const std::optional<QString> last = state->splitter.finish())
        state->publishLine(*last);
    if (!state->managerGone())
        state->processes->unregisterProcess(process);
    const bool crashed = process->exitStatus() == QProcess::CrashExit;
    const int exitCode = process->exitCode();
    const QString crashText = OsCommands::errorText(process->errorString());
    state->process.reset();

    if (state->silenced())
        co_return true;
    // A record still open at the end means a stray quote swallowed the records after it: the
    // listing is incomplete and must not read as one, or everything after it would look deleted.
    const bool unfinished = state->joiner.isOpen();
    state->joiner.clear();

    if (unfinished && !state->failure)
        state->failure = OsCommands::errorText(
            QStringLiteral("The output ended inside an unfinished record; the listing is incomplete."));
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
