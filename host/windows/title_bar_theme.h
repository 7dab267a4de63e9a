#pragma once

#include <windows.h>

namespace host {

// What the title-bar theme may call on this system.
struct ThemeSupport {
    DWORD build = 0;   // Windows build number from RtlGetVersion; 0 when unknown
    bool wine = false; // ntdll exports wine_get_version
    bool uxthemeOrdinals() const { return !wine && build >= 17763; }
    bool immersiveDarkAttribute() const { return build >= 19041; }
};

ThemeSupport detectThemeSupport();

// The dark or light title bar after the user's app mode ("AppsUseLightTheme"); left alone when
// the value cannot be read.
void applyTitleBarTheme(HWND window);

} // namespace host
