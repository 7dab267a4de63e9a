#pragma once

#include "machine/controls.h"
#include "machine/drive_paths.h"
#include "machine/registry.h"
#include "machine/services.h"
#include "machine/state_files.h"
#include "machine/tasks.h"

#include <QList>
#include <QString>
#include <optional>
#include <type_traits>

namespace winsim {

// Everything under <root>/state/ in memory. Only the parts that changed are written back.
struct MachineState {
    Registry registry;
    ServiceTable services;
    TaskTable tasks;
    Controls controls;
};

// The simulated Windows in a folder:
//   <root>/drive_c/...               the C: drive (task files, startup folders, profiles)
//   <root>/state/registry.json       keys with values and the "adminRequired" mark
//   <root>/state/services.json       the services with their listing columns
//   <root>/state/tasks.json          run status and admin mark per task path
//   <root>/state/controls.json       elevation, consent, injected failures, protected paths
//   <root>/state/journal.jsonl       one JSON line per invocation
//   <root>/state/.lock               the lock every read-modify-write holds
class Machine {
public:
    explicit Machine(QString root);

    // $QUORVANE_SIM_ROOT, nullopt when unset or empty.
    static std::optional<QString> rootFromEnvironment();

    const QString &root() const { return _root; }
    QString stateDir() const { return _root + QStringLiteral("/state"); }
    QString statePath(const QString &file) const { return stateDir() + QLatin1Char('/') + file; }
    const DrivePaths &drive() const { return _drive; }
    QString hostPath(const QString &windowsPath) const { return _drive.toHost(windowsPath); }

    // A consistent snapshot, read under the shared lock. Missing files read as empty parts,
    // so a fresh folder is an empty machine.
    MachineState load() const;

    // Exclusive lock, load, fn(state), write back what changed, unlock. Keep fn short: other
    // winsim processes wait for it (never wait on consent or sleep inside).
    template <class F> auto update(F &&fn) const -> std::invoke_result_t<F, MachineState &>
    {
        StateLock lock(stateDir(), StateLock::Mode::Exclusive);
        MachineState state = loadUnlocked();
        if constexpr (std::is_void_v<std::invoke_result_t<F, MachineState &>>) {
            fn(state);
            saveUnlocked(state);
        } else {
            auto result = fn(state);
            saveUnlocked(state);
            return result;
        }
    }

    // One part of the state as it stands, for a reader in another process that must never
    // wait for winsim (the program's in-process stand-ins): read without the lock, which a
    // single file does not need since every write replaces it by rename, and creating nothing
    // on a machine that is not there. A missing file reads as an empty part; a broken one
    // throws MachineError, as load() does.
    Registry readRegistry() const;
    Controls readControls() const;

    void appendJournal(const Json &line) const;
    QList<Json> journal() const;
    void clearJournal() const;

    bool isInitialised() const;
    // Lays out the folders and keys every Windows has (profile, Tasks folder, startup
    // folders, Run and Environment keys) and marks the folder as a winsim machine.
    void initialiseEmpty() const;
    // Removes state/ and drive_c/ of an existing machine; refuses a folder that holds
    // anything else, so a wrong --root never wipes a real folder.
    void wipe() const;

    // Whether this process runs elevated: a process started through an accepted consent
    // prompt (WINSIM_ELEVATED=1 in its environment), or the machine's elevation control.
    static bool processElevated(const Controls &controls);

    static QString userStartupFolder();
    static QString commonStartupFolder();

private:
    MachineState loadUnlocked() const;
    void saveUnlocked(MachineState &state) const;

    QString _root;
    DrivePaths _drive;
};

} // namespace winsim
