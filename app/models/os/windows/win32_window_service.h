#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/os/window_decoration.h"

namespace win32 {

// Finds an alert window by its exact title among all top-level windows, gives it the program's
// icons and a normal frame, and reads its frame with its monitor's work area. One object per
// alert instance: the decorated windows and the icon cache are that instance's.
class WindowsWindowService {
public:
    static constexpr int applicationIconResource = 101;

    explicit WindowsWindowService(std::wstring title = os::alertWindowTitleW);

    // Decorates every not yet decorated window with the title; a window whose icons cannot be
    // loaded is left for a later call.
    void applyApplicationIconToTitle();
    // The first window with the title in Z order (topmost first), or nothing.
    std::optional<os::WindowsWindowGeometry> findGeometryByTitle();

    // Without monitor information the work area counts from 0 to the window's bottom.
    static os::WindowsWindowGeometry geometryFrom(const RECT &window, const RECT &client,
                                                  const std::optional<RECT> &workArea);

private:
    struct Icons {
        HICON small = nullptr;
        HICON big = nullptr;
    };

    static BOOL CALLBACK collectMatching(HWND window, LPARAM self);
    static BOOL CALLBACK findFirst(HWND window, LPARAM self);
    bool titleMatches(HWND window) const;
    std::optional<Icons> iconsFor(HWND window);

    std::wstring _title;
    std::vector<HWND> _matching;
    HWND _found = nullptr;
    std::set<HWND> _decorated; // never emptied: a window is decorated once
    UINT _iconDpi = 0;
    Icons _icons;
};

} // namespace win32
