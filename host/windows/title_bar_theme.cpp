#include "title_bar_theme.h"
#include "library_symbol.h"

namespace host {

namespace {

struct OsVersion {
    ULONG size;
    ULONG major, minor, build, platform;
    WCHAR servicePack[128];
};

using RtlGetVersionFn = LONG(WINAPI *)(OsVersion *);
// The undocumented exports of uxtheme, known only by ordinal.
using SetPreferredAppModeFn = int(WINAPI *)(int);            // 135
using AllowDarkModeForWindowFn = BOOL(WINAPI *)(HWND, BOOL); // 133
using NoArgumentsFn = void(WINAPI *)();                      // 104, 136
using DwmSetWindowAttributeFn = HRESULT(WINAPI *)(HWND, DWORD, const void *, DWORD);

struct ThemeExports {
    SetPreferredAppModeFn setPreferredAppMode = nullptr;
    AllowDarkModeForWindowFn allowDarkModeForWindow = nullptr;
    NoArgumentsFn refreshImmersiveColorPolicyState = nullptr;
    NoArgumentsFn flushMenuThemes = nullptr;
    DwmSetWindowAttributeFn dwmSetWindowAttribute = nullptr;
};

const ThemeExports &themeExports()
{
    static const ThemeExports exports = [] {
        ThemeExports found;
        const ThemeSupport support = detectThemeSupport();
        // Elsewhere these ordinals are other functions or missing (under Wine 104 takes three
        // arguments): calling them there would be undefined, so they count as missing.
        if (support.uxthemeOrdinals()) {
            HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
            if (!uxtheme)
                uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (uxtheme) {
                auto ordinal = [uxtheme](WORD number) { return GetProcAddress(uxtheme, MAKEINTRESOURCEA(number)); };
                found.setPreferredAppMode = symbolAs<SetPreferredAppModeFn>(ordinal(135));
                found.allowDarkModeForWindow = symbolAs<AllowDarkModeForWindowFn>(ordinal(133));
                found.refreshImmersiveColorPolicyState = symbolAs<NoArgumentsFn>(ordinal(104));
                found.flushMenuThemes = symbolAs<NoArgumentsFn>(ordinal(136));
            }
        }
        if (support.immersiveDarkAttribute()) {
            if (HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
                found.dwmSetWindowAttribute =
                    symbolAs<DwmSetWindowAttributeFn>(GetProcAddress(dwmapi, "DwmSetWindowAttribute"));
        }
        return found;
    }();
    return exports;
}

} // namespace

ThemeSupport detectThemeSupport()
{
    ThemeSupport support;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        support.wine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
        if (auto rtlGetVersion = symbolAs<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"))) {
            OsVersion version{};
            version.size = sizeof(version);
            if (rtlGetVersion(&version) == 0)
                support.build = version.build;
        }
    }
    return support;
}

void applyTitleBarTheme(HWND window)
{
    const ThemeExports &exports = themeExports();
    if (exports.setPreferredAppMode)
        exports.setPreferredAppMode(2 /* follow the system */);
    if (exports.allowDarkModeForWindow && window)
        exports.allowDarkModeForWindow(window, TRUE);
    if (exports.refreshImmersiveColorPolicyState)
        exports.refreshImmersiveColorPolicyState();
    if (exports.flushMenuThemes)
        exports.flushMenuThemes();

    DWORD lightTheme = 1;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return;
    if (exports.dwmSetWindowAttribute && window) {
        const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
        exports.dwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
    }
}

} // namespace host
