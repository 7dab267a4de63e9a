#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "controllers/update/update_prompter.h"
#include "models/update/update_check_result.h"
#include "models/update/update_debug_options.h"
#include "models/update/update_downloader.h"
#include "services/log.h"

class InstallerLauncher;
class UpdatePreferencesStore;
class UpdateService;

// Joins the check, the download and the launch into what the user sees: the start-up check's
// offer waits until the main window is visible, one offer at a time, and a started installer
// ends the program.
class UpdateController {
public:
    using Download = std::function<QCoro::Task<QString>(UpdateManifest manifest, UpdateDownloader::Progress progress)>;
    using ExitApp = std::function<QCoro::Task<>()>;

    struct Setup {
        std::shared_ptr<UpdateService> service;
        UpdatePreferencesStore *preferences = nullptr;
        Download download;
        std::shared_ptr<InstallerLauncher> launcher;
        std::shared_ptr<UpdatePrompter> prompter;
        ExitApp exitApp;
        std::function<void()> closeClient;
        UpdateDebugOptions options;
    };

    explicit UpdateController(Setup setup);
    ~UpdateController();

    QCoro::Task<> runStartupCheck(bool visibleAtLaunch);
    QCoro::Task<> onWindowShown();
    QCoro::Task<UpdateCheckResult> checkNow();
    QCoro::Task<std::optional<AppVersion>> runningVersion();
    void dispose();

    // The Settings page's line for a check's result.
    static QString feedbackFor(const UpdateCheckResult &result);

    bool isOffering() const { return _offering; }
    bool isDisposed() const { return _disposed; }

private:
    QCoro::Task<> _offer(UpdateCheckResult result);
    QCoro::Task<> _install(UpdateManifest manifest);

    Setup _setup;
    bool _windowVisible = false;
    bool _offering = false;
    bool _disposed = false;
    std::optional<UpdateCheckResult> _pending;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Log _log{QStringLiteral("UpdateController")};
};

// Builds the whole update feature (client, manifest client, downloader, launcher, service) for
// this build and its test options.
std::unique_ptr<UpdateController> createUpdateController(UpdateController::ExitApp exitApp,
                                                         std::shared_ptr<UpdatePrompter> prompter,
                                                         UpdatePreferencesStore *preferences);
