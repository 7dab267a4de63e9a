#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// The program's named loggers and the one log file they share with the host program
// (Quorvane\logs\Quorvane.log under the roaming folder, else under the temporary folder).
//
// Every reporting class owns a `Log` named after itself. `info` and `e` always append to the
// file; records that go through the named logger (`warning`, `debug`, and `e`'s echo) reach
// the root listeners, which print them on the console when the root level lets them through
// and append the WARNING range to the file. VERBOSE_LOGGING only lowers the root level.
class Log {
public:
    enum Level : int { All = 0, Fine = 500, Warning = 900, Severe = 1000 };

    struct Record {
        int level = 0;
        QString levelName;
        QString loggerName;
        QString message;
        QString error;
        QString stackTrace;
    };
    using Listener = std::function<void(const Record &)>;

    // A named logger of the facility; one per name for the whole process, not hierarchical.
    class Logger {
    public:
        explicit Logger(QString name) : _name(std::move(name)) {}
        const QString &name() const { return _name; }
        // Publishes the record on the root stream (every listener sees it).
        void record(int level, const QString &levelName, const QString &message, const QString &error = {},
                    const QString &stackTrace = {}) const;
        void warning(const QString &message, const QString &error = {}, const QString &stackTrace = {}) const;

    private:
        QString _name;
    };

    explicit Log(const QString &name);

    // One "INFO" entry in the file; nothing on the console.
    void info(const QString &message) const;
    // One "SEVERE" entry in the file (with the error and stack lines), echoed on the console.
    void e(const QString &message, const QString &error = {}, const QString &stackTrace = {}) const;
    void e(const QString &message, const std::exception &error, const QString &stackTrace = {}) const;
    // Logs whatever the current exception is (for catch (...) blocks).
    void e(const QString &message, const std::exception_ptr &error) const;
    // A WARNING record on the named logger: written to the file once and echoed.
    void warning(const QString &message, const QString &error = {}, const QString &stackTrace = {}) const;
    // A record below WARNING: only a verbose build prints it, on the console only.
    void debug(const QString &message) const;

    const QString &name() const { return _logger->name(); }
    const Logger &logger() const { return *_logger; }

    static std::shared_ptr<const Logger> named(const QString &name);

    // Appends one whole entry to the first log folder that takes it; never throws.
    static void writeLogEntry(const QString &level, const QString &loggerName, const QString &message,
                              const QString &error = {}, const QString &stackTrace = {});

    // The entry's text: the time stamp, " PID ", the process id, the level, the logger, the
    // message with its line breaks escaped, then the error and the stack lines when given.
    static QByteArray composeEntry(std::chrono::system_clock::time_point time, qint64 pid, const QString &level,
                                   const QString &loggerName, const QString &message, const QString &error = {},
                                   const QString &stackTrace = {});
    // Local time, milliseconds, and three more digits only when the microseconds are not zero.
    static QString timestamp(std::chrono::system_clock::time_point time);
    // Turns every line break of a message into a visible escape, so a text cannot start a
    // line of its own in the file.
    static QString escapeLineBreaks(const QString &text);

    // The root of the facility. The first Log of the process sets the level from
    // VERBOSE_LOGGING and subscribes the console-and-file listener.
    static int rootLevel();
    static void setRootLevel(int level);
    static int addListener(Listener listener);
    static void removeListener(int id);

    // Where console lines go (stdout and stderr by default); tests capture them. An empty
    // function restores the default.
    using ConsoleSink = std::function<void(const QString &line)>;
    static void setConsoleSinks(ConsoleSink out, ConsoleSink err);

private:
    std::shared_ptr<const Logger> _logger;
};
