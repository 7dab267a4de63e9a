#include "host_main.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <memory>

#include "crash_handler.h"
#include "dpi.h"
#include "engine_library.h"
#include "host_rules.h"
#include "kestrine_window.h"
#include "native_log.h"
#include "single_instance.h"

#ifndef QUORVANE_ENGINE_LIBRARY
#define QUORVANE_ENGINE_LIBRARY L"libapp.dll"
#endif

namespace host {

namespace {

// A text that is not valid UTF-16 becomes empty rather than half converted.
std::string toUtf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string converted(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(std::size_t(size - 1));
    return converted;
}

std::vector<std::string> argumentsAfterProgram()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

void setUpConsole(const EngineLibrary &engine)
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine.resyncConsole();
}

Frame computeInitialFrame()
{
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const POINT centre{(workArea.left + workArea.right) / 2, (workArea.top + workArea.bottom) / 2};
    const unsigned dpi = monitorDpi(MonitorFromPoint(centre, MONITOR_DEFAULTTOPRIMARY));
    return initialFrame(WorkArea{workArea.left, workArea.top, workArea.right, workArea.bottom}, dpi);
}

EngineProject engineProject()
{
    EngineProject project;
    // Beside the program, wherever it was started from.
    wchar_t folder[MAX_PATH];
    if (executableFolder(folder) && appendWide(folder, MAX_PATH, L"\\data\\kestrine_assets"))
        project.assetsFolder = toUtf8(folder);
    else
        project.assetsFolder = "data\\kestrine_assets";
    project.arguments = argumentsAfterProgram();
    return project;
}

} // namespace

int runHost()
{
    installCrashHandler();
    writeNativeLine("Windows runner started");

    bool anotherRuns = false;
    HANDLE mutex = acquireInstanceMutex(anotherRuns);
    if (anotherRuns) {
        writeNativeLine("Another instance is already running; exiting this runner");
        if (!commandLineAsksHidden())
            handOverToRunningWindow();
        CloseHandle(mutex);
        return 0;
    }
    auto releaseMutex = [&mutex] {
        if (mutex)
            CloseHandle(mutex);
        mutex = nullptr;
    };

    EngineLibrary engine;
    if (!loadEngineLibrary(QUORVANE_ENGINE_LIBRARY, engine)) {
        releaseMutex();
        return 1;
    }

    setUpConsole(engine);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char line[128];
    std::snprintf(line, sizeof(line), "COM initialisation returned 0x%08lX", static_cast<unsigned long>(com));
    writeNativeLine(line);

    const Frame frame = computeInitialFrame();
    auto window = std::make_unique<KestrineWindow>(engine, engineProject());
    if (!window->CreateHostWindow(windowTitleW, {frame.x, frame.y}, {frame.width, frame.height})) {
        writeNativeLine("Failed to create the Kestrine window");
        releaseMutex();
        CoUninitialize();
        window.reset();
        return 1;
    }
    window->SetQuitWhenDestroyed(true);

    MSG message{};
    BOOL result = 0;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::snprintf(line, sizeof(line), "Windows message loop ended: result=%ld, exit_code=%llu", long(result),
                  static_cast<unsigned long long>(message.wParam));
    writeNativeLine(line);
    if (result == -1)
        writeNativeLine("GetMessage failed");

    releaseMutex();
    CoUninitialize();
    writeNativeLine("Windows runner shutdown completed");
    window.reset();
    return 0;
}

} // namespace host
