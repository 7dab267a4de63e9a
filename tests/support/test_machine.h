#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

#include "support/test_support.h"

// A fresh, empty winsim machine for one test (QUORVANE_SIM_ROOT points at it while the
// object lives), changed through winsim's own verbs and read back from its state files.
class TestMachine {
public:
    using Json = nlohmann::ordered_json;

    struct Run {
        int exitCode = -1;
        QString output;
        QString error;
    };

    TestMachine();

    // Whether `winsim init` made the machine; otherwise why not.
    bool ready() const { return _initError.isEmpty(); }
    const QString &initError() const { return _initError; }
    QString root() const { return _root.path(); }

    // Runs winsim with a verb on this machine ("reg", "env", "control", ...).
    Run winsim(const QStringList &arguments) const;
    // The same, answering whether it exited with 0.
    bool run(const QStringList &arguments) const { return winsim(arguments).exitCode == 0; }

    // Writes a file at a Windows path, creating its folders.
    bool writeFile(const QString &windowsPath, const QByteArray &bytes = {}) const;
    bool fileExists(const QString &windowsPath) const;

    // The stored value {"name", "kind", "data"} of a registry key, matched without case.
    std::optional<Json> registryValue(const QString &key, const QString &name) const;
    // Every value of a key, in stored order; none when the key is missing.
    std::optional<Json> registryValues(const QString &key) const;

    // winsim's spelling of a text in its state files, journal and verbs (winsim/README.md): a
    // lone surrogate, which UTF-8 cannot hold, as U+FDD0 and its four hex digits.
    static QString simText(const QString &text);
    static QString fromSimText(const QString &text);
    // A text of winsim's state read back, every code unit as winsim holds it.
    static QString simTextOf(const Json &value);
    // The services of state/services.json, as stored.
    QList<Json> services() const;

    // Everything Windows holds on this machine: the registry, the services, the tasks' states
    // and every file of the drive with its bytes (but the program's own folder, where it logs).
    // Equal snapshots: nothing was changed.
    QByteArray snapshot() const;

    // One object per persona run, oldest first.
    QList<Json> journal() const;
    void clearJournal() const;

private:
    ScopedSimRoot _root;
    QString _initError;
};
