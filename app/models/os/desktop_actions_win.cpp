#include "models/os/desktop_actions_platform.h"

#ifdef Q_OS_WIN

#include "models/os/windows/win32_desktop_actions.h"

// On Windows the platform half is the Win32 shell code, which keeps its own last checks.
namespace os::desktop_platform {
namespace {

CallResult fromOutcome(const win32::ShellOutcome &outcome)
{
    CallResult result;
    switch (outcome.status) {
    case win32::ShellStatus::done:
        result.status = CallResult::Status::done;
        break;
    case win32::ShellStatus::refusedPath:
        result.status = CallResult::Status::refusedPath;
        break;
    case win32::ShellStatus::notAFolder:
        result.status = CallResult::Status::notAFolder;
        break;
    case win32::ShellStatus::failed:
        result.status = CallResult::Status::failed;
        break;
    }
    result.code = QString::fromStdWString(outcome.code);
    return result;
}

} // namespace

QString systemFolder()
{
    return QString::fromStdWString(win32::systemDirectory());
}

CallResult selectInExplorer(const QString &path)
{
    return fromOutcome(win32::selectInExplorer(path.toStdWString()));
}

CallResult exploreFolder(const QString &path)
{
    return fromOutcome(win32::exploreFolder(path.toStdWString()));
}

CallResult showFileProperties(const QString &path)
{
    return fromOutcome(win32::showFileProperties(path.toStdWString()));
}

CallResult openMmcSnapIn(const QString &snapInFileName)
{
    return fromOutcome(win32::openMmcSnapIn(snapInFileName.toStdWString()));
}

CallResult openTaskManager()
{
    return fromOutcome(win32::openTaskManager());
}

CallResult openUrl(const QString &url)
{
    return fromOutcome(win32::openUrl(url.toStdWString()));
}

} // namespace os::desktop_platform

#endif
