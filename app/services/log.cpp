#include "services/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cstdio>
#include <mutex>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "models/exceptions/error_text.h"
#include "models/os/host_paths.h"
#include "models/os/windows_environment.h"
#include "models/settings/app_settings.h"

namespace {

struct Facility {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const Log::Logger>> loggers;
    bool setUp = false;
    int rootLevel = Log::Warning;
    int nextListenerId = 1;
    std::vector<std::pair<int, Log::Listener>> listeners;
    Log::ConsoleSink out;
    Log::ConsoleSink err;
};

// The logging facility's registry is process-wide by nature, like the platform's own.
Facility &facility()
{
    static Facility f;
    return f;
}

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void toConsole(bool error, const QString &line)
{
    Log::ConsoleSink sink;
    {
        Facility &f = facility();
        std::lock_guard lock(f.mutex);
        sink = error ? f.err : f.out;
    }
    if (sink)
        sink(line);
    else
        printLine(error ? stderr : stdout, line);
}

QStringList stackLines(const QString &stackTrace)
{
    QString s = stackTrace;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    return s.split(QLatin1Char('\n'));
}

void consoleAndFileListener(const Log::Record &record)
{
    if (record.level < Log::rootLevel())
        return;
    if (record.level >= Log::Warning && record.level < Log::Severe)
        Log::writeLogEntry(record.levelName, record.loggerName, record.message, record.error, record.stackTrace);
    toConsole(false, record.levelName + QStringLiteral(": ") + record.loggerName + QStringLiteral(": ") +
                         Log::escapeLineBreaks(record.message));
    if (!record.error.isEmpty())
        toConsole(false, Log::escapeLineBreaks(record.error));
    if (!record.stackTrace.isEmpty()) {
        for (const QString &line : stackLines(record.stackTrace))
            toConsole(false, line);
    }
}

// One write of the whole entry to a file opened for appending: the system then places it at
// the end as one piece, so the host and other instances writing the same file never split a
// line of ours.
bool appendWhole(const QString &hostFile, const QByteArray &bytes, QString *error)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(hostFile);
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every WriteFile an atomic append.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("Cannot open %1 (error %2)").arg(native).arg(GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!ok || written != static_cast<DWORD>(bytes.size())) {
        *error = QStringLiteral("Cannot append to %1 (error %2)").arg(native).arg(code);
        return false;
    }
    return true;
#else
    const QByteArray path = QFile::encodeName(hostFile);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("Cannot open %1: %2").arg(hostFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error =
                QStringLiteral("Cannot append to %1: %2").arg(hostFile, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        done += n;
    }
    if (::close(fd) != 0) {
        *error = QStringLiteral("Cannot close %1: %2").arg(hostFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
#endif
}

} // namespace

void Log::Logger::record(int level, const QString &levelName, const QString &message, const QString &error,
                         const QString &stackTrace) const
{
    std::vector<std::pair<int, Listener>> listeners;
    {
        Facility &f = facility();
        std::lock_guard lock(f.mutex);
        listeners = f.listeners;
    }
    const Record r{level, levelName, _name, message, error, stackTrace};
    for (const auto &entry : listeners)
        entry.second(r);
}

void Log::Logger::warning(const QString &message, const QString &error, const QString &stackTrace) const
{
    record(Log::Warning, QStringLiteral("WARNING"), message, error, stackTrace);
}

Log::Log(const QString &name) : _logger(named(name))
{
    bool firstLog = false;
    {
        Facility &f = facility();
        std::lock_guard lock(f.mutex);
        if (!f.setUp) {
            f.setUp = true;
            firstLog = true;
            f.rootLevel = QUORVANE_VERBOSE_LOGGING ? Log::All : Log::Warning;
        }
    }
    if (firstLog)
        addListener(consoleAndFileListener);
}

std::shared_ptr<const Log::Logger> Log::named(const QString &name)
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    auto it = f.loggers.find(name);
    if (it == f.loggers.end())
        it = f.loggers.insert(name, std::make_shared<const Logger>(name));
    return *it;
}

void Log::info(const QString &message) const
{
    writeLogEntry(QStringLiteral("INFO"), name(), message);
}

void Log::e(const QString &message, const QString &error, const QString &stackTrace) const
{
    writeLogEntry(QStringLiteral("SEVERE"), name(), message, error, stackTrace);
    _logger->record(Log::Severe, QStringLiteral("SEVERE"), message, error, stackTrace);
}

void Log::e(const QString &message, const std::exception &error, const QString &stackTrace) const
{
    e(message, QString::fromUtf8(error.what()), stackTrace);
}

void Log::e(const QString &message, const std::exception_ptr &error) const
{
    e(message, error_text::of(error));
}

void Log::warning(const QString &message, const QString &error, const QString &stackTrace) const
{
    _logger->warning(message, error, stackTrace);
}

void Log::debug(const QString &message) const
{
    _logger->record(Log::Fine, QStringLiteral("FINE"), message);
}

QString Log::escapeLineBreaks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\v':
            out += QStringLiteral("\\v");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case 0x85:
        case 0x2028:
        case 0x2029:
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString Log::timestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    qint64 millis = micros / 1000;
    qint64 micro = micros % 1000;
    if (micro < 0) {
        micro += 1000;
        --millis;
    }
    QString text =
        QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (micro != 0)
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text;
}

QByteArray Log::composeEntry(std::chrono::system_clock::time_point time, qint64 pid, const QString &level,
                             const QString &loggerName, const QString &message, const QString &error,
                             const QString &stackTrace)
{
    QString entry = timestamp(time) + QStringLiteral(" PID ") + QString::number(pid) + QLatin1Char(' ') + level +
                    QStringLiteral(": ") + loggerName + QStringLiteral(": ") + escapeLineBreaks(message) +
                    QLatin1Char('\n');
    if (!error.isEmpty())
        entry += escapeLineBreaks(error) + QLatin1Char('\n');
    if (!stackTrace.isEmpty()) {
        for (const QString &line : stackLines(stackTrace))
            entry += line + QLatin1Char('\n');
    }
    return entry.toUtf8();
}

void Log::writeLogEntry(const QString &level, const QString &loggerName, const QString &message, const QString &error,
                        const QString &stackTrace)
{
    try {
        const QByteArray bytes = composeEntry(std::chrono::system_clock::now(), QCoreApplication::applicationPid(),
                                              level, loggerName, message, error, stackTrace);

        QStringList folders;
        const QString roamingLogs = AppSettings::logDirectory();
        if (!roamingLogs.isEmpty())
            folders << roamingLogs;
        const QString temp = os::temporaryFolder();
        if (!temp.isEmpty()) {
            const QString tempLogs = os::joinWindowsPath({temp, QStringLiteral("Quorvane"), QStringLiteral("logs")});
            if (!folders.contains(tempLogs, Qt::CaseInsensitive))
                folders << tempLogs;
        }

        QString lastError = QStringLiteral("No folder for the log file");
        QString lastStack = QStringLiteral("    at Log::writeLogEntry");
        for (const QString &folder : folders) {
            const QString file = os::joinWindowsPath({folder, QStringLiteral("Quorvane.log")});
            lastStack = QStringLiteral("    at Log::writeLogEntry (%1)").arg(file);
            const QString hostFolder = os::toHostPath(folder);
            if (hostFolder.isEmpty()) {
                lastError = QStringLiteral("Not an absolute path: %1").arg(folder);
                continue;
            }
            if (!QDir().mkpath(hostFolder)) {
                lastError = QStringLiteral("Cannot create the folder %1").arg(folder);
                continue;
            }
            if (appendWhole(hostFolder + QStringLiteral("/Quorvane.log"), bytes, &lastError))
                return;
        }
        toConsole(true, QStringLiteral("Could not write the Quorvane error log."));
        toConsole(true, lastError);
        toConsole(true, lastStack);
    } catch (...) {
        // The log is the last resort for reporting; a failure in it must not reach the caller.
    }
}

int Log::rootLevel()
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    return f.rootLevel;
}

void Log::setRootLevel(int level)
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    f.rootLevel = level;
}

int Log::addListener(Listener listener)
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    const int id = f.nextListenerId++;
    f.listeners.emplace_back(id, std::move(listener));
    return id;
}

void Log::removeListener(int id)
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    std::erase_if(f.listeners, [id](const auto &entry) { return entry.first == id; });
}

void Log::setConsoleSinks(ConsoleSink out, ConsoleSink err)
{
    Facility &f = facility();
    std::lock_guard lock(f.mutex);
    f.out = std::move(out);
    f.err = std::move(err);
}
