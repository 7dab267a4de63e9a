#pragma once

#include <string>
#include <vector>

#include "engine_library.h"
#include "win32_window.h"

namespace host {

// What the host gives the engine: its asset folder and the program's arguments, UTF-8.
struct EngineProject {
    std::string assetsFolder;
    std::vector<std::string> arguments;
};

// The main window: hosts the engine's view as its child content and offers every message to
// the engine first.
class KestrineWindow : public Win32Window {
public:
    KestrineWindow(const EngineLibrary &engine, EngineProject project);
    ~KestrineWindow() override;

protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroying() override;

private:
    void destroyEngine();

    EngineLibrary _library;
    EngineProject _project;
    QuorvaneEngine *_engine = nullptr;
};

} // namespace host
