#pragma once

#include <windows.h>

namespace host {

// Installs the unhandled-exception filter, reserves stack for it on this thread and starts the
// thread that writes the minidump, so a stack overflow still leaves a dump.
void installCrashHandler();

// The filter itself: a native line with the exception code and address, a minidump with a
// second line naming it, then EXCEPTION_EXECUTE_HANDLER so the process ends.
LONG WINAPI crashFilter(EXCEPTION_POINTERS *exception);

} // namespace host
