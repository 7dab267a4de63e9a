#pragma once

// Configuration fixed when the program is built.
namespace BuildConfig {

// The program's web site without "www."; the online guide lies on it, the update manifest on
// "www." followed by it.
inline constexpr char updateSiteHost[] = "quorvane.example";

// The public web-search site that "search online" opens; its search page is /search?q=...
inline constexpr char webSearchHost[] = "duckduckgo.com";

} // namespace BuildConfig
