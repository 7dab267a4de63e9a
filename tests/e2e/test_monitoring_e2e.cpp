/*
 * Takes the monitoring engine from a change on the simulated machine to the alert, the decision
 * and the stored record. A test seeds the machine, starts the harness so that the first collection
 * becomes the baseline, and then changes something with machine.run(). Polled sources are
 * collected through poll(); task changes go through the watcher and count only once its quiet
 * interval has been moved on. Decisions are sent by window drivers, and their effect is checked in
 * the reply, on the machine and in the store file. Where nothing may happen, a short real wait or
 * a signal comes first, so that a late alert would be seen.
 */
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "models/os/host_paths.h"
#include "models/services/service_store.h"
#include "models/settings/app_settings.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"
#include "support/e2e_steps.h"
#include "support/test_machine.h"

// The monitoring engine end to end: the real sources and stores on a simulated machine, winsim
// answering the collectors and the changes, alert windows played by drivers on the broker, and
// the engine's timers and the task watcher's quiet interval moved on by hand.
namespace {

using Json = nlohmann::ordered_json;
using e2e::idle;
using e2e::nameOf;
using e2e::poll;
using e2e::text;
using Bridge = NotificationActionBridge;
using Sources = EngineHarness::Sources;

const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString MachineRun = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// Windows keeps the on/off state of a Run value here, under the same name, so disabling an entry
// leaves the Run value itself as it was.
const QString UserApproved =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
// Written to switch an entry off. It starts with 03, and the revert is recognised by data that
// starts with 02.
const QString DisabledBytes = QStringLiteral("03 00 00 00 00 00 00 00 00 00 00 00");
// A collection runs real processes; a sanitizer build beside other such tests takes many
// times longer, and the wait only costs time when something is wrong.
constexpr int Slow = 90000;

// Collects the replies to a window from now on, so it must be called before decide() or the first
// reply could be missed. The closure shares ownership of the list, which therefore lives as long
// as the connection.
std::shared_ptr<QStringList> recordReplies(AlertWindowDriver *window)
{
    auto replies = std::make_shared<QStringList>();
    QObject::connect(window, &AlertWindowDriver::replyReceived,
                     [replies](const QString &reply) { replies->append(reply); });
    return replies;
}

// Gives the raw bytes, so callers search for text as JSON writes it, with each backslash doubled.
QByteArray storeFile(const QString &windowsFile)
{
    return EngineHarness::readHostFile(os::toHostPath(windowsFile));
}

// One collection of the source through its poll timer, waited for to its comparison.
// The task catalogue runs that have ended, and no process of the program still running.
bool catalogueRunsEnded(EngineHarness &h, const TestMachine &machine, int runs)
{
    int ended = 0;
    for (const Json &entry : machine.journal()) {
        if (text(entry, "recognised") == QLatin1String("collect-scheduled-tasks"))
            ++ended;
    }
    // The count is a minimum, as the engine may read the catalogue more often. No process may be
    // active either, since a run can be in the journal before the program is done with it.
    return ended >= runs && h.processes().activeCount() == 0;
}

// Serves all three listings: services and tasks have their name in field 0, compared without
// regard to case, while variables have it in field 1, compared exactly. Without a match the result
// is empty, and so is any section taken from it.
QString line(const TestMachine &machine, const QStringList &verb, const QString &name)
{
    const QStringList lines = machine.winsim(verb).output.split(QLatin1Char('\n'));
    for (const QString &entry : lines) {
        if (entry.section(QLatin1Char('\t'), 0, 0).compare(name, Qt::CaseInsensitive) == 0 ||
            entry.section(QLatin1Char('\t'), 1, 1) == name)
            return entry;
    }
    return {};
}

} // namespace

// Each test has its own machine and harness. The machine is declared first, so it outlives the
// harness and the engine can still reach it while shutting down.
class TestMonitoringEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRunTakesBaselinesAndARestartRaisesNothing()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Updater", "REG_SZ", "C:\\Tools\\updater.exe"}));
        QVERIFY(machine.run({"service", "add", "Spooler", "--start-mode", "Automatic"}));
        QVERIFY(machine.run({"env", "set", "user", "TOOLS", "C:\\Tools"}));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Update", "--command", "C:\\Tools\\update.exe"}));
        // More than one item in every store: a baseline that keeps only some of them fails here.
        QVERIFY(machine.run({"reg", "set", MachineRun, "Helper", "REG_SZ", "C:\\Tools\\helper.exe"}));
        QVERIFY(machine.run({"service", "add", "FaxRelay", "--start-mode", "Manual"}));
        QVERIFY(machine.run({"env", "set", "user", "EDITORS", "C:\\Editors"}));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Clean", "--command", "C:\\Tools\\clean.exe"}));

        // Everything above exists before the engine starts, so it must be stored as the baseline
        // without a single alert.
        EngineHarness h(Sources::system);
        QVERIFY(h.start());
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        // The stores are written after their collections, so each file is waited for through one
        // of its items; the second items are then checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(storeFile(AppSettings::startupStoreFile()).contains("Updater"), Slow);
        QTRY_VERIFY(storeFile(AppSettings::servicesStoreFile()).contains("Spooler"));
        QTRY_VERIFY(storeFile(AppSettings::environmentStoreFile()).contains("TOOLS"));
        // Four backslashes in the source are two in the file, which is how JSON writes the one in
        // the task's path.
        QTRY_VERIFY(storeFile(AppSettings::scheduledTasksStoreFile()).contains("\\\\Vendor\\\\Update"));
        QVERIFY(storeFile(AppSettings::startupStoreFile()).contains("Helper"));
        QVERIFY(storeFile(AppSettings::servicesStoreFile()).contains("FaxRelay"));
        QVERIFY(storeFile(AppSettings::environmentStoreFile()).contains("EDITORS"));
        QVERIFY(storeFile(AppSettings::scheduledTasksStoreFile()).contains("\\\\Vendor\\\\Clean"));
        // The task's file is kept beside the store, copied once the record has been written.
        QTRY_VERIFY(!QDir(os::toHostPath(AppSettings::scheduledStoreDirectory()))
                         .isEmpty(QDir::Files | QDir::NoDotAndDotDot | QDir::AllDirs));
        // Gives an unwanted alert time to appear; the check below would otherwise pass too early.
        QTest::qWait(50);
        QVERIFY(h.drivers().started().isEmpty());

        // The engine now starts with store files already there and must compare the machine with
        // them. Since nothing has changed, any window would be a false alert.
        QVERIFY(h.restart());
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTest::qWait(50);
        QVERIFY(h.drivers().started().isEmpty());
        QVERIFY(!h.engine().alertWindowActive());
        QVERIFY(storeFile(AppSettings::startupStoreFile()).contains("Updater"));
    }

    void aNewRunValueRejectedIsGoneFromWindowsAndTheStore()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "Intruder", "REG_SZ", "C:\\Temp\\intruder.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        // The third start argument carries the alert as JSON. If it were missing, value(2) would
        // give an empty string, on which parse() throws and the test fails.
        const Json arguments = Json::parse(window->startArguments().value(2).toStdString());
        QVERIFY(arguments.contains("notification"));
        QCOMPARE(nameOf(window), QStringLiteral("Intruder"));
        QCOMPARE(window->title(), QStringLiteral("Quorvane ALERT"));

        // Connected before the decision, so that the reply can't slip past.
        auto replies = recordReplies(window);
        window->decide(Bridge::Reject);
        QTRY_COMPARE_WITH_TIMEOUT(replies->size(), 1, Slow);
        // The status close tells the window that no further alert waits; with one in the queue it
        // would be next.
        QCOMPARE(replies->first(), QStringLiteral("{\"status\":\"close\"}"));
        // Checked without waiting on purpose: the reply may come only when the value has already
        // gone from the registry.
        QVERIFY(!machine.registryValue(UserRun, "Intruder"));
        QVERIFY(machine.registryValue(UserRun, "Known"));
        QTRY_VERIFY(!storeFile(AppSettings::startupStoreFile()).contains("Intruder"));
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());

        // A record left behind in the store would now look like a deleted value and raise an
        // alert.
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QVERIFY(h.raisedNothing());
        // Counts the windows started during the whole test, so it also rules out one that opened
        // and closed in between.
        QCOMPARE(h.drivers().started().size(), 1);
    }

    void anAcceptedValueStaysAcceptedAcrossACollectionAndARestart()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "Helper", "REG_SZ", "C:\\helper.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        // The second argument is the user's note, which must end up in the record as userNote.
        h.drivers().latest()->decide(Bridge::Accept, "mine");
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // The text includes the space after the colon, so this check depends on how the store file
        // is formatted.
        QTRY_VERIFY(storeFile(AppSettings::startupStoreFile()).contains("\"userNote\": \"mine\""));
        QVERIFY(machine.registryValue(UserRun, "Helper"));

        QVERIFY(poll(h, EngineHarness::startupInterval));
        // The accepted value has to survive both a comparison in the running engine and one
        // against the record read back from disk.
        QVERIFY(h.restart());
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.drivers().started().size(), 1);
    }

    void duplicatesAreDroppedAndTheSameWindowShowsTheNextAlert()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", UserRun, "First", "REG_SZ", "C:\\first.exe"}));
        QVERIFY(machine.run({"reg", "set", UserRun, "Second", "REG_SZ", "C:\\second.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        // Both values are still undecided, so this collection finds the same two changes again.
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(h.drivers().started().size(), 1);
        // One alert is in the window and one waits. If the second poll had queued its two findings
        // as well, the size would be 3.
        QCOMPARE(h.engine().alertQueue().size(), 1);

        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        // Which value comes first isn't assumed; the test only asks that the next alert has
        // another name.
        const QString first = nameOf(window);
        window->decide(Bridge::Accept);
        QTRY_COMPARE_WITH_TIMEOUT(replies->size(), 1, Slow);
        QCOMPARE(text(Json::parse(replies->first().toStdString()), "status"), QStringLiteral("next"));
        // The driver that was answered with next now holds the new notification, so nameOf() must
        // give the other value without a second window.
        QVERIFY(nameOf(window) != first);
        window->decide(Bridge::Accept);
        QTRY_COMPARE_WITH_TIMEOUT(replies->size(), 2, Slow);
        QCOMPARE(replies->last(), QStringLiteral("{\"status\":\"close\"}"));
        QCOMPARE(h.drivers().started().size(), 1);
    }

    // Windows starts and stops services all day: the stored run state and process follow each
    // collection without an alert, an ignored service's too, and a start type change still alerts.
    void aServiceRunStateFollowsEachCollectionSilently()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"service", "add", "MongoDB", "--start-mode", "Automatic", "--state", "Running"}));
        QVERIFY(machine.run({"service", "add", "QuietSvc", "--start-mode", "Manual", "--state", "Running"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyServices));
        // An idle engine isn't enough here: the records are read from the store below, so its
        // first run must be over too.
        QTRY_VERIFY_WITH_TIMEOUT(idle(h) && !h.engine().serviceStore().isFirstRun(), Slow);
        // Looks the service up in the engine's store in memory, afresh on each call, so it shows
        // what the last collection left.
        auto stored = [&h](const QString &name) {
            std::size_t from = 0;
            std::shared_ptr<ServiceEntity> found = h.engine().serviceStore().findNamed(name, from);
            // QVERIFY returns without a value, which a lambda with a result can't do, so a missing
            // service ends the program instead.
            if (!found)
                qFatal("%s is not stored", qPrintable(name));
            return found;
        };
        QCOMPARE(stored("MongoDB")->state.text(), QStringLiteral("Running"));
        const QString firstProcess = stored("MongoDB")->processId;
        // The process must be a real one at first, or the change to 0 after the stop would prove
        // nothing.
        QVERIFY2(!firstProcess.isEmpty() && firstProcess != QLatin1String("0"), qPrintable(firstProcess));
        // Set directly on the entity, without a decision, to show that ignoring a service silences
        // its alerts but doesn't freeze its run state.
        stored("QuietSvc")->alwaysIgnore = true;

        QVERIFY(machine.run({"service", "set", "MongoDB", "state", "Stopped"}));
        QVERIFY(machine.run({"service", "set", "QuietSvc", "state", "Stopped"}));
        QVERIFY(poll(h, EngineHarness::servicesInterval));
        for (const QString &name : {QStringLiteral("MongoDB"), QStringLiteral("QuietSvc")}) {
            QCOMPARE(stored(name)->state.text(), QStringLiteral("Stopped"));
            QCOMPARE(stored(name)->processId, QStringLiteral("0"));
        }

        // The process and the state are changed before one poll, so a single collection has to
        // bring both into the store.
        QVERIFY(machine.run({"service", "set", "MongoDB", "processId", "4242"}));
        QVERIFY(machine.run({"service", "set", "MongoDB", "state", "Paused"}));
        QVERIFY(poll(h, EngineHarness::servicesInterval));
        QCOMPARE(stored("MongoDB")->state.text(), QStringLiteral("Paused"));
        QCOMPARE(stored("MongoDB")->processId, QStringLiteral("4242"));
        QTest::qWait(50);
        QVERIFY(h.drivers().started().isEmpty());

        // The counterpart to the silence above: a change of start type must still raise an alert,
        // which shows that the services are being compared at all.
        QVERIFY(machine.run({"service", "set", "MongoDB", "startMode", "Manual"}));
        QVERIFY(poll(h, EngineHarness::servicesInterval));
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("MongoDB"));
    }

    void changesAreRevertedInWindows_data()
    {
        // The one column decides which monitor runs, which change is made and what the revert must
        // restore.
        QTest::addColumn<QString>("source");
        QTest::newRow("startup entry disabled") << "startup";
        QTest::newRow("service start type") << "service";
        QTest::newRow("environment variable deleted") << "environment";
    }
    void changesAreRevertedInWindows()
    {
        QFETCH(QString, source);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Tool", "REG_SZ", "C:\\tool.exe"}));
        QVERIFY(machine.run({"service", "add", "Spooler", "--start-mode", "Automatic (Delayed Start)"}));
        QVERIFY(machine.run({"env", "set", "user", "TOOLS", "C:\\Tools"}));
        QVERIFY(machine.run({"env", "set", "user", "KEEP", "kept"})); // the listing never comes back empty
        EngineHarness h(Sources::system);
        const bool startup = source == "startup", service = source == "service", environment = source == "environment";
        // The order is services, tasks, environment, startup. Exactly one is on in each row, so
        // the alert can come only from the source under test.
        QVERIFY(h.start({service, false, environment, startup}));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        // Only the service row has to wait for its baseline here; the others pass at once through
        // !service.
        QTRY_VERIFY(!h.engine().serviceStore().isFirstRun() || !service);

        std::chrono::milliseconds interval{};
        if (startup) {
            // Only the approval entry is written; the Run value stays, so the engine must notice
            // the changed state and not a deletion.
            QVERIFY(machine.run({"reg", "set", UserApproved, "Tool", "REG_BINARY", DisabledBytes}));
            interval = EngineHarness::startupInterval;
        } else if (service) {
            QVERIFY(machine.run({"service", "set", "Spooler", "startMode", "Manual"}));
            interval = EngineHarness::servicesInterval;
        } else {
            QVERIFY(machine.run({"env", "delete", "user", "TOOLS"}));
            interval = EngineHarness::environmentInterval;
        }
        QVERIFY(poll(h, interval));
        // The alert is queued by the time the collection has finished: raisedNothing() after a
        // collection needs no wait.
        QVERIFY(!h.raisedNothing());
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);

        // Each source is checked where Windows keeps it. The approval data must start with 02,
        // where DisabledBytes would give 03; the listing shows the seeded delayed automatic start
        // as Auto; the variable must have its old value back.
        if (startup)
            QCOMPARE(text(machine.registryValue(UserApproved, "Tool").value_or(Json::object()), "data").left(2),
                     QStringLiteral("02"));
        else if (service)
            QCOMPARE(line(machine, {"service", "list"}, "Spooler").section('\t', 1, 1), QStringLiteral("Auto"));
        else
            QCOMPARE(line(machine, {"env", "list"}, "TOOLS").section('\t', 3), QStringLiteral("C:\\Tools"));

        // Windows matches the store again: the next collection is silent.
        QVERIFY(poll(h, interval));
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.drivers().started().size(), 1);
    }

    void aTaskDisabledOutsideIsReportedAfterTheQuietIntervalAndEnabledAgain()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Update", "--command", "C:\\Tools\\update.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyTasks));
        // The change can be recognised only against a stored task, so the baseline must hold one
        // before the task is disabled.
        QTRY_VERIFY_WITH_TIMEOUT(!h.engine().scheduledTaskStore().items().empty(), Slow);
        QVERIFY(h.engine().scheduledTasksWatcher());

        QVERIFY(machine.run({"task", "disable", "\\Vendor\\Update"}));
        // An active settle timer shows that the watcher has seen the file change. Moving the time
        // on before that would leave nothing to expire.
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        // While the interval runs the change is only noted; no alert may be on its way yet.
        QVERIFY(!h.engine().alertWindowActive());
        h.settle().elapse(5000);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(text(h.drivers().latest()->notification(), "changeDescription"),
                 QStringLiteral("The status has changed from Enabled to Disabled"));
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY_WITH_TIMEOUT(h.broker().openSubWindowIds().isEmpty(), Slow);
        QCOMPARE(line(machine, {"task", "list"}, "\\Vendor\\Update").section('\t', 1, 1), QStringLiteral("enabled"));

        // The revert's own file change is absorbed.
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        // Created before the time is moved on, because the signal may already come during
        // elapse().
        QSignalSpy processed(&h.engine(), &CentralEventProcessor::taskEventsProcessed);
        h.settle().elapse(5000);
        // The end of the processing is waited for, as otherwise raisedNothing() could be asked
        // before the engine had looked at the event.
        QTRY_VERIFY_WITH_TIMEOUT(!processed.isEmpty(), Slow);
        QVERIFY(h.raisedNothing());
        QCOMPARE(h.drivers().started().size(), 1);
    }

    void aDroppedTaskFileIsReportedAndStoredOnlyWhenAccepted()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyTasks));
        // The store is empty in this test, so unlike above its items can't show that the engine is
        // ready; initialisation and the watcher are waited for instead.
        QTRY_VERIFY_WITH_TIMEOUT(h.engine().isInitialised() && h.engine().scheduledTasksWatcher(), Slow);
        QTest::qWait(200); // the baseline's catalogue run
        // Kept to compare byte for byte later: until the decision, the new task must leave no mark
        // in the file.
        const QByteArray before = storeFile(AppSettings::scheduledTasksStoreFile());
        // A catalogue that answered, with no task: that empty baseline is saved, and it is one.
        QVERIFY2(!before.isEmpty() && Json::parse(before.toStdString()) == Json::array(), before.constData());

        QVERIFY(machine.run({"task", "add", "\\Dropped", "--command", "C:\\Temp\\dropped.exe"}));
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        h.settle().elapse(5000);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(text(h.drivers().latest()->notification(), "eventType"), QStringLiteral("entryCreate"));
        // The alert is on show, yet the record is unchanged: only accepting may add the task.
        QCOMPARE(storeFile(AppSettings::scheduledTasksStoreFile()), before);

        h.drivers().latest()->decide(Bridge::Accept);
        QTRY_VERIFY(storeFile(AppSettings::scheduledTasksStoreFile()).contains("Dropped"));
        // The task's own file is copied beside the store. The name is appended without a
        // separator, so the directory has to end in one.
        QTRY_VERIFY(QFileInfo::exists(os::toHostPath(AppSettings::scheduledStoreDirectory() + "Dropped")));
    }

    // A catalogue that answers only its warning cannot tell "no tasks" from "not read": no
    // baseline is saved, a task event raises no "new task" alert (whose Reject would delete the
    // task) and no decision writes the record, or every task would be new at the next start.
    // Once the catalogue reads, the baseline is taken and later changes are reported.
    void aCatalogueThatOnlyWarnedLeavesTheBaselineUntilItReads()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Update", "--command", "C:\\Tools\\update.exe"}));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Clean", "--command", "C:\\Tools\\clean.exe"}));
        // The run exits with 0 and ends its output properly, so it doesn't look like a failure;
        // only the warning and the missing tasks give it away.
        QVERIFY(machine.run({"control", "fail", "collect-scheduled-tasks", "--exit", "0", "--stdout",
                             "{\"type\":\"warning\",\"message\":\"Administrator access may be required.\"}\r\n"
                             "{\"type\":\"end\"}"}));
        EngineHarness h(Sources::system);
        // Only the second flag is on, which is the one for scheduled tasks.
        QVERIFY(h.start({false, true, false, false}));
        QTRY_VERIFY_WITH_TIMEOUT(h.engine().isInitialised() && h.engine().scheduledTasksWatcher(), Slow);
        // The start's read, which the reconciliation's baseline shares, found only the warning.
        QTRY_VERIFY_WITH_TIMEOUT(catalogueRunsEnded(h, machine, 1), Slow);
        QTest::qWait(50);
        const QString record = AppSettings::scheduledTasksStoreFile();
        // The file must be missing or empty. Even an empty array would count as a baseline, and
        // both tasks would then be new later.
        QVERIFY(storeFile(record).isEmpty());

        QVERIFY(machine.run({"task", "disable", "\\Vendor\\Update"}));
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        h.settle().elapse(5000);
        // Lets queued handlers run first, so that the checks that nothing was raised don't come
        // too early.
        QCoreApplication::processEvents();
        QVERIFY(!h.engine().alertWindowActive());
        QCOMPARE(h.engine().alertQueue().size(), 0);
        // No window exists to decide in, so the decision is given to the engine directly.
        // Accepting a deletion would normally rewrite the record.
        auto stored = std::make_shared<ScheduledTaskEntity>();
        stored->setUri("\\Vendor\\Clean");
        h.engine().acceptEventChange(EventType::ENTRY_DELETE, stored);
        // The event read the catalogue again, and found only the warning again.
        QTRY_VERIFY_WITH_TIMEOUT(catalogueRunsEnded(h, machine, 2), Slow);
        QTest::qWait(50);
        // Neither the event nor the decision may have written the record while the catalogue was
        // still unread.
        QVERIFY(storeFile(record).isEmpty());
        QVERIFY(h.drivers().started().isEmpty());

        QVERIFY(machine.run({"control", "fail", "collect-scheduled-tasks", "off"}));
        // Brings the task back to its first state and also causes the file event that makes the
        // engine read the catalogue again.
        QVERIFY(machine.run({"task", "enable", "\\Vendor\\Update"}));
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        h.settle().elapse(5000);
        // Clean had no event of its own, so finding it shows that the whole catalogue was stored
        // and not just the task that changed.
        QTRY_VERIFY_WITH_TIMEOUT(storeFile(record).contains("\\\\Vendor\\\\Clean"), Slow);
        QVERIFY(storeFile(record).contains("\\\\Vendor\\\\Update"));
        QCoreApplication::processEvents();
        QVERIFY(h.drivers().started().isEmpty());
        // The baseline takes the state at the time of the read: Update was disabled in between but
        // is enabled again by now.
        for (const auto &task : h.engine().scheduledTaskStore().items())
            QCOMPARE(task->startupState(), QStringLiteral("Enabled"));

        // The same change raised nothing while there was no baseline; now it must be reported.
        QVERIFY(machine.run({"task", "disable", "\\Vendor\\Update"}));
        QTRY_VERIFY_WITH_TIMEOUT(h.settle().anyActive(), Slow);
        h.settle().elapse(5000);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(text(h.drivers().latest()->notification(), "changeDescription"),
                 QStringLiteral("The status has changed from Enabled to Disabled"));
    }

    void pausedNothingRunsAndResumeReportsWhatChanged()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start({.environment = true, .startup = true}));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        // The outcome is kept so that its done flag can be polled while the event loop carries the
        // task on.
        auto paused = runTask(h.engine().pauseAllMonitoring());
        QTRY_VERIFY(paused->done);
        // With no active timer left, no poll can start during the pause.
        QVERIFY(h.timers().active().isEmpty());
        QVERIFY(machine.run({"reg", "set", UserRun, "WhilePaused", "REG_SZ", "C:\\paused.exe"}));
        QTest::qWait(50);
        QVERIFY(h.drivers().started().isEmpty());

        // Counted after the last change to the machine and just before the resume, so the
        // difference holds only the runs that resuming starts.
        const qsizetype journalBefore = machine.journal().size();
        auto resumed = runTask(h.engine().resumeAllMonitoring());
        QTRY_VERIFY(resumed->done);
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        // One collection of each enabled source.
        QCOMPARE(machine.journal().size() - journalBefore, 2);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("WhilePaused"));
    }

    void aWindowClosedWithoutDecisionMakesWayAndAppliesNothing()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QVERIFY(machine.run({"reg", "set", UserRun, "One", "REG_SZ", "C:\\one.exe"}));
        // This poll takes One in before the real test, so that just Two and Three are left for the
        // alerts below.
        QVERIFY(poll(h, EngineHarness::startupInterval)); // the first answer after an empty baseline
        QVERIFY(machine.run({"reg", "set", UserRun, "Two", "REG_SZ", "C:\\two.exe"}));
        QVERIFY(machine.run({"reg", "set", UserRun, "Three", "REG_SZ", "C:\\three.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        // Ends the window without sending accept or reject, which leaves the engine with an alert
        // that was never answered.
        h.drivers().latest()->closeWithoutDecision();
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // The watchdog is fired by hand, twice and with no real time between, after which the
        // waiting alert must get a window of its own.
        h.timers().fire(EngineHarness::watchdogInterval);
        h.timers().fire(EngineHarness::watchdogInterval);
        // Two starts in all: the window that was closed and the one for the next alert.
        QTRY_COMPARE(h.drivers().started().size(), 2);
        // Closing decides nothing, so both values must still be in the registry.
        QVERIFY(machine.registryValue(UserRun, "Two"));
        QVERIFY(machine.registryValue(UserRun, "Three"));
    }

    void failuresGiveTheirDialogsAndReplies()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        // The collector exits non-zero.
        QVERIFY(machine.run({"control", "fail", "powershell", "--exit", "1", "--times", "1"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        // The failure must be shown exactly once, with the text of the source that failed.
        QTRY_COMPARE(h.dialogs().count("Fatal Error"), 1);
        QCOMPARE(h.dialogs().dialogs().front().message,
                 QStringLiteral("The collection of Windows startup applications failed"));
        // The flag must be released after a failure as well; the polls further down need a new
        // collection to start.
        QVERIFY(!h.engine().startupCollecting());
        // A failed collection must not be taken for an empty listing, which would make Known look
        // deleted.
        QVERIFY(storeFile(AppSettings::startupStoreFile()).contains("Known"));

        // A removal Windows refuses: the reply names the error and the alert stays.
        QVERIFY(machine.run({"reg", "set", MachineRun, "Protected", "REG_SZ", "C:\\protected.exe"}));
        // With this key set to need administrator rights and the consent refused, the removal
        // below is certain to fail.
        QVERIFY(machine.run({"reg", "admin", MachineRun, "on"}));
        QVERIFY(machine.run({"control", "consent", "refuse"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        window->decide(Bridge::Reject);
        QTRY_COMPARE_WITH_TIMEOUT(replies->size(), 1, Slow);
        // The prefix is what sets a failed decision apart from the JSON replies that close the
        // window or bring the next alert.
        QVERIFY2(replies->first().startsWith("error: "), qPrintable(replies->first()));
        QVERIFY(machine.registryValue(MachineRun, "Protected"));
        // The alert stays active after the error, and the value is still there to be decided on.
        QVERIFY(h.engine().alertWindowActive());
    }

    // A consent prompt left open stops nothing: the engine's timers still collect, and the
    // decision ends once the prompt is answered.
    void aConsentPromptLeftOpenFreezesNothing()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);

        QVERIFY(machine.run({"reg", "set", MachineRun, "Protected", "REG_SZ", "C:\\protected.exe"}));
        QVERIFY(machine.run({"reg", "admin", MachineRun, "on"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        QCOMPARE(nameOf(window), QStringLiteral("Protected"));
        auto replies = recordReplies(window);
        // Set before the decision, so that the prompt is held open from the start and the removal
        // can't run through.
        QVERIFY(machine.run({"control", "consent", "delay"}));
        window->decide(Bridge::Reject);
        // The removal is under way (its entry held) and cannot end before the prompt is answered.
        QTRY_COMPARE_WITH_TIMEOUT(h.engine().pendingStartupEntries().size(), 1, Slow);
        // Each poll waits for its collection to end, so two that succeed show that the open prompt
        // doesn't block the engine.
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        // No reply may be sent while the prompt is open, because the outcome of the removal isn't
        // known yet.
        QVERIFY(replies->isEmpty());
        QVERIFY(machine.registryValue(MachineRun, "Protected"));

        // Answering the prompt lets the same removal finish; the decision isn't sent a second
        // time.
        QVERIFY(machine.run({"control", "consent", "accept"}));
        QTRY_COMPARE_WITH_TIMEOUT(replies->size(), 1, Slow);
        QVERIFY2(!replies->first().startsWith("error: "), qPrintable(replies->first()));
        QVERIFY(!machine.registryValue(MachineRun, "Protected"));
    }

    void aHungCollectorEndsAtItsTimeOutAndTheNextTickCollects_data()
    {
        QTest::addColumn<QString>("collector"); // winsim's name of the hung run
        // The enum travels as an int, which Qt Test can store without a metatype declaration; the
        // test casts it back.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("fatal");
        QTest::newRow("startup") << "collect-startup-apps" << int(PolledSource::startup)
                                 << "The collection of Windows startup applications failed";
        QTest::newRow("environment") << "environment-listing" << int(PolledSource::environment)
                                     << "The collection of Windows environment variables failed";
        QTest::newRow("services") << "services-listing" << int(PolledSource::services)
                                  << "The collection of Windows Services failed";
    }
    void aHungCollectorEndsAtItsTimeOutAndTheNextTickCollects()
    {
        QFETCH(QString, collector);
        QFETCH(int, source);
        QFETCH(QString, fatal);
        const auto polled = PolledSource(source);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        // All three kinds are seeded, so the baseline holds an item whichever source the row
        // switches on.
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        QVERIFY(machine.run({"env", "set", "user", "KNOWN", "C:\\Known"}));
        QVERIFY(machine.run({"service", "add", "KnownSvc", "--start-mode", "Manual"}));
        EngineHarness h(Sources::system);
        // Monitors that aren't under test stay off, so a fatal dialog or an alert can come only
        // from the source that hangs.
        const EngineHarness::Monitors monitors{.services = polled == PolledSource::services,
                                               .environment = polled == PolledSource::environment,
                                               .startup = polled == PolledSource::startup};
        QVERIFY(h.start(monitors));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        const std::chrono::milliseconds interval = polled == PolledSource::services ? EngineHarness::servicesInterval
                                                   : polled == PolledSource::environment
                                                       ? EngineHarness::environmentInterval
                                                       : EngineHarness::startupInterval;
        // Points to the engine's flag for this source, so that one check below serves all three
        // rows.
        bool (CentralEventProcessor::*collecting)() const =
            polled == PolledSource::services      ? &CentralEventProcessor::servicesCollecting
            : polled == PolledSource::environment ? &CentralEventProcessor::environmentCollecting
                                                  : &CentralEventProcessor::startupCollecting;

        // The collector never ends: only its time-out can end the run. The short limit is the
        // hung run's alone; the next run has the usual one, however slow the machine.
        QVERIFY(machine.run({"control", "fail", collector, "--hang", "forever", "--times", "1"}));
        h.systemSources().setCollectionTimeout(std::chrono::milliseconds(200));
        QVERIFY(poll(h, interval));
        h.systemSources().setCollectionTimeout(CommandWrapperAsyncFX::defaultTimeout);
        // On a slow machine the time-out may end the collector before it read its one hang;
        // the hang goes, so the next run is a good one either way.
        QVERIFY(machine.run({"control", "fail", collector, "off"}));
        // The collection that timed out must no longer count as running when the poll is over,
        // since the next tick has to start a new one.
        QVERIFY(!(h.engine().*collecting)());
        QTRY_COMPARE(h.dialogs().count("Fatal Error"), 1);
        QCOMPARE(h.dialogs().dialogs().front().message, fatal);
        // The failure gives a dialog but no alert: what the hung run didn't deliver must not be
        // taken for deletions.
        QVERIFY(h.drivers().started().isEmpty());

        // Something changed meanwhile; the next tick runs a new collection that reports it.
        if (polled == PolledSource::startup)
            QVERIFY(machine.run({"reg", "set", UserRun, "Added", "REG_SZ", "C:\\added.exe"}));
        else if (polled == PolledSource::environment)
            QVERIFY(machine.run({"env", "set", "user", "ADDED", "C:\\Added"}));
        else
            QVERIFY(machine.run({"service", "add", "AddedSvc", "--start-mode", "Manual"}));
        QVERIFY(poll(h, interval));
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        const QString added = nameOf(h.drivers().latest());
        // Covers the three names in one check: Added and AddedSvc share the prefix, while ADDED
        // needs its own comparison because startsWith() respects case.
        QVERIFY2(added.startsWith("Added") || added == "ADDED", qPrintable(added));
        // The failure was shown once, not again by the good run.
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
    }

    void atExitWindowsCloseAndNoStoreChanges()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QVERIFY(machine.run({"reg", "set", UserRun, "Late", "REG_SZ", "C:\\late.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY(h.drivers().latest());
        // Lets writes that are still on their way reach the file before it is copied for the
        // comparison.
        QTest::qWait(50);
        // Taken while the alert for Late is undecided; closing the window at exit must not settle
        // it either way.
        const QByteArray before = storeFile(AppSettings::startupStoreFile());

        // A collection is running when the program exits.
        h.engine().clearCollecting(PolledSource::startup);
        // Started without waiting, so the collector is still at work when the stop begins.
        h.engine().refreshStartupApplications();
        auto stopped = runTask(h.engine().stopAllWatchesAndCloseWindows());
        QTRY_VERIFY(stopped->done);
        QVERIFY(h.broker().openSubWindowIds().isEmpty());
        // Once the stop reports that it is done, the collector's process must have ended too, not
        // merely have been told to.
        QCOMPARE(h.processes().activeCount(), 0);
        // Leaves time for a late result to be written; the file must then still match byte for
        // byte.
        QTest::qWait(100);
        QCOMPARE(storeFile(AppSettings::startupStoreFile()), before);
    }
};

// Runs the private slots as tests; a slot ending in _data supplies the rows for the test of the
// same name.
QTEST_MAIN(TestMonitoringEndToEnd)
#include "test_monitoring_e2e.moc"
