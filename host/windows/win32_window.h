#pragma once

#include <windows.h>

namespace host {

// A top-level window of the window class the running instance is found by: registration on
// first use, DPI-aware creation, minimum size, the child content that fills the client area,
// the title-bar theme. The class is unregistered when the last window object goes.
class Win32Window {
public:
    struct Point {
        long x = 0, y = 0;
    };
    struct Size {
        unsigned width = 0, height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical pixels. The window is created hidden.
    bool CreateHostWindow(const wchar_t *title, Point origin, Size size);
    void SetQuitWhenDestroyed(bool quit) { _quitWhenDestroyed = quit; }
    void AttachChildContent(HWND content);
    RECT ClientRectangle() const;
    void DestroyHostWindow();

    HWND handle() const { return _window; }
    HWND childContent() const { return _childContent; }
    static bool classRegistered() { return _classRegistered; }

protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated() { return true; }
    virtual void OnWindowDestroying() {}

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void registerClass();

    bool _quitWhenDestroyed = false;
    HWND _window = nullptr;
    HWND _childContent = nullptr;

    static inline int _living = 0;
    static inline bool _classRegistered = false;
};

} // namespace host
