#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "controllers/common/central_event_processor.h"
#include "models/os/host_paths.h"
#include "models/settings/app_settings.h"
#include "support/engine_harness.h"
#include "support/task_outcome.h"
#include "support/e2e_steps.h"
#include "support/test_machine.h"

// The record under faults, end to end on a simulated machine: whatever happens to the store
// files, the listings or the task catalogue, nothing on Windows is taken in without an alert.
namespace {

using Json = nlohmann::ordered_json;
using e2e::idle;
using e2e::nameOf;
using e2e::poll;
using e2e::text;
using Sources = EngineHarness::Sources;

const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
constexpr int Slow = 90000;

QString hostFile(const QString &windowsFile)
{
    return os::toHostPath(windowsFile);
}

QByteArray read(const QString &windowsFile)
{
    return EngineHarness::readHostFile(hostFile(windowsFile));
}

bool write(const QString &windowsFile, const QByteArray &bytes)
{
    QFile file(hostFile(windowsFile));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int runsOf(const TestMachine &machine, const QString &recognised)
{
    int runs = 0;
    for (const Json &entry : machine.journal())
        runs += text(entry, "recognised") == recognised ? 1 : 0;
    return runs;
}

const RecordingDialogPresenter::Dialog *lastDialog(EngineHarness &h, const QString &title)
{
    const auto &dialogs = h.dialogs().dialogs();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (it->title == title)
            return &*it;
    return nullptr;
}

} // namespace

class TestRecordFaultsEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty machine's first collections are its baselines: the first entry added afterwards
    // alerts, in this run and after a restart over the empty records.
    void anEmptyMachinesFirstEntriesAlert()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        EngineHarness h(Sources::system);
        const EngineHarness::Monitors polled{.services = true, .environment = true, .startup = true};
        QVERIFY(h.start(polled));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_COMPARE(read(AppSettings::startupStoreFile()), QByteArray("[]"));
        QCOMPARE(h.dialogs().count("Fatal Error"), 0);

        QVERIFY(machine.run({"reg", "set", UserRun, "First", "REG_SZ", "C:\\first.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("First"));

        QVERIFY(h.restart());
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("First"));
        QVERIFY(machine.run({"env", "set", "user", "FIRSTVAR", "x"}));
        QVERIFY(machine.run({"service", "add", "FirstSvc", "--start-mode", "Manual"}));
        QVERIFY(poll(h, EngineHarness::environmentInterval));
        QVERIFY(poll(h, EngineHarness::servicesInterval));
        // Both wait behind the alert on screen.
        const auto queued = [&h](const QString &name) {
            for (const QueuedAlert &alert : h.engine().alertQueue().alerts())
                if (alert.notification.sourceItem && alert.notification.sourceItem->name == name)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(queued("FIRSTVAR") && queued("FirstSvc"), Slow);
    }

    // A broken record with no usable backup keeps its source out at every start, and says how
    // to start afresh, until the user moves the set-aside file away.
    void aBrokenRecordStaysOutUntilTheUserStartsAfresh()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_VERIFY(read(AppSettings::startupStoreFile()).contains("Known"));
        h.destroyEngine();

        QVERIFY(write(AppSettings::startupStoreFile(), "[{\"name\": "));
        QVERIFY(write(AppSettings::startupStoreFile() + ".bak", "{broken"));
        QVERIFY(machine.run({"reg", "set", UserRun, "AddedA", "REG_SZ", "C:\\a.exe"}));
        QVERIFY(h.restart());
        QCOMPARE(h.dialogs().count("Fatal Error"), 1);
        QVERIFY(!h.engine().isSourceAvailable(SourceTypeEnum::STARTUP_APPLICATION));
        QCOMPARE(read(AppSettings::startupStoreFile() + ".corrupt"), QByteArray("[{\"name\": "));

        QVERIFY(machine.run({"reg", "set", UserRun, "AddedB", "REG_SZ", "C:\\b.exe"}));
        machine.clearJournal();
        h.dialogs().closeAll();
        QVERIFY(h.restart());
        QCOMPARE(h.dialogs().count("Fatal Error"), 2);
        const QString said = lastDialog(h, "Fatal Error")->details;
        QVERIFY2(said.contains("startup.json.corrupt") && said.contains("moved away or deleted"), qPrintable(said));
        QVERIFY(!h.engine().isSourceAvailable(SourceTypeEnum::STARTUP_APPLICATION));
        QTest::qWait(100);
        QCOMPARE(runsOf(machine, "collect-startup-apps"), 0);
        QVERIFY(!QFile::exists(hostFile(AppSettings::startupStoreFile())));
        QCOMPARE(read(AppSettings::startupStoreFile() + ".bak"), QByteArray("{broken"));

        // The user moves the broken record away: the next start takes a new baseline.
        QVERIFY(QFile::remove(hostFile(AppSettings::startupStoreFile() + ".corrupt")));
        QVERIFY(h.restart());
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_VERIFY_WITH_TIMEOUT(read(AppSettings::startupStoreFile()).contains("AddedB"), Slow);
        QCOMPARE(h.dialogs().count("Fatal Error"), 2);
    }

    // A broken record with a backup is restored from it, the broken bytes kept and the user
    // told; what was added meanwhile alerts.
    void aBrokenRecordIsRestoredFromItsBackupAndSaysSo()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        QVERIFY(machine.run({"reg", "set", UserRun, "Other", "REG_SZ", "C:\\other.exe"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_VERIFY(read(AppSettings::startupStoreFile() + ".bak").contains("Other"));
        h.destroyEngine();

        const QByteArray garbage("\0\0garbage", 9);
        QVERIFY(write(AppSettings::startupStoreFile(), garbage));
        QVERIFY(machine.run({"reg", "set", UserRun, "WhileOff", "REG_SZ", "C:\\whileoff.exe"}));
        QVERIFY(h.restart());
        QCOMPARE(h.dialogs().count("Fatal Error"), 0);
        QCOMPARE(h.dialogs().count("Error"), 1);
        const QString said = lastDialog(h, "Error")->message;
        QVERIFY2(said.contains("startup.json.bak") && said.contains("startup.json.corrupt"), qPrintable(said));
        QCOMPARE(read(AppSettings::startupStoreFile() + ".corrupt"), garbage);
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("WhileOff"));
    }

    // A listing that stops early but exits 0 is a failed collection, not a list of deletions.
    void aListingCutShortIsAFailedCollection()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        for (const char *name : {"One", "Two", "Three"})
            QVERIFY(machine.run({"reg", "set", UserRun, name, "REG_SZ", QStringLiteral("C:\\%1.exe").arg(name)}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::onlyStartup));
        QTRY_VERIFY_WITH_TIMEOUT(idle(h), Slow);
        QTRY_VERIFY(read(AppSettings::startupStoreFile()).contains("Three"));

        const QString header = QStringLiteral(
            "\"StartupType\",\"Name\",\"Command\",\"Location\",\"Enabled\",\"Publisher\",\"Identity\",\"NameBase64\","
            "\"LocationBase64\",\"IdentityBase64\"");
        QVERIFY(machine.run(
            {"control", "fail", "collect-startup-apps", "--stdout", header, "--exit", "0", "--times", "1"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_COMPARE(h.dialogs().count("Fatal Error"), 1);
        QTest::qWait(50);
        QVERIFY(h.drivers().started().isEmpty());
        QVERIFY(read(AppSettings::startupStoreFile()).contains("Three"));

        // The next whole listing compares as usual.
        QVERIFY(machine.run({"reg", "delete", UserRun, "Two"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("Two"));
    }

    // A preferences file that cannot be read is said once on screen.
    void garbledPreferencesAreSaidOnce()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.writeFile(AppSettings::preferencesFile(), "{\"kestrine.startup_poll"));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::noMonitors));
        QCOMPARE(h.dialogs().count("Error"), 1);
        const QString said = h.dialogs().dialogs().front().message;
        QVERIFY2(said.contains("preferences.json.corrupt") && said.contains("defaults"), qPrintable(said));
        QVERIFY(read(AppSettings::preferencesFile() + ".corrupt").startsWith("{\"kestrine"));

        // Saved again whole since: nothing more to say at the next start.
        QVERIFY(h.restart());
        QCOMPARE(h.dialogs().count("Error"), 1);
    }

    // The task catalogue hangs on a first run: the other sources load and take their baselines
    // on time, and a change made meanwhile alerts; the task baseline waits on its own.
    void aHungTaskCatalogueHoldsNoOtherSource()
    {
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"reg", "set", UserRun, "Known", "REG_SZ", "C:\\known.exe"}));
        QVERIFY(machine.run({"task", "add", "\\Vendor\\Update", "--command", "C:\\Tools\\update.exe"}));
        QVERIFY(machine.run({"control", "fail", "collect-scheduled-tasks", "--hang", "forever"}));
        EngineHarness h(Sources::system);
        QVERIFY(h.start(EngineHarness::Monitors{.tasks = true, .startup = true}));
        QVERIFY(h.engine().scheduledTaskStore().baselinePending());
        QTRY_VERIFY_WITH_TIMEOUT(read(AppSettings::startupStoreFile()).contains("Known"), Slow);
        QVERIFY(h.engine().scheduledTaskStore().baselinePending());

        QVERIFY(machine.run({"reg", "set", UserRun, "Meanwhile", "REG_SZ", "C:\\meanwhile.exe"}));
        QVERIFY(poll(h, EngineHarness::startupInterval));
        QTRY_VERIFY_WITH_TIMEOUT(h.drivers().latest(), Slow);
        QCOMPARE(nameOf(h.drivers().latest()), QStringLiteral("Meanwhile"));
        QVERIFY(h.engine().scheduledTaskStore().baselinePending());
        QVERIFY(machine.run({"control", "fail", "collect-scheduled-tasks", "off"}));
    }
};

QTEST_MAIN(TestRecordFaultsEndToEnd)
#include "test_record_faults_e2e.moc"
