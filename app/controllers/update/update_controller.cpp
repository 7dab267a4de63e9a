/*
 * Takes an update from check to running installer, and wires up the objects that do it. A start-up
 * or manual check that finds a newer version goes to _offer, which asks the user and, on consent,
 * runs _install to download, launch and then exit the program. A result found while the window is
 * hidden waits in _pending until onWindowShown. Coroutines copy the shared _alive flag before
 * waiting, because the controller may be destroyed meanwhile and the flag outlives it.
 * createUpdateController builds the parts, which share one HTTP client.
 */
#include "controllers/update/update_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "models/os/http_client.h"
#include "models/settings/build_config.h"
#include "models/update/install_location.h"
#include "models/update/installer_launcher.h"
#include "models/update/update_manifest_client.h"
#include "models/update/update_service.h"
#include "services/user_preferences.h"

namespace {

const QString notInstalledTitle = QStringLiteral("Update not installed");

} // namespace

UpdateController::UpdateController(Setup setup) : _setup(std::move(setup))
{
}

// Clearing the flag tells coroutines that are still suspended, through their own copies of the
// pointer, that the members are gone.
UpdateController::~UpdateController()
{
    *_alive = false;
    dispose();
}

QCoro::Task<> UpdateController::runStartupCheck(bool visibleAtLaunch)
{
    // Only ever raises the flag: passing false must not undo an onWindowShown call that came
    // earlier.
    if (visibleAtLaunch)
        _windowVisible = true;
    const std::shared_ptr<bool> alive = _alive;
    const UpdateCheckResult result = co_await _setup.service->checkAutomatically();
    // The flag is tested first, since _disposed is a member and may be read only while the
    // controller exists.
    if (!*alive || _disposed)
        co_return;
    if (result.status != UpdateCheckStatus::updateAvailable || !result.manifest)
        co_return;
    // Read after the check, not before: a window that opened while the check ran gets the offer at
    // once. If it is still hidden, the result is kept for onWindowShown.
    if (_windowVisible)
        co_await _offer(result);
    else
        _pending = result;
}

QCoro::Task<> UpdateController::onWindowShown()
{
    _windowVisible = true;
    if (!_pending)
        co_return;
    const UpdateCheckResult result = *_pending;
    // Emptied before the prompt is awaited, so a second show of the window during the prompt finds
    // nothing to offer again.
    _pending.reset();
    co_await _offer(result);
}

QCoro::Task<UpdateCheckResult> UpdateController::checkNow()
{
    // Drops an offer still waiting from the start-up check, so it isn't made again later beside
    // this newer answer.
    _pending.reset();
    const std::shared_ptr<bool> alive = _alive;
    const UpdateCheckResult result = co_await _setup.service->_check();
    // The result is returned only after the offer has ended, including a download if the user
    // chose to install.
    if (*alive && result.status == UpdateCheckStatus::updateAvailable && result.manifest)
        co_await _offer(result);
    co_return result;
}

QCoro::Task<std::optional<AppVersion>> UpdateController::runningVersion()
{
    return _setup.service->runningVersion();
}

QCoro::Task<> UpdateController::_offer(UpdateCheckResult result)
{
    // A second offer made while one is open is dropped, not queued. The two optionals are tested
    // here because both are dereferenced for the prompt.
    if (_offering || !result.manifest || !result.runningVersion)
        co_return;
    _offering = true;
    const std::shared_ptr<bool> alive = _alive;
    try {
        const UpdateChoice choice = co_await _setup.prompter->askToInstall(
            *result.runningVersion, result.manifest->version, _setup.options.isTestMode());
        if (!*alive)
            co_return;
        // Any other choice changes nothing, so a later check can offer the same version again.
        if (choice == UpdateChoice::stopChecking)
            co_await _setup.preferences->setCheckForUpdates(false);
        else if (choice == UpdateChoice::install)
            co_await _install(*result.manifest);
    } catch (...) {
        // Without this reset an exception would leave the flag set, and later offers would be
        // turned away.
        if (*alive)
            _offering = false;
        throw;
    }
    if (*alive)
        _offering = false;
}

// Asks for the download, launches the file and shows one closing message, or exits the program if
// the installer started. C++ allows no co_await inside a catch handler, so the handlers only
// record what happened and the messages are shown after the try block.
QCoro::Task<> UpdateController::_install(UpdateManifest manifest)
{
    const std::shared_ptr<bool> alive = _alive;
    QString file;
    InstallerLaunchResult launched;
    QString refusal;
    bool verificationFailed = false;
    bool notSaved = false;
    try {
        Download download = _setup.download;
        // Captures copies of the download function and the manifest, so the task needs nothing
        // from the controller while it runs.
        UpdatePrompter::ProgressTask task = [download, manifest](UpdatePrompter::ProgressReport report) {
            return download(manifest, report);
        };
        file = co_await _setup.prompter->showProgress(task);
        // If the controller went away during the download, the installer is not launched.
        if (!*alive)
            co_return;
        // The expected SHA-256 goes along with the file, and the handlers below cover this call as
        // well as the download.
        launched = co_await _setup.launcher->launch(file, manifest.sha256);
    } catch (const UpdateVerificationException &error) {
        _log.e(QStringLiteral("Downloaded installer rejected"), error);
        refusal = error.reason();
        verificationFailed = true;
    } catch (const UpdateWriteException &error) {
        _log.e(QStringLiteral("Downloaded installer not saved"), error);
        refusal = error.reason();
        notSaved = true;
    } catch (...) {
        _log.e(QStringLiteral("Installer download failed"), std::current_exception());
        // Only a marker that something failed; this text is not shown to the user.
        refusal = QStringLiteral("?");
    }
    if (!*alive)
        co_return;
    if (verificationFailed) {
        const QString message = QStringLiteral("The downloaded installer failed its security check (") + refusal +
                                QStringLiteral("), so it was discarded and not run.");
        co_await _setup.prompter->showMessage(notInstalledTitle, message);
        co_return;
    }
    if (notSaved) {
        const QString message =
            QStringLiteral("The installer was downloaded but couldn't be saved on this computer (") + refusal +
            QStringLiteral("). Check that the disk has free space and can be written to, then try again.");
        co_await _setup.prompter->showMessage(notInstalledTitle, message);
        co_return;
    }
    // The two recorded kinds have returned by now, so a non-empty text here can only come from the
    // catch-all handler.
    if (!refusal.isEmpty()) {
        const QString message =
            QStringLiteral("The installer couldn't be downloaded. Check your internet connection and try again.");
        co_await _setup.prompter->showMessage(notInstalledTitle, message);
        co_return;
    }
    // Tested before started, so a dry run never reaches the call that ends the program.
    if (launched.dryRun) {
        const QString title = QStringLiteral("Test mode: installer not run");
        const QString message =
            QStringLiteral("The installer was downloaded and its SHA-256 matched.\n\n") + launched.message +
            QStringLiteral("\n\nBuild with QRV_UPDATE_REAL_INSTALL set to true to really run the installer.");
        co_await _setup.prompter->showMessage(title, message);
        co_return;
    }
    if (launched.started) {
        co_await _setup.exitApp();
        co_return;
    }
    const QString title = QStringLiteral("Update not started");
    co_await _setup.prompter->showMessage(title, launched.message);
}

// May be called more than once: the destructor calls it again after an explicit call, and the
// client is still closed once. closeClient may be left empty.
void UpdateController::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_setup.closeClient)
        _setup.closeClient();
}

QString UpdateController::feedbackFor(const UpdateCheckResult &result)
{
    switch (result.status) {
    case UpdateCheckStatus::disabled:
    case UpdateCheckStatus::alreadyCheckedToday:
        return QStringLiteral("No update check was run.");
    case UpdateCheckStatus::upToDate:
        if (result.runningVersion)
            return QStringLiteral("Quorvane is up to date (version ") + result.runningVersion->toString() +
                   QStringLiteral(").");
        return QStringLiteral("Quorvane is up to date.");
    case UpdateCheckStatus::updateAvailable:
        return QStringLiteral("Quorvane ") + (result.manifest ? result.manifest->version.toString() : QString()) +
               QStringLiteral(" is available.");
    case UpdateCheckStatus::availableButNotInstalledCopy:
        return QStringLiteral("Quorvane ") + (result.manifest ? result.manifest->version.toString() : QString()) +
               QStringLiteral(
                   " is available. This copy is not the installed version, so download the update from www.") +
               QLatin1String(BuildConfig::updateSiteHost) + QLatin1Char('.');
    // Leaves the switch for the text below, which also gives the function a return value for a
    // status outside the listed ones.
    case UpdateCheckStatus::failed:
        break;
    }
    return QStringLiteral("Couldn't check for updates. Check your internet connection and try again.");
}

// The preferences pointer is not owned and goes to both the service and the controller, so it must
// stay valid as long as they use it.
std::unique_ptr<UpdateController> createUpdateController(UpdateController::ExitApp exitApp,
                                                         std::shared_ptr<UpdatePrompter> prompter,
                                                         UpdatePreferencesStore *preferences)
{
    const UpdateDebugOptions options = UpdateDebugOptions::fromBuild();
    const QUrl manifestUrl = options.testManifestUrl.value_or(UpdateManifestClient::releaseManifestUrl());
    // Built from the address resolved above, so in test mode the policy follows the test
    // manifest's origin if one is given, otherwise the release manifest's.
    const UpdateUrlPolicy policy =
        options.isTestMode() ? UpdateUrlPolicy::sameOriginAs(manifestUrl) : UpdateUrlPolicy::production();
    if (options.isTestMode()) {
        // All four values go into one arg call, which fills the placeholders in a single pass, so
        // a %20 in the address isn't taken for one of them.
        Log(QStringLiteral("UpdateController"))
            .e(QStringLiteral("Update TEST MODE: manifest %1, ignore daily limit %2, version %3, real install %4")
                   .arg(manifestUrl.toString(),
                        options.ignoreDailyLimit ? QStringLiteral("true") : QStringLiteral("false"),
                        options.versionOverride.value_or(QStringLiteral("(real)")),
                        options.realInstall ? QStringLiteral("true") : QStringLiteral("false")));
    }
    auto client = std::make_shared<HttpClient>();
    auto manifests = std::make_shared<UpdateManifestClient>(client, manifestUrl, policy);
    auto downloader = std::make_shared<UpdateDownloader>(client, UpdateDownloader::defaultTargetFolder());

    std::shared_ptr<InstallerLauncher> launcher;
#ifdef Q_OS_WIN
    if (options.isDryRunInstall())
        launcher = std::make_shared<DryRunInstallerLauncher>();
    else
        launcher = std::make_shared<ShellInstallerLauncher>();
#else
    // Nothing here can run a Windows installer; the simulated Windows gets the dry run.
    launcher = std::make_shared<DryRunInstallerLauncher>();
#endif
    // The canonical path has symbolic links and ".." resolved, so the test looks at where the
    // program really is.
    const bool installed =
        InstallLocation::isOfficialInstall(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
                                           QProcessEnvironment::systemEnvironment());

    UpdateService::Setup service;
    service.preferences = preferences;
    // Capturing the shared pointer keeps the manifest client, and the HTTP client in it, alive as
    // long as the service holds this function.
    service.fetchManifest = [manifests] { return manifests->fetch(); };
    service.readRunningVersion = [options] { return UpdateService::readRunningVersion(options); };
    service.installedCopy = installed;
    service.options = options;

    UpdateController::Setup setup;
    setup.service = std::make_shared<UpdateService>(std::move(service));
    setup.preferences = preferences;
    setup.download = [downloader](UpdateManifest manifest, UpdateDownloader::Progress progress) {
        return downloader->download(std::move(manifest), std::move(progress));
    };
    setup.launcher = launcher;
    setup.prompter = std::move(prompter);
    setup.exitApp = std::move(exitApp);
    // Closes the client that the manifest client and the downloader share, so dispose() ends the
    // use of both.
    setup.closeClient = [client] { client->close(); };
    setup.options = options;
    return std::make_unique<UpdateController>(std::move(setup));
}
