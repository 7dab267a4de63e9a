#include "single_instance.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "host_rules.h"

namespace host {

HANDLE acquireInstanceMutex(bool &anotherRuns)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexNameW);
    anotherRuns = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
    return mutex;
}

bool commandLineAsksHidden()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return false;
    std::vector<std::u16string> afterProgram;
    for (int i = 1; i < count; ++i)
        afterProgram.emplace_back(reinterpret_cast<const char16_t *>(arguments[i]));
    LocalFree(arguments);
    return hideRequested(afterProgram);
}

void bringForward(HWND window)
{
    // Shown through ShowWindow alone: a window whose style merely says it is visible counts as
    // shown already, so ShowWindow would then neither map nor paint it.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);

    // Windows lets only the foreground thread hand the foreground on; joining the input of the
    // foreground window's thread and of the target's thread makes this start one of them.
    const DWORD self = GetCurrentThreadId();
    HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const bool joinedForeground =
        foregroundThread && foregroundThread != self && AttachThreadInput(self, foregroundThread, TRUE);
    const bool joinedWindow = windowThread && windowThread != self && AttachThreadInput(self, windowThread, TRUE);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    if (joinedWindow)
        AttachThreadInput(self, windowThread, FALSE);
    if (joinedForeground)
        AttachThreadInput(self, foregroundThread, FALSE);
}

bool handOverToRunningWindow(int attempts, DWORD intervalMs)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (HWND window = FindWindowW(windowClassNameW, windowTitleW)) {
            bringForward(window);
            return true;
        }
        Sleep(intervalMs);
    }
    return false;
}

} // namespace host
