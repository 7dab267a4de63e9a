#include "models/os/windows/win32_window_service.h"

namespace win32 {

WindowsWindowService::WindowsWindowService(std::wstring title) : _title(std::move(title))
{
}

bool WindowsWindowService::titleMatches(HWND window) const
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return false;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text == _title; // exact, case and all
}

BOOL CALLBACK WindowsWindowService::collectMatching(HWND window, LPARAM self)
{
    auto *service = reinterpret_cast<WindowsWindowService *>(self);
    try {
        if (!service->_title.empty() && service->titleMatches(window))
            service->_matching.push_back(window);
        return TRUE;
    } catch (...) {
        return FALSE; // no exception may cross the system's callback
    }
}

BOOL CALLBACK WindowsWindowService::findFirst(HWND window, LPARAM self)
{
    auto *service = reinterpret_cast<WindowsWindowService *>(self);
    try {
        if (service->_title.empty() || service->_found)
            return TRUE;
        if (service->titleMatches(window))
            service->_found = window;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

std::optional<WindowsWindowService::Icons> WindowsWindowService::iconsFor(HWND window)
{
    UINT dpi = GetDpiForWindow(window);
    if (dpi < 1)
        dpi = 96;
    if (dpi == _iconDpi && _icons.small && _icons.big)
        return _icons;
    HMODULE module = GetModuleHandleW(nullptr);
    if (!module)
        return std::nullopt;
    const auto load = [&](int cx, int cy) {
        return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(applicationIconResource), IMAGE_ICON,
                                             GetSystemMetricsForDpi(cx, dpi), GetSystemMetricsForDpi(cy, dpi), 0));
    };
    HICON small = load(SM_CXSMICON, SM_CYSMICON);
    HICON big = load(SM_CXICON, SM_CYICON);
    if (!small || !big) {
        if (small)
            DestroyIcon(small);
        if (big)
            DestroyIcon(big);
        return std::nullopt;
    }
    // The pair replaced here may still be shown by windows decorated earlier: it is kept.
    _iconDpi = dpi;
    _icons = {small, big};
    return _icons;
}

void WindowsWindowService::applyApplicationIconToTitle()
{
    _matching.clear();
    EnumWindows(&WindowsWindowService::collectMatching, reinterpret_cast<LPARAM>(this));
    const std::vector<HWND> windows = std::move(_matching);
    _matching.clear();
    for (HWND window : windows) {
        if (_decorated.count(window))
            continue;
        const auto icons = iconsFor(window);
        if (!icons)
            continue;
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons->big));
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons->small));
        const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
        if (exStyle & WS_EX_DLGMODALFRAME) {
            SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME));
            SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        }
        _decorated.insert(window);
    }
}

std::optional<os::WindowsWindowGeometry> WindowsWindowService::findGeometryByTitle()
{
    _found = nullptr;
    EnumWindows(&WindowsWindowService::findFirst, reinterpret_cast<LPARAM>(this));
    HWND window = _found;
    _found = nullptr;
    if (!window)
        return std::nullopt;
    RECT frame{};
    RECT client{};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client))
        return std::nullopt;
    std::optional<RECT> workArea;
    MONITORINFO info{};
    info.cbSize = sizeof(MONITORINFO);
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        workArea = info.rcWork;
    return geometryFrom(frame, client, workArea);
}

os::WindowsWindowGeometry WindowsWindowService::geometryFrom(const RECT &window, const RECT &client,
                                                             const std::optional<RECT> &workArea)
{
    os::WindowsWindowGeometry g;
    g.left = window.left;
    g.top = window.top;
    g.width = window.right - window.left;
    g.height = window.bottom - window.top;
    g.clientHeight = client.bottom - client.top;
    g.workAreaTop = workArea ? workArea->top : 0;
    g.workAreaBottom = workArea ? workArea->bottom : window.bottom;
    return g;
}

} // namespace win32
