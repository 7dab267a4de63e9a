#pragma once

#include <QList>
#include <QPointer>
#include <QProcess>

#include <memory>

// Knows every running streamed process so that application exit can kill them all. Once shut
// down it stays so: a process registered afterwards is killed at once. The main instance makes
// one and hands it to the collectors; tests make their own.
class BackgroundProcessManager {
public:
    BackgroundProcessManager() = default;
    // A manager that goes while collections still run (a test's, or at exit) kills them.
    ~BackgroundProcessManager() { terminateActiveProcesses(); }
    BackgroundProcessManager(const BackgroundProcessManager &) = delete;
    BackgroundProcessManager &operator=(const BackgroundProcessManager &) = delete;

    void registerProcess(QProcess *process);
    void unregisterProcess(QProcess *process);
    // Kills every registered process in the order they were registered; only the started
    // process itself, not what it started in turn.
    void terminateActiveProcesses();

    bool isShuttingDown() const { return _shuttingDown; }
    // Expires with the manager, so that a collection finishing later never reaches it.
    std::weak_ptr<const int> lifetime() const { return _lifetime; }
    qsizetype activeCount() const;

private:
    QList<QPointer<QProcess>> _active;
    bool _shuttingDown = false;
    std::shared_ptr<const int> _lifetime = std::make_shared<const int>(0);
};
