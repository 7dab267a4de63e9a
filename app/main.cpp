#include "app_entry.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <exception>
#include <memory>

#include "controllers/common/central_event_processor.h"
#include "controllers/common/system_monitored_sources.h"
#include "controllers/common/dialog_presenter.h"
#include "controllers/common/monitored_sources.h"
#include "controllers/common/window_broker.h"
#include "controllers/home/app_theme_controller.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/feedback/feedback_controller.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/update/current_update_controller.h"
#include "controllers/update/update_controller.h"
#include "models/common/launch_visibility.h"
#include "models/os/background_process_manager.h"
#include "models/os/elevation_util.h"
#include "models/os/platform_gaps.h"
#include "models/os/system_theme.h"
#include "models/os/task_scheduler_util.h"
#include "services/detached_task.h"
#include "services/log.h"
#include "services/user_preferences.h"
#include "views/app_asset_image.h"
#include "models/os/file_icon_provider.h"
#include "views/app_tray_controller.h"
#include "views/pages/settings_page.h"
#include "views/pages/settings_update_actions.h"
#include "views/page_prompts.h"
#include "views/pages/everything_page.h"
#include "views/pages/services_page.h"
#include "views/pages/scheduled_tasks_page.h"
#include "views/pages/startup_apps_page.h"
#include "views/pages/environment_page.h"
#include "views/host_window.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/alert_window_factory.h"
#include "views/widgets/update_dialogs.h"

namespace {

const QString startupLogger = QStringLiteral("ApplicationStartup");

// An exception that reaches the event dispatcher is reported and counts as handled, so one
// faulty handler does not take the program down.
class QuorvaneApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            QuorvaneAppState::reportUncaughtError(QStringLiteral("Uncaught asynchronous error"),
                                                  std::current_exception());
        }
        return false;
    }
};

QtMessageHandler previousHandler = nullptr;

void frameworkMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (type == QtCriticalMsg && os::isUnimplementedUnderWine(message)) {
        Log(startupLogger).warning(QStringLiteral("Not implemented under Wine: %1").arg(message));
        return;
    }
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QString where = context.file
                                  ? QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line)
                                  : QStringLiteral("(no stack)");
        QuorvaneAppState::reportUncaughtError(QStringLiteral("The UI framework reported an error"), message, where);
    }
}

void installGlobalErrorHandlers()
{
    previousHandler = qInstallMessageHandler(&frameworkMessage);
}

// The engine's "Error" and "Fatal Error" dialogs over the main window, opened without a nested
// event loop.
class MessageDialogPresenter : public DialogPresenter {
public:
    explicit MessageDialogPresenter(std::function<QWidget *()> window) : _window(std::move(window)) {}

    void open(const QString &title, const QString &message, const QString &details,
              std::function<void()> onClosed) override
    {
        auto *box = new QMessageBox(QMessageBox::Critical, title, message, QMessageBox::Ok, _window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (!details.isEmpty())
            box->setDetailedText(details);
        QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)] {
            if (onClosed)
                onClosed();
        });
        box->open();
    }

private:
    std::function<QWidget *()> _window;
};

std::optional<DisplayArea> primaryDisplay()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    DisplayArea area;
    area.visiblePosition = QPointF(screen->availableGeometry().topLeft());
    area.visibleSize = QSizeF(screen->availableGeometry().size());
    area.fullSize = QSizeF(screen->geometry().size());
    area.scaleFactor = screen->devicePixelRatio();
    return area;
}

// The sources over Windows (collectors, readers, item changes) for the engine; on other builds
// they reach winsim through the runners.
std::shared_ptr<MonitoredSources> systemSources(BackgroundProcessManager &processes)
{
    return std::make_shared<SystemMonitoredSources>(processes);
}

// The Settings page's update rows answered by the process's current update controller.
class ControllerUpdateActions final : public SettingsUpdateActions {
public:
    QCoro::Task<CheckOutcome> checkNow() override
    {
        UpdateController *controller = current_update_controller::get();
        if (!controller)
            co_return CheckOutcome{false, SettingsPage::updatesNotReady, true};
        const UpdateCheckResult result = co_await controller->checkNow();
        if (result.status == UpdateCheckStatus::updateAvailable)
            co_return CheckOutcome{true, QString()};
        co_return CheckOutcome{false, UpdateController::feedbackFor(result),
                               result.status == UpdateCheckStatus::failed};
    }

    QCoro::Task<std::optional<QString>> runningVersion() override
    {
        UpdateController *controller = current_update_controller::get();
        if (!controller)
            co_return std::nullopt;
        const std::optional<AppVersion> version = co_await controller->runningVersion();
        if (!version)
            co_return std::nullopt;
        co_return version->toString();
    }
};

// The objects of the main window's instance; made once, they live until exit.
struct MainInstance {
    // The host's window and how its loop ends; the window outlives the state below.
    std::unique_ptr<HostWindow> window;
    std::function<void(int)> quit;
    std::unique_ptr<UserPreferences> preferences;
    std::unique_ptr<AppThemeController> theme;
    TabsController tabs;
    MonitoringTabSessions sessions;
    QtTrayFacility tray;
    WindowBroker broker;
    BackgroundProcessManager processes;
    std::unique_ptr<UpdateController> update;
    std::unique_ptr<SettingsUpdateActions> updateActions = std::make_unique<ControllerUpdateActions>();
    WidgetPrompts prompts;
    std::unique_ptr<os::FileIconProvider> icons = os::makeFileIconProvider();
    std::unique_ptr<QuorvaneAppState> state;
};

// Started and not awaited; what escapes it is logged, never lost.
void logFailure(QCoro::Task<> task, QString context)
{
    detached::run(std::move(task), Log(QStringLiteral("UpdateController")), std::move(context));
}

// The update feature in the root state's start-up, show, focus and exit.
void wireUpdates(QuorvaneAppState::Dependencies &deps, MainInstance *owner, bool shown)
{
    deps.startUpdateController = [owner, shown] {
        auto prompter = std::make_shared<DialogUpdatePrompter>(
            [owner]() -> QWidget * { return owner->state ? owner->state->window() : nullptr; });
        owner->update = createUpdateController([owner] { return owner->state->_exitApp(); }, std::move(prompter),
                                               owner->preferences.get());
        current_update_controller::set(owner->update.get());
        logFailure(owner->update->runStartupCheck(shown), QStringLiteral("The start-up update check failed"));
    };
    deps.windowShown = [owner] {
        if (owner->update && !owner->update->isDisposed())
            logFailure(owner->update->onWindowShown(), QStringLiteral("The update offer failed"));
    };
    deps.makeFeedbackController = [owner] {
        FeedbackController::Setup setup = FeedbackController::instance().setupForReplacement();
        UserPreferences *preferences = owner->preferences.get();
        // The closure goes with the controller, which a later install replaces: the coroutine keeps
        // its own copy of what it reads after a wait.
        setup.facts = [preferences]() {
            return [](UserPreferences *preferences) -> QCoro::Task<FeedbackFacts> {
                FeedbackFacts facts = co_await FeedbackController::systemFacts();
                facts.monitorStartup = preferences->monitorStartup();
                facts.monitorScheduledTasks = preferences->monitorScheduledTasks();
                facts.monitorServices = preferences->monitorServices();
                facts.monitorEnvironment = preferences->monitorEnvironment();
                const QString loginTask = TaskSchedulerUtil::elevatedLoginTaskPath();
                facts.launchAtWindowsStartup = co_await TaskSchedulerUtil::taskExists(loginTask);
                co_return facts;
            }(preferences);
        };
        FeedbackController::install(std::make_unique<FeedbackController>(std::move(setup)));
    };
    deps.disposeUpdateController = [owner] {
        if (owner->update)
            owner->update->dispose();
        current_update_controller::set(nullptr);
    };
}

// The rail's pages that are built; the others show their frame. A page needs the engine
// initialised, since it reads its stores at once.
QWidget *makePage(MainInstance &instance, int pageIndex, QWidget *host)
{
    MainInstance *owner = &instance;
    if (pageIndex == TabsController::settings) {
        // Settings work before the engine exists: they go to the preferences until it does.
        SettingsPageDependencies settings;
        settings.preferences = owner->preferences.get();
        settings.theme = owner->theme.get();
        settings.engine = [owner]() -> CentralEventProcessor * {
            AppEngine *engine = owner->state ? owner->state->engine() : nullptr;
            return engine ? engine->processor() : nullptr;
        };
        settings.runningAsAdministrator = &ElevationUtil::isRunningAsAdministrator;
        settings.updates = [owner]() -> SettingsUpdateActions * {
            return current_update_controller::get() ? owner->updateActions.get() : nullptr;
        };
        return new SettingsPage(std::move(settings), host);
    }
    if (pageIndex == TabsController::everything) {
        // The first page shown: it is made before the engine has loaded its stores and fills
        // itself once the engine is ready.
        EverythingPage::Context context;
        context.engine = [owner]() -> CentralEventProcessor * {
            AppEngine *engine = owner->state ? owner->state->engine() : nullptr;
            return engine ? engine->processor() : nullptr;
        };
        context.session = &owner->sessions.everything;
        context.tabs = &owner->tabs;
        context.preferences = owner->preferences.get();
        context.prompts = &owner->prompts;
        return new EverythingPage(std::move(context), host);
    }
    AppEngine *engine = instance.state ? instance.state->engine() : nullptr;
    if (pageIndex == TabsController::scheduledTasks && engine && engine->processor()) {
        // This page waits for the engine's start itself, so it is made before that has ended.
        ScheduledTasksPage::Context context;
        context.engine = engine->processor();
        context.session = &instance.sessions.scheduledTasks;
        context.tabs = &instance.tabs;
        context.preferences = instance.preferences.get();
        context.prompts = &instance.prompts;
        return new ScheduledTasksPage(context, host);
    }
    CentralEventProcessor *processor = engine && engine->isInitialised() ? engine->processor() : nullptr;
    if (!processor)
        return nullptr;
    if (pageIndex == TabsController::startupApps) {
        StartupAppsPage::Context context;
        context.engine = processor;
        context.session = &instance.sessions.startup;
        context.tabs = &instance.tabs;
        context.preferences = instance.preferences.get();
        context.prompts = &instance.prompts;
        context.icons = instance.icons.get();
        return new StartupAppsPage(context, host);
    }
    if (pageIndex == TabsController::environment) {
        EnvironmentPage::Context context;
        context.engine = processor;
        context.session = &instance.sessions.environment;
        context.tabs = &instance.tabs;
        context.preferences = instance.preferences.get();
        context.prompts = &instance.prompts;
        return new EnvironmentPage(std::move(context), host);
    }
    if (pageIndex == TabsController::services) {
        ServicesPage::Context context;
        context.engine = processor;
        context.session = &instance.sessions.services;
        context.tabs = &instance.tabs;
        context.preferences = instance.preferences.get();
        context.prompts = &instance.prompts;
        return new ServicesPage(context, host);
    }
    return nullptr;
}

QCoro::Task<> startMainWindow(MainInstance &instance, QStringList arguments)
{
    const Log log(startupLogger);
    log.info(QStringLiteral("Initialising user preferences"));
    instance.preferences = std::make_unique<UserPreferences>();
    UserPreferences *preferences = instance.preferences.get();
    co_await preferences->initialise();
    log.info(QStringLiteral("User preferences initialised"));

    instance.theme = std::make_unique<AppThemeController>(
        [preferences] { return preferences->themeMode(); },
        [preferences](const QString &mode) { return preferences->setThemeMode(mode); }, &os::systemPrefersDark);
    instance.theme->applyFromPreferences();
    const bool shown = LaunchVisibility::shouldShowWindow(arguments);

    QuorvaneAppState::Dependencies deps;
    deps.preferences = preferences;
    deps.theme = instance.theme.get();
    deps.tabs = &instance.tabs;
    deps.sessions = &instance.sessions;
    deps.tray = &instance.tray;
    deps.broker = &instance.broker;
    deps.processes = &instance.processes;
    {
        MainInstance *owner = &instance;
        deps.pages = [owner](int pageIndex, QWidget *host) -> QWidget * {
            if (QWidget *page = makePage(*owner, pageIndex, host))
                return page;
            return LeftNavigationRail::placeholderPage(pageIndex, host);
        };
    }
    deps.host = instance.window.get();
    deps.quit = instance.quit;
    if (std::shared_ptr<MonitoredSources> sources = systemSources(instance.processes)) {
        MainInstance *owner = &instance;
        deps.makeEngine = [owner, sources]() -> std::unique_ptr<AppEngine> {
            CentralEventProcessor::Setup setup;
            setup.preferences = owner->preferences.get();
            setup.broker = &owner->broker;
            setup.processes = &owner->processes;
            setup.sources = sources;
            setup.dialogs = std::make_shared<MessageDialogPresenter>(
                [owner]() -> QWidget * { return owner->state ? owner->state->window() : nullptr; });
            setup.primaryDisplay = &primaryDisplay;
            return std::make_unique<CentralEngine>(std::make_unique<CentralEventProcessor>(std::move(setup)));
        };
    } else {
        log.warning(QStringLiteral("Monitoring is not available in this build"));
    }
    wireUpdates(deps, &instance, shown);
    registerAlertWindowFactory(instance.broker);
    instance.state = std::make_unique<QuorvaneAppState>(std::move(deps), shown);
    instance.state->initState();
}

QCoro::Task<> startApplication(MainInstance &instance, QStringList arguments)
{
    const Log log(startupLogger);
    log.info(QStringLiteral("Loading application assets"));
    co_await AppAssetImage::ensureMaterialIconsLoaded();
    log.info(QStringLiteral("Application assets loaded"));
    if (arguments.value(0) == QLatin1String("multi_window")) {
        // Alert windows are made inside the main instance through the window broker; started on
        // its own, this instance has no main window to answer it.
        log.info(QStringLiteral("Starting notification window"));
        throw std::runtime_error("An alert window is started by the main window only");
    }
    co_await startMainWindow(instance, std::move(arguments));
}

QCoro::Task<> reportStartupFailure(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        QuorvaneAppState::reportUncaughtError(QStringLiteral("Application startup failed"), std::current_exception());
    }
}

} // namespace

// --- The entry as the hosts run it: the portable host through quorvaneMain, the Windows host
// through the engine functions (windows_engine.cpp).

std::unique_ptr<QApplication> makeQuorvaneApplication(int &argc, char **argv)
{
    auto application = std::make_unique<QuorvaneApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    return application;
}

struct QuorvaneSession::Parts {
    QStringList arguments;
    MainInstance instance;
};

QuorvaneSession::QuorvaneSession(QStringList arguments, std::unique_ptr<HostWindow> window,
                                 std::function<void(int)> quit)
    : _parts(std::make_unique<Parts>())
{
    _parts->arguments = std::move(arguments);
    _parts->instance.window = std::move(window);
    _parts->instance.quit = std::move(quit);
}

QuorvaneSession::~QuorvaneSession()
{
    _parts->instance.state.reset();
}

void QuorvaneSession::start()
{
    const QStringList &arguments = _parts->arguments;
    const bool alertWindow = arguments.value(0) == QLatin1String("multi_window");
    Log(startupLogger)
        .info(QStringLiteral("Entry point started: ") +
              (alertWindow ? QStringLiteral("notification window ") + arguments.value(1, QStringLiteral("unknown"))
                           : QStringLiteral("main window")));
    installGlobalErrorHandlers();
    reportStartupFailure(startApplication(_parts->instance, arguments));
}

int quorvaneMain(int argc, char **argv)
{
    std::unique_ptr<QApplication> application = makeQuorvaneApplication(argc, argv);
    int code = 0;
    {
        QuorvaneSession session(application->arguments().mid(1), std::make_unique<QtHostWindow>());
        session.start();
        code = application->exec();
    }
    return code;
}
