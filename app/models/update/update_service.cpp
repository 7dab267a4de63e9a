#include "models/update/update_service.h"

#include "models/os/package_info.h"
#include "services/user_preferences.h"

UpdateService::UpdateService(Setup setup) : _setup(std::move(setup))
{
}

QDateTime UpdateService::now() const
{
    return _setup.clock ? _setup.clock() : QDateTime::currentDateTime();
}

AppVersion UpdateService::readRunningVersion(const UpdateDebugOptions &options)
{
    if (options.isTestMode() && options.versionOverride)
        return AppVersion::parse(*options.versionOverride);
    return AppVersion::parse(os::packageInfo().version);
}

QCoro::Task<UpdateCheckResult> UpdateService::checkAutomatically()
{
    if (!_setup.preferences->checkForUpdates())
        co_return UpdateCheckResult::disabled();
    const QDateTime current = now();
    const bool bypassLimit = _setup.options.isTestMode() && _setup.options.ignoreDailyLimit;
    const std::optional<QDateTime> last = _setup.preferences->lastUpdateCheckAt();
    if (!bypassLimit && last && last->toLocalTime().date() == current.toLocalTime().date())
        co_return UpdateCheckResult::alreadyCheckedToday();
    try {
        co_await _setup.preferences->setLastUpdateCheckAt(current);
    } catch (...) {
        _log.e(QStringLiteral("Could not save the last update check time"), std::current_exception());
    }
    co_return co_await _check();
}

QCoro::Task<UpdateCheckResult> UpdateService::_check()
{
    UpdateCheckResult result;
    try {
        result.runningVersion = _setup.readRunningVersion();
        const UpdateManifest manifest = co_await _setup.fetchManifest();
        if (manifest.version.isNewerThan(*result.runningVersion)) {
            result.status = (_setup.installedCopy || _setup.options.isTestMode())
                                ? UpdateCheckStatus::updateAvailable
                                : UpdateCheckStatus::availableButNotInstalledCopy;
            result.manifest = manifest;
        } else {
            result.status = UpdateCheckStatus::upToDate;
        }
    } catch (...) {
        result.status = UpdateCheckStatus::failed;
        result.manifest.reset();
        result.error = std::current_exception();
    }
    co_return result;
}

QCoro::Task<std::optional<AppVersion>> UpdateService::runningVersion()
{
    try {
        co_return _setup.readRunningVersion();
    } catch (...) {
        _log.e(QStringLiteral("Could not read the running version"), std::current_exception());
    }
    co_return std::nullopt;
}
