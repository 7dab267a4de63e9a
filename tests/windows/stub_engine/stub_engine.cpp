// A stand-in for the application library behind the host's engine functions, for the host's
// tests. QUORVANE_STUB_ENGINE picks a misbehaviour ("crash", "crash-slow-dump", "overflow",
// "refuse-engine", "refuse-view"); QUORVANE_STUB_RECORD names a file that gets one line per call and per painting
// of the view.
#ifndef QUORVANE_ENGINE_BUILD
#define QUORVANE_ENGINE_BUILD
#endif
#include "quorvane_engine.h"

#include <windows.h>

#include <cstdio>
#include <string>

struct QuorvaneEngine {
    HWND view = nullptr;
};

namespace {

std::string setting(const char *name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

void record(const std::string &line)
{
    const std::string path = setting("QUORVANE_STUB_RECORD");
    if (path.empty())
        return;
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Deep enough to run off any stack; the volatile array keeps the frames from being merged.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int overflow(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    return overflow(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

// Threads whose stacks are deep in use make a minidump large, and slow to write.
constexpr SIZE_T deepStackBytes = 3 * 1024 * 1024;
HANDLE deepStacksReady = nullptr;

DWORD WINAPI deepStackThread(void *)
{
    volatile char stack[deepStackBytes - 256 * 1024];
    for (SIZE_T at = 0; at < sizeof(stack); at += 4096)
        stack[at] = 1;
    ReleaseSemaphore(deepStacksReady, 1, nullptr);
    Sleep(INFINITE);
    return stack[0];
}

void startDeepStacks(int count)
{
    deepStacksReady = CreateSemaphoreW(nullptr, 0, count, nullptr);
    for (int i = 0; i < count; ++i)
        CloseHandle(CreateThread(nullptr, deepStackBytes, &deepStackThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr));
    for (int i = 0; i < count; ++i)
        WaitForSingleObject(deepStacksReady, 10000);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        HBRUSH background = CreateSolidBrush(RGB(0x1f, 0x4e, 0x79));
        FillRect(dc, &client, background);
        DeleteObject(background);
        RECT inner{client.left + 40, client.top + 40, client.right - 40, client.bottom - 40};
        HBRUSH card = CreateSolidBrush(RGB(0xf3, 0xf6, 0xfa));
        FillRect(dc, &inner, card);
        DeleteObject(card);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, L"Stub engine view", -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &paint);
        record("paint");
        return 0;
    }
    if (message == WM_SIZE)
        record("view-size " + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

extern "C" {

QuorvaneEngine *quorvane_engine_create(const QuorvaneEngineProject *project)
{
    const std::string mode = setting("QUORVANE_STUB_ENGINE");
    if (mode == "crash-slow-dump")
        startDeepStacks(64);
    if (mode == "crash" || mode == "crash-slow-dump")
        *static_cast<volatile int *>(nullptr) = 1;
    if (mode == "overflow")
        record("never " + std::to_string(overflow(0)));
    std::string line = "create assets=" + std::string(project->assetsFolder) + " args=";
    for (int i = 0; i < project->argumentCount; ++i) {
        if (i)
            line += '|';
        line += project->arguments[i];
    }
    record(line);
    if (mode == "refuse-engine")
        return nullptr;
    return new QuorvaneEngine;
}

void *quorvane_engine_create_view(QuorvaneEngine *engine, void *parentWindow, int width, int height)
{
    record("create-view " + std::to_string(width) + "x" + std::to_string(height));
    if (setting("QUORVANE_STUB_ENGINE") == "refuse-view")
        return nullptr;
    static const ATOM viewClass = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &viewProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"QuorvaneStubEngineView";
        return RegisterClassW(&windowClass);
    }();
    (void)viewClass;
    engine->view = CreateWindowExW(0, L"QuorvaneStubEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                   static_cast<HWND>(parentWindow), nullptr, GetModuleHandleW(nullptr), nullptr);
    return engine->view;
}

int quorvane_engine_handle_top_level_message(QuorvaneEngine *, void *, uint32_t message, uintptr_t, intptr_t,
                                             intptr_t *)
{
    if (message == WM_FONTCHANGE)
        record("top-level WM_FONTCHANGE");
    return 0;
}

void quorvane_engine_reload_fonts(QuorvaneEngine *)
{
    record("reload-fonts");
}

void quorvane_engine_resync_console(void)
{
    record("resync-console");
}

void quorvane_engine_destroy(QuorvaneEngine *engine)
{
    record("destroy");
    if (engine->view && IsWindow(engine->view))
        DestroyWindow(engine->view);
    delete engine;
}

} // extern "C"
