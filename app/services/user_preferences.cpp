#include "services/user_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"

namespace {

const QString startupPollKey = QStringLiteral("startup_poll_seconds");
const QString servicesPollKey = QStringLiteral("services_poll_seconds");
const QString environmentPollKey = QStringLiteral("environment_poll_seconds");
const QString taskWatchKey = QStringLiteral("scheduled_task_watch_seconds");
const QString monitorStartupKey = QStringLiteral("monitor_startup");
const QString monitorServicesKey = QStringLiteral("monitor_services");
const QString monitorTasksKey = QStringLiteral("monitor_scheduled_tasks");
const QString monitorEnvironmentKey = QStringLiteral("monitor_environment");
const QString minimiseToTrayKey = QStringLiteral("minimise_to_tray");
const QString checkForUpdatesKey = QStringLiteral("check_for_updates");
const QString elevatedAtLoginKey = QStringLiteral("elevated_at_login");
const QString themeModeKey = QStringLiteral("theme_mode");
const QString windowMaximizedKey = QStringLiteral("window_maximized");
const QString windowBoundsKey = QStringLiteral("window_bounds");
const QString lastUpdateCheckKey = QStringLiteral("last_update_check_at");
const QString columnWidthsKey = QStringLiteral("table_column_widths");
const QString columnOrderKey = QStringLiteral("table_column_order");

std::string storedKey(const QString &key)
{
    return (UserPreferences::keyPrefix + key).toStdString();
}

// The file's JSON object, or nothing with the reason when it cannot be read as one.
// `unopened` tells a file that could not be opened (locked, denied) from one that is broken.
std::optional<nlohmann::ordered_json> readObject(const QString &hostFile, QString *problem, bool *unopened = nullptr)
{
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        if (unopened)
            *unopened = true;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                                /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        *problem = QStringLiteral("not valid JSON");
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return parsed;
}

} // namespace

UserPreferences::UserPreferences(const QString &windowsFile, QObject *parent) : QObject(parent), _file(windowsFile)
{
}

QCoro::Task<> UserPreferences::initialise()
{
    if (_open)
        co_return;
    if (_file.isEmpty())
        _file = AppSettings::preferencesFile();
    _values = Json::object();
    const QString hostFile = os::toHostPath(_file);
    if (hostFile.isEmpty()) {
        _log.e(QStringLiteral("No folder for the preferences; the defaults are used and nothing is saved"),
               QStringLiteral("Not an absolute path: \"%1\"").arg(_file));
    } else if (QFileInfo::exists(hostFile)) {
        QString problem;
        bool unopened = false;
        if (auto values = readObject(hostFile, &problem, &unopened)) {
            _values = std::move(*values);
        } else if (unopened) {
            // Unreadable is not broken: the file is neither copied aside nor saved over.
            _log.e(QStringLiteral("The preferences file %1 could not be opened; the defaults are used").arg(_file),
                   problem);
        } else {
            // Keep what could not be read: the next save replaces the file.
            const QString copy = hostFile + QStringLiteral(".corrupt");
            QFile::remove(copy);
            QFile::copy(hostFile, copy);
            _log.e(QStringLiteral("The preferences file %1 could not be read; the defaults are used").arg(_file),
                   problem);
            _readProblem = QStringLiteral("Your settings in %1 could not be read, so the defaults are in use: every "
                                          "check interval and monitor switch is back to its default. The unreadable "
                                          "file was kept as %1.corrupt.")
                               .arg(_file);
        }
    }
    _open = true;
    co_return;
}

void UserPreferences::_requireOpen() const
{
    if (!_open)
        throw PreferencesStateError();
}

const UserPreferences::Json *UserPreferences::_stored(const QString &key) const
{
    _requireOpen();
    const auto it = _values.find(storedKey(key));
    return it == _values.end() ? nullptr : &*it;
}

void UserPreferences::_reportWrongType(const QString &key) const
{
    if (_reportedKeys.contains(key))
        return;
    _reportedKeys.insert(key);
    _log.warning(
        QStringLiteral("The preference %1 holds a value of the wrong type; its default is used").arg(keyPrefix + key),
        QString::fromStdString(_stored(key)->dump()));
}

int UserPreferences::_interval(const QString &key, int fallback) const
{
    const Json *value = _stored(key);
    if (!value)
        return fallback;
    if (value->is_number()) {
        const double seconds = value->get<double>();
        // A whole number of seconds; zero or less would make a timer spin.
        if (std::isfinite(seconds) && seconds == std::floor(seconds) && seconds >= 1 &&
            seconds <= std::numeric_limits<int>::max())
            return static_cast<int>(seconds);
    }
    _reportWrongType(key);
    return fallback;
}

bool UserPreferences::_flag(const QString &key, bool fallback) const
{
    const Json *value = _stored(key);
    if (!value)
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    _reportWrongType(key);
    return fallback;
}

std::optional<QString> UserPreferences::_text(const QString &key) const
{
    const Json *value = _stored(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    _reportWrongType(key);
    return std::nullopt;
}

int UserPreferences::startupPollSeconds() const
{
    return _interval(startupPollKey, defaultPollSeconds);
}
int UserPreferences::servicesPollSeconds() const
{
    return _interval(servicesPollKey, defaultPollSeconds);
}
int UserPreferences::environmentPollSeconds() const
{
    return _interval(environmentPollKey, defaultPollSeconds);
}
int UserPreferences::scheduledTaskWatchSeconds() const
{
    return _interval(taskWatchKey, defaultTaskWatchSeconds);
}
bool UserPreferences::monitorStartup() const
{
    return _flag(monitorStartupKey, true);
}
bool UserPreferences::monitorServices() const
{
    return _flag(monitorServicesKey, true);
}
bool UserPreferences::monitorScheduledTasks() const
{
    return _flag(monitorTasksKey, true);
}
bool UserPreferences::monitorEnvironment() const
{
    return _flag(monitorEnvironmentKey, true);
}
bool UserPreferences::minimiseToTray() const
{
    return _flag(minimiseToTrayKey, true);
}
bool UserPreferences::checkForUpdates() const
{
    return _flag(checkForUpdatesKey, true);
}
bool UserPreferences::elevatedAtLogin() const
{
    return _flag(elevatedAtLoginKey, false);
}
bool UserPreferences::windowMaximized() const
{
    return _flag(windowMaximizedKey, false);
}

QString UserPreferences::themeMode() const
{
    const QString mode = _text(themeModeKey).value_or(QString());
    if (mode == QLatin1String("light") || mode == QLatin1String("dark"))
        return mode;
    return QStringLiteral("system");
}

std::optional<QRectF> UserPreferences::windowBounds() const
{
    const auto text = _text(windowBoundsKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    const Json bounds = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (bounds.is_discarded() || !bounds.is_object())
        return std::nullopt;
    double values[4];
    const char *names[4] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto it = bounds.find(names[i]);
        if (it == bounds.end() || !it->is_number())
            return std::nullopt;
        values[i] = it->get<double>();
        if (!std::isfinite(values[i]))
            return std::nullopt;
    }
    if (values[2] < 1 || values[3] < 1)
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

std::optional<QDateTime> UserPreferences::lastUpdateCheckAt() const
{
    const auto text = _text(lastUpdateCheckKey);
    if (!text)
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

TableColumnLayout::ColumnWidths UserPreferences::columnWidthsFor(const QString &tableId) const
{
    TableColumnLayout::ColumnWidths widths = TableColumnLayout::decode(_text(columnWidthsKey)).value(tableId);
    for (double &width : widths)
        width = TableColumnLayout::clampResizable(width, TableColumnLayout::minimumReadWidth);
    return widths;
}

QStringList UserPreferences::columnOrderFor(const QString &tableId) const
{
    return TableColumnLayout::decodeOrder(_text(columnOrderKey)).value(tableId);
}

void UserPreferences::_save(const Changes &changes)
{
    _requireOpen();
    const QString hostFile = os::toHostPath(_file);
    if (hostFile.isEmpty())
        throw std::runtime_error("The preferences cannot be saved: no folder for them");

    // Another instance may have saved keys of its own since this one read the file.
    QString problem;
    bool unopened = false;
    Json onDisk = QFileInfo::exists(hostFile) ? readObject(hostFile, &problem, &unopened).value_or(_values) : _values;
    if (unopened)
        throw std::runtime_error(QStringLiteral("The preferences cannot be saved: the file cannot be opened (%1)")
                                     .arg(problem)
                                     .toStdString());
    Json updated = _values;
    for (const auto &[key, value] : changes) {
        const std::string name = storedKey(key);
        for (Json *target : {&onDisk, &updated}) {
            if (value)
                (*target)[name] = *value;
            else
                target->erase(name);
        }
    }

    const QString folder = QFileInfo(hostFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("The preferences cannot be saved: cannot create %1")
                                     .arg(QDir::toNativeSeparators(folder))
                                     .toStdString());
    QSaveFile file(hostFile);
    const std::string text = onDisk.dump(2) + "\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        throw std::runtime_error(
            QStringLiteral("The preferences cannot be saved: %1").arg(file.errorString()).toStdString());
    }
    _values = std::move(updated);
    for (const auto &change : changes)
        _reportedKeys.remove(change.first);
}

void UserPreferences::_setInterval(const QString &key, int seconds)
{
    _requireOpen();
    if (seconds < 1)
        throw std::invalid_argument(
            QStringLiteral("%1 must be at least 1 second, not %2").arg(key).arg(seconds).toStdString());
    _save({{key, Json(seconds)}});
}

void UserPreferences::_bumpMonitorFlags()
{
    ++_monitorFlagsVersion;
    Q_EMIT monitorFlagsVersionChanged(_monitorFlagsVersion);
}

QCoro::Task<> UserPreferences::setStartupPollSeconds(int seconds)
{
    _setInterval(startupPollKey, seconds);
    co_return;
}

QCoro::Task<> UserPreferences::setServicesPollSeconds(int seconds)
{
    _setInterval(servicesPollKey, seconds);
    co_return;
}

QCoro::Task<> UserPreferences::setEnvironmentPollSeconds(int seconds)
{
    _setInterval(environmentPollKey, seconds);
    co_return;
}

QCoro::Task<> UserPreferences::setScheduledTaskWatchSeconds(int seconds)
{
    _setInterval(taskWatchKey, seconds);
    co_return;
}

QCoro::Task<> UserPreferences::setMonitorStartup(bool on)
{
    _save({{monitorStartupKey, Json(on)}});
    _bumpMonitorFlags();
    co_return;
}

QCoro::Task<> UserPreferences::setMonitorServices(bool on)
{
    _save({{monitorServicesKey, Json(on)}});
    _bumpMonitorFlags();
    co_return;
}

QCoro::Task<> UserPreferences::setMonitorScheduledTasks(bool on)
{
    _save({{monitorTasksKey, Json(on)}});
    _bumpMonitorFlags();
    co_return;
}

QCoro::Task<> UserPreferences::setMonitorEnvironment(bool on)
{
    _save({{monitorEnvironmentKey, Json(on)}});
    _bumpMonitorFlags();
    co_return;
}

QCoro::Task<> UserPreferences::setMinimiseToTray(bool on)
{
    _save({{minimiseToTrayKey, Json(on)}});
    co_return;
}

QCoro::Task<> UserPreferences::setCheckForUpdates(bool on)
{
    _save({{checkForUpdatesKey, Json(on)}});
    co_return;
}

QCoro::Task<> UserPreferences::setElevatedAtLogin(bool on)
{
    _save({{elevatedAtLoginKey, Json(on)}});
    co_return;
}

QCoro::Task<> UserPreferences::setThemeMode(const QString &mode)
{
    _save({{themeModeKey, Json(mode.toStdString())}});
    co_return;
}

QCoro::Task<> UserPreferences::setWindowMaximized(bool maximized)
{
    _save({{windowMaximizedKey, Json(maximized)}});
    co_return;
}

QCoro::Task<> UserPreferences::setWindowBounds(const QRectF &bounds)
{
    Json object = Json::object();
    object["left"] = bounds.left();
    object["top"] = bounds.top();
    object["width"] = bounds.width();
    object["height"] = bounds.height();
    _save({{windowBoundsKey, Json(object.dump())}});
    co_return;
}

QCoro::Task<> UserPreferences::setLastUpdateCheckAt(const QDateTime &time)
{
    const QString text = time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    _save({{lastUpdateCheckKey, Json(text.toStdString())}});
    co_return;
}

QCoro::Task<> UserPreferences::setColumnWidth(const QString &tableId, const QString &columnId, double width)
{
    TableColumnLayout::TableWidths all = TableColumnLayout::decode(_text(columnWidthsKey));
    TableColumnLayout::ColumnWidths table = all.value(tableId);
    table.insert(columnId, TableColumnLayout::clampResizable(width, TableColumnLayout::minimumResizableWidth));
    all.insert(tableId, table);
    _save({{columnWidthsKey, Json(TableColumnLayout::encode(all).toStdString())}});
    co_return;
}

QCoro::Task<> UserPreferences::setColumnOrder(const QString &tableId, const QStringList &columnIds)
{
    TableColumnLayout::TableOrders all = TableColumnLayout::decodeOrder(_text(columnOrderKey));
    all.insert(tableId, columnIds);
    _save({{columnOrderKey, Json(TableColumnLayout::encodeOrder(all).toStdString())}});
    co_return;
}

UserPreferences::ListenerId UserPreferences::addColumnLayoutListener(ColumnLayoutListener listener)
{
    const ListenerId id = _nextListenerId++;
    _columnLayoutListeners.emplace_back(id, std::move(listener));
    return id;
}

void UserPreferences::removeColumnLayoutListener(ListenerId id)
{
    const auto it = std::find_if(_columnLayoutListeners.begin(), _columnLayoutListeners.end(),
                                 [id](const auto &entry) { return entry.first == id; });
    if (it != _columnLayoutListeners.end())
        _columnLayoutListeners.erase(it);
}

QCoro::Task<> UserPreferences::resetAppDefaults()
{
    _requireOpen();
    // One save: a crash part-way never leaves half the defaults restored.
    _save({
        {servicesPollKey, Json(defaultPollSeconds)},
        {startupPollKey, Json(defaultPollSeconds)},
        {environmentPollKey, Json(defaultPollSeconds)},
        {taskWatchKey, Json(defaultTaskWatchSeconds)},
        {monitorServicesKey, Json(true)},
        {monitorTasksKey, Json(true)},
        {monitorStartupKey, Json(true)},
        {monitorEnvironmentKey, Json(true)},
        {minimiseToTrayKey, Json(true)},
        {themeModeKey, Json("system")},
        {checkForUpdatesKey, Json(true)},
        {columnWidthsKey, std::nullopt},
        {columnOrderKey, std::nullopt},
        {windowBoundsKey, std::nullopt},
        {windowMaximizedKey, std::nullopt},
    });
    // A listener may add or remove listeners; those called are the ones present now.
    const auto listeners = _columnLayoutListeners;
    for (const auto &entry : listeners)
        entry.second();
    _bumpMonitorFlags();
    co_return;
}
