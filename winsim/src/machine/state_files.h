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

// A state or journal text; undoes the escape of stateText.
QString toQString(const Json &value, const QString &fallback = {});

// The text with every lone surrogate replaced by U+FFFD, as UTF-8 output carries it.
QString withoutLoneSurrogates(const QString &text);

// A text as UTF-8 for the console: a lone surrogate becomes U+FFFD, as Windows PowerShell's
// UTF-8 output writes it.
std::string jsonText(const QString &text);

// The machine's own texts (state files, journal, the names winsim's verbs take) keep every
// UTF-16 code unit, also a lone surrogate, which UTF-8 and so JSON text cannot hold: such a
// unit is written as U+FDD0 followed by its four upper-case hex digits ("T\uFDD0D800x"),
// and U+FDD0 itself as U+FDD0 "FDD0". U+FDD0 is a noncharacter, kept for such internal use,
// so files written before read unchanged.
QString escapeLoneSurrogates(const QString &text);
QString unescapeLoneSurrogates(const QString &text);
std::string stateText(const QString &text);

} // namespace winsim
