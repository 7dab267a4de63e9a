// The application library's side of the Windows host's engine boundary (host/quorvane_engine.h).
// The host makes the engine, asks for its view inside the main window, offers that window's
// messages and finally destroys the engine from its own message loop; the program runs on that
// loop, which pumps Qt's own windows too.
#ifndef QUORVANE_ENGINE_BUILD
#define QUORVANE_ENGINE_BUILD
#endif
#include "quorvane_engine.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>
#include <string>

#include "app_entry.h"
#include "views/windows/win32_host_window.h"

struct QuorvaneEngine {
    std::string program;
    char *argv[2] = {nullptr, nullptr};
    int argc = 1;
    QStringList arguments;
    std::unique_ptr<QApplication> application;
    Win32HostWindow *window = nullptr; // owned by the session
    std::unique_ptr<QuorvaneSession> session;
};

namespace {

std::string programPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return "quorvane.exe";
    return QString::fromWCharArray(path, int(length)).toStdString();
}

} // namespace

extern "C" {

QuorvaneEngine *quorvane_engine_create(const QuorvaneEngineProject *project)
{
    // One application object per process.
    if (!project || QCoreApplication::instance())
        return nullptr;
    try {
        auto engine = std::make_unique<QuorvaneEngine>();
        // The toolkit sees only the program's path: the program's own arguments are not the
        // toolkit's options.
        engine->program = programPath();
        engine->argv[0] = engine->program.data();
        for (int i = 0; i < project->argumentCount; ++i)
            engine->arguments << QString::fromUtf8(project->arguments[i] ? project->arguments[i] : "");
        engine->application = makeQuorvaneApplication(engine->argc, engine->argv);
        return engine.release();
    } catch (...) {
        return nullptr;
    }
}

void *quorvane_engine_create_view(QuorvaneEngine *engine, void *parentWindow, int width, int height)
{
    if (!engine || !parentWindow || engine->session)
        return nullptr;
    try {
        auto window = std::make_unique<Win32HostWindow>(static_cast<HWND>(parentWindow), QSize(width, height));
        Win32HostWindow *hosted = window.get();
        void *view = hosted->contentHandle();
        if (!view)
            return nullptr;
        // The host's loop ends when its window is destroyed; there is no loop of Qt's to end.
        engine->session = std::make_unique<QuorvaneSession>(engine->arguments, std::move(window), [](int) {});
        engine->window = hosted;
        // Started from the host's loop, once the host has put the view in place.
        QuorvaneSession *session = engine->session.get();
        QTimer::singleShot(0, hosted, [session] { session->start(); });
        return view;
    } catch (...) {
        engine->window = nullptr;
        engine->session.reset();
        return nullptr;
    }
}

int quorvane_engine_handle_top_level_message(QuorvaneEngine *engine, void *, uint32_t message, uintptr_t wparam,
                                             intptr_t lparam, intptr_t *result)
{
    if (!engine || !engine->window)
        return 0;
    LRESULT answer = 0;
    if (!engine->window->handleHostMessage(message, WPARAM(wparam), LPARAM(lparam), &answer))
        return 0;
    if (result)
        *result = answer;
    return 1;
}

void quorvane_engine_reload_fonts(QuorvaneEngine *engine)
{
    if (!engine || !engine->application)
        return;
    // Qt offers no public way to read the system's font list again; every window is told to lay
    // its text out anew, which picks up what Qt finds now.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

void quorvane_engine_resync_console(void)
{
    // The host has just opened a console: streams that had nowhere to go are bound to it.
    FILE *stream = nullptr;
    if (_fileno(stdout) < 0)
        freopen_s(&stream, "CONOUT$", "w", stdout);
    if (_fileno(stderr) < 0)
        freopen_s(&stream, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio(true);
}

void quorvane_engine_destroy(QuorvaneEngine *engine)
{
    if (!engine)
        return;
    engine->window = nullptr;
    engine->session.reset();
    engine->application.reset();
    delete engine;
}

} // extern "C"
