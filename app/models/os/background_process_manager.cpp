#include "models/os/background_process_manager.h"

#include <algorithm>
#include <utility>

void BackgroundProcessManager::registerProcess(QProcess *process)
{
    if (!process)
        return;
    if (_shuttingDown) {
        process->kill();
        return;
    }
    if (!_active.contains(process))
        _active.append(process);
}

void BackgroundProcessManager::unregisterProcess(QProcess *process)
{
    _active.removeIf([process](const QPointer<QProcess> &p) { return p.isNull() || p.data() == process; });
}

void BackgroundProcessManager::terminateActiveProcesses()
{
    _shuttingDown = true;
    const QList<QPointer<QProcess>> processes = std::exchange(_active, {});
    for (const QPointer<QProcess> &process : processes) {
        if (process.isNull())
            continue;
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
}

qsizetype BackgroundProcessManager::activeCount() const
{
    return std::count_if(_active.begin(), _active.end(), [](const QPointer<QProcess> &p) { return !p.isNull(); });
}
