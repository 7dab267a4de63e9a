#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// Options of the asynchronous runner.
struct AsyncCommandOptions {
    // Kill the process when it has not ended after this long; none: OsCommands::defaultTimeout().
    std::optional<std::chrono::milliseconds> timeout;
    // The answer on time-out; "The operation timed out." when none is given.
    std::optional<QString> timeoutMessage;
};

// The two shapes of a PowerShell command line.
enum class CommandType {
    RUN_COMMAND, // -Command with an inline script
    RUN_FILE,    // Start-Process of another program; PowerShell joins the items into one command
};

// A command ready to run, or why it could not be built: a text that a Windows command line
// cannot carry (NUL), a line longer than Windows allows, or an operand outside what the
// template accepts. A refused command is never cut short or run in part.
struct BuiltCommand {
    QStringList argv;
    QString error; // starts with "ERROR: "; argv is empty then

    bool ok() const { return error.isEmpty(); }
    static BuiltCommand of(QStringList argv);
    static BuiltCommand refused(const QString &message);
};

// How a command ended when its exit code matters.
struct CommandResult {
    bool started = false;
    int exitCode = -1;
    QStringList lines;     // combined output, or the one "ERROR: " line of a failed start or time-out
    bool timedOut = false; // killed at its time-out; exitCode is -1

    // Started and ended by itself with exit code 0. A PowerShell that fails without a word
    // (a script whose success is silent) is told apart from success only by this.
    bool endedCleanly() const { return started && !timedOut && exitCode == 0; }
};

// Runs a command (item 0 the program, the rest its arguments, no shell) to its end. Never
// throws: a failure of the runner itself comes back as one line starting with "ERROR: ",
// so that a caller looking for "ERROR" never reads a failed start as success.
//
// The builders below are pure: they answer the command for their operands and run nothing.
// Every outside text (a name, path, location, identity or value) goes into a script only as
// a single-quoted literal with all five quote characters doubled, and addresses exactly one
// value or service, never a pattern.
class OsCommands {
public:
    // Every child ends: one that has not after this long is killed and its run is a failure.
    // It leaves room for a consent prompt (up to 120 s) and the elevated command after it.
    static std::chrono::milliseconds defaultTimeout();

    // Blocks the calling thread until the process ends or its time-out kills it. Only for
    // tools and tests: the program itself never waits for a child on its event loop.
    static QStringList executeCommand(const QStringList &command);

    static QCoro::Task<QStringList> _executeCommandAsync(QStringList command, AsyncCommandOptions options = {});
    // The same run, with how it ended.
    static QCoro::Task<CommandResult> executeForResultAsync(QStringList command, AsyncCommandOptions options = {});

    // Standard output and then standard error, split at LF or CR LF, each line trimmed,
    // empty lines dropped.
    static QStringList combineCommandOutput(const QString &standardOutput, const QString &standardError);

    // UTF-8 output; a leading byte-order mark is dropped, malformed bytes replaced.
    static QString decodeOutput(const QByteArray &bytes);
    // Output of `command` as its program writes it (os::outputEncodingOf): UTF-8 as above, or
    // text of the console's code page.
    static QString decodeOutput(const QByteArray &bytes, const QStringList &command);

    // Resolves and starts the command on `process` (standard input closed) and waits until it
    // has started or failed to. Answers the "ERROR: " text of a failure, or none.
    static std::optional<QString> startProcess(QProcess &process, const QStringList &command);

    static QString errorText(const QString &message);
    // The "ERROR: " text of a run that did not end cleanly yet printed no error of its own:
    // `notDone` ("The service was not started") and how the run ended.
    static QString unfinishedRunText(const QString &notDone, const CommandResult &result);

    // --- running built commands ---

    // A refused command answers its error line and starts nothing.
    static QCoro::Task<QStringList> executeBuiltAsync(BuiltCommand command, AsyncCommandOptions options = {});
    static QCoro::Task<CommandResult> executeBuiltForResultAsync(BuiltCommand command,
                                                                 AsyncCommandOptions options = {});

    // --- programs and command-line text ---

    // The system folder (GetSystemDirectoryW on Windows), without a trailing backslash; the
    // programs are started from there by full path, never found on the search path.
    static QString systemFolder();
    static QString powershellPath(); // <system>\WindowsPowerShell\v1.0\powershell.exe
    static QString schtasksPath();
    static QString scPath();

    // The rule by which Windows programs split their command line (CommandLineToArgvW): an
    // argument without blanks and double quotes stays as it is; otherwise it is enclosed in
    // double quotes, with backslashes doubled before a double quote and at the end.
    static QString _quoteWindowsArgument(const QString &argument);
    // Each argument quoted, joined by one blank.
    static QString _quoteWindowsArguments(const QStringList &arguments);
    // Length of the command line QProcess gives CreateProcess for this command (Qt's own
    // quoting and layout, not the quoting above).
    static qsizetype windowsCommandLineLength(const QStringList &command);
    // CreateProcess takes at most 32 767 characters, its terminating NUL included.
    static constexpr qsizetype maxCommandLineLength = 32766;

    // --- PowerShell shapes ---

    // RUN_COMMAND: powershell -NoProfile -NonInteractive -Command <UTF-8 prelude + script>,
    // elevated through the elevation wrapper; `extra` is one more item when not empty.
    // RUN_FILE: powershell -NoProfile -NonInteractive Start-Process (-NoNewWindow | "-WindowStyle hidden" "-verb
    // RunAs") -Wait -FilePath <scriptOrFile> -ArgumentList <extra>. The RUN_FILE elevated shape cannot report a refused
    // consent prompt; the templates elevate with scripts instead. `elevationTimeout` bounds the elevated process's run
    // once consent is given.
    static BuiltCommand buildPowershellCommand(CommandType type, const QString &scriptOrFile, const QString &extra = {},
                                               bool elevated = false,
                                               std::optional<std::chrono::milliseconds> elevationTimeout = {});

    // The outer script that runs `script` (already complete, prelude included) in an elevated
    // PowerShell: passed as -EncodedCommand so nothing is stripped or re-split, waited for,
    // its exit code turned into "ERROR: The elevated command failed with exit code N.", a
    // refused consent prompt into "ERROR: " + its message. With a time-out the elevated
    // process is stopped after it and the service time-out text printed.
    static QString elevatePowershellCommand(const QString &script,
                                            std::optional<std::chrono::milliseconds> timeout = {});

    // The script that starts `program` elevated with `argumentList` (a PowerShell expression:
    // a single-quoted text or an @(...) array), waits, and reports as the wrapper does.
    static QString elevatedStartScript(const QString &program, const QString &argumentList,
                                       std::optional<std::chrono::milliseconds> timeout = {});

    // Runs `body` with errors terminating; any error prints only "ERROR: " + its exception
    // message + " (" + its category + ")" and exits with 1, never the script line, which
    // would carry a value into the log.
    static QString guardedScript(const QString &body);

    // --- collectors ---

    // The collector script beside the executable: <exe dir>\assets\powershell\<file>, else
    // <exe dir>\data\kestrine_assets\assets\powershell\<file>; the first when neither
    // exists (the run then fails and the runner says so).
    static QString _resolvePowershellAsset(const QString &fileName);
    static QString _resolvePowershellAsset(const QString &fileName, const QString &programFolder);
    // powershell -NoProfile -ExecutionPolicy Bypass -File <script path>
    static QStringList buildCollectorCommand(const QString &scriptFileName);
    static QStringList buildStartupListingCommand();
    static QStringList buildScheduledTasksListingCommand();
    static QStringList buildTaskFolderListingCommand();

    static QStringList buildEnvironmentListingCommand();
    static QStringList buildServicesListingCommand();
    // The last line of every listing (the collector scripts, the environment and services
    // listings; the task listing ends with it as its "end" object): a listing that stops
    // without it ended early, whatever its exit code, and is a failed collection. No record
    // line can equal it: CSV records open with a quote, task lines with a brace, folders with
    // a backslash.
    static inline const QString listingEnd = QStringLiteral("#LISTING-END");

    // --- services ---

    // The listing of the one service whose name equals `name` (no output: it is gone).
    static BuiltCommand buildServiceByNameCommand(const QString &name);
    // After the start type's own name mapping ("Auto" is Automatic), only Automatic,
    // Automatic (Delayed Start), Manual, Disabled, Boot and System are accepted.
    static BuiltCommand buildServiceStartTypeCommand(const QString &name, const QString &startType, bool elevated);
    // verb: Start-Service, Stop-Service, Suspend-Service, Resume-Service or Restart-Service.
    static BuiltCommand buildServiceControlCommand(const QString &name, const QString &verb, bool elevated);
    // How long the runner waits: 30 s, or when elevated the consent prompt's 120 s on top of
    // the wrapper's own 30 s.
    static std::chrono::milliseconds serviceControlTimeout(bool elevated);
    static QString serviceControlTimeoutMessage();
    // sc.exe delete in an elevated process; the PowerShell around it is not elevated.
    static BuiltCommand buildRemoveServiceCommand(const QString &name);

    // --- startup programs ---

    // sourceKind "Registry" or "Folder": the StartupApproved value; any other kind: the Store
    // task's State under SystemAppData\<package>\<task> from identity fields 2 and 3.
    static BuiltCommand buildSetStartupEnabledCommandLine(bool enabled, const QString &identity,
                                                          const QString &location, const QString &name, bool elevated,
                                                          const QString &sourceKind);
    // Writes `command` to the Run key value of exactly that name, keeping the value's kind
    // (REG_SZ or REG_EXPAND_SZ; a missing value is REG_EXPAND_SZ when the command holds '%').
    // Only a Run key of the removal's list.
    static BuiltCommand buildSetStartupCommandLine(const QString &location, const QString &name, const QString &command,
                                                   bool elevated);
    // Acts only on a Run key value (HKCU/HKLM Run, RunOnce, their WOW6432Node form) or a file
    // directly inside the user's or all users' Startup folder. A value or file already gone
    // counts as removed.
    static BuiltCommand buildRemoveStartupEntryCommandLine(const QString &location, const QString &name, bool elevated,
                                                           const QString &sourceKind);

    // --- environment variables ---

    // Elevated for the scope "Machine". kind "REG_SZ" or "REG_EXPAND_SZ" writes the value as
    // that kind; without one an existing variable keeps its kind and a new one is an
    // expandable string when its value holds "%". Ends with the environment broadcast.
    static BuiltCommand buildSetEnvironmentVariableCommand(const QString &scope, const QString &name,
                                                           const QString &value, const QString &kind = {});
    // Elevated for every scope but "User". A variable already gone counts as removed.
    static BuiltCommand buildEnvironmentRemoveVariableCommandLine(const QString &scope, const QString &name);
};
