#pragma once

namespace os {

// Whether the user's Windows app theme is dark (HKCU ...\Themes\Personalize "AppsUseLightTheme"
// set to 0). A missing or unreadable value counts as light, as Windows itself shows it.
bool systemPrefersDark();

} // namespace os
