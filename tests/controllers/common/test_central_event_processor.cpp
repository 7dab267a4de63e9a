/*
 * Drives a CentralEventProcessor through an EngineHarness that scripts the listings, fires timers
 * on request and plays the alert windows. A typical test starts the engine so that the first
 * listing becomes the baseline, scripts a changed listing, fires the poll timer by its interval,
 * waits for an alert window and answers it with a Bridge action. The results are read from the
 * stores in memory, the store files, the alert queue and the recorded calls to Windows. Order
 * matters: a change scripted before the baseline is absorbed silently, and replies are recorded
 * from before the decision because a closing window takes its driver along.
 */
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "controllers/services/services_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/os/host_paths.h"
#include "models/os/os_commands.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"

using Json = nlohmann::ordered_json;
using Bridge = NotificationActionBridge;

namespace {

// In these comma-separated lines the second field is the name, the third the command, the fifth
// the enabled flag and the last the identity. RunA and RunADisabled are therefore one entry, A, in
// two states: going from one to the other is a modification, while a first RunB is a creation.
const QString RunA = QStringLiteral("Registry,App A,C:\\a.exe,HKCU\\Run,True,Vendor,A");
const QString RunADisabled = QStringLiteral("Registry,App A,C:\\a.exe,HKCU\\Run,False,Vendor,A");
const QString RunB = QStringLiteral("Registry,App B,C:\\b.exe,HKCU\\Run,True,Vendor,B");
const QString RunC = QStringLiteral("Registry,App C,C:\\c.exe,HKCU\\Run,True,Vendor,C");
// The command field is empty and the identity holds bars. The commas still separate the fields, so
// the identity comes out whole as Store|Vendor.App|Task.
const QString StoreS = QStringLiteral("Store,Store App,,Vendor.App_8wekyb3d8bbwe,True,Vendor,Store|Vendor.App|Task");
const QString TasksFolder = QStringLiteral("C:\\Windows\\System32\\Tasks");

// Returns the first non-empty text among identity, name and uri, so one helper serves all the
// sources. The order shows in the results: a startup entry answers B rather than App B, and the
// task with uri \New answers New.
QString identityOf(const Json &record)
{
    const auto item = record.find("sourceItem");
    // A record without an item gives an empty string, so a wrong record fails the caller's
    // comparison instead of throwing a JSON exception.
    if (item == record.end() || !item->is_object())
        return {};
    for (const char *key : {"identity", "name", "uri"}) {
        const auto value = item->find(key);
        if (value != item->end() && value->is_string() && !value->get<std::string>().empty())
            return QString::fromStdString(value->get<std::string>());
    }
    return {};
}

// The replies a window received, kept beyond the window: a "close" reply ends it.
std::shared_ptr<QStringList> recordReplies(AlertWindowDriver *window)
{
    // The list is shared between the caller and the connected lambda, so the replies stay readable
    // after the driver and its connection are gone.
    auto replies = std::make_shared<QStringList>();
    QObject::connect(window, &AlertWindowDriver::replyReceived,
                     [replies](const QString &reply) { replies->append(reply); });
    return replies;
}

QString eventOf(const Json &record)
{
    // A record without the field reads as an empty string. The values compared here are wire names
    // such as entryCreate, not the EventType.ENTRY_CREATE form used in queue keys.
    return QString::fromStdString(record.value("eventType", std::string()));
}

// Builds a task as the live catalogue would list it. The uri has to begin with a backslash because
// it is appended to the folder as it stands: \Vendor\Update gives
// C:\Windows\System32\Tasks\Vendor\Update, the same path the tests write their task files to. The
// state is given as "true" or "false" and reads back as Enabled or Disabled.
std::shared_ptr<ScheduledTaskEntity> liveTask(const QString &uri, const QString &state)
{
    auto task = std::make_shared<ScheduledTaskEntity>();
    task->setUri(uri);
    task->fullPath = TasksFolder + uri;
    task->setState(state);
    return task;
}

// Keeps the order of the store, so comparisons with a list such as A, B also check that new
// entries are appended.
QStringList storedIdentities(const std::vector<std::shared_ptr<StartupEntity>> &items)
{
    QStringList identities;
    for (const auto &item : items)
        identities << item->identity;
    return identities;
}

} // namespace

// Every test builds its own EngineHarness, so stores, windows, timers and recorded calls start
// fresh each time. The static helpers cover the steps most startup tests share: take a baseline,
// then run one more collection.
class TestCentralEventProcessor : public QObject {
    Q_OBJECT

private:
    // Runs one startup collection through the poll timer and waits for its comparison.
    static bool collectStartup(EngineHarness &h, const QStringList &lines)
    {
        // The spy has to exist before the timer fires, or a collection that ends quickly would
        // emit its signal unseen and the wait would run into its five seconds.
        QSignalSpy done(&h.engine(), &CentralEventProcessor::collectionFinished);
        h.sources().setOutput(PolledSource::startup, lines);
        // fire returns how many timers with that interval it triggered. Anything but 1 means the
        // source is not polled, or is polled twice, and the helper fails at once instead of timing
        // out.
        if (h.timers().fire(EngineHarness::startupInterval) != 1)
            return false;
        return QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000);
    }

    // Scripts the listing before starting, because the engine collects at start and that first
    // answer becomes the baseline. The wait ends when the collecting flag clears, which also
    // happens after a failed collection, so true does not prove that a baseline was taken. The
    // store file may be written later still; tests that need its content poll for it.
    static bool startWithStartup(EngineHarness &h, const QStringList &lines,
                                 EngineHarness::Monitors monitors = EngineHarness::onlyStartup)
    {
        h.sources().setOutput(PolledSource::startup, lines);
        if (!h.start(monitors))
            return false;
        return QTest::qWaitFor([&] { return !h.engine().startupCollecting(); }, 5000);
    }

    static QByteArray startupFile()
    {
        return EngineHarness::readHostFile(os::toHostPath(AppSettings::startupStoreFile()));
    }

private Q_SLOTS:
    // Two runs over the same machine state: the first has no record and must store everything
    // silently, the second compares with the records and must find nothing to say.
    void firstRunTakesBaselinesWithoutAlertsAndARestartStaysSilent()
    {
        EngineHarness h;
        // The header line is optional in these listings: most tests leave it out, and a listing
        // that has nothing else counts as empty.
        h.sources().setOutput(PolledSource::startup, {"StartupType,Name", RunA, RunB});
        h.sources().setOutput(PolledSource::environment, {"Scope,Name,Value", "User,TEMP,C:\\Temp"});
        h.sources().setOutput(PolledSource::services, {"Spooler,Auto", "Fax,Manual"});
        h.sources().liveTasks = {liveTask("\\Vendor\\Update", "true")};
        QVERIFY(h.start());
        QVERIFY(h.engine().isInitialised());
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().environmentCollecting() &&
                    !h.engine().servicesCollecting());

        // The collecting flags clear before the saves are known to be on disk, so each of the four
        // store files is polled for an item of its own baseline.
        QTRY_VERIFY(startupFile().contains("\"identity\": \"B\""));
        QTRY_VERIFY(EngineHarness::readHostFile(os::toHostPath(AppSettings::environmentStoreFile())).contains("TEMP"));
        QTRY_VERIFY(EngineHarness::readHostFile(os::toHostPath(AppSettings::servicesStoreFile())).contains("Fax"));
        QTRY_VERIFY(
            EngineHarness::readHostFile(os::toHostPath(AppSettings::scheduledTasksStoreFile())).contains("Vendor"));
        // The baseline and the reconciliation share one live task collection.
        QCOMPARE(h.sources().liveTaskCollections, 1);
        // Lets queued signals and window requests run first; without this the two checks below
        // could pass simply because an alert had not got round to opening.
        QCoreApplication::processEvents();
        QVERIFY(h.broker().openSubWindowIds().isEmpty());
        QCOMPARE(h.engine().alertQueue().size(), 0);

        // Three poll timers with their own intervals, and the task watcher.
        QCOMPARE(h.timers().active(EngineHarness::servicesInterval).size(), 1);
        QCOMPARE(h.timers().active(EngineHarness::environmentInterval).size(), 1);
        QCOMPARE(h.timers().active(EngineHarness::startupInterval).size(), 1);
        QVERIFY(h.engine().scheduledTasksWatcher());

        // The scripted listings are unchanged, so this start compares them with the saved records.
        QVERIFY(h.restart());
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().environmentCollecting() &&
                    !h.engine().servicesCollecting());
        QVERIFY(h.raisedNothing());
        QVERIFY(h.broker().openSubWindowIds().isEmpty());
    }

    // An empty listing is a baseline like any other: the first entry that appears afterwards is
    // new, in this run and after a restart over the empty record.
    void anEmptyFirstAnswerIsTheBaseline()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {"StartupType,Name"}));
        // Having zero items does not make it a first run again. The state depends on a baseline
        // having been taken, which the file shows as an empty JSON list.
        QVERIFY(!h.engine().startupStore().isFirstRun());
        QTRY_COMPARE(startupFile(), QByteArray("[]"));
        QVERIFY(collectStartup(h, {RunA}));
        QTRY_VERIFY(h.drivers().latest());

        // A was alerted but not decided, so the record on disk is still the empty list and A has
        // to be reported as new a second time.
        h.sources().setOutput(PolledSource::startup, {RunA});
        QVERIFY(h.restart());
        QVERIFY(!h.engine().startupStore().isFirstRun());
        QTRY_VERIFY(h.drivers().latest());
    }

    // A listing that stops before its end line, though its run succeeded, is a failed
    // collection: nothing is compared, taken as a baseline or read as deleted.
    void aListingCutShortIsAFailedCollection()
    {
        EngineHarness h;
        // A whole listing first, so there are two stored entries that the cut one could wrongly
        // report as deleted.
        QVERIFY(startWithStartup(h, {RunA, RunB}));
        h.sources().cutListings = true;
        QVERIFY(collectStartup(h, {RunA}));
        QTRY_COMPARE(h.dialogs().count("Fatal Error"), 1);
        QCOMPARE(h.engine().alertQueue().size(), 0);
        QVERIFY(!h.engine().alertWindowActive());
        // The cut answer listed A alone, yet B is still stored: the entries from before the
        // failure are kept as they were.
        QCOMPARE(h.engine().startupStore().items().size(), std::size_t(2));

        // Nor is a cut first listing a baseline: the next whole one is.
        EngineHarness fresh;
        fresh.sources().cutListings = true;
        // The helper succeeds although the collection fails, because the collecting flag clears
        // either way. The next line shows that no baseline came of it.
        QVERIFY(startWithStartup(fresh, {RunA}));
        QVERIFY(fresh.engine().startupStore().isFirstRun());
        fresh.sources().cutListings = false;
        // Both entries are taken silently. Had the cut listing counted as a baseline holding A, B
        // would raise an alert here.
        QVERIFY(collectStartup(fresh, {RunA, RunB}));
        QVERIFY(!fresh.engine().startupStore().isFirstRun());
        QCOMPARE(fresh.engine().alertQueue().size(), 0);
        QVERIFY(!fresh.engine().alertWindowActive());

        // A console that doubles its line breaks leaves blank lines after the end line: still whole.
        fresh.sources().cutListings = true;
        // The cut listing above may already have opened a dialog, so the check compares with the
        // count so far instead of expecting zero.
        const int failures = fresh.dialogs().count("Fatal Error");
        // With cutListings set the end line has to come from the test itself, here with a trailing
        // carriage return and two blank lines behind it. No new dialog means that the listing was
        // accepted as complete.
        QVERIFY(collectStartup(fresh, {RunA, RunB, OsCommands::listingEnd + "\r", "", ""}));
        QCOMPARE(fresh.dialogs().count("Fatal Error"), failures);
        QCOMPARE(fresh.engine().startupStore().items().size(), std::size_t(2));
    }

    // Two rules of the service baseline in one run: a failed collection leaves nothing behind, and
    // a name listed twice is stored once.
    void aServiceBaselineKeepsOneServicePerNameAndIsReloadedAfterAFailure()
    {
        EngineHarness h;
        // No service output is scripted, so the first collection stays open until answer() ends it
        // by hand.
        QVERIFY(h.start(EngineHarness::onlyServices));
        // The first collection fails half-way: what it appended is dropped by the reload.
        QTRY_COMPARE(h.sources().runningCount(PolledSource::services), 1);
        // Delivers a line and then a failure. Old was received before the run broke off and must
        // not survive into the baseline taken below.
        QVERIFY(h.sources().answer(PolledSource::services, {"Old,Auto"}, "Failure: the pipeline stopped"));
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        QVERIFY(h.engine().serviceStore().isFirstRun());

        // Four lines give three services: Spooler is listed twice and kept once, while
        // CDPUserSvc_1 and CDPUserSvc_2 differ in their suffix and both stay. Old is gone.
        h.sources().setOutput(PolledSource::services,
                              {"CDPUserSvc_1,Auto", "CDPUserSvc_2,Auto", "Spooler,Auto", "Spooler,Auto"});
        QCOMPARE(h.timers().fire(EngineHarness::servicesInterval), 1);
        QTRY_VERIFY(!h.engine().servicesCollecting());
        // The store was still on its first run after the failure, so this collection is taken as
        // the baseline and raises no alert.
        QTRY_VERIFY(!h.engine().serviceStore().isFirstRun());
        QStringList names;
        for (const auto &service : h.engine().serviceStore().items())
            names << service->name;
        QCOMPARE(names, (QStringList{"CDPUserSvc_1", "CDPUserSvc_2", "Spooler"}));
        QVERIFY(!h.engine().alertWindowActive());
    }

    // Follows one new entry from its alert through Reject to the next collection: what the window
    // is given, what Windows is asked to do and what is left in memory and on disk.
    void aNewEntryRejectedIsRemovedAndStaysSilent()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB}));

        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        // The start arguments carry the record wrapped in "notification".
        const QStringList started = window->startArguments();
        // Three start arguments are expected: the literal multi_window, the window's id as text,
        // and the JSON record.
        QCOMPARE(started.value(0), QStringLiteral("multi_window"));
        QCOMPARE(started.value(1), QString::number(window->windowId()));
        const Json arguments = Json::parse(started.value(2).toStdString());
        QVERIFY(arguments.contains("notification"));
        QCOMPARE(identityOf(arguments["notification"]), QStringLiteral("B"));
        QCOMPARE(window->title(), QStringLiteral("Quorvane ALERT"));
        // The window is 500 by 920, here with its right edge at 1370 + 500 = 1870. When the
        // display cannot be read, another test expects the same size at 80, 80.
        QCOMPARE(window->frame(), QRectF(1370, 70, 500, 920));
        // The new entry is in memory before the decision.
        QCOMPARE(storedIdentities(h.engine().startupStore().items()), (QStringList{"A", "B"}));

        window->decide(Bridge::Reject);
        QTRY_COMPARE((*replies).size(), 1);
        QCOMPARE((*replies).first(), QStringLiteral("{\"status\":\"close\"}"));
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // calls records what the engine asked of Windows, in order. Rejecting a creation is a
        // removal; comparing the whole list also proves that nothing else was touched.
        QCOMPARE(h.sources().calls, QStringList{"remove App B"});
        QCOMPARE(storedIdentities(h.engine().startupStore().items()), QStringList{"A"});
        QTRY_VERIFY(!startupFile().contains("\"identity\": \"B\""));
        QVERIFY(!h.engine().alertWindowActive());

        // Windows no longer lists B and the store has dropped it too, so both sides agree. Had B
        // stayed in memory, this collection would report a deletion.
        QVERIFY(collectStartup(h, {RunA}));
        QCOMPARE(h.engine().alertQueue().size(), 0);
        QVERIFY(!h.engine().alertWindowActive());
    }

    // A Store startup task cannot be removed: Reject disables it and keeps it, disabled, in the store.
    void aRejectedNewStoreTaskIsDisabledNotRemoved()
    {
        // Unlike the registry entry of the test before, the Store task leads to a disabling call
        // and no removal call.
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, StoreS}));
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        QCOMPARE(h.sources().calls, QStringList{"setStartupEnabled Store|Vendor.App|Task false"});
        // The entry stays in the store because Windows still has it; if it were dropped, the next
        // listing would report it as new again. Its stored state has to be Disabled for the same
        // reason, or that listing would look like a modification.
        QCOMPARE(storedIdentities(h.engine().startupStore().items()), (QStringList{"A", "Store|Vendor.App|Task"}));
        QCOMPARE(h.engine().startupStore().items().back()->startupState(), QString("Disabled"));
        QVERIFY(!h.engine().alertWindowActive());
    }

    // An accepted entry becomes part of the record together with its note, so neither a further
    // collection nor a restart may raise it again.
    void anAcceptedEntryStaysAcceptedAcrossCollectionsAndARestart()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB}));
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Accept, "known updater");
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // Waits until the decision is on disk, since the restart below reads the file and would
        // alert again if B were not in it.
        QTRY_VERIFY(startupFile().contains("known updater"));

        QVERIFY(collectStartup(h, {RunA, RunB}));
        QVERIFY(!h.engine().alertWindowActive());
        h.sources().setOutput(PolledSource::startup, {RunA, RunB});
        QVERIFY(h.restart());
        QTRY_VERIFY(!h.engine().startupCollecting());
        QVERIFY(h.raisedNothing());
        // The last item is B, and its note now comes from the file, not from the memory of the
        // first run.
        QCOMPARE(h.engine().startupStore().items().back()->userNote, QStringLiteral("known updater"));
    }

    // New items of three sources are found, one is accepted and the rest stay open. The record
    // files must hold just what was decided, so that the open ones are raised again by the next
    // run.
    void undecidedNewItemsStayOutOfTheRecordAndAlertAgainAfterARestart()
    {
        EngineHarness h;
        h.sources().setOutput(PolledSource::environment, {"Scope,Name,Value", "User,TEMP,C:\\Temp"});
        h.sources().setOutput(PolledSource::services, {"Spooler,Auto"});
        QVERIFY(startWithStartup(h, {RunA}, {.services = true, .environment = true, .startup = true}));
        QTRY_VERIFY(!h.engine().environmentCollecting() && !h.engine().servicesCollecting());

        // B opens the window and C waits behind it. The variable NEW and the service Fax join the
        // queue through their own timers below.
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        h.sources().setOutput(PolledSource::environment, {"Scope,Name,Value", "User,TEMP,C:\\Temp", "User,NEW,x"});
        QCOMPARE(h.timers().fire(EngineHarness::environmentInterval), 1);
        QTRY_VERIFY(!h.engine().environmentCollecting());
        h.sources().setOutput(PolledSource::services, {"Spooler,Auto", "Fax,Manual"});
        QCOMPARE(h.timers().fire(EngineHarness::servicesInterval), 1);
        QTRY_VERIFY(!h.engine().servicesCollecting());
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        QCOMPARE(identityOf(window->notification()), QStringLiteral("B"));
        auto replies = recordReplies(window);
        window->decide(Bridge::Accept);
        QTRY_COMPARE((*replies).size(), 1);
        // Once B's acceptance is on disk, the file shows a save that happened while C was
        // undecided. That makes the check for C below meaningful.
        QTRY_VERIFY(startupFile().contains("\"identity\": \"B\""));
        // Listed in this run, but the record holds only what was decided.
        QCOMPARE(storedIdentities(h.engine().startupStore().items()), (QStringList{"A", "B", "C"}));
        QVERIFY(!startupFile().contains("\"identity\": \"C\""));
        // Any later save of a store keeps the undecided ones out.
        window->decide(Bridge::Dismissed);
        // Saves these stores directly, as any other change to them might. NEW and Fax are in
        // memory but must be filtered out of what is written, while TEMP, part of the baseline,
        // must be there.
        awaitTask(h.engine().environmentStore().save());
        awaitTask(h.engine().serviceStore().save());
        QVERIFY(!EngineHarness::readHostFile(os::toHostPath(AppSettings::environmentStoreFile())).contains("NEW"));
        QVERIFY(EngineHarness::readHostFile(os::toHostPath(AppSettings::environmentStoreFile())).contains("TEMP"));
        QVERIFY(!EngineHarness::readHostFile(os::toHostPath(AppSettings::servicesStoreFile())).contains("Fax"));
        // Not alerted again in this run while it stays undecided.
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));

        h.sources().setOutput(PolledSource::startup, {RunA, RunB, RunC});
        // The old windows are closed before the restart so that the new run has to open one of its
        // own; the count of started drivers then tells whether it did.
        awaitTask(h.engine().stopAllWatchesAndCloseWindows());
        const qsizetype windowsBefore = h.drivers().started().size();
        QVERIFY(h.restart());
        QTRY_VERIFY(h.drivers().started().size() > windowsBefore);
        // Three alerts are expected: one on show and two waiting. C is among them although it was
        // dismissed, since a dismissal leaves the item undecided.
        QTRY_COMPARE(h.engine().alertQueue().size(), 2);
        const Json shown = h.drivers().latest()->notification()["sourceItem"];
        QStringList alerted{QString::fromStdString(shown.value("name", std::string()))};
        for (const QueuedAlert &queued : h.engine().alertQueue().alerts())
            alerted << queued.notification.sourceItem->name;
        // Which source reports first is not fixed, so the names are sorted before they are
        // compared.
        alerted.sort();
        QCOMPARE(alerted, (QStringList{"App C", "Fax", "NEW"}));
    }

    // Six rows: three sources, each with a note and with always ignore. The source travels as an
    // int, which Qt Test can store without a metatype for the enum.
    void aNoteOrAlwaysIgnoreSetOnAnUndecidedItemLeavesItUndecided_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("ignore"); // always ignore, else a note
        for (const auto &[source, name] :
             {std::pair{PolledSource::startup, "startup entry"}, std::pair{PolledSource::environment, "variable"},
              std::pair{PolledSource::services, "service"}}) {
            QTest::addRow("note on a new %s", name) << int(source) << false;
            QTest::addRow("always ignore on a new %s", name) << int(source) << true;
        }
    }
    // Editing an item from its page is not a decision on its alert. Whichever field is edited, the
    // item must stay undecided, stay out of the file and be raised again as new after a restart.
    void aNoteOrAlwaysIgnoreSetOnAnUndecidedItemLeavesItUndecided()
    {
        QFETCH(int, source);
        QFETCH(bool, ignore);
        const auto polled = PolledSource(source);
        const QStringList environment{"Scope,Name,Value", "User,TEMP,C:\\Temp"};
        const QStringList services{"Spooler,Auto"};
        EngineHarness h;
        h.sources().setOutput(PolledSource::environment, environment);
        h.sources().setOutput(PolledSource::services, services);
        QVERIFY(startWithStartup(h, {RunA}, {.services = true, .environment = true, .startup = true}));
        QTRY_VERIFY(!h.engine().environmentCollecting() && !h.engine().servicesCollecting());

        // One new item of the source, on show and undecided.
        QString name;
        QString file;
        std::chrono::milliseconds interval{};
        // Each branch adds one new item to the listing its source already has and notes the name
        // to look for, the store file and the interval of the timer to fire. The steps after the
        // branches are common to all three.
        if (polled == PolledSource::startup) {
            name = "App B";
            file = AppSettings::startupStoreFile();
            h.sources().setOutput(PolledSource::startup, {RunA, RunB});
            interval = EngineHarness::startupInterval;
        } else if (polled == PolledSource::environment) {
            name = "NEW";
            file = AppSettings::environmentStoreFile();
            h.sources().setOutput(PolledSource::environment, environment + QStringList{"User,NEW,x"});
            interval = EngineHarness::environmentInterval;
        } else {
            name = "Fax";
            file = AppSettings::servicesStoreFile();
            h.sources().setOutput(PolledSource::services, services + QStringList{"Fax,Manual"});
            interval = EngineHarness::servicesInterval;
        }
        // Made before the timer fires, so that the end of the collection cannot be missed.
        QSignalSpy done(&h.engine(), &CentralEventProcessor::collectionFinished);
        QCOMPARE(h.timers().fire(interval), 1);
        QTRY_VERIFY(!done.isEmpty());
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(QString::fromStdString(h.drivers().latest()->notification()["sourceItem"].value("name", "")), name);

        // The page edits the listed item itself, as its note field and menu do.
        const QString note = "seen it";
        const QString path = os::toHostPath(file);
        // Read before the edit, because the proof is that the file has the same bytes before and
        // after it.
        const QByteArray before = EngineHarness::readHostFile(path);
        // The three branches do the same through different controllers: find the listed object by
        // name, edit that very object, wait for the edit to end and ask the store whether the
        // object is still undecided. Passing a copy would not test the entry that the alert refers
        // to.
        if (polled == PolledSource::startup) {
            std::shared_ptr<StartupEntity> listed;
            for (const auto &entry : h.engine().startupStore().items())
                listed = entry->name == name ? entry : listed;
            QVERIFY(listed);
            StartupProgramsController &pages = *h.engine().getStartupProgramsController();
            awaitTask(ignore ? pages.setAlwaysIgnore(listed, true) : pages.setUserNotes(listed, note));
            QVERIFY(h.engine().startupStore().isUndecided(listed));
        } else if (polled == PolledSource::environment) {
            std::shared_ptr<EnvironmentVariableEntity> listed;
            for (const auto &variable : h.engine().environmentStore().items())
                listed = variable->name == name ? variable : listed;
            QVERIFY(listed);
            EnvironmentController &pages = *h.engine().getEnvironmentController();
            awaitTask(ignore ? pages.setAlwaysIgnore(listed, true) : pages.setUserNotes(listed, note));
            QVERIFY(h.engine().environmentStore().isUndecided(listed));
        } else {
            std::shared_ptr<ServiceEntity> listed;
            for (const auto &service : h.engine().serviceStore().items())
                listed = service->name == name ? service : listed;
            QVERIFY(listed);
            ServicesController &pages = *h.engine().getServicesController();
            awaitTask(ignore ? pages.setAlwaysIgnore(listed, true) : pages.setUserNotes(listed, note));
            QVERIFY(h.engine().serviceStore().isUndecided(listed));
        }
        // Saved, and the record still holds only what was decided.
        const QByteArray after = EngineHarness::readHostFile(path);
        // Without this check the comparison below would also pass if the file could not be read
        // either time, as two empty answers are equal.
        QVERIFY(!after.isEmpty());
        QCOMPARE(after, before);
        QVERIFY(!after.contains(name.toUtf8()));
        QVERIFY(h.engine().alertWindowActive());

        // Stops the first run with its alert still open, then counts the windows so far, so that
        // the one opened after the restart can be told from the old one.
        awaitTask(h.engine().stopAllWatchesAndCloseWindows());
        const qsizetype windowsBefore = h.drivers().started().size();
        QVERIFY(h.restart());
        QTRY_VERIFY(h.drivers().started().size() > windowsBefore);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(QString::fromStdString(h.drivers().latest()->notification()["sourceItem"].value("name", "")), name);
        // It is raised as a creation, not as a modification, which shows that the record does not
        // know the item. The always-ignore mark set earlier went with the undecided item, so it
        // does not silence the alert either.
        QCOMPARE(eventOf(h.drivers().latest()->notification()), QStringLiteral("entryCreate"));
    }

    // Three alerts pass through one window. B is on show, C waits, and a repeated listing adds A's
    // change but no second B or C. Each decision is answered with the next alert, and the last one
    // with a request to close.
    void duplicatesAreDroppedAndDecisionsWalkTheQueueInOneWindow()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        QTRY_VERIFY(h.drivers().latest());
        // The same changes again, while one is on show and one waits: nothing new.
        QVERIFY(collectStartup(h, {RunADisabled, RunB, RunC}));
        QCOMPARE(h.engine().alertQueue().size(), 2); // C, and A's modification
        QCOMPARE(h.drivers().started().size(), 1);

        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        QCOMPARE(identityOf(window->notification()), QStringLiteral("B"));
        window->decide(Bridge::Accept);
        QTRY_COMPARE((*replies).size(), 1);
        // While alerts are waiting, the reply has the status next and the driver's notification
        // has moved on to C.
        const Json next = Json::parse((*replies).last().toStdString());
        QCOMPARE(QString::fromStdString(next["status"].get<std::string>()), QStringLiteral("next"));
        QCOMPARE(identityOf(window->notification()), QStringLiteral("C"));

        // The decision applies to C, the alert now on show. The walk goes on to A, whose event is
        // a modification.
        window->decide(Bridge::AlwaysIgnore);
        QTRY_COMPARE((*replies).size(), 2);
        QCOMPARE(identityOf(window->notification()), QStringLiteral("A"));
        QCOMPARE(eventOf(window->notification()), QStringLiteral("entryModify"));

        window->decide(Bridge::Accept);
        QTRY_COMPARE((*replies).size(), 3);
        QCOMPARE((*replies).last(), QStringLiteral("{\"status\":\"close\"}"));
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // All three alerts were shown by the window opened for B.
        QCOMPARE(h.drivers().started().size(), 1);
        QVERIFY(!h.engine().alertWindowActive());
        QTRY_VERIFY(startupFile().contains("\"alwaysIgnore\": true"));
    }

    // One row per polled source with the exact call that undoes the change: the state put back,
    // the start type put back, or the deleted variable written again.
    void modificationsAreRevertedPerSource_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("expectedCall");
        QTest::newRow("startup state") << int(PolledSource::startup) << "setStartupEnabled A true";
        QTest::newRow("service start type")
            << int(PolledSource::services) << "setServiceStartType Spooler Automatic (Delayed Start)";
        QTest::newRow("environment deletion written back")
            << int(PolledSource::environment) << "applyEnvironmentReject entryDelete User TEMP=C:\\Temp";
    }
    // Takes a baseline, changes the listing, rejects the alert and compares the one call made.
    // Afterwards the old listing is scripted again, as if the revert had worked, and must raise
    // nothing.
    void modificationsAreRevertedPerSource()
    {
        QFETCH(int, source);
        QFETCH(QString, expectedCall);
        const auto polled = PolledSource(source);
        EngineHarness h;
        QStringList before, after;
        std::chrono::milliseconds interval{};
        EngineHarness::Monitors monitors = EngineHarness::noMonitors;
        switch (polled) {
        case PolledSource::startup:
            before = {RunA};
            after = {RunADisabled};
            interval = EngineHarness::startupInterval;
            monitors.startup = true;
            break;
        case PolledSource::services:
            // The listing carries no more than name and start mode. The change is Spooler going
            // from Auto to Manual; Fax stays the same and must not cause a call.
            before = {"Spooler,Auto", "Fax,Manual"};
            after = {"Spooler,Manual", "Fax,Manual"};
            interval = EngineHarness::servicesInterval;
            monitors.services = true;
            break;
        case PolledSource::environment:
            // TEMP vanishes while PATH remains. The second variable keeps the later listing from
            // being empty, and an empty listing is not a usable sign of a deletion.
            before = {"User,TEMP,C:\\Temp", "User,PATH,C:\\bin"};
            after = {"User,PATH,C:\\bin"};
            interval = EngineHarness::environmentInterval;
            monitors.environment = true;
            break;
        }
        h.sources().setOutput(polled, before);
        QVERIFY(h.start(monitors));
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().environmentCollecting() &&
                    !h.engine().servicesCollecting());
        // The listing cannot say delayed start, so the stored service is edited directly. The
        // revert has to use these stored values, which is why the expected call says Automatic
        // (Delayed Start) and not plain Automatic.
        if (polled == PolledSource::services) {
            // Stored as automatic with delayed start: that is what a revert puts back.
            auto spooler = h.engine().serviceStore().items().front();
            spooler->delayedAutoStart = "True";
            spooler->startMode = "Auto";
        }

        h.sources().setOutput(polled, after);
        QCOMPARE(h.timers().fire(interval), 1);
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        QCOMPARE(h.sources().calls, QStringList{expectedCall});
        // A reject never changes the store of a change: the stored item is true again in Windows.
        QCOMPARE(h.drivers().latest(), nullptr);

        // The store still holds the state from before the change, so a listing that shows that
        // state again is equal to it. If the reject had altered the store, this collection would
        // raise an alert.
        h.sources().setOutput(polled, before);
        QSignalSpy done(&h.engine(), &CentralEventProcessor::collectionFinished);
        QCOMPARE(h.timers().fire(interval), 1);
        QTRY_VERIFY(!done.isEmpty());
        QVERIFY(!h.engine().alertWindowActive());
    }

    // Follows a real file change through the watcher, the quiet interval, the alert and the
    // revert, and then checks that the engine tells the echo of its own revert from a new change.
    void aTaskChangedOutsideIsReportedAfterTheQuietIntervalAndReverted()
    {
        EngineHarness h;
        const QString file = TasksFolder + "\\Vendor\\Update";
        // The file and the live list agree at the start, so the later write is the first
        // difference there is.
        writeFakeTaskFile(file, "\\Vendor\\Update", "true");
        h.sources().liveTasks = {liveTask("\\Vendor\\Update", "true")};
        QVERIFY(h.start(EngineHarness::onlyTasks));
        // Waits for the baseline both in memory and as finished. A change made while it is pending
        // could be taken into the baseline instead of being reported.
        QTRY_VERIFY(!h.engine().scheduledTaskStore().items().empty());
        QTRY_VERIFY(!h.engine().scheduledTaskStore().baselinePending());
        QVERIFY(h.engine().scheduledTasksWatcher());

        writeFakeTaskFile(file, "\\Vendor\\Update", "false");
        // The write has reached the watcher and started the quiet interval, but no alert may open
        // yet. The harness then lets the 5000 ms pass without a real wait.
        QTRY_VERIFY(h.settle().anyActive());
        QVERIFY(!h.engine().alertWindowActive());
        h.settle().elapse(5000);
        QTRY_VERIFY(h.drivers().latest());
        const Json record = h.drivers().latest()->notification();
        QCOMPARE(QString::fromStdString(record["changeDescription"].get<std::string>()),
                 QStringLiteral("The status has changed from Enabled to Disabled"));

        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // The task is switched on again because the stored state was true. The store was not
        // changed by the alert, so it still reads Enabled.
        QCOMPARE(h.sources().calls, QStringList{"setTaskEnabled \\Vendor\\Update true"});
        QCOMPARE(h.engine().scheduledTaskStore().items().front()->startupState(), QStringLiteral("Enabled"));

        // The revert's own folder event shows the stored state and is absorbed...
        writeFakeTaskFile(file, "\\Vendor\\Update", "true");
        // Hands the event to the engine directly, without waiting for the watcher. The file shows
        // the stored state again, and the entry left by the revert takes this event without an
        // alert.
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QVERIFY(!h.engine().alertWindowActive());
        // ...and a later genuine change is reported again.
        writeFakeTaskFile(file, "\\Vendor\\Update", "false");
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.engine().alertWindowActive());
    }

    // The entry that absorbs the echo of a revert must not hide a real change that arrives soon
    // after it.
    void aTaskDisabledAgainRightAfterItsRevertIsReported()
    {
        EngineHarness h;
        const QString file = TasksFolder + "\\Vendor\\Update";
        writeFakeTaskFile(file, "\\Vendor\\Update", "true");
        h.sources().liveTasks = {liveTask("\\Vendor\\Update", "true")};
        QVERIFY(h.start(EngineHarness::onlyTasks));
        QTRY_VERIFY(!h.engine().scheduledTaskStore().items().empty());
        QTRY_VERIFY(!h.engine().scheduledTaskStore().baselinePending());
        writeFakeTaskFile(file, "\\Vendor\\Update", "false");
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        QCOMPARE(h.sources().calls, QStringList{"setTaskEnabled \\Vendor\\Update true"});

        // Disabled again within the watcher's quiet interval: its one event shows the new change.
        h.clockMs += 2000;
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.engine().alertWindowActive());
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(eventOf(h.drivers().latest()->notification()), QStringLiteral("entryModify"));
    }

    void aTaskRevertEntryExpires()
    {
        EngineHarness h;
        const QString file = TasksFolder + "\\A";
        // The file says false and the live list says true. The baseline comes from the live list,
        // so an event for this file is a change without writing it again.
        writeFakeTaskFile(file, "\\A", "false");
        h.sources().liveTasks = {liveTask("\\A", "true")};
        // Without monitors there is no watcher, so the engine sees exactly the events the test
        // hands over.
        QVERIFY(h.start(EngineHarness::noMonitors));
        QTRY_COMPARE(int(h.engine().scheduledTaskStore().items().size()), 1);
        QTRY_VERIFY(!h.engine().scheduledTaskStore().baselinePending());
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.drivers().latest());
        h.drivers().latest()->decide(Bridge::Reject);
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());
        // The revert leaves one entry waiting for its own folder event. No such event is sent
        // here, so the entry is still there when the clock moves on.
        QCOMPARE(h.engine().pendingScheduledTasks().size(), 1);

        // Nothing came for longer than the watcher can hold an event: the entry swallows nothing.
        h.clockMs += CentralEventProcessor::taskRevertAbsorbMs;
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.engine().alertWindowActive());
    }

    // A first catalogue read that cannot vouch for its empty answer leaves the task store without
    // a baseline. Compared with that empty store every task would read as new (and a Reject
    // would delete it from Windows), and a record written now would stand as the baseline: task
    // events take the baseline instead, and no decision writes the record.
    void aTaskStoreWithoutABaselineTakesItAtATaskEvent_data()
    {
        // The rows are three ways in which an empty task list proves nothing: error messages, a
        // warning, or no catalogue read at all.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("catalogueRead");
        QTest::newRow("errors only")
            << QStringList{"Could not read scheduled task '\\Vendor\\Locked': Access is denied."} << false << true;
        QTest::newRow("warnings only") << QStringList{} << true << true;
        QTest::newRow("no catalogue read") << QStringList{} << false << false;
    }
    // Goes through the life of such a store: an event while the catalogue is still unreadable,
    // decisions arriving meanwhile, the event that finds the catalogue readable, and the first
    // real change after that.
    void aTaskStoreWithoutABaselineTakesItAtATaskEvent()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, warned);
        QFETCH(bool, catalogueRead);
        EngineHarness h;
        const QString file = TasksFolder + "\\Vendor\\Update";
        writeFakeTaskFile(file, "\\Vendor\\Update", "true");
        h.sources().liveTaskMessages = messages;
        h.sources().liveTaskWarned = warned;
        // An empty optional stands for no read, in contrast to a list that was read and holds no
        // tasks.
        if (!catalogueRead)
            h.sources().liveTasks.reset();
        // Of the four positional monitor flags the second switches on task monitoring, as the
        // check for the watcher confirms.
        QVERIFY(h.start({false, true, false, false}));
        QTRY_VERIFY(h.engine().scheduledTasksWatcher());
        const QString storeFile = os::toHostPath(AppSettings::scheduledTasksStoreFile());
        // QFileInfo reports size 0 for a file that does not exist as well as for an empty one, so
        // this holds whether or not the store file has been created.
        const auto unwritten = [&storeFile] { return QFileInfo(storeFile).size() == 0; };
        QVERIFY(unwritten());

        // The task file exists, but there is nothing to compare it with. The event neither opens
        // an alert nor writes a record.
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QCoreApplication::processEvents();
        QVERIFY(!h.engine().alertWindowActive());
        QCOMPARE(h.engine().alertQueue().size(), 0);
        // Decisions that reach the store meanwhile (a window left from before) write nothing.
        h.engine().acceptEventChange(EventType::ENTRY_DELETE, liveTask("\\Vendor\\Update", "true"));
        h.engine().acceptEventChange(EventType::ENTRY_CREATE, liveTask("\\Vendor\\Dropped", "true"));
        QCoreApplication::processEvents();
        QVERIFY(unwritten());
        QVERIFY(h.engine().scheduledTaskStore().items().empty());

        // The catalogue reads again: the next event takes the baseline, silently.
        h.sources().liveTaskMessages.clear();
        h.sources().liveTaskWarned = false;
        // Other is not named by the event. Waiting for it in the file shows that the whole
        // catalogue was taken as the baseline, not just the task the event was about.
        h.sources().liveTasks = {liveTask("\\Vendor\\Update", "true"), liveTask("\\Vendor\\Other", "true")};
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(EngineHarness::readHostFile(storeFile).contains("Other"));
        QCOMPARE(int(h.engine().scheduledTaskStore().items().size()), 2);
        QCoreApplication::processEvents();
        QVERIFY(!h.engine().alertWindowActive());

        // From now on changes are compared with it.
        writeFakeTaskFile(file, "\\Vendor\\Update", "false");
        h.engine().handleEvents({EventMessage(EventType::ENTRY_MODIFY, file)});
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(QString::fromStdString(h.drivers().latest()->notification()["changeDescription"].get<std::string>()),
                 QStringLiteral("The status has changed from Enabled to Disabled"));
    }

    // The reconciliation of a resume reads every live task as created: without a baseline it
    // takes the baseline instead.
    void aTaskStoreWithoutABaselineTakesItAtTheReconciliation()
    {
        EngineHarness h;
        h.sources().liveTaskMessages = {"Could not read scheduled task '\\Vendor\\Locked': Access is denied."};
        QVERIFY(h.start({false, true, false, false}));
        QTRY_VERIFY(h.engine().scheduledTasksWatcher());
        // runTask starts the operation and returns at once with a state whose done flag can be
        // polled, so the event loop keeps running while the engine works.
        auto paused = runTask(h.engine().pauseAllMonitoring());
        QTRY_VERIFY(paused->done);

        // The catalogue becomes readable during the pause. Resuming starts the reconciliation that
        // finds both tasks, and they go into the store instead of the queue.
        h.sources().liveTaskMessages.clear();
        h.sources().liveTasks = {liveTask("\\A", "true"), liveTask("\\B", "true")};
        auto resumed = runTask(h.engine().resumeAllMonitoring());
        QTRY_VERIFY(resumed->done);
        QTRY_COMPARE(int(h.engine().scheduledTaskStore().items().size()), 2);
        // The literal stands for two backslashes and B: the uri \B has its backslash escaped in
        // the JSON text.
        QTRY_VERIFY(
            EngineHarness::readHostFile(os::toHostPath(AppSettings::scheduledTasksStoreFile())).contains("\\\\B"));
        QCoreApplication::processEvents();
        QVERIFY(!h.engine().alertWindowActive());
        QCOMPARE(h.engine().alertQueue().size(), 0);
    }

    // A new task file is reported after the quiet interval and stays out of the store until it is
    // accepted. New startup entries differ: they are in memory before the decision.
    void aDroppedTaskFileIsStoredOnlyWhenAccepted()
    {
        EngineHarness h;
        QVERIFY(h.start(EngineHarness::onlyTasks));
        // Here the empty live list does count as an answer, so the store has an empty baseline and
        // a new file is a creation.
        QTRY_VERIFY(!h.engine().scheduledTaskStore().baselinePending());
        QTRY_VERIFY(h.engine().scheduledTasksWatcher());
        const QString file = TasksFolder + "\\Dropped";
        writeFakeTaskFile(file, "\\Dropped", "true");
        QTRY_VERIFY(h.settle().anyActive());
        // Checks the border of the interval: nothing after 4999 ms, the alert after one more, 5000
        // in all.
        h.settle().elapse(4999);
        QVERIFY(!h.engine().alertWindowActive());
        h.settle().elapse(1);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(eventOf(h.drivers().latest()->notification()), QStringLiteral("entryCreate"));
        // The alert on show is not counted in the queue, so an open window goes together with a
        // size of 0.
        QCOMPARE(h.engine().alertQueue().size(), 0);
        QVERIFY(h.engine().scheduledTaskStore().items().empty());

        h.drivers().latest()->decide(Bridge::Accept);
        QTRY_COMPARE(int(h.engine().scheduledTaskStore().items().size()), 1);
        // The task file is copied once the record holding it is saved.
        QTRY_COMPARE(h.sources().copiedTasks, QStringList{file});
        QTRY_VERIFY(
            EngineHarness::readHostFile(os::toHostPath(AppSettings::scheduledTasksStoreFile())).contains("Dropped"));
    }

    // A pause must end the timers and the watcher, and settings changed meanwhile must wait. The
    // resume then collects each monitored source once and reports what changed during the pause.
    void pauseStopsEverythingAndResumeCollectsOnce()
    {
        EngineHarness h;
        h.sources().setOutput(PolledSource::startup, {RunA});
        h.sources().setOutput(PolledSource::services, {"Spooler,Auto"});
        QVERIFY(h.start({.services = true, .tasks = true, .startup = true}));
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().servicesCollecting());
        // The counts so far serve as the starting point, so the resume can be checked for exactly
        // one more run per source.
        const int startupRuns = h.sources().startedCount(PolledSource::startup);
        const int serviceRuns = h.sources().startedCount(PolledSource::services);

        auto paused = runTask(h.engine().pauseAllMonitoring());
        QTRY_VERIFY(paused->done);
        QVERIFY(h.timers().active().isEmpty());
        QVERIFY(!h.engine().scheduledTasksWatcher());
        // Settings while paused only save.
        auto interval = runTask(h.engine().setStartupPollSeconds(0));
        QTRY_VERIFY(interval->done);
        auto monitor = runTask(h.engine().setMonitorEnvironment(true));
        QTRY_VERIFY(monitor->done);
        QVERIFY(h.timers().active().isEmpty());
        QCOMPARE(h.engine().environmentCollecting(), false);

        h.sources().setOutput(PolledSource::startup, {RunA, RunB});
        h.sources().setOutput(PolledSource::environment, {"User,TEMP,x"});
        h.sources().liveTasks = {liveTask("\\New", "true")};
        // Holds back the live list so that the reconciliation cannot open an alert window, whose
        // watchdog timer would spoil the count of 1000 ms timers below.
        h.sources().holdLiveTasks = true;
        auto resumed = runTask(h.engine().resumeAllMonitoring());
        // Checked without waiting: resuming does not wait for the held task list.
        QVERIFY(resumed->done);
        // The interval of 0 saved while paused is the picker's smallest value (checked before an
        // alert window adds its 1-second watchdog).
        QCOMPARE(h.timers().active(std::chrono::milliseconds(1000)).size(), 1);
        h.sources().releaseLiveTasks();
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().servicesCollecting() &&
                    !h.engine().environmentCollecting());
        QCOMPARE(h.sources().startedCount(PolledSource::startup), startupRuns + 1);
        QCOMPARE(h.sources().startedCount(PolledSource::services), serviceRuns + 1);
        // The environment is collected for the first time here, because its monitor was switched
        // on during the pause. TEMP is its baseline and raises no alert.
        QCOMPARE(h.sources().startedCount(PolledSource::environment), 1);
        QVERIFY(h.engine().scheduledTasksWatcher());

        // What changed meanwhile: the startup entry and the task seen by the new reconciliation.
        QTRY_VERIFY(h.drivers().latest());
        // Two changes make one alert on show and one waiting. Either may come first, so their
        // identities are sorted before the comparison.
        QTRY_COMPARE(h.engine().alertQueue().size(), 1);
        QStringList seen{identityOf(h.drivers().latest()->notification()),
                         identityOf(h.engine().alertQueue().alerts().front().notification.toJson())};
        seen.sort();
        QCOMPARE(seen, (QStringList{"B", "New"}));
    }

    void aChangeReportedAgainWhileOnShowIsNotQueuedTwice()
    {
        // A modification (unlike a creation) is found again by every collection until decided.
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA, RunB}));
        QVERIFY(collectStartup(h, {RunADisabled, RunB}));
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(eventOf(h.drivers().latest()->notification()), QStringLiteral("entryModify"));
        // Both further listings find A's change again. Its key is that of the alert on show, so
        // the queue stays empty and no second window is started.
        QVERIFY(collectStartup(h, {RunADisabled, RunB}));
        QVERIFY(collectStartup(h, {RunADisabled, RunB}));
        QCOMPARE(h.engine().alertQueue().size(), 0);
        QCOMPARE(h.drivers().started().size(), 1);
    }

    void aStrayWindowIsAdoptedAndSurplusWindowsAreClosed()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        // The content of this record does not matter to the test; it is there so that the windows
        // open with a valid argument.
        NotificationItem earlier(EventType::ENTRY_CREATE, h.engine().startupStore().items().front(),
                                 SourceTypeEnum::STARTUP_APPLICATION);
        const QString arguments = Bridge::windowArgumentText(earlier);
        // Both windows are made through the broker, without the engine having an alert for them.
        auto first = runTask(h.broker().createWindow(arguments));
        QTRY_VERIFY(first->done);
        auto second = runTask(h.broker().createWindow(arguments));
        QTRY_VERIFY(second->done);
        QCOMPARE(h.broker().openSubWindowIds().size(), 2);
        // A new alert finds windows it did not make: one is kept as the alert window, no new one is made.
        QVERIFY(collectStartup(h, {RunA, RunB}));
        // One of the two is closed as surplus and the other is kept. The total of created windows
        // stays at 2, so none was added for B.
        QTRY_COMPARE(h.broker().openSubWindowIds().size(), 1);
        QVERIFY(h.engine().alertWindowActive());
        QCOMPARE(h.windowsCreated(), 2);
        // B waits in the queue because the kept window already counts as the active alert window.
        QCOMPARE(h.engine().alertQueue().size(), 1);
    }

    // Closing the window is no decision. The watchdog notices that the window is gone and moves on
    // to the waiting alert, without undoing or storing the one that was closed.
    void aWindowClosedWithoutDecisionGivesWayToTheNextAlert()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *first = h.drivers().latest();
        QCOMPARE(identityOf(first->notification()), QStringLiteral("B"));
        first->closeWithoutDecision();
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());

        // It takes two watchdog ticks. After the first there is still no window; the second opens
        // one for C. Events are processed in between so that a window opened too early would show.
        QCOMPARE(h.timers().fire(EngineHarness::watchdogInterval), 1);
        QCoreApplication::processEvents();
        QVERIFY(h.broker().openSubWindowIds().isEmpty());
        QCOMPARE(h.timers().fire(EngineHarness::watchdogInterval), 1);
        QTRY_COMPARE(h.broker().openSubWindowIds().size(), 1);
        QCOMPARE(identityOf(h.drivers().latest()->notification()), QStringLiteral("C"));
        QVERIFY(h.sources().calls.isEmpty());
        // B was not applied: it stays in memory as found, undecided, and never reaches the file.
        QCOMPARE(storedIdentities(h.engine().startupStore().items()), (QStringList{"A", "B", "C"}));
        // Forces a save after everything else, so B's absence from the file is the store leaving
        // it out and not a save that has yet to happen.
        awaitTask(h.engine().startupStore().save());
        QVERIFY(!startupFile().contains("\"identity\": \"B\""));
    }

    // C is handed to the open window in the reply to B's decision, and the window then closes.
    // Other than an alert whose own window was closed, C must be shown again.
    void aNextAlertHandedToAWindowThatThenClosesComesBack()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *first = h.drivers().latest();
        auto replies = recordReplies(first);
        first->decide(Bridge::Accept);
        QTRY_COMPARE((*replies).size(), 1);
        // The handover has taken place: the driver holds C, so C is no longer waiting in the queue
        // when the window goes.
        QCOMPARE(identityOf(first->notification()), QStringLiteral("C"));
        first->closeWithoutDecision();
        QTRY_VERIFY(h.broker().openSubWindowIds().isEmpty());

        QCOMPARE(h.timers().fire(EngineHarness::watchdogInterval), 1);
        QCoreApplication::processEvents();
        QCOMPARE(h.timers().fire(EngineHarness::watchdogInterval), 1);
        QTRY_COMPARE(h.broker().openSubWindowIds().size(), 1);
        // A new driver shows C. The queue is empty, so C was moved to this window and not also
        // left waiting.
        QVERIFY(h.drivers().latest() != first);
        QCOMPARE(identityOf(h.drivers().latest()->notification()), QStringLiteral("C"));
        QCOMPARE(h.engine().alertQueue().size(), 0);
    }

    // An opening that fails must not cost the alert its place: B has to come back in front of C,
    // and the broken window must not stay open.
    void aWindowThatFailsHalfWayIsClosedAndItsAlertComesBackFirst()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        // An unreadable display makes the engine use its fallback position, 80, 80, with the usual
        // size of 500 by 920.
        h.displayReadable = false;
        h.drivers().failNextCreations(1);
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        // The second attempt opens B (not C) in a new window at the fallback frame.
        QTRY_COMPARE(h.drivers().started().size(), 2);
        QTRY_VERIFY(h.drivers().latest());
        QCOMPARE(identityOf(h.drivers().latest()->notification()), QStringLiteral("B"));
        QCOMPARE(h.drivers().latest()->frame(), QRectF(80, 80, 500, 920));
        QCOMPARE(h.broker().openSubWindowIds().size(), 1);
        QCOMPARE(h.engine().alertQueue().size(), 1);
    }

    // Here the window is created and fails afterwards, when its frame is set. It would be open
    // without showing anything, so it has to be closed and not reused.
    void aWindowMadeButNotPlacedIsClosedAndItsAlertShownInTheNext()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QList<WindowId> made;
        // Notes the id of each window as it is made, so that the broken one can still be named
        // after it has been closed.
        connect(&h.broker(), &WindowBroker::windowCreated, &h.broker(), [&made](WindowId id) { made << id; });
        h.drivers().failNextFrames(1);
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        QTRY_COMPARE(made.size(), 2);
        QTRY_VERIFY(h.drivers().latest());
        // The broken window is gone, not adopted with nothing on show.
        QVERIFY(!h.broker().isOpen(made.first()));
        // The window left is the second one made, and it shows B. The first id is no longer open.
        QCOMPARE(h.broker().openSubWindowIds(), QList<WindowId>{made.last()});
        QCOMPARE(h.drivers().latest()->windowId(), made.last());
        QCOMPARE(identityOf(h.drivers().latest()->notification()), QStringLiteral("B"));
        QVERIFY(!h.drivers().latest()->frame().isEmpty());
        QCOMPARE(h.engine().alertQueue().size(), 1);
        // B is still decided as usual, and C follows in the same window.
        h.drivers().latest()->decide(Bridge::Accept);
        QTRY_COMPARE(identityOf(h.drivers().latest()->notification()), QStringLiteral("C"));
        // C was shown by the window that worked: the count is still the failed one and its
        // successor.
        QCOMPARE(h.drivers().started().size(), 2);
    }

    void anAlertThatNeverOpensIsGivenUp()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        // Lets as many creations fail as the engine is willing to try for one alert, so no attempt
        // succeeds.
        h.drivers().failNextCreations(CentralEventProcessor::maximumFailedOpenings);
        QVERIFY(collectStartup(h, {RunA, RunB}));
        QTRY_COMPARE(h.drivers().started().size(), CentralEventProcessor::maximumFailedOpenings);
        // A short wait with the event loop running, so that one attempt too many would be counted
        // by the check that follows.
        QTest::qWait(20);
        QCOMPARE(h.drivers().started().size(), CentralEventProcessor::maximumFailedOpenings);
        QVERIFY(!h.engine().alertWindowActive());
        // The alert has not gone back into the queue, so it cannot block later alerts or be tried
        // without end.
        QCOMPARE(h.engine().alertQueue().size(), 0);
    }

    // Two mismatches between a decision and the alert on show: the right window with the wrong
    // record is refused, while another window with a valid record is obeyed and closed without
    // moving the alert window on.
    void decisionsNameTheirWindow()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB, RunC}));
        QTRY_VERIFY(h.drivers().latest());
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);

        // The right window with a record that is not the one on show: nothing is applied.
        NotificationItem other(EventType::ENTRY_CREATE, h.engine().startupStore().items().back(),
                               SourceTypeEnum::STARTUP_APPLICATION);
        // Sent as a raw message because the record has to differ from the one the window shows;
        // decide() takes no record.
        window->send(Bridge::ActionMethod, Bridge::argumentText(Bridge::Reject, other, ""));
        QTRY_COMPARE((*replies).size(), 1);
        QVERIFY2((*replies).first().startsWith("error: "), qPrintable((*replies).first()));
        QVERIFY(h.sources().calls.isEmpty());
        // The refusal leaves B as the active alert, so the window can still decide it below.
        QCOMPARE(identityOf(h.engine().activeAlert()->notification.toJson()), QStringLiteral("B"));

        // A decision from a window that is not the alert window: applied, told to close, the
        // queue not advanced and the decided alert not shown again.
        WindowChannel *stray = nullptr;
        // Replaces the window factory so that the test gets hold of the new window's channel and
        // can speak for it. The alert window is already open and is not affected.
        h.broker().setWindowFactory([&](WindowChannel &channel, QStringList) {
            stray = &channel;
            return std::make_unique<HostedWindow>();
        });
        auto made = runTask(h.broker().createWindow(QString()));
        QTRY_VERIFY(made->done);
        auto reply = runTask(
            stray->invokeMethod(MainWindowId, Bridge::ActionMethod, Bridge::argumentText(Bridge::Reject, other, "")));
        QTRY_VERIFY(reply->done);
        QCOMPARE(reply->value.value_or(QString()), QStringLiteral("{\"status\":\"close\"}"));
        // The stray window's Reject removes C in Windows. C was waiting in the queue and is taken
        // out of it, otherwise the user would be asked about an entry that has already been
        // decided.
        QCOMPARE(h.sources().calls, QStringList{"remove App C"});
        QCOMPARE(identityOf(h.engine().activeAlert()->notification.toJson()), QStringLiteral("B"));
        QCOMPARE(h.engine().alertQueue().size(), 0);

        // B is the last alert left, so its decision is answered with close and not with C.
        window->decide(Bridge::Accept);
        QTRY_COMPARE((*replies).size(), 2);
        QCOMPARE((*replies).last(), QStringLiteral("{\"status\":\"close\"}"));
    }

    void aWindowFromBeforeIsAdoptedAndItsDecisionAccepted()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        // A window opened by an earlier run of the queue, unknown to the engine.
        NotificationItem earlier(EventType::ENTRY_CREATE, h.engine().startupStore().items().front(),
                                 SourceTypeEnum::STARTUP_APPLICATION);
        auto made = runTask(h.broker().createWindow(Bridge::windowArgumentText(earlier)));
        QTRY_VERIFY(made->done);
        // The window comes from the broker, but the harness gives it a driver like any other, so
        // it can decide as usual.
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        // The engine has no active alert at this point. The decision is still applied to the
        // stored entry A and saved, and the window is told to close.
        window->decide(Bridge::AlwaysIgnore);
        QTRY_COMPARE((*replies).size(), 1);
        QCOMPARE((*replies).first(), QStringLiteral("{\"status\":\"close\"}"));
        QTRY_VERIFY(startupFile().contains("\"alwaysIgnore\": true"));
    }

    // Goes through the ways a collection can go wrong and checks that the user gets one dialog per
    // failed run, the stored entries survive and the next tick can collect again.
    void collectionFailuresOpenOneFatalErrorPerSource()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        // Without scripted output the collection stays running, so the test decides how it ends.
        h.sources().clearOutput(PolledSource::startup);

        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        // The fourth argument is the error text, which appears as the details of the dialog. The
        // engine learns of the failure twice, by the error and by the failed end.
        QVERIFY(h.sources().answer(PolledSource::startup, {}, "Failure: exit code 1", QString("boom")));
        QVERIFY(!h.engine().startupCollecting());
        // The error and the failed completion: one dialog, the second failure only logged.
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        QCOMPARE(h.dialogs().dialogs().front().message,
                 QStringLiteral("The collection of Windows startup applications failed"));
        QCOMPARE(h.dialogs().dialogs().front().details, QStringLiteral("boom"));

        // Dialogs are counted in total, closed ones included, so the second failure brings the
        // count to 2. It opens a dialog of its own because the first has been closed.
        h.dialogs().closeAll();
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        QVERIFY(h.sources().answer(PolledSource::startup, {}, "Failure: exit code 1"));
        QCOMPARE(h.dialogs().count("Fatal Error"), 2);
        QCOMPARE(h.engine().startupStore().items().size(), std::size_t(1));

        // A header-only answer is no reason to report every entry as removed.
        QVERIFY(collectStartup(h, {"StartupType,Name,Command"}));
        QVERIFY(!h.engine().alertWindowActive());

        // A collector that cannot be made clears its flag, so the next tick collects again.
        h.sources().failCollectorCreation = 1;
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        QVERIFY(!h.engine().startupCollecting());
    }

    // When Windows refuses the revert, the decision has not been carried out. The user has to see
    // the reason and be able to try again in the same window.
    void aRefusedRevertKeepsTheAlertOnShow()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunADisabled}));
        QTRY_VERIFY(h.drivers().latest());
        h.sources().startupEnabledResult = "Access denied";
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        window->decide(Bridge::Reject);
        QTRY_COMPARE((*replies).size(), 1);
        QCOMPARE((*replies).first(), QStringLiteral("error: Access denied"));
        QVERIFY(h.engine().alertWindowActive());
        // The entry held for the revert has been let go again. If it stayed, later collections
        // would skip A and its change would go unnoticed.
        QVERIFY(h.engine().pendingStartupEntries().isEmpty());

        // Windows takes the second try: the decision goes through.
        h.sources().startupEnabledResult = "Success";
        window->decide(Bridge::Reject);
        QTRY_COMPARE((*replies).size(), 2);
        QCOMPARE((*replies).last(), QStringLiteral("{\"status\":\"close\"}"));
    }

    // Reject of a changed command: a Run value gets its command back before its state; a
    // startup-folder file cannot, so its state is put back and the reply says the rest.
    void aChangedStartupCommandIsRestoredWhereWindowsCan_data()
    {
        // Each row gives the listing before and after, the answer to the restore call, the calls
        // in their expected order and the reply.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("commandResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("reply");
        const QString folder = "Folder,Tool.exe,C:\\tool.exe,C:\\Startup\\Tool.exe,True,,F";
        const QString close = "{\"status\":\"close\"}";
        // Command and state both changed. The command is restored first, so that the entry is not
        // switched on while it still points at the changed program.
        QTest::newRow("Run value") << RunA << "Registry,App A,C:\\evil.exe,HKCU\\Run,False,Vendor,A"
                                   << "Success"
                                   << QStringList{"restoreStartupCommand A C:\\a.exe", "setStartupEnabled A true"}
                                   << close;
        // After the refusal no state call follows: the one call is the failed restore, and its
        // message becomes the reply.
        QTest::newRow("Run value, Windows refuses the command")
            << RunA << "Registry,App A,C:\\evil.exe,HKCU\\Run,True,Vendor,A"
            << "Access denied" << QStringList{"restoreStartupCommand A C:\\a.exe"} << "error: Access denied";
        // The command is the same on both sides, so no restore call is expected, whatever its
        // scripted answer would be.
        QTest::newRow("only the state changed")
            << RunA << RunADisabled << "Success" << QStringList{"setStartupEnabled A true"} << close;
        // The order is the other way round here: the state is put back first, since the command
        // call is expected to fail. The reply puts "error: " in front of the message, which has
        // its own ERROR prefix.
        QTest::newRow("startup-folder file")
            << folder << "Folder,Tool.exe,C:\\evil.exe,C:\\Startup\\Tool.exe,False,,F"
            << "ERROR: cannot be restored"
            << QStringList{"setStartupEnabled F true", "restoreStartupCommand F C:\\tool.exe"}
            << "error: ERROR: cannot be restored";
    }
    void aChangedStartupCommandIsRestoredWhereWindowsCan()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, commandResult);
        QFETCH(QStringList, calls);
        QFETCH(QString, reply);
        EngineHarness h;
        QVERIFY(startWithStartup(h, {before}));
        QVERIFY(collectStartup(h, {after}));
        QTRY_VERIFY(h.drivers().latest());
        h.sources().startupCommandResult = commandResult;
        AlertWindowDriver *window = h.drivers().latest();
        auto replies = recordReplies(window);
        window->decide(Bridge::Reject);
        QTRY_COMPARE((*replies).size(), 1);
        QCOMPARE((*replies).first(), reply);
        // The lists are compared with their order, which is what tells the registry rows from the
        // startup-folder row.
        QCOMPARE(h.sources().calls, calls);
    }

    // If a store cannot be read, comparing with it would make everything look new, and saving
    // would overwrite the user's record. That source is therefore taken out of use while the
    // others keep working.
    void aStoreThatFailedToLoadTakesItsSourceOut()
    {
        EngineHarness h;
        // A store file that exists but cannot be read (a folder in its place).
        const QString path = os::toHostPath(AppSettings::startupStoreFile());
        QVERIFY(QDir().mkpath(path));

        h.sources().setOutput(PolledSource::startup, {RunA});
        h.sources().setOutput(PolledSource::environment, {"User,TEMP,x"});
        QVERIFY(h.start({.environment = true, .startup = true}));
        QTRY_VERIFY(!h.engine().environmentCollecting());
        // Being unavailable means no collection at start, no poll timer and one error dialog.
        QVERIFY(!h.engine().isSourceAvailable(SourceTypeEnum::STARTUP_APPLICATION));
        QCOMPARE(h.sources().startedCount(PolledSource::startup), 0);
        QCOMPARE(h.timers().active(EngineHarness::startupInterval).size(), 0);
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        // The other sources go on.
        QCOMPARE(h.sources().startedCount(PolledSource::environment), 1);
        // Asking for a refresh explicitly does not get round the block either.
        h.engine().refreshStartupApplications();
        QCOMPARE(h.sources().startedCount(PolledSource::startup), 0);
        // Nothing was written over it.
        QVERIFY(QFileInfo(path).isDir());
    }

    // A damaged record with an empty backup must not be mistaken for a first run. A new baseline
    // would silently accept whatever was added while the program was off.
    void aBrokenStoreWithOnlyTheFirstRunsBackupIsNotRebaselined()
    {
        EngineHarness h;
        h.sources().setOutput(PolledSource::environment, {"Scope,Name,Value", "User,TEMP,x", "User,TMP,y"});
        QVERIFY(h.start(EngineHarness::onlyEnvironment));
        const QString file = os::toHostPath(AppSettings::environmentStoreFile());
        QTRY_VERIFY(EngineHarness::readHostFile(file).contains("TMP"));
        // The first save leaves a backup with the baseline in it, so the empty backup has to be
        // made by hand below.
        QVERIFY(EngineHarness::readHostFile(file + ".bak").contains("TMP"));

        // Broken and its backup too, as it was when the baseline's backup was the empty file.
        QFile::remove(file + ".bak");
        // The temporary QFile is closed at the end of the statement and leaves an empty file
        // behind.
        QFile(file + ".bak").open(QIODevice::WriteOnly);
        {
            // The inner scope closes the file, and so writes its content out, before the restart
            // reads it. What is written is a JSON list that breaks off after a key.
            QFile broken(file);
            QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("[{\"name\": ");
        }
        h.sources().setOutput(PolledSource::environment,
                              {"Scope,Name,Value", "User,TEMP,x", "User,TMP,y", "User,ADDED,while off"});
        QVERIFY(h.restart());
        QVERIFY(!h.engine().isSourceAvailable(SourceTypeEnum::ENVIRONMENT_VARIABLE));
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        // One run in total, the one from before the restart: the damaged source was not collected
        // again.
        QCOMPARE(h.sources().startedCount(PolledSource::environment), 1);
        // The damaged text is kept under another name, so its content is not lost. ADDED is
        // missing from the store file, which shows that no new baseline was written.
        QVERIFY(EngineHarness::readHostFile(file + ".corrupt").startsWith("[{"));
        QVERIFY(!EngineHarness::readHostFile(file).contains("ADDED"));
    }

    // Three collections deliver the same changed listing. The first runs while the entry is held,
    // the second began before the hold was released, and the third began afterwards and is the one
    // that may raise the alert.
    void theProgramsOwnChangesRaiseNoAlert()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        h.sources().clearOutput(PolledSource::startup);
        const auto entryA = h.engine().startupStore().items().front();

        // Held while a page changes it: the collection skips it.
        h.engine().refreshStartupApplications();
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        {
            // The hold ends with this scope, so the answer has to arrive inside it for the
            // collection to find the entry held.
            auto hold = h.engine().pendingStartupEntries().hold(entryA);
            QVERIFY(h.sources().answer(PolledSource::startup, {RunADisabled}));
        }
        QVERIFY(!h.engine().alertWindowActive());

        // Changed after this collection read Windows: its old view of A is not reported.
        h.engine().refreshStartupApplications();
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        // Holding and releasing at once leaves no open hold, but it happens after the collection
        // started. The engine must therefore treat this collection's view of A as outdated.
        h.engine().pendingStartupEntries().hold(entryA).release();
        QVERIFY(h.sources().answer(PolledSource::startup, {RunADisabled}));
        QVERIFY(!h.engine().alertWindowActive());

        // A collection that started afterwards compares as usual.
        h.engine().refreshStartupApplications();
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        // The same line as before now counts. A is stored as enabled, so its disabled state is a
        // change.
        QVERIFY(h.sources().answer(PolledSource::startup, {RunADisabled}));
        QTRY_VERIFY(h.engine().alertWindowActive());
    }

    // Two collections of one source can overlap after a refresh. The older one must not clear the
    // flag while the newer one is still running, or a tick could start a third.
    void onlyTheCurrentCollectionClearsItsFlag()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        h.sources().clearOutput(PolledSource::startup);
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 1);
        // A tick while it runs starts nothing.
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        QCOMPARE(h.sources().runningCount(PolledSource::startup), 1);
        // Refresh clears the flag and starts a second one; the older one ends first.
        h.engine().clearCollecting(PolledSource::startup);
        h.engine().refreshStartupApplications();
        QTRY_COMPARE(h.sources().runningCount(PolledSource::startup), 2);
        // Ends the older collection. The flag belongs to the newer one by now and stays set until
        // that one is answered too.
        QVERIFY(h.sources().answer(PolledSource::startup, {RunA}));
        QVERIFY(h.engine().startupCollecting());
        QVERIFY(h.sources().answer(PolledSource::startup, {RunA}));
        QVERIFY(!h.engine().startupCollecting());
    }

    // Two callers ask for the stores at the same moment. Both have to wait for the same load, and
    // a later caller finds it done.
    void storesLoadOnceAndASecondCallWaits()
    {
        EngineHarness h;
        h.sources().holdLiveTasks = true;
        // Creates the engine without starting it, so that the test makes the first call to
        // loadAllStores itself.
        h.create(EngineHarness::noMonitors);
        auto first = runTask(h.engine().loadAllStores());
        auto second = runTask(h.engine().loadAllStores());
        QVERIFY(!first->done); // the files are read off the GUI thread
        QVERIFY(!second->done);
        // The task baseline waits for the live list on its own: the stores are loaded without it.
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(h.engine().storesLoaded());
        // The live list is still held back, so no collection of it has finished and the task
        // baseline is pending although both loads are done.
        QCOMPARE(h.sources().liveTaskCollections, 0);
        QVERIFY(h.engine().scheduledTaskStore().baselinePending());
        auto third = runTask(h.engine().loadAllStores());
        // Done without any wait, because there is nothing left to load.
        QVERIFY(third->done);
        h.sources().releaseLiveTasks();
    }

    // A page's Refresh during a running collection (the start-up one, or a second click) runs
    // two collections of one source; whatever order they end in, each item is stored once.
    void twoCollectionsAtOnceStoreEachItemOnce_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("baseline");
        // Six rows: each source once while its baseline is still being taken, and once with the
        // baseline in place.
        for (const auto &[name, source] :
             {std::pair{"startup", PolledSource::startup}, std::pair{"services", PolledSource::services},
              std::pair{"environment", PolledSource::environment}}) {
            QTest::addRow("%s, baseline", name) << int(source) << true;
            QTest::addRow("%s, after the baseline", name) << int(source) << false;
        }
    }
    // Starts two collections side by side and answers both with the same items, then repeats this
    // with a double refresh. The stored items are counted with and without duplicates to show that
    // each one is there once.
    void twoCollectionsAtOnceStoreEachItemOnce()
    {
        QFETCH(int, source);
        QFETCH(bool, baseline);
        const auto polled = PolledSource(source);
        // The environment listings begin with a header line, so they have one line more than
        // items. The counts below allow for it.
        const QStringList first = polled == PolledSource::startup ? QStringList{RunA}
                                  : polled == PolledSource::services
                                      ? QStringList{"Spooler,Auto"}
                                      : QStringList{"Scope,Name,Value", "User,TEMP,C:\\Temp"};
        const QStringList both = polled == PolledSource::startup ? QStringList{RunA, RunB}
                                 : polled == PolledSource::services
                                     ? QStringList{"Spooler,Auto", "Fax,Manual"}
                                     : QStringList{"Scope,Name,Value", "User,TEMP,C:\\Temp", "Machine,Path,C:\\Bin"};
        const EngineHarness::Monitors monitors{.services = polled == PolledSource::services,
                                               .environment = polled == PolledSource::environment,
                                               .startup = polled == PolledSource::startup};
        const std::chrono::milliseconds interval = polled == PolledSource::startup ? EngineHarness::startupInterval
                                                   : polled == PolledSource::services
                                                       ? EngineHarness::servicesInterval
                                                       : EngineHarness::environmentInterval;
        // Does what a page's Refresh does: it clears the flag first, since a collection that
        // counts as running would otherwise keep the new one from starting.
        auto refresh = [polled](EngineHarness &harness) {
            harness.engine().clearCollecting(polled);
            if (polled == PolledSource::startup)
                harness.engine().refreshStartupApplications();
            else if (polled == PolledSource::services)
                harness.engine().refreshServices();
            else
                harness.engine().refreshEnvironmentVariables();
        };
        // Variables are told apart by scope and name together, because the same name can exist for
        // the user and for the machine.
        auto identities = [&](EngineHarness &harness) {
            QStringList found;
            if (polled == PolledSource::startup)
                for (const auto &item : harness.engine().startupStore().items())
                    found << item->identity;
            else if (polled == PolledSource::services)
                for (const auto &item : harness.engine().serviceStore().items())
                    found << item->name;
            else
                for (const auto &item : harness.engine().environmentStore().items())
                    found << item->userMachineType + "|" + item->name;
            return found;
        };

        EngineHarness h;
        if (!baseline) {
            h.sources().setOutput(polled, first);
            QVERIFY(h.start(monitors));
            QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().servicesCollecting() &&
                        !h.engine().environmentCollecting());
            // Later collections are left open from here on, so the timer's run is still going when
            // the refresh adds a second.
            h.sources().clearOutput(polled);
            QCOMPARE(h.timers().fire(interval), 1);
        } else {
            // The start-up collection is held: the store is still in baseline mode.
            QVERIFY(h.start(monitors));
        }
        QTRY_COMPARE(h.sources().runningCount(polled), 1);
        refresh(h);
        QTRY_COMPARE(h.sources().runningCount(polled), 2);

        // The collector may list an item twice (a value read under two views of the registry).
        QVERIFY(h.sources().answer(polled, both + both.mid(1)));
        QVERIFY(h.sources().answer(polled, both));
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().servicesCollecting() &&
                    !h.engine().environmentCollecting());
        QStringList stored = identities(h);
        // Two items are expected for every source: for the environment three lines less the
        // header. The count has to be the same after duplicates are removed, or an item was stored
        // twice.
        QCOMPARE(stored.size(), both.size() - (polled == PolledSource::environment ? 1 : 0));
        stored.removeDuplicates();
        QCOMPARE(stored.size(), both.size() - (polled == PolledSource::environment ? 1 : 0));

        // A double click on Refresh while nothing runs: the same.
        h.sources().clearOutput(polled);
        // The first refresh sets the flag and the second clears it again, so both collections run.
        refresh(h);
        refresh(h);
        QTRY_COMPARE(h.sources().runningCount(polled), 2);
        QVERIFY(h.sources().answer(polled, both));
        QVERIFY(h.sources().answer(polled, both));
        QTRY_VERIFY(!h.engine().startupCollecting() && !h.engine().servicesCollecting() &&
                    !h.engine().environmentCollecting());
        stored = identities(h);
        const qsizetype count = stored.size();
        stored.removeDuplicates();
        QCOMPARE(stored.size(), count);
        QCOMPARE(count, both.size() - (polled == PolledSource::environment ? 1 : 0));
    }

    // A page that asks for a refresh stays subscribed to later collections of that source for as
    // long as its QObject exists.
    void pagesFollowCollectionsUntilTheyAreGone()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        auto page = std::make_unique<QObject>();
        int calls = 0;
        qsizetype rows = 0;
        h.engine().clearCollecting(PolledSource::startup);
        h.sources().setOutput(PolledSource::startup, {RunA, RunB});
        // The page object is the context of the callback: its lifetime, and not that of the
        // lambda, decides how long the calls go on. The lambda refers to local variables, which
        // outlive the page.
        h.engine().getStartupProgramsController()->refreshStartup(
            page.get(), [&](const std::vector<std::shared_ptr<StartupEntity>> &items) {
                ++calls;
                rows = qsizetype(items.size());
            });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(rows, 2);
        // The timer's collection reaches the open page too; a page that is gone is not called.
        QVERIFY(collectStartup(h, {RunA, RunB}));
        QCOMPARE(calls, 2);
        // Destroys the page. The next collection runs to its end, but the count stays at 2.
        page.reset();
        QVERIFY(collectStartup(h, {RunA, RunB}));
        QCOMPARE(calls, 2);
    }

    // Nine rows: three sources, each with a collection that fails, a collector that cannot be made
    // and a store that cannot be read.
    void aFailedRefreshStillAnswersThePage_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("failure"); // collection, collector, store
        for (const auto &[name, source] :
             {std::pair{"startup", PolledSource::startup}, std::pair{"services", PolledSource::services},
              std::pair{"environment", PolledSource::environment}}) {
            for (const char *failure : {"collection", "collector", "store"})
                QTest::addRow("%s, %s", name, failure) << int(source) << QString::fromLatin1(failure);
        }
    }
    // A page that waits for an answer must get one in each of these cases, and just one, or it
    // would go on showing its list as loading or fill it twice.
    void aFailedRefreshStillAnswersThePage()
    {
        QFETCH(int, source);
        QFETCH(QString, failure);
        const auto polled = PolledSource(source);
        EngineHarness h;
        if (failure == "store") {
            const QString file = polled == PolledSource::startup    ? AppSettings::startupStoreFile()
                                 : polled == PolledSource::services ? AppSettings::servicesStoreFile()
                                                                    : AppSettings::environmentStoreFile();
            // A folder in the place of the store file makes the load fail. It has to be there
            // before the start, because the stores are read then.
            QVERIFY(QDir().mkpath(os::toHostPath(file)));
        }
        QVERIFY(h.start(EngineHarness::noMonitors));
        // Set after the start, so the single failure hits the page's refresh. No source is
        // monitored, so nothing else uses it up.
        if (failure == "collector")
            h.sources().failCollectorCreation = 1;

        auto page = std::make_unique<QObject>();
        int answers = 0;
        // A generic lambda, because each controller passes a list of its own item type.
        const auto count = [&answers](const auto &) { ++answers; };
        switch (polled) {
        case PolledSource::startup:
            h.engine().getStartupProgramsController()->refreshStartup(page.get(), count);
            break;
        case PolledSource::services:
            h.engine().getServicesController()->refreshServices(page.get(), count);
            break;
        case PolledSource::environment:
            h.engine().getEnvironmentController()->refreshEnvironment(page.get(), count);
            break;
        }
        // This is the one case with a running collection to end by hand. In the other two no
        // collection gets that far, and the answer has to come without it.
        if (failure == "collection") {
            QTRY_COMPARE(h.sources().runningCount(polled), 1);
            QVERIFY(h.sources().answer(polled, {}, "Failure: the pipeline stopped"));
            QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        }
        QTRY_COMPARE(answers, 1);
        // Leaves time for a second answer to arrive, which the repeated check would then catch.
        QTest::qWait(10);
        QCOMPARE(answers, 1);
    }

    // Stopping has to close every window, also one the engine did not open, end the timers and the
    // watcher, and leave the store file as it was although B is still undecided.
    void stoppingKillsClosesAndSavesNothing()
    {
        EngineHarness h;
        QVERIFY(startWithStartup(h, {RunA}));
        QVERIFY(collectStartup(h, {RunA, RunB}));
        QTRY_VERIFY(h.drivers().latest());
        // A stray second window as well.
        auto made = runTask(h.broker().createWindow(QString()));
        QTRY_VERIFY(made->done);
        QTRY_COMPARE(h.broker().openSubWindowIds().size(), 2);
        const QByteArray before = startupFile();

        auto stopped = runTask(h.engine().stopAllWatchesAndCloseWindows());
        QTRY_VERIFY(stopped->done);
        QVERIFY(h.broker().openSubWindowIds().isEmpty());
        // The process side is told to shut down too, so a collection cannot be started once the
        // stop is through.
        QVERIFY(h.processes().isShuttingDown());
        QVERIFY(h.timers().active().isEmpty());
        QVERIFY(!h.engine().scheduledTasksWatcher());
        // A save that was still under way would change the file during this wait.
        QTest::qWait(20);
        QCOMPARE(startupFile(), before);
        // Nothing starts again.
        h.engine().refreshStartupApplications();
        QCOMPARE(h.sources().runningCount(PolledSource::startup), 0);
    }

    // A first run's task baseline that waits on the catalogue holds no other source: the engine
    // starts, the startup baseline is taken and compared with; an engine destroyed meanwhile is
    // not resumed by the late live list.
    void aTaskBaselineThatWaitsHoldsNoOtherSource()
    {
        EngineHarness h;
        h.sources().setOutput(PolledSource::startup, {RunA});
        h.sources().liveTasks = {liveTask("\\Vendor\\Update", "true")};
        // Held back, so the task baseline stays pending for the whole first part of the test.
        h.sources().holdLiveTasks = true;
        QVERIFY(h.start({.tasks = true, .startup = true}));
        QTRY_VERIFY(!h.engine().startupCollecting());
        QCOMPARE(h.sources().startedCount(PolledSource::startup), 1);
        QVERIFY(!h.engine().startupStore().isFirstRun());
        QVERIFY(h.engine().scheduledTaskStore().baselinePending());
        h.sources().setOutput(PolledSource::startup, {RunA, RunB});
        QCOMPARE(h.timers().fire(EngineHarness::startupInterval), 1);
        // The alert for B proves that the startup source compares with its own baseline while the
        // task store has none yet.
        QTRY_VERIFY(h.drivers().latest());

        // The engine goes first and the live list arrives afterwards. The wait below gives the
        // late answer time to reach the waiting code, which must not run on in a destroyed engine.
        h.destroyEngine();
        h.sources().releaseLiveTasks();
        QTest::qWait(20);
        QCOMPARE(h.sources().runningCount(PolledSource::startup), 0);
    }

    // Folder events tell of changes made while the watcher runs. What changed before that can be
    // found by comparing the live list, which switching the monitor on has to do.
    void switchingTaskMonitoringOnReportsWhatChangedMeanwhile()
    {
        EngineHarness h;
        h.sources().liveTasks = {liveTask("\\A", "true")};
        QVERIFY(h.start(EngineHarness::noMonitors));
        QTRY_COMPARE(int(h.engine().scheduledTaskStore().items().size()), 1);
        QTRY_VERIFY(!h.engine().scheduledTaskStore().baselinePending());
        // The comparison made at start has to be over before the live list is changed. Otherwise
        // it could be the one to find B, and the test would not show what the switch does.
        QTRY_VERIFY(h.sources().liveTaskCollections >= 1);
        QCoreApplication::processEvents();
        QVERIFY(!h.engine().alertWindowActive());
        // Added while task monitoring was off: no folder event will ever tell of it.
        h.sources().liveTasks = {liveTask("\\A", "true"), liveTask("\\B", "true")};
        auto on = runTask(h.engine().setMonitorScheduledTasks(true));
        QTRY_VERIFY(on->done);
        QVERIFY(h.engine().scheduledTasksWatcher());
        QTRY_VERIFY(h.drivers().latest());
        // B is in the live list and not in the store, so it is reported as created. A is known and
        // stays silent.
        QCOMPARE(eventOf(h.drivers().latest()->notification()), QStringLiteral("entryCreate"));
        QVERIFY(identityOf(h.drivers().latest()->notification()).endsWith(QStringLiteral("B")));
    }

    void initialiseRunsOnceAndWithAllMonitorsOffStillReconciles()
    {
        EngineHarness h;
        h.sources().liveTasks = {liveTask("\\A", "true")};
        QVERIFY(h.start(EngineHarness::noMonitors));
        QVERIFY(h.engine().isInitialised());
        QVERIFY(h.timers().active().isEmpty());
        QVERIFY(!h.engine().scheduledTasksWatcher());
        // The one live collection happens although no monitor is on, and it serves the baseline as
        // well as the reconciliation.
        QTRY_COMPARE(h.sources().liveTaskCollections, 1);
        // A second call comes to its end without loading or collecting again, which the unchanged
        // count shows.
        auto again = runTask(h.engine().initialise());
        QTRY_VERIFY(again->done);
        QCOMPARE(h.sources().liveTaskCollections, 1);
        QCOMPARE(h.sources().startedCount(PolledSource::startup), 0);
    }
};

QTEST_GUILESS_MAIN(TestCentralEventProcessor)
#include "test_central_event_processor.moc"
