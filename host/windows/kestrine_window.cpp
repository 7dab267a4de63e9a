#include "kestrine_window.h"

namespace host {

KestrineWindow::KestrineWindow(const EngineLibrary &engine, EngineProject project)
    : _library(engine), _project(std::move(project))
{
}

KestrineWindow::~KestrineWindow()
{
    destroyEngine();
}

void KestrineWindow::destroyEngine()
{
    if (QuorvaneEngine *engine = _engine) {
        _engine = nullptr;
        _library.destroy(engine);
    }
}

bool KestrineWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;
    std::vector<const char *> arguments;
    arguments.reserve(_project.arguments.size());
    for (const std::string &argument : _project.arguments)
        arguments.push_back(argument.c_str());
    QuorvaneEngineProject project{};
    project.assetsFolder = _project.assetsFolder.c_str();
    project.argumentCount = int(arguments.size());
    project.arguments = arguments.data();

    // A replaced engine goes only once the new one stands.
    QuorvaneEngine *previous = _engine;
    _engine = _library.create(&project);
    if (previous)
        _library.destroy(previous);
    if (!_engine)
        return false;
    const RECT frame = ClientRectangle();
    void *view = _library.createView(_engine, handle(), int(frame.right - frame.left), int(frame.bottom - frame.top));
    if (!view) {
        destroyEngine();
        return false;
    }
    AttachChildContent(static_cast<HWND>(view));
    return true;
}

LRESULT KestrineWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (_engine) {
        intptr_t result = 0;
        if (_library.handleTopLevelMessage(_engine, window, message, wparam, lparam, &result))
            return result;
    }
    if (message == WM_FONTCHANGE && _engine)
        _library.reloadFonts(_engine);
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void KestrineWindow::OnWindowDestroying()
{
    destroyEngine();
}

} // namespace host
