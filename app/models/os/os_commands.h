#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// Options of the asynchronous runner.
struct AsyncCommandOptions {
    // Kill the process when it has not ended after this long.
    std::optional<std::chrono::milliseconds> timeout;
    // The answer on time-out; "The operation timed out." when none is given.
    std::optional<QString> timeoutMessage;
};

// Runs a command (item 0 the program, the rest its arguments, no shell) to its end. Never
// throws: a failure of the runner itself comes back as one line starting with "ERROR: ",
// so that a caller looking for "ERROR" never reads a failed start as success.
class OsCommands {
public:
    // Blocks the event loop until the process ends, with no upper limit: an elevated
    // command waits on the consent prompt for as long as the user takes.
    static QStringList executeCommand(const QStringList &command);

    static QCoro::Task<QStringList> _executeCommandAsync(QStringList command, AsyncCommandOptions options = {});

    // Standard output and then standard error, split at LF or CR LF, each line trimmed,
    // empty lines dropped.
    static QStringList combineCommandOutput(const QString &standardOutput, const QString &standardError);

    // Child output is UTF-8; a leading byte-order mark is dropped, malformed bytes replaced.
    static QString decodeOutput(const QByteArray &bytes);

    // Resolves and starts the command on `process` (standard input closed) and waits until it
    // has started or failed to. Answers the "ERROR: " text of a failure, or none.
    static std::optional<QString> startProcess(QProcess &process, const QStringList &command);

    static QString errorText(const QString &message);
};
