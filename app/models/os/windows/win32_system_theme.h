#pragma once

namespace win32 {

// HKCU Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme" is a
// DWORD 0 for dark apps. Missing, of another kind or unreadable: light.
bool systemPrefersDark();

} // namespace win32
