#pragma once

#include <utility>

#include <QDateTime>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "models/settings/table_column_layout.h"
#include "services/log.h"

// Raised by every preference access before `UserPreferences::initialise` has completed.
class PreferencesStateError : public std::logic_error {
public:
    PreferencesStateError() : std::logic_error("UserPreferences.initialise() must be called before use") {}
};

// What the update check needs of the preferences.
class UpdatePreferencesStore {
public:
    virtual ~UpdatePreferencesStore() = default;
    virtual bool checkForUpdates() const = 0;
    virtual QCoro::Task<> setCheckForUpdates(bool enabled) = 0;
    // The time of the last automatic check; nothing when unset or unreadable.
    virtual std::optional<QDateTime> lastUpdateCheckAt() const = 0;
    // Stored as UTC ISO-8601 text.
    virtual QCoro::Task<> setLastUpdateCheckAt(const QDateTime &time) = 0;
};

// The user's preferences: one JSON file of "kestrine."-prefixed keys, read once by
// `initialise` and saved whole at every setter (written to a temporary file beside it and
// renamed over it). A value missing, of the wrong type or out of range reads as its default;
// a file that cannot be read counts as empty (a copy is kept as "<file>.corrupt") and is
// logged, it never stops the start.
//
// The main instance makes one object and hands it down; each alert window makes its own over
// the same file. A save merges its own keys into what is on disk, so two instances writing
// different keys do not undo each other's values.
class UserPreferences : public QObject, public UpdatePreferencesStore {
    Q_OBJECT
    Q_PROPERTY(int monitorFlagsVersion READ monitorFlagsVersion NOTIFY monitorFlagsVersionChanged)

public:
    static constexpr int defaultPollSeconds = 300;
    static constexpr int defaultTaskWatchSeconds = 5;
    static inline const QString keyPrefix = QStringLiteral("kestrine.");

    // `windowsFile` is the preferences file in Windows form; empty means the default,
    // %APPDATA%\Quorvane\preferences.json (AppSettings::preferencesFile), taken at initialise.
    explicit UserPreferences(const QString &windowsFile = {}, QObject *parent = nullptr);

    // Opens the store once; later calls do nothing. Never fails for a bad file.
    QCoro::Task<> initialise();
    bool isInitialised() const { return _open; }
    // What the user must be told about the file initialise found broken (the defaults are in
    // use); answered once, empty after that and when the file was sound.
    QString takeReadProblem() { return std::exchange(_readProblem, {}); }
    // The file in Windows form (empty before initialise when the default is used).
    QString file() const { return _file; }

    int startupPollSeconds() const;
    int servicesPollSeconds() const;
    int environmentPollSeconds() const;
    int scheduledTaskWatchSeconds() const;
    bool monitorStartup() const;
    bool monitorServices() const;
    bool monitorScheduledTasks() const;
    bool monitorEnvironment() const;
    bool minimiseToTray() const;
    bool checkForUpdates() const override;
    bool elevatedAtLogin() const;
    // "light", "dark" or "system" (any other stored text, in any case, means system).
    QString themeMode() const;
    bool windowMaximized() const;
    // The main window's last frame; nothing when absent, unreadable or smaller than 1 x 1.
    std::optional<QRectF> windowBounds() const;
    std::optional<QDateTime> lastUpdateCheckAt() const override;
    // Widths as stored, limited to 1..1200 (the table applies its own minimum).
    TableColumnLayout::ColumnWidths columnWidthsFor(const QString &tableId) const;
    QStringList columnOrderFor(const QString &tableId) const;

    // Setters complete once the file holds the value; they fail with PreferencesStateError
    // before initialise and with std::runtime_error when the file cannot be written (the
    // value is then not kept). Intervals below one second are refused (std::invalid_argument).
    QCoro::Task<> setStartupPollSeconds(int seconds);
    QCoro::Task<> setServicesPollSeconds(int seconds);
    QCoro::Task<> setEnvironmentPollSeconds(int seconds);
    QCoro::Task<> setScheduledTaskWatchSeconds(int seconds);
    QCoro::Task<> setMonitorStartup(bool on);
    QCoro::Task<> setMonitorServices(bool on);
    QCoro::Task<> setMonitorScheduledTasks(bool on);
    QCoro::Task<> setMonitorEnvironment(bool on);
    QCoro::Task<> setMinimiseToTray(bool on);
    QCoro::Task<> setCheckForUpdates(bool on) override;
    QCoro::Task<> setElevatedAtLogin(bool on);
    QCoro::Task<> setThemeMode(const QString &mode);
    QCoro::Task<> setWindowMaximized(bool maximized);
    QCoro::Task<> setWindowBounds(const QRectF &bounds);
    QCoro::Task<> setLastUpdateCheckAt(const QDateTime &time) override;
    // Stores the width limited to 56..1200 (a width that is not a number stores 56).
    QCoro::Task<> setColumnWidth(const QString &tableId, const QString &columnId, double width);
    QCoro::Task<> setColumnOrder(const QString &tableId, const QStringList &columnIds);

    // Called, in order, after the defaults are restored. Each add gives a new id (the same
    // callback may be added twice); remove takes that id.
    using ColumnLayoutListener = std::function<void()>;
    using ListenerId = quint64;
    ListenerId addColumnLayoutListener(ColumnLayoutListener listener);
    void removeColumnLayoutListener(ListenerId id);

    // Raised by one each time a monitor flag is stored through its setter and once per reset.
    int monitorFlagsVersion() const { return _monitorFlagsVersion; }

    // Restores intervals, monitors, minimise-to-tray, theme and update check; forgets the
    // window geometry and the column layouts; keeps elevated_at_login and the last check time.
    QCoro::Task<> resetAppDefaults();

Q_SIGNALS:
    void monitorFlagsVersionChanged(int version);

private:
    using Json = nlohmann::ordered_json;
    // Key without prefix -> new value, or nothing to remove it.
    using Changes = std::vector<std::pair<QString, std::optional<Json>>>;

    void _requireOpen() const;
    const Json *_stored(const QString &key) const;
    void _reportWrongType(const QString &key) const;
    int _interval(const QString &key, int fallback) const;
    bool _flag(const QString &key, bool fallback) const;
    std::optional<QString> _text(const QString &key) const;
    void _save(const Changes &changes);
    void _setInterval(const QString &key, int seconds);
    void _bumpMonitorFlags();

    QString _file;
    bool _open = false;
    QString _readProblem;
    Json _values = Json::object();
    int _monitorFlagsVersion = 0;
    ListenerId _nextListenerId = 1;
    std::vector<std::pair<ListenerId, ColumnLayoutListener>> _columnLayoutListeners;
    mutable QSet<QString> _reportedKeys;
    Log _log{QStringLiteral("UserPreferences")};
};
