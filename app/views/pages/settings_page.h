#pragma once

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "views/app_theme.h"
#include "views/pages/rail_page.h"

class AppPageLayout;
class AppThemeController;
class CentralEventProcessor;
class CompactSwitch;
class ElidedLabel;
class IntervalPicker;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class SettingsUpdateActions;
class UserPreferences;

// The program's own sign-in task; tests answer it without Windows.
struct SettingsLoginTask {
    std::function<QCoro::Task<bool>()> create, remove, exists;
    // After a failed create: why it was refused before Windows was asked, if it was; null
    // answers none.
    std::function<std::optional<QString>()> refusal;
    // TaskSchedulerUtil's.
    static SettingsLoginTask system();
};

struct SettingsPageDependencies {
    UserPreferences *preferences = nullptr;
    AppThemeController *theme = nullptr;
    // The engine once start-up has made it; null (or answering null) before.
    std::function<CentralEventProcessor *()> engine;
    // The update controller once start-up has made it; null (or answering null) before.
    std::function<SettingsUpdateActions *()> updates;
    SettingsLoginTask loginTask = SettingsLoginTask::system();
    // Whether this process runs with administrator rights; null answers no.
    std::function<bool()> runningAsAdministrator;
};

// The Settings destination: monitors and their intervals, theme, sign-in task, tray, session
// permissions, defaults, update checks and About. Every change takes effect at once; the page
// re-reads everything each time it is opened and keeps nothing of its own.
class SettingsPage : public RailPage {
    Q_OBJECT

public:
    explicit SettingsPage(SettingsPageDependencies dependencies, QWidget *parent = nullptr);
    ~SettingsPage() override;

    // The four monitored areas in row order: startup, scheduled tasks, services, environment.
    static constexpr std::array<AreaKind, 4> monitorAreas{AreaKind::startup, AreaKind::scheduledTasks,
                                                          AreaKind::services, AreaKind::environment};

    static inline const QString loginTaskCreated = QStringLiteral("Elevated login task created successfully.");
    static inline const QString loginTaskRemoved = QStringLiteral("Elevated login task removed.");
    static inline const QString loginTaskCreateFailed =
        QStringLiteral("Failed to create the elevated login task. Admin rights may be required.");
    // The refusal's reason follows.
    static inline const QString loginTaskRefused = QStringLiteral("Failed to create the elevated login task: ");
    static inline const QString loginTaskRemoveFailed = QStringLiteral("Failed to remove the elevated login task.");
    static inline const QString alreadyConfigured =
        QStringLiteral("Administrator launch is already configured for sign-in.");
    static inline const QString resetDone = QStringLiteral("All settings restored to factory defaults");
    static inline const QString updatesNotReady =
        QStringLiteral("Update checks are not ready yet. Try again in a moment.");

    // --- what the page shows, for tests and the scene
    CompactSwitch *monitorSwitch(AreaKind area) const;
    IntervalPicker *intervalPicker(AreaKind area) const;
    QWidget *intervalGroup(AreaKind area) const;
    QAbstractButton *themeSegment(const QString &key) const;
    CompactSwitch *loginSwitch() const { return _loginSwitch; }
    CompactSwitch *traySwitch() const { return _traySwitch; }
    CompactSwitch *updateSwitch() const { return _updateSwitch; }
    QPushButton *setUpLoginButton() const { return _setUpLogin; }
    QPushButton *resetButton() const { return _reset; }
    QPushButton *confirmResetButton() const { return _confirmReset; }
    QPushButton *cancelResetButton() const { return _cancelReset; }
    QPushButton *checkNowButton() const { return _checkNow; }
    QLabel *permissionsPill() const { return _pill; }
    QLabel *versionLabel() const { return _version; }
    QProgressBar *busyBar() const { return _busyBar; }
    AppPageLayout *frame() const { return _frame; }
    bool isBusy() const { return _busy; }
    bool isConfirmingReset() const { return _confirmingReset; }
    bool isCheckingNow() const { return _checkingNow; }
    // Ends once the opening's reads have been shown (or the page went away).
    bool isLoaded() const { return _loaded; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct MonitorRow;

    QWidget *buildMonitorSection();
    QWidget *buildSystemSection();
    QWidget *buildUpdatesSection();
    QWidget *buildAbout();

    CentralEventProcessor *engine() const;
    MonitorRow &row(AreaKind area) const;

    QCoro::Task<> open();
    QCoro::Task<> loadPreferences();
    QCoro::Task<> loadVersion();
    void showPreferences();

    void setMonitoring(AreaKind area, bool on);
    void onIntervalChanged(AreaKind area, qint64 seconds);
    void chooseTheme(const QString &key);
    void onElevatedAtLoginChanged(bool on);
    QCoro::Task<bool> changeLoginTask(bool on);
    void onSetUpElevatedLogin();
    QString createFailureText() const;
    void resetAppDefaults();
    QCoro::Task<> runReset();
    void onCheckNow();

    QCoro::Task<> monitorSetter(AreaKind area, bool on);
    QCoro::Task<> intervalSetter(AreaKind area, int seconds);
    int storedInterval(AreaKind area) const;
    bool storedMonitor(AreaKind area) const;

    void setBusy(bool busy);
    void setConfirmingReset(bool confirming);
    void setCheckingNow(bool checking);
    void refreshControls();
    void showMessage(const QString &text, bool failure);

    SettingsPageDependencies _deps;
    AppPageLayout *_frame = nullptr;
    std::array<std::unique_ptr<MonitorRow>, 4> _rows;
    QButtonGroup *_themeGroup = nullptr;
    CompactSwitch *_loginSwitch = nullptr;
    CompactSwitch *_traySwitch = nullptr;
    CompactSwitch *_updateSwitch = nullptr;
    QPushButton *_setUpLogin = nullptr;
    QStackedWidget *_resetStack = nullptr;
    QPushButton *_reset = nullptr;
    QPushButton *_confirmReset = nullptr;
    QPushButton *_cancelReset = nullptr;
    QStackedWidget *_checkNowStack = nullptr;
    QPushButton *_checkNow = nullptr;
    QLabel *_pill = nullptr;
    QLabel *_version = nullptr;
    QProgressBar *_busyBar = nullptr;

    bool _elevatedAtLogin = false;
    bool _runningElevated = false;
    QString _themeMode = QStringLiteral("system");
    bool _busy = false;
    bool _confirmingReset = false;
    bool _checkingNow = false;
    bool _opened = false;
    bool _loaded = false;
    bool _restyling = false;
    bool _built = false;
};
