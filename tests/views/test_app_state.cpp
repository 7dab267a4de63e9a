#include <QtTest>

#include <QFile>
#include <QGuiApplication>

#include "controllers/common/window_broker.h"
#include "controllers/home/app_theme_controller.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "models/os/background_process_manager.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "services/user_preferences.h"
#include "support/views/fake_tray.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/app_theme.h"
#include "views/quorvane_app_state.h"

namespace {

class FakeEngine : public AppEngine {
public:
    QCoro::Task<> initialise() override
    {
        ++initialises;
        if (failInitialise)
            throw std::runtime_error("stores unreadable");
        initialised = true;
        co_return;
    }
    bool isInitialised() const override { return initialised; }
    bool isPaused() const override { return paused; }
    QCoro::Task<> pauseAllMonitoring() override
    {
        paused = true;
        co_return;
    }
    QCoro::Task<> resumeAllMonitoring() override
    {
        paused = false;
        co_return;
    }
    QCoro::Task<> stopAllWatchesAndCloseWindows() override
    {
        ++stops;
        co_return;
    }
    void stopAllWatches() override { ++watchStops; }

    bool failInitialise = false;
    bool initialised = false;
    bool paused = false;
    int initialises = 0, stops = 0, watchStops = 0;
};

// One main instance on a fresh machine, with everything the root state touches observable.
struct Instance {
    ScopedSimRoot root;
    UserPreferences preferences;
    TabsController tabs;
    MonitoringTabSessions sessions;
    FakeTray tray;
    WindowBroker broker;
    BackgroundProcessManager processes;
    FakeEngine *engine = nullptr; // owned by the state once made
    bool withEngine = true;
    bool engineFails = false;
    QList<int> quits;
    int dialogs = 0;
    int updateStarts = 0;
    std::optional<MonitoringPauseDuration> dialogAnswer = MonitoringPauseDuration::permanently;
    std::unique_ptr<QuorvaneAppState> state;
    AppThemeController *theme = nullptr; // handed to the state when set

    Instance()
    {
        auto opened = runTask(preferences.initialise());
        while (!opened->done)
            QCoreApplication::processEvents();
    }

    void store(QCoro::Task<> task)
    {
        auto outcome = runTask(std::move(task));
        while (!outcome->done)
            QCoreApplication::processEvents();
        QVERIFY2(!outcome->failed(), qPrintable(outcome->error));
    }

    QuorvaneAppState &start(bool shown = true)
    {
        QuorvaneAppState::Dependencies deps;
        deps.preferences = &preferences;
        deps.tabs = &tabs;
        deps.sessions = &sessions;
        deps.tray = &tray;
        deps.broker = &broker;
        deps.processes = &processes;
        if (withEngine) {
            deps.makeEngine = [this] {
                auto made = std::make_unique<FakeEngine>();
                made->failInitialise = engineFails;
                engine = made.get();
                return std::unique_ptr<AppEngine>(std::move(made));
            };
        }
        deps.pauseDialog = [this](QWidget *) -> QCoro::Task<std::optional<MonitoringPauseDuration>> {
            ++dialogs;
            co_return dialogAnswer;
        };
        deps.quit = [this](int code) { quits << code; };
        deps.screens = [] { return QList<QRect>{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)}; };
        deps.startUpdateController = [this] { ++updateStarts; };
        deps.theme = theme;
        deps.systemThemePoll = std::chrono::milliseconds(10);
        state = std::make_unique<QuorvaneAppState>(std::move(deps), shown);
        QSignalSpy finished(state.get(), &QuorvaneAppState::startupFinished);
        state->initState();
        if (finished.isEmpty())
            finished.wait(5000);
        return *state;
    }

    QStringList startupLog() const { return logOf(QStringLiteral("ApplicationStartup")); }

    // The messages one logger wrote to the log file, in order.
    QStringList logOf(const QString &logger) const
    {
        QFile file(os::toHostPath(AppSettings::logDirectory() + QStringLiteral("\\Quorvane.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QByteArray marker = (logger + QStringLiteral(": ")).toUtf8();
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                lines << QString::fromUtf8(line.mid(at + marker.size()));
        }
        return lines;
    }
};

class StubWindow : public HostedWindow {};

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainWindowFollowsTheSystemThemeLive()
    {
        Instance i;
        bool systemDark = false;
        AppThemeController theme([] { return QStringLiteral("system"); }, {}, [&systemDark] { return systemDark; });
        theme.applyFromPreferences();
        i.theme = &theme;
        QuorvaneAppState &state = i.start();
        QCOMPARE(AppTheme::brightnessOf(state.window()), Brightness::light);
        // The user switches Windows to dark while the program runs; nothing tells the program.
        systemDark = true;
        QTRY_COMPARE(AppTheme::brightnessOf(state.window()), Brightness::dark);
        QVERIFY(state.window()->palette().color(QPalette::Window).lightness() < 128);
        systemDark = false;
        QTRY_COMPARE(AppTheme::brightnessOf(state.window()), Brightness::light);
    }

    void startsInItsOrder()
    {
        Instance i;
        QuorvaneAppState &state = i.start();
        QVERIFY(!state.isStarting());
        QCOMPARE(i.startupLog(),
                 (QStringList{"Initialising main application window", "Window manager initialised",
                              "System tray initialised", "Main window initialised",
                              "Initialising central event processor", "Central event processor initialised",
                              "Startup update check scheduled", "Application initialisation completed"}));
        QVERIFY(state.tray()->isShown());
        QVERIFY(i.engine->isInitialised());
        QCOMPARE(state.window()->windowTitle(), QStringLiteral("Quorvane"));
        QVERIFY(state.window()->isVisible());
        // An alert window closing while the main window is hidden must not end the program.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    }

    void aFailingEngineEndsTheStartUp()
    {
        Instance i;
        i.engineFails = true;
        QuorvaneAppState &state = i.start();
        QVERIFY(!state.isStarting());
        QCOMPARE(i.updateStarts, 0);
        const QStringList log = i.startupLog();
        QCOMPARE(log.last(), QStringLiteral("Initialising central event processor"));
        QCOMPARE(i.logOf(QStringLiteral("GlobalErrorHandler")), QStringList{"Uncaught asynchronous application error"});
        // The window is up and the tray works; the toggle does nothing without an initialised engine.
        auto toggled = runTask(state._toggleMonitoring());
        QTRY_VERIFY(toggled->done);
        QCOMPARE(toggled->value, std::optional(false));
    }

    void restoredGeometry_data()
    {
        QTest::addColumn<QRectF>("stored");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("small bounds are raised to the minimum")
            << QRectF(100, 100, 640, 480) << QRect(100, 100, 800, 600);
        QTest::newRow("none: 1000 x 800 centred") << QRectF() << QRect(460, 120, 1000, 800);
        QTest::newRow("off every screen: pulled onto the primary")
            << QRectF(5000, 3000, 900, 700) << QRect(1020, 340, 900, 700);
        QTest::newRow("mostly on the second screen: kept there")
            << QRectF(2500, 600, 900, 700) << QRect(2300, 324, 900, 700);
        QTest::newRow("larger than the screen: its size") << QRectF(-50, -50, 2500, 1300) << QRect(0, 0, 1920, 1040);
    }

    void restoredGeometry()
    {
        QFETCH(QRectF, stored);
        QFETCH(QRect, shown);
        Instance i;
        if (stored.isValid())
            i.store(i.preferences.setWindowBounds(stored));
        QuorvaneAppState &state = i.start(false);
        QCOMPARE(state.window()->geometry(), shown);
        QCOMPARE(state.window()->minimumSize(), QSize(800, 600));
    }

    void fitIntoAvailableArea_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside stays") << QRect(10, 10, 800, 600) << QRect(10, 10, 800, 600);
        QTest::newRow("over the right edge") << QRect(1500, 10, 800, 600) << QRect(1120, 10, 800, 600);
        QTest::newRow("above the top") << QRect(10, -400, 800, 600) << QRect(10, 0, 800, 600);
        QTest::newRow("no screens known") << QRect(9000, 9000, 800, 600) << QRect(9000, 9000, 800, 600);
    }

    void fitIntoAvailableArea()
    {
        QFETCH(QRect, bounds);
        QFETCH(QRect, fitted);
        const QList<QRect> areas = bounds.x() == 9000 ? QList<QRect>{} : QList<QRect>{QRect(0, 0, 1920, 1040)};
        QCOMPARE(QuorvaneAppState::fitIntoAvailableArea(bounds, areas), fitted);
    }

    void startedHiddenUntilTheTrayShowsIt()
    {
        Instance i;
        QuorvaneAppState &state = i.start(false);
        QVERIFY(!state.window()->isVisible());
        i.tray.click(QStringLiteral("show"));
        QTRY_VERIFY(state.window()->isVisible());
    }

    void closing_data()
    {
        QTest::addColumn<bool>("minimiseToTray");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("to the tray") << true << true << "hidden";
        QTest::newRow("no tray: minimised, never lost") << true << false << "minimised";
        QTest::newRow("minimise-to-tray off: exit") << false << true << "exited";
    }

    void closing()
    {
        QFETCH(bool, minimiseToTray);
        QFETCH(bool, trayAvailable);
        QFETCH(QString, outcome);
        Instance i;
        i.tray.failIcon = !trayAvailable;
        i.store(i.preferences.setMinimiseToTray(minimiseToTray));
        QuorvaneAppState &state = i.start();
        QPointer<QuorvaneMainWindow> window = state.window();
        window->setGeometry(150, 120, 900, 700);

        window->close();
        if (outcome == QLatin1String("hidden")) {
            QTRY_VERIFY(!window->isVisible());
            QCOMPARE(i.engine->stops, 0);
            QVERIFY(!state.isExiting());
            QCOMPARE(i.preferences.windowBounds()->topLeft(), QPointF(150, 120));
        } else if (outcome == QLatin1String("minimised")) {
            QTRY_VERIFY(window->isMinimized());
            QVERIFY(window->isVisible());
            QVERIFY(!state.isExiting());
        } else {
            QTRY_COMPARE(i.quits, QList<int>{0});
            QCOMPARE(i.engine->stops, 1);
        }
    }

    void exitStopsEverythingOnce()
    {
        Instance i;
        i.broker.setWindowFactory(
            [](WindowChannel &, QStringList) { return std::unique_ptr<HostedWindow>(new StubWindow); });
        QuorvaneAppState &state = i.start();
        auto made = runTask(i.broker.createWindow(QStringLiteral("{}")));
        QTRY_VERIFY(made->done);
        QCOMPARE(i.broker.openSubWindowIds().size(), 1);
        QPointer<QuorvaneMainWindow> window = state.window();

        i.tray.click(QStringLiteral("exit"));
        auto second = runTask(state._exitApp()); // an installer start asking as well
        QTRY_COMPARE(i.quits, QList<int>{0});
        QTRY_VERIFY(second->done);
        QCOMPARE(i.engine->stops, 1);
        QVERIFY(i.processes.isShuttingDown());
        QVERIFY(i.broker.openSubWindowIds().isEmpty());
        QCOMPARE(i.tray.destroyed, 1);
        QTRY_VERIFY(!window);
        QCOMPARE(i.startupLog().last(), QStringLiteral("Application shutdown completed"));
        QCOMPARE(i.startupLog().count(QStringLiteral("Application exit requested")), 1);
    }

    void geometryIsNotSavedWhileMinimised()
    {
        Instance i;
        QuorvaneAppState &state = i.start();
        state.window()->setGeometry(200, 150, 900, 700);
        i.store(state._persistWindowGeometry());
        QCOMPARE(*i.preferences.windowBounds(), QRectF(200, 150, 900, 700));

        state.window()->showMinimized();
        state.window()->setGeometry(0, 0, 160, 30);
        i.store(state._persistWindowGeometry());
        QCOMPARE(*i.preferences.windowBounds(), QRectF(200, 150, 900, 700));
        QVERIFY(!i.preferences.windowMaximized());
    }

    void pauseFromTheTray_data()
    {
        QTest::addColumn<bool>("withEngine");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<bool>("paused");
        QTest::newRow("no engine: no dialog, nothing changes") << false << 0 << false;
        QTest::newRow("engine: the dialog, then paused") << true << 1 << true;
    }

    void pauseFromTheTray()
    {
        QFETCH(bool, withEngine);
        QFETCH(int, dialogs);
        QFETCH(bool, paused);
        Instance i;
        i.withEngine = withEngine;
        QuorvaneAppState &state = i.start(false);
        i.tray.click(QStringLiteral("toggle_monitoring"));
        QTRY_VERIFY(!state.tray()->isBusy());
        QCOMPARE(i.dialogs, dialogs);
        QCOMPARE(state.tray()->isPaused(), paused);
        QCOMPARE(i.tray.toggleChecked(), paused);
        if (withEngine) {
            QVERIFY(i.engine->paused);
            // The dialog is shown over the main window.
            QVERIFY(state.window()->isVisible());
            // Resuming asks nothing.
            i.tray.click(QStringLiteral("toggle_monitoring"));
            QTRY_VERIFY(!state.tray()->isPaused());
            QCOMPARE(i.dialogs, 1);
            QVERIFY(!i.engine->paused);
        }
    }
};

QTEST_MAIN(TestAppState)
#include "test_app_state.moc"
