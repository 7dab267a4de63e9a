#include "engine_library.h"

#include <cstdio>

#include "native_log.h"
#include "library_symbol.h"

namespace host {

bool executableFolder(wchar_t (&folder)[MAX_PATH])
{
    const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    for (DWORD i = length; i > 0; --i) {
        if (folder[i - 1] == L'\\' || folder[i - 1] == L'/') {
            folder[i - 1] = L'\0';
            return true;
        }
    }
    return false;
}

namespace {

void logFailure(const char *what, const wchar_t *path, DWORD error)
{
    char pathText[MAX_PATH * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, pathText, int(sizeof(pathText)), nullptr, nullptr);
    char line[MAX_PATH * 3 + 128];
    std::snprintf(line, sizeof(line), "%s: %s (error %lu)", what, pathText, static_cast<unsigned long>(error));
    writeNativeLine(line);
}

template <typename Function> bool resolve(HMODULE module, const char *name, Function &target)
{
    target = symbolAs<Function>(GetProcAddress(module, name));
    return target != nullptr;
}

} // namespace

bool loadEngineLibrary(const wchar_t *fileName, EngineLibrary &library)
{
    wchar_t path[MAX_PATH];
    if (!executableFolder(path) || !appendWide(path, MAX_PATH, L"\\") || !appendWide(path, MAX_PATH, fileName)) {
        writeNativeLine("Failed to locate the application library beside the program");
        return false;
    }
    // A library that cannot be loaded must come back as an error here, not as a dialog.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!module) {
        logFailure("Failed to load the application library", path, error);
        return false;
    }
    EngineLibrary found;
    found.module = module;
    const bool complete = resolve(module, "quorvane_engine_create", found.create) &&
                          resolve(module, "quorvane_engine_create_view", found.createView) &&
                          resolve(module, "quorvane_engine_handle_top_level_message", found.handleTopLevelMessage) &&
                          resolve(module, "quorvane_engine_reload_fonts", found.reloadFonts) &&
                          resolve(module, "quorvane_engine_resync_console", found.resyncConsole) &&
                          resolve(module, "quorvane_engine_destroy", found.destroy);
    if (!complete) {
        logFailure("The application library lacks the engine functions", path, GetLastError());
        FreeLibrary(module);
        return false;
    }
    library = found;
    return true;
}

} // namespace host
