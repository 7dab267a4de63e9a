#pragma once

#include <windows.h>

#include "quorvane_engine.h"

namespace host {

// The application library's functions, resolved by name.
struct EngineLibrary {
    HMODULE module = nullptr;
    QuorvaneEngineCreateFn create = nullptr;
    QuorvaneEngineCreateViewFn createView = nullptr;
    QuorvaneEngineHandleTopLevelMessageFn handleTopLevelMessage = nullptr;
    QuorvaneEngineReloadFontsFn reloadFonts = nullptr;
    QuorvaneEngineResyncConsoleFn resyncConsole = nullptr;
    QuorvaneEngineDestroyFn destroy = nullptr;
};

// The folder of this executable, without a trailing separator.
bool executableFolder(wchar_t (&folder)[MAX_PATH]);

// Loads the library of that name from the executable's folder only (its own dependencies from
// that folder and the system folder) and resolves every function; a missing file, one Windows
// cannot load and one that lacks a function are each refused with a native log line, never with
// a loader dialog.
bool loadEngineLibrary(const wchar_t *fileName, EngineLibrary &library);

} // namespace host
