#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The build-time test options of the update feature. A release build sets none of them; test
// mode is on when a test manifest address is set.
struct UpdateDebugOptions {
    std::optional<QUrl> testManifestUrl;
    bool ignoreDailyLimit = false;
    std::optional<QString> versionOverride;
    bool realInstall = false;

    bool isTestMode() const { return testManifestUrl.has_value(); }
    bool isDryRunInstall() const { return isTestMode() && !realInstall; }

    // The options this program was built with.
    static UpdateDebugOptions fromBuild();
};
