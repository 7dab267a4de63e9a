#pragma once

#include <windows.h>

namespace host {

inline constexpr const wchar_t *mutexNameW = L"Local\\Quorvane.SingleInstance";
inline constexpr const wchar_t *windowClassNameW = L"KESTRINE_RUNNER_WIN32_WINDOW";
inline constexpr const wchar_t *windowTitleW = L"Quorvane";

// The session's single-instance lock, created owned. A failure to create it is no reason not to
// start: the handle is then null and `anotherRuns` false.
HANDLE acquireInstanceMutex(bool &anotherRuns);

// Whether this start's command line asks to stay hidden ("--show=false", last one wins).
bool commandLineAsksHidden();

// Makes the running instance's window visible (restored when minimised) and brings it forward.
void bringForward(HWND window);

// Looks for the running instance's window up to `attempts` times, `intervalMs` apart, and
// brings it forward; false when it never appeared.
bool handOverToRunningWindow(int attempts = 30, DWORD intervalMs = 100);

} // namespace host
