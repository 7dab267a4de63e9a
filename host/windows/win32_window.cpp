#include "win32_window.h"

#include "dpi.h"
#include "host_rules.h"
#include "library_symbol.h"
#include "quorvane_engine.h"
#include "single_instance.h"
#include "title_bar_theme.h"

namespace host {

namespace {

constexpr int programIconResource = 101;

} // namespace

Win32Window::Win32Window()
{
    ++_living;
}

Win32Window::~Win32Window()
{
    --_living;
    DestroyHostWindow();
}

void Win32Window::registerClass()
{
    if (_classRegistered)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(programIconResource));
    windowClass.lpszClassName = windowClassNameW;
    if (RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        _classRegistered = true;
}

bool Win32Window::CreateHostWindow(const wchar_t *title, Point origin, Size size)
{
    DestroyHostWindow();
    registerClass();

    const POINT at{LONG(origin.x), LONG(origin.y)};
    const double scale = scaleOf(monitorDpi(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST)));
    HWND window = CreateWindowExW(0, windowClassNameW, title, WS_OVERLAPPEDWINDOW, int(origin.x * scale),
                                  int(origin.y * scale), int(size.width * scale), int(size.height * scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return OnWindowCreated();
}

void Win32Window::AttachChildContent(HWND content)
{
    _childContent = content;
    SetParent(content, _window);
    const RECT frame = ClientRectangle();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientRectangle() const
{
    RECT frame{};
    if (_window)
        GetClientRect(_window, &frame);
    return frame;
}

void Win32Window::DestroyHostWindow()
{
    OnWindowDestroying();
    if (_window) {
        HWND window = _window;
        _window = nullptr;
        _childContent = nullptr;
        // Destroying is done here already; the window's last messages need nothing of this object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (_living == 0 && _classRegistered && UnregisterClassW(windowClassNameW, GetModuleHandleW(nullptr)))
        _classRegistered = false;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Only newer systems scale the caption by themselves; older ones have this export.
        if (HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            using EnableFn = BOOL(WINAPI *)(HWND);
            if (auto enable = symbolAs<EnableFn>(GetProcAddress(user32, "EnableNonClientDpiScaling")))
                enable(window);
            FreeLibrary(user32);
        }
        if (self)
            self->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleWindowMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The native window is going; what remains of this object must not touch it again.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        _window = nullptr;
        DestroyHostWindow();
        _childContent = nullptr;
        if (_quitWhenDestroyed)
            PostQuitMessage(0);
        return 0;
    case QUORVANE_HOST_DESTROY_MESSAGE:
        DestroyWindow(window);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (_childContent) {
            const RECT frame = ClientRectangle();
            MoveWindow(_childContent, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_childContent)
            SetFocus(_childContent);
        return 0;
    case WM_GETMINMAXINFO: {
        auto *limits = reinterpret_cast<MINMAXINFO *>(lparam);
        limits->ptMinTrackSize = minimumTrackingSize(monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)));
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace host
