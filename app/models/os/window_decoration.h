#pragma once

#include <memory>
#include <optional>

// The alert window's native frame: it has no handle of its own native window, so it finds
// that window by its exact title. Plain C++ so that the Win32 side shares these types.

namespace os {

// The title every alert window carries; matched exactly, case and all.
inline constexpr const char *alertWindowTitle = "Quorvane ALERT";
inline constexpr const wchar_t *alertWindowTitleW = L"Quorvane ALERT";

// A native window's frame and the work area of its monitor, in device pixels.
struct WindowsWindowGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int clientHeight = 0;
    int workAreaTop = 0;
    int workAreaBottom = 0;

    friend bool operator==(const WindowsWindowGeometry &, const WindowsWindowGeometry &) = default;
};

class WindowDecoration {
public:
    virtual ~WindowDecoration() = default;

    // Gives every not yet decorated alert window the program's icons and a normal frame.
    // A window whose icons cannot be had stays undecorated, so a later call tries again.
    virtual void applyApplicationIconToTitle() = 0;

    // The first alert window in Z order (topmost first), or nothing when there is none or its
    // frame cannot be read.
    virtual std::optional<WindowsWindowGeometry> findGeometryByTitle() = 0;
};

#ifdef _WIN32
// The Win32 decoration of this process's windows (Windows builds only).
std::unique_ptr<WindowDecoration> makeNativeWindowDecoration();
#endif

} // namespace os
