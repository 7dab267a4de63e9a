#pragma once

#include <exception>
#include <optional>

#include "models/update/app_version.h"
#include "models/update/update_manifest.h"

enum class UpdateCheckStatus {
    disabled,
    alreadyCheckedToday,
    upToDate,
    updateAvailable,
    availableButNotInstalledCopy,
    failed
};

struct UpdateCheckResult {
    UpdateCheckStatus status = UpdateCheckStatus::disabled;
    std::optional<AppVersion> runningVersion;
    std::optional<UpdateManifest> manifest;
    std::exception_ptr error;

    static UpdateCheckResult disabled() { return {UpdateCheckStatus::disabled, {}, {}, {}}; }
    static UpdateCheckResult alreadyCheckedToday() { return {UpdateCheckStatus::alreadyCheckedToday, {}, {}, {}}; }
};
