#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace winsim {

using Json = nlohmann::ordered_json;

// A failure of the simulated machine itself (a broken state file, a bad argument to a verb).
class MachineError : public std::runtime_error {
public:
    explicit MachineError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Advisory lock on <state>/.lock (flock; LockFileEx on Windows). Collections and actions run as separate winsim
// processes at the same time; every read-modify-write of the state holds the exclusive
// lock, readers the shared one. The kernel drops the lock when a process dies.
class StateLock {
public:
    enum class Mode { Shared, Exclusive };
    StateLock(const QString &stateDir, Mode mode);
    ~StateLock();
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int _fd = -1;
    void *_handle = nullptr; // the lock file's HANDLE on Windows
};

// Missing file: the fallback. A file that does not parse is an error, never silently empty,
// so a broken state is noticed instead of being overwritten.
Json readJsonFile(const QString &path, const Json &fallback);

// Temporary file in the same folder, then rename over the old one.
void writeJsonFileAtomically(const QString &path, const Json &value);

QString toQString(const Json &value, const QString &fallback = {});

// The text with every lone surrogate replaced by U+FFFD: what the machine can hold of it.
QString withoutLoneSurrogates(const QString &text);

// A text as UTF-8 for the state files and the journal. A lone surrogate, which UTF-8 cannot
// carry, becomes U+FFFD, the same character a Linux command line turns it into, so a name
// reads alike whichever way it reached winsim.
std::string jsonText(const QString &text);

} // namespace winsim
