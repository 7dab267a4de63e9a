#pragma once

#include <QString>

// The platform half of the desktop actions: the Windows shell, or the simulated machine.
// Paths arrive normalised and checked; each call answers how it went and leaves the texts
// to desktop_actions.cpp.
namespace os::desktop_platform {

struct CallResult {
    enum class Status { done, refusedPath, notAFolder, failed };
    Status status = Status::done;
    QString code; // as Windows gave it: decimal, or 0x%08X for an HRESULT

    bool ok() const { return status == Status::done; }
    static CallResult failed(const QString &code) { return {Status::failed, code}; }
};

CallResult selectInExplorer(const QString &path);
CallResult exploreFolder(const QString &path);
CallResult showFileProperties(const QString &path);
CallResult openMmcSnapIn(const QString &snapInFileName);
CallResult openTaskManager();
CallResult openUrl(const QString &url);

// The system folder in Windows form (C:\Windows\System32).
QString systemFolder();

} // namespace os::desktop_platform
