#pragma once

// Configuration fixed when the program is built.
namespace BuildConfig {

// The program's web site without "www."; the online guide lies on it, the update manifest on
// "www." followed by it.
inline constexpr char updateSiteHost[] = "quorvane.example";

// The public web-search site that "search online" opens; its search page is /search?q=...
inline constexpr char webSearchHost[] = "duckduckgo.com";

// The feedback service's host (not the web site's); feedback is posted to /api/v1/feedback on it.
inline constexpr char feedbackServiceHost[] = "feedback.quorvane.example";

} // namespace BuildConfig
