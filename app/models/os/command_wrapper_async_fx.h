#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/os/ui_message.h"

class BackgroundProcessManager;

// Cuts a byte stream that arrives in arbitrary chunks into UTF-8 lines. A line ends at CR, LF
// or CR LF, also when the pair is split between two chunks, and a multi-byte character cut
// between chunks is decoded whole. Malformed bytes become replacement characters, the same
// ones wherever the chunks were cut; a leading byte-order mark is dropped.
class OutputLineSplitter {
public:
    // The lines completed by this chunk.
    QStringList feed(const QByteArray &chunk);
    // The last line when the stream did not end with a line break.
    std::optional<QString> finish();

private:
    void take(const QString &text, QStringList &lines);
    const QString &decode(const QByteArray &chunk);

    // The sequence being decoded: its code point so far, the bytes it has and still needs, and
    // the range the next byte must fall in (narrower after E0, ED, F0 and F4).
    char32_t _codePoint = 0;
    int _have = 0;
    int _needed = 0;
    unsigned char _lower = 0x80;
    unsigned char _upper = 0xBF;
    bool _atStart = true;
    QString _line;
    bool _afterCarriageReturn = false;
    QString _decoded;
};

// Gathers a stream's lines into the records a collector reads. A line that is a whole record by
// itself is handed on as it is, never copied.
class RecordJoiner {
public:
    enum class Mode {
        // Every line is a record.
        none,
        // Lines are gathered, with nothing between them, until one ends with a double quote.
        untilQuote,
        // Lines are gathered, joined by a line feed, until the gathered text holds an even
        // number of double quotes (a quoted CSV value with line breaks stays one record).
        quoteBalance,
    };

    explicit RecordJoiner(Mode mode = Mode::none) : _mode(mode) {}
    Mode mode() const { return _mode; }

    // The record that `line` completes, or nothing while the record stays open.
    std::optional<QString> add(const QString &line);
    // Whether lines are gathered that no record has taken yet.
    bool isOpen() const { return _open || !_pending.isEmpty(); }
    void clear();

private:
    Mode _mode;
    QString _pending;
    bool _open = false;
};

// Streams a long listing: each output line reaches the callback as a LOG message while the
// process runs, and a TASK_COMPLETE message ("Success." or a text starting with "Failure")
// ends the run. The first `skipCount` messages (header lines) are held back. The output is read
// as UTF-8: the listings are PowerShell scripts that set the console to UTF-8 first (collectors,
// the environment and services listings), never a program writing its console's code page.
// Standard error is discarded. Once the process manager shuts down, the run is killed and the callback hears
// nothing more; the same holds when this object is destroyed mid-run.
class CommandWrapperAsyncFX {
public:
    using Callback = std::function<void(const UIMessage &)>;

    CommandWrapperAsyncFX(QStringList command, Callback callback, BackgroundProcessManager &processes);
    ~CommandWrapperAsyncFX();
    CommandWrapperAsyncFX(const CommandWrapperAsyncFX &) = delete;
    CommandWrapperAsyncFX &operator=(const CommandWrapperAsyncFX &) = delete;

    void setSkipCount(int count);
    int skipCount() const;

    // A run still going after this long is killed and ends as a failure (an ERROR message, then
    // the "Failure" completion).
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(5)};
    void setTimeout(std::chrono::milliseconds limit);

    // Lines are gathered, with nothing between them, until one ends with a double quote; the
    // gathered text is then one message.
    void setConcatenateUntilString();
    // CSV records: lines are gathered, joined by a line feed, until the gathered text holds an
    // even number of double quotes, so a quoted value with line breaks stays one record. An
    // ERROR message is delivered on its own and drops a record still open.
    void setJoinRecordsByQuoteBalance();

    // Runs the command to its end; always answers true.
    QCoro::Task<bool> execute();

private:
    struct State;
    static QCoro::Task<bool> executeCommandWithRedirect(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
