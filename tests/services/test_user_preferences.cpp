#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>

#include "models/os/host_paths.h"
#include "services/user_preferences.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

namespace {

const QString prefsFile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\preferences.json");
const QString logFile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\logs\\Quorvane.log");

QString hostFile()
{
    return os::toHostPath(prefsFile);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json fileJson()
{
    return Json::parse(readFile(hostFile()).toStdString());
}

// Writes one stored key (prefix added) as the file's only content.
void storeRaw(const Json &values)
{
    Json prefixed = Json::object();
    for (const auto &[key, value] : values.items())
        prefixed["kestrine." + key] = value;
    writeFile(hostFile(), QByteArray::fromStdString(prefixed.dump()));
}

// Runs a task to its end and rethrows its failure. (QCoro::waitFor never returns from a task
// that fails.)
QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

void run(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = capture(std::move(task), &error, &done);
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
}

std::unique_ptr<UserPreferences> opened(const QString &file = prefsFile)
{
    auto prefs = std::make_unique<UserPreferences>(file);
    run(prefs->initialise());
    return prefs;
}

template <typename F> QString stateErrorOf(F &&operation)
{
    try {
        operation();
    } catch (const PreferencesStateError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestUserPreferences : public QObject {
    Q_OBJECT

    std::optional<ScopedSimRoot> _root;

private Q_SLOTS:
    void init() { _root.emplace(); }
    void cleanup() { _root.reset(); }

    void freshProfileReadsTheDefaults()
    {
        const auto prefs = opened(QString()); // the default file
        QCOMPARE(prefs->file(), prefsFile);
        QCOMPARE(prefs->startupPollSeconds(), 300);
        QCOMPARE(prefs->servicesPollSeconds(), 300);
        QCOMPARE(prefs->environmentPollSeconds(), 300);
        QCOMPARE(prefs->scheduledTaskWatchSeconds(), 5);
        QVERIFY(prefs->monitorStartup() && prefs->monitorServices() && prefs->monitorScheduledTasks() &&
                prefs->monitorEnvironment());
        QVERIFY(prefs->minimiseToTray());
        QVERIFY(prefs->checkForUpdates());
        QVERIFY(!prefs->elevatedAtLogin());
        QCOMPARE(prefs->themeMode(), QStringLiteral("system"));
        QVERIFY(!prefs->windowMaximized());
        QVERIFY(!prefs->windowBounds());
        QVERIFY(!prefs->lastUpdateCheckAt());
        QVERIFY(prefs->columnWidthsFor(QStringLiteral("services")).isEmpty());
        QVERIFY(prefs->columnOrderFor(QStringLiteral("services")).isEmpty());
        QCOMPARE(prefs->monitorFlagsVersion(), 0);
        QVERIFY(!QFile::exists(hostFile())); // reading writes nothing
    }

    void everythingFailsBeforeInitialise()
    {
        UserPreferences prefs(prefsFile);
        const QString expected = QStringLiteral("UserPreferences.initialise() must be called before use");
        QCOMPARE(stateErrorOf([&] { prefs.startupPollSeconds(); }), expected);
        QCOMPARE(stateErrorOf([&] { prefs.windowBounds(); }), expected);
        QCOMPARE(stateErrorOf([&] { prefs.columnWidthsFor(QStringLiteral("t")); }), expected);
        QCOMPARE(stateErrorOf([&] { run(prefs.setMonitorStartup(false)); }), expected);
        QCOMPARE(stateErrorOf([&] { run(prefs.setColumnWidth(QStringLiteral("t"), QStringLiteral("c"), 90)); }),
                 expected);
        QCOMPARE(stateErrorOf([&] { run(prefs.resetAppDefaults()); }), expected);
        QCOMPARE(prefs.monitorFlagsVersion(), 0);
        QVERIFY(!QFile::exists(hostFile()));

        run(prefs.initialise());
        run(prefs.initialise()); // a second call does nothing
        QCOMPARE(prefs.startupPollSeconds(), 300);
    }

    void valuesAreSavedAtOnceAndReadAfterARestart()
    {
        {
            const auto prefs = opened();
            run(prefs->setStartupPollSeconds(60));
            QVERIFY(QFile::exists(hostFile())); // saved by the setter itself
            run(prefs->setServicesPollSeconds(120));
            run(prefs->setEnvironmentPollSeconds(900));
            run(prefs->setScheduledTaskWatchSeconds(2));
            run(prefs->setMonitorStartup(false));
            run(prefs->setMonitorServices(false));
            run(prefs->setMonitorScheduledTasks(false));
            run(prefs->setMonitorEnvironment(false));
            run(prefs->setMinimiseToTray(false));
            run(prefs->setCheckForUpdates(false));
            run(prefs->setElevatedAtLogin(true));
            run(prefs->setThemeMode(QStringLiteral("dark")));
            run(prefs->setWindowMaximized(true));
            run(prefs->setWindowBounds(QRectF(-8.5, 20, 1000, 800)));
            run(prefs->setLastUpdateCheckAt(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 1, 250), Qt::UTC)));
            run(prefs->setColumnWidth(QStringLiteral("services"), QStringLiteral("Name"), 220));
            run(prefs->setColumnOrder(QStringLiteral("services"), {"Status", "Name"}));
        }
        const auto prefs = opened();
        QCOMPARE(prefs->startupPollSeconds(), 60);
        QCOMPARE(prefs->servicesPollSeconds(), 120);
        QCOMPARE(prefs->environmentPollSeconds(), 900);
        QCOMPARE(prefs->scheduledTaskWatchSeconds(), 2);
        QVERIFY(!prefs->monitorStartup() && !prefs->monitorServices() && !prefs->monitorScheduledTasks() &&
                !prefs->monitorEnvironment());
        QVERIFY(!prefs->minimiseToTray());
        QVERIFY(!prefs->checkForUpdates());
        QVERIFY(prefs->elevatedAtLogin());
        QCOMPARE(prefs->themeMode(), QStringLiteral("dark"));
        QVERIFY(prefs->windowMaximized());
        QCOMPARE(prefs->windowBounds(), std::optional(QRectF(-8.5, 20, 1000, 800)));
        QCOMPARE(prefs->lastUpdateCheckAt()->toUTC(), QDateTime(QDate(2025, 3, 5), QTime(9, 7, 1, 250), Qt::UTC));
        QCOMPARE(prefs->columnWidthsFor(QStringLiteral("services")), (TableColumnLayout::ColumnWidths{{"Name", 220}}));
        QCOMPARE(prefs->columnOrderFor(QStringLiteral("services")), (QStringList{"Status", "Name"}));

        // The stored forms: prefixed keys, the window frame as JSON text in its fixed key order,
        // the check time as UTC ISO-8601 text.
        const Json stored = fileJson();
        QCOMPARE(stored.size(), size_t(17));
        for (const auto &[key, value] : stored.items())
            QVERIFY2(QString::fromStdString(key).startsWith(QStringLiteral("kestrine.")), key.c_str());
        QCOMPARE(stored["kestrine.startup_poll_seconds"], Json(60));
        QCOMPARE(stored["kestrine.window_bounds"].get<std::string>(),
                 std::string(R"({"left":-8.5,"top":20.0,"width":1000.0,"height":800.0})"));
        QCOMPARE(stored["kestrine.last_update_check_at"].get<std::string>(), std::string("2025-03-05T09:07:01.250Z"));
    }

    void theCheckTimeIsStoredInUtc()
    {
        const auto prefs = opened();
        const QDateTime local(QDate(2025, 3, 5), QTime(23, 30), QTimeZone(2 * 3600));
        run(prefs->setLastUpdateCheckAt(local));
        QCOMPARE(fileJson()["kestrine.last_update_check_at"].get<std::string>(),
                 std::string("2025-03-05T21:30:00.000Z"));
        QCOMPARE(*prefs->lastUpdateCheckAt(), local); // the same instant

        storeRaw({{"last_update_check_at", "yesterday"}});
        QVERIFY(!opened()->lastUpdateCheckAt());
    }

    void aSaveReplacesTheFileWhole()
    {
        const auto prefs = opened();
        run(prefs->setThemeMode(QStringLiteral("light")));
        // A second name for the old file: a writer that rewrote the file in place would change it.
        const QString witness = hostFile() + QStringLiteral(".witness");
        QCOMPARE(::link(QFile::encodeName(hostFile()).constData(), QFile::encodeName(witness).constData()), 0);
        const QByteArray before = readFile(witness);

        run(prefs->setThemeMode(QStringLiteral("dark")));

        QCOMPARE(readFile(witness), before);
        QVERIFY(readFile(hostFile()).contains("dark"));
        const QStringList left = QDir(QFileInfo(hostFile()).absolutePath()).entryList(QDir::Files);
        QCOMPARE(left, (QStringList{"preferences.json", "preferences.json.witness"})); // no temporary file left
    }

    void anUnreadableFileReadsAsDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON") << QByteArray(R"({"kestrine.theme_mode": "dark",)");
        QTest::newRow("an array") << QByteArray(R"([{"kestrine.theme_mode": "dark"}])");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00\x01", 4);
    }

    void anUnreadableFileReadsAsDefaults()
    {
        QFETCH(QByteArray, content);
        writeFile(hostFile(), content);

        const auto prefs = opened();
        QCOMPARE(prefs->themeMode(), QStringLiteral("system"));
        QCOMPARE(prefs->startupPollSeconds(), 300);
        QCOMPARE(readFile(hostFile() + QStringLiteral(".corrupt")), content);
        QVERIFY(readFile(os::toHostPath(logFile)).contains("SEVERE: UserPreferences: The preferences file"));
        // The user is told once, with where the unreadable file was kept.
        const QString told = prefs->takeReadProblem();
        QVERIFY2(told.contains("preferences.json.corrupt") && told.contains("defaults"), qPrintable(told));
        QCOMPARE(prefs->takeReadProblem(), QString());

        run(prefs->setMinimiseToTray(false));
        const Json repaired = fileJson();
        QCOMPARE(repaired, (Json{{"kestrine.minimise_to_tray", false}}));
    }

    // A file that cannot be opened is not broken: nothing is copied aside or written over it.
    void aFileThatCannotBeOpenedIsNotTakenAsCorrupt()
    {
        QVERIFY(QDir().mkpath(hostFile())); // opening a folder as a file fails, even for root
        const auto prefs = opened();
        QCOMPARE(prefs->themeMode(), QStringLiteral("system"));
        QVERIFY(!QFileInfo::exists(hostFile() + QStringLiteral(".corrupt")));
        QVERIFY(readFile(os::toHostPath(logFile)).contains("could not be opened; the defaults are used"));
        QCOMPARE(prefs->takeReadProblem(), QString());
        QVERIFY(QFileInfo(hostFile()).isDir());
    }

    void aValueOfTheWrongTypeReadsAsItsDefault_data()
    {
        QTest::addColumn<QString>("stored"); // JSON of the stored value
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("expected");

        QTest::newRow("interval as text") << R"({"startup_poll_seconds": "60"})"
                                          << "startup"
                                          << "300";
        QTest::newRow("interval of zero") << R"({"services_poll_seconds": 0})"
                                          << "services"
                                          << "300";
        QTest::newRow("negative interval") << R"({"environment_poll_seconds": -5})"
                                           << "environment"
                                           << "300";
        QTest::newRow("fractional interval") << R"({"scheduled_task_watch_seconds": 2.5})"
                                             << "watch"
                                             << "5";
        QTest::newRow("whole real interval counts") << R"({"startup_poll_seconds": 120.0})"
                                                    << "startup"
                                                    << "120";
        QTest::newRow("interval beyond int") << R"({"startup_poll_seconds": 1e12})"
                                             << "startup"
                                             << "300";
        QTest::newRow("flag as number") << R"({"monitor_startup": 0})"
                                        << "monitorStartup"
                                        << "true";
        QTest::newRow("flag as text") << R"({"elevated_at_login": "true"})"
                                      << "elevated"
                                      << "false";
        QTest::newRow("theme as number") << R"({"theme_mode": 1})"
                                         << "theme"
                                         << "system";
        QTest::newRow("theme in another case") << R"({"theme_mode": "Dark"})"
                                               << "theme"
                                               << "system";
        QTest::newRow("theme light") << R"({"theme_mode": "light"})"
                                     << "theme"
                                     << "light";
        QTest::newRow("check time as number") << R"({"last_update_check_at": 17})"
                                              << "lastCheck"
                                              << "";
        QTest::newRow("column widths as object") << R"({"table_column_widths": {"t": {"a": 90}}})"
                                                 << "widths"
                                                 << "";
    }

    void aValueOfTheWrongTypeReadsAsItsDefault()
    {
        QFETCH(QString, stored);
        QFETCH(QString, getter);
        QFETCH(QString, expected);
        storeRaw(Json::parse(stored.toStdString()));
        const auto prefs = opened();
        const auto read = [&]() -> QString {
            if (getter == "startup")
                return QString::number(prefs->startupPollSeconds());
            if (getter == "services")
                return QString::number(prefs->servicesPollSeconds());
            if (getter == "environment")
                return QString::number(prefs->environmentPollSeconds());
            if (getter == "watch")
                return QString::number(prefs->scheduledTaskWatchSeconds());
            if (getter == "monitorStartup")
                return prefs->monitorStartup() ? "true" : "false";
            if (getter == "elevated")
                return prefs->elevatedAtLogin() ? "true" : "false";
            if (getter == "theme")
                return prefs->themeMode();
            if (getter == "lastCheck")
                return prefs->lastUpdateCheckAt() ? prefs->lastUpdateCheckAt()->toString(Qt::ISODate) : QString();
            if (getter == "widths")
                return prefs->columnWidthsFor(QStringLiteral("t")).isEmpty() ? QString() : QStringLiteral("some");
            return QStringLiteral("unknown getter");
        };
        QCOMPARE(read(), expected);
        QCOMPARE(read(), expected);
    }

    void aWrongTypeIsLoggedOnce()
    {
        storeRaw({{"monitor_services", "yes"}});
        const auto prefs = opened();
        QVERIFY(prefs->monitorServices());
        QVERIFY(prefs->monitorServices());
        const QByteArray log = readFile(os::toHostPath(logFile));
        QCOMPARE(log.count("WARNING: UserPreferences: The preference kestrine.monitor_services"), 1);
    }

    void windowBoundsDecoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("expected"); // a null rectangle: nothing

        QTest::newRow("real numbers") << R"({"left":10.5,"top":20,"width":800.25,"height":600})"
                                      << QRectF(10.5, 20, 800.25, 600);
        QTest::newRow("integers are numbers")
            << R"({"left":-1920,"top":0,"width":1,"height":1})" << QRectF(-1920, 0, 1, 1);
        QTest::newRow("width below 1") << R"({"left":10,"top":20,"width":0.5,"height":300})" << QRectF();
        QTest::newRow("negative height") << R"({"left":10,"top":20,"width":300,"height":-3})" << QRectF();
        QTest::newRow("a key missing") << R"({"left":10,"top":20,"width":300})" << QRectF();
        QTest::newRow("a number as text") << R"({"left":"10","top":20,"width":300,"height":300})" << QRectF();
        QTest::newRow("a flag") << R"({"left":true,"top":20,"width":300,"height":300})" << QRectF();
        QTest::newRow("not an object") << R"([10,20,300,300])" << QRectF();
        QTest::newRow("not JSON") << R"({"left":10,)" << QRectF();
        QTest::newRow("empty text") << "" << QRectF();
    }

    void windowBoundsDecoding()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, expected);
        storeRaw({{"window_bounds", text.toStdString()}});
        const auto bounds = opened()->windowBounds();
        if (expected.isNull())
            QVERIFY(!bounds);
        else
            QCOMPARE(bounds, std::optional(expected));
    }

    void monitorSettersRaiseTheFlagsVersion()
    {
        const auto prefs = opened();
        QSignalSpy spy(prefs.get(), &UserPreferences::monitorFlagsVersionChanged);
        run(prefs->setMonitorStartup(false));
        run(prefs->setMonitorServices(true));
        run(prefs->setMonitorScheduledTasks(false));
        run(prefs->setMonitorEnvironment(false));
        run(prefs->setStartupPollSeconds(10));
        run(prefs->setMinimiseToTray(false));
        QCOMPARE(prefs->monitorFlagsVersion(), 4);
        QCOMPARE(spy.size(), 4);
        QCOMPARE(spy.last().first().toInt(), 4);
    }

    void resetRestoresTheAppDefaults()
    {
        const auto prefs = opened();
        run(prefs->setServicesPollSeconds(30));
        run(prefs->setStartupPollSeconds(30));
        run(prefs->setEnvironmentPollSeconds(30));
        run(prefs->setScheduledTaskWatchSeconds(30));
        run(prefs->setMonitorServices(false));
        run(prefs->setMonitorScheduledTasks(false));
        run(prefs->setMonitorStartup(false));
        run(prefs->setMonitorEnvironment(false));
        run(prefs->setMinimiseToTray(false));
        run(prefs->setThemeMode(QStringLiteral("light")));
        run(prefs->setCheckForUpdates(false));
        run(prefs->setElevatedAtLogin(true));
        const QDateTime checked(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        run(prefs->setLastUpdateCheckAt(checked));
        run(prefs->setWindowBounds(QRectF(1, 2, 300, 400)));
        run(prefs->setWindowMaximized(true));
        run(prefs->setColumnWidth(QStringLiteral("t"), QStringLiteral("a"), 100));
        run(prefs->setColumnOrder(QStringLiteral("t"), {"a"}));

        QStringList calls;
        const auto first = [&] { calls << "first"; };
        prefs->addColumnLayoutListener(first);
        const auto removed = prefs->addColumnLayoutListener([&] { calls << "removed"; });
        prefs->addColumnLayoutListener([&] { calls << "second"; });
        prefs->addColumnLayoutListener(first); // duplicates are called for each entry
        prefs->removeColumnLayoutListener(removed);
        QSignalSpy flags(prefs.get(), &UserPreferences::monitorFlagsVersionChanged);
        const int versionBefore = prefs->monitorFlagsVersion();

        run(prefs->resetAppDefaults());

        const auto reopened = opened();
        for (const auto *p : {prefs.get(), reopened.get()}) { // in memory and on disk
            QCOMPARE(p->servicesPollSeconds(), 300);
            QCOMPARE(p->startupPollSeconds(), 300);
            QCOMPARE(p->environmentPollSeconds(), 300);
            QCOMPARE(p->scheduledTaskWatchSeconds(), 5);
            QVERIFY(p->monitorServices() && p->monitorScheduledTasks() && p->monitorStartup() &&
                    p->monitorEnvironment());
            QVERIFY(p->minimiseToTray());
            QCOMPARE(p->themeMode(), QStringLiteral("system"));
            QVERIFY(p->checkForUpdates());
            QVERIFY(p->elevatedAtLogin());
            QCOMPARE(p->lastUpdateCheckAt()->toUTC(), checked);
            QVERIFY(!p->windowBounds());
            QVERIFY(!p->windowMaximized());
            QVERIFY(p->columnWidthsFor(QStringLiteral("t")).isEmpty());
            QVERIFY(p->columnOrderFor(QStringLiteral("t")).isEmpty());
        }
        const Json stored = fileJson();
        for (const char *gone : {"kestrine.table_column_widths", "kestrine.table_column_order",
                                 "kestrine.window_bounds", "kestrine.window_maximized"})
            QVERIFY2(!stored.contains(gone), gone);
        QCOMPARE(calls, (QStringList{"first", "second", "first"}));
        QCOMPARE(flags.size(), 1);
        QCOMPARE(prefs->monitorFlagsVersion(), versionBefore + 1);
    }

    void columnLayoutsThroughThePreferences()
    {
        storeRaw({{"table_column_widths", R"({"t": {"narrow": 20, "wide": 5000, "a": "wide", "b": 100},
                                              "other": {"x": 70}})"}});
        const auto prefs = opened();
        QCOMPARE(prefs->columnWidthsFor(QStringLiteral("t")),
                 (TableColumnLayout::ColumnWidths{{"narrow", 20}, {"wide", 1200}, {"b", 100}}));
        QVERIFY(prefs->columnWidthsFor(QStringLiteral("absent")).isEmpty());

        run(prefs->setColumnWidth(QStringLiteral("t"), QStringLiteral("narrow"), 30));
        run(prefs->setColumnWidth(QStringLiteral("t"), QStringLiteral("b"), 1500));
        run(prefs->setColumnWidth(QStringLiteral("new"), QStringLiteral("c"), std::nan("")));
        QCOMPARE(prefs->columnWidthsFor(QStringLiteral("t")),
                 (TableColumnLayout::ColumnWidths{{"narrow", 56}, {"wide", 1200}, {"b", 1200}}));
        QCOMPARE(prefs->columnWidthsFor(QStringLiteral("new")), (TableColumnLayout::ColumnWidths{{"c", 56}}));
        QCOMPARE(prefs->columnWidthsFor(QStringLiteral("other")), (TableColumnLayout::ColumnWidths{{"x", 70}}));
        // The entry that did not decode is gone with the first write; the stored 5000 stays as stored.
        const Json widths = Json::parse(fileJson()["kestrine.table_column_widths"].get<std::string>());
        QCOMPARE(widths["t"], (Json{{"b", 1200.0}, {"narrow", 56.0}, {"wide", 5000.0}}));

        run(prefs->setColumnOrder(QStringLiteral("t"), {"b", "a"}));
        run(prefs->setColumnOrder(QStringLiteral("u"), {"z"}));
        run(prefs->setColumnOrder(QStringLiteral("t"), {"a"}));
        QCOMPARE(opened()->columnOrderFor(QStringLiteral("t")), QStringList{"a"});
        QCOMPARE(opened()->columnOrderFor(QStringLiteral("u")), QStringList{"z"});
    }

    void twoInstancesDoNotUndoEachOther()
    {
        // The main window and an alert window each hold their own copy over one file.
        const auto main = opened();
        const auto alert = opened();
        run(main->setThemeMode(QStringLiteral("dark")));
        run(alert->setColumnWidth(QStringLiteral("t"), QStringLiteral("a"), 90));
        QCOMPARE(alert->themeMode(), QStringLiteral("system")); // seen only after reopening

        const auto restarted = opened();
        QCOMPARE(restarted->themeMode(), QStringLiteral("dark"));
        QCOMPARE(restarted->columnWidthsFor(QStringLiteral("t")), (TableColumnLayout::ColumnWidths{{"a", 90}}));
    }

    void aFailedSaveReachesTheCallerAndKeepsNothing()
    {
        const auto prefs = opened();
        // A file where the preferences folder should be.
        writeFile(os::toHostPath(QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane")), "x");
        bool failed = false;
        try {
            run(prefs->setMonitorStartup(false));
        } catch (const std::runtime_error &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(prefs->monitorStartup());
        QCOMPARE(prefs->monitorFlagsVersion(), 0);
    }

    void intervalsBelowOneSecondAreRefused()
    {
        const auto prefs = opened();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, run(prefs->setStartupPollSeconds(0)));
        QCOMPARE(prefs->startupPollSeconds(), 300);
        QVERIFY(!QFile::exists(hostFile()));
    }
};

QTEST_GUILESS_MAIN(TestUserPreferences)
#include "test_user_preferences.moc"
