#pragma once

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/update/update_check_result.h"
#include "models/update/update_debug_options.h"
#include "services/log.h"

class UpdatePreferencesStore;

// Is a newer release published, and may this copy install it? The automatic check runs at most
// once per local calendar day; a manual check runs `_check` directly.
class UpdateService {
public:
    using FetchManifest = std::function<QCoro::Task<UpdateManifest>()>;
    using ReadVersion = std::function<AppVersion()>;
    using Clock = std::function<QDateTime()>;

    struct Setup {
        UpdatePreferencesStore *preferences = nullptr;
        FetchManifest fetchManifest;
        ReadVersion readRunningVersion;
        bool installedCopy = false;
        Clock clock; // null: the wall clock
        UpdateDebugOptions options;
    };

    explicit UpdateService(Setup setup);

    QCoro::Task<UpdateCheckResult> checkAutomatically();
    QCoro::Task<UpdateCheckResult> _check();
    // Nothing (and a log line) when the version cannot be read.
    QCoro::Task<std::optional<AppVersion>> runningVersion();

    // The package's version, or the test override.
    static AppVersion readRunningVersion(const UpdateDebugOptions &options);

private:
    QDateTime now() const;

    Setup _setup;
    Log _log{QStringLiteral("UpdateService")};
};
