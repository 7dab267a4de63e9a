/*
 * Puts registry values and files on a fresh simulated machine, lets the collector list them, then
 * drives the resulting entries through their asynchronous calls and reads the machine back.
 * collect() turns one collector run into parsed entries plus the remaining messages, and byName()
 * picks the entry under test. The tests that count runs or prompts clear the journal after seeding
 * and collecting, so that what they count comes from the change alone. Failures are provoked by
 * machine settings for consent, for keys that need an administrator and for commands that must
 * fail. Those settings have to be made before the call they are meant to affect.
 */
#include <QtTest>

#include <memory>

#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "models/os/os_commands.h"
#include "models/startup/startup_collector.h"
#include "models/startup/startup_entity.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/test_machine.h"

// The startup source against a simulated machine: the collector's records as entries, and
// enable, disable and remove through the real command lines, checked on the machine after.
namespace {

using Json = TestMachine::Json;
using EntryPtr = std::shared_ptr<StartupEntity>;

// Carries no hive, so the same path serves HKCU and HKLM. The constants are initialised from top
// to bottom, so this one must stay above those built from it.
const QString runPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const QString userRun = "HKCU\\" + runPath;
const QString machineRun = "HKLM\\" + runPath;
const QString machineRun32 = "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash and lacks both hive and last key: the tests put HKCU or HKLM in front and
// append Run, Run32 or StartupFolder.
const QString approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
const QString userFolder = "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
const QString commonFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
const QString appData =
    "HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData";
// Binary data is seeded as decimal numbers with commas but read back as hex pairs with blanks:
// "3,0,0,..." returns as "03 00 00 ...". The first byte is what separates the two states here.
const QString enabledBytes = "02 00 00 00 00 00 00 00 00 00 00 00";
const QString disabledBytes = "03 00 00 00 00 00 00 00 00 00 00 00";

// The outcome of one collector run, split so that a test can tell parsed records from the messages
// around them.
struct Collected {
    QList<EntryPtr> entries;
    QList<UIMessage> others; // errors and the completion
    bool ended = false;      // the listing's last record was its end line
};

// Runs a new collector to its end and returns what it reported, so calling it again shows the
// machine as it is by then. The callback writes into the local result by reference, which is why
// the wait must end before the return.
Collected collect()
{
    Collected result;
    BackgroundProcessManager processes;
    StartupCollector collector(
        [&](const UIMessage &message) {
            // The end marker is a LOG message like the records, so it has to be tested first;
            // otherwise it would go to fromCsv and be counted as an entry.
            if (message.type == MessageType::LOG && message.text == OsCommands::listingEnd)
                result.ended = true;
            else if (message.type == MessageType::LOG)
                result.entries << StartupEntity::fromCsv(message.text);
            else
                result.others << message;
        },
        processes);
    awaitTask(collector.execute(), 30000);
    return result;
}

// Gives the first entry whose name matches exactly, case included, or null. The shared pointer is
// copied out, so the entry outlives a temporary list, as in byName(collect(), name).
EntryPtr byName(const Collected &collected, const QString &name)
{
    for (const EntryPtr &entry : collected.entries) {
        if (entry->name == name)
            return entry;
    }
    return nullptr;
}

// Makes registry data comparable as text: strings stay as they are and numbers turn decimal, so a
// State of 1 gives "1". A missing value gives "(missing)", which fails a comparison with readable
// output instead of dereferencing an empty optional.
QString dataOf(const std::optional<Json> &value)
{
    if (!value)
        return "(missing)";
    const Json &data = (*value)["data"];
    return data.is_string() ? QString::fromStdString(data.get<std::string>()) : QString::number(data.get<qint64>());
}

QString textOf(const Json &json, const char *key)
{
    // The key is looked up with contains() first because operator[] on a const JSON object
    // requires the key to exist. An absent or non-string field yields a null QString, which
    // compares equal to "".
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                       : QString();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so registry
// values, consent settings and journal lines never carry over from one row to the next.
class TestStartupOnMachine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestMachine> _machine;

    TestMachine &machine() { return *_machine; }

private Q_SLOTS:
    void init()
    {
        _machine = std::make_unique<TestMachine>();
        // When this check fails, Qt Test skips the test function for that row, so no test works on
        // a machine that did not come up.
        QVERIFY2(_machine->ready(), qPrintable(_machine->initError()));
    }
    void cleanup()
    {
        // The program override that collectorFailures() sets is kept outside the machine object,
        // so dropping the machine would not undo it and later tests would still get the missing
        // powershell.
        os::resetSimulatedPrograms();
        _machine.reset();
    }

    void collectionGivesEveryKindWithItsFields()
    {
        // Comma and double quotes are the characters with a meaning in CSV, so this command
        // arrives unchanged only if writing and parsing escape them alike.
        const QString command = "\"C:\\Program Files\\Vendor\\up.exe\" --mode=a,b \"quoted\"";
        QVERIFY(machine().run({"reg", "set", userRun, "Updater", "REG_SZ", command}));
        QVERIFY(machine().run({"reg", "set", userRun, "Two Lines", "REG_SZ", "first\nsecond \"x\""}));
        QVERIFY(machine().run({"reg", "set", machineRun32, "Legacy", "REG_SZ", "C:\\Legacy\\l.exe"}));
        // The value sits under Run32, not Run, because Legacy lives in the WOW6432Node key. Its
        // leading 3 is what makes the entry come out as Disabled below.
        QVERIFY(machine().run(
            {"reg", "set", "HKLM\\" + approved + "Run32", "Legacy", "REG_BINARY", "3,0,0,0,0,0,0,0,0,0,0,0"}));
        QVERIFY(machine().writeFile(userFolder + "\\Notes.lnk", "L"));
        QVERIFY(machine().run(
            {"reg", "set", appData + "\\Vendor.App_8wekyb3d8bbwe\\AppStartup", "State", "REG_DWORD", "1"}));

        const Collected collected = collect();
        QVERIFY(collected.ended);
        // A good run has exactly one message besides the records, its completion; an error
        // reported along the way would make it two.
        QCOMPARE(collected.others.size(), 1);
        QCOMPARE(collected.others.first().type, MessageType::TASK_COMPLETE);
        QCOMPARE(collected.others.first().text, QString("Success."));
        // Updater, Two Lines, Legacy, Notes.lnk and Vendor.App. Had the line break split its
        // record, the count would be off as well.
        QCOMPARE(collected.entries.size(), 5);

        const EntryPtr updater = byName(collected, "Updater");
        QVERIFY(updater);
        QCOMPARE(updater->startupType, QString("Registry"));
        QCOMPARE(updater->command, command);
        // For a Run value the application path is the whole command line, arguments included, not
        // just the executable.
        QCOMPARE(updater->applicationPathName, command);
        QCOMPARE(updater->location, userRun);
        // Nothing was written under StartupApproved for Updater, so this also fixes the rule that
        // an entry without an approved value counts as enabled.
        QCOMPARE(updater->startupState(), QString("Enabled"));
        // A registry identity is type, key and value name joined by "|". The name is needed
        // because one Run key holds many values.
        QCOMPARE(updater->identity, "Registry|" + userRun + "|Updater");

        const EntryPtr twoLines = byName(collected, "Two Lines");
        QVERIFY2(twoLines, "a command with a line break did not stay one record");
        QCOMPARE(twoLines->command, QString("first\nsecond \"x\""));
        QCOMPARE(twoLines->identity, "Registry|" + userRun + "|Two Lines");

        const EntryPtr legacy = byName(collected, "Legacy");
        QVERIFY(legacy);
        QCOMPARE(legacy->location, machineRun32);
        QCOMPARE(legacy->startupState(), QString("Disabled"));
        QVERIFY(!legacy->status());

        const EntryPtr notes = byName(collected, "Notes.lnk");
        QVERIFY(notes);
        QCOMPARE(notes->startupType, QString("Folder"));
        QCOMPARE(notes->location, userFolder + "\\Notes.lnk");
        // A folder entry's location already ends in the file name, so its identity has two parts,
        // not three.
        QCOMPARE(notes->identity, "Folder|" + userFolder + "\\Notes.lnk");

        // The display name is the package name up to the underscore, while the identity keeps the
        // full package name and adds the task's key.
        const EntryPtr store = byName(collected, "Vendor.App");
        QVERIFY(store);
        QCOMPARE(store->startupType, QString("Store"));
        QCOMPARE(store->identity, QString("Store|Vendor.App_8wekyb3d8bbwe|AppStartup"));
        QCOMPARE(store->startupState(), QString("Disabled"));
    }

    // Each change lands on the entry's own StartupApproved value; the neighbour in the same
    // key keeps its state, and the consent prompt appears exactly for the machine's entries.
    void enableAndDisableWriteTheirOwnApprovedValue_data()
    {
        QTest::addColumn<QString>("setup"); // "reg KEY" or "file PATH"
        QTest::addColumn<QString>("name");  // the entry's and the approved value's name
        QTest::addColumn<QString>("approvedKey");
        QTest::addColumn<bool>("elevated");
        // The approved value lives in the hive of the entry it belongs to, and the elevated column
        // follows from that: false for HKCU, true for HKLM. The all-users folder is a path without
        // a hive, yet it belongs to HKLM.
        QTest::newRow("user Run key") << "reg " + userRun << "Updater"
                                      << "HKCU\\" + approved + "Run" << false;
        QTest::newRow("machine Run key") << "reg " + machineRun << "Agent"
                                         << "HKLM\\" + approved + "Run" << true;
        QTest::newRow("32-bit machine Run key goes to Run32") << "reg " + machineRun32 << "Legacy"
                                                              << "HKLM\\" + approved + "Run32" << true;
        QTest::newRow("user startup folder") << "file " + userFolder << "Notes.lnk"
                                             << "HKCU\\" + approved + "StartupFolder" << false;
        QTest::newRow("all-users startup folder") << "file " + commonFolder << "Shared.lnk"
                                                  << "HKLM\\" + approved + "StartupFolder" << true;
        QTest::newRow("non-ASCII name") << "reg " + userRun << "José Ü 日本"
                                        << "HKCU\\" + approved + "Run" << false;
    }
    // Disables and then enables one entry, checking after each step both the entry's own state and
    // the bytes on the machine, since either could change without the other.
    void enableAndDisableWriteTheirOwnApprovedValue()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QString, approvedKey);
        QFETCH(bool, elevated);
        // Takes everything after the first blank, so a path with blanks of its own stays whole:
        // "file C:\\...\\Start Menu\\Programs\\Startup" gives the full folder path.
        const QString where = setup.section(' ', 1);
        const QString neighbour = "Neighbour.lnk";
        if (setup.startsWith("reg")) {
            QVERIFY(machine().run({"reg", "set", where, name, "REG_SZ", "C:\\x.exe"}));
            QVERIFY(machine().run({"reg", "set", where, neighbour, "REG_SZ", "C:\\n.exe"}));
        } else {
            QVERIFY(machine().writeFile(where + "\\" + name, "L"));
            QVERIFY(machine().writeFile(where + "\\" + neighbour, "L"));
        }
        // Only the neighbour gets an approved value. The tested entry starts without one, so
        // disabling it has to create the value, not merely overwrite it.
        QVERIFY(machine().run({"reg", "set", approvedKey, neighbour, "REG_BINARY", "3,0,0,0,0,0,0,0,0,0,0,0"}));

        const EntryPtr entry = byName(collect(), name);
        QVERIFY(entry);
        QCOMPARE(entry->requiresElevation(), elevated);
        // Drops the lines left by seeding and collecting, so that the prompts counted below belong
        // to the two changes.
        machine().clearJournal();

        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(false)), QString("Success"));
        QCOMPARE(entry->startupState(), QString("Disabled"));
        QCOMPARE(dataOf(machine().registryValue(approvedKey, name)), disabledBytes);
        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(true)), QString("Success"));
        QCOMPARE(entry->startupState(), QString("Enabled"));
        QCOMPARE(dataOf(machine().registryValue(approvedKey, name)), enabledBytes);
        // Compares the name the value was stored under as UTF-8 text, which shows in the non-ASCII
        // row whether the letters reached the registry intact.
        QCOMPARE(machine().registryValue(approvedKey, name)->value("name", ""), name.toStdString());

        QCOMPARE(dataOf(machine().registryValue(approvedKey, neighbour)), disabledBytes);
        const QList<Json> journal = machine().journal();
        int prompts = 0;
        for (const Json &line : journal)
            prompts += textOf(line, "consent") == "accepted" ? 1 : 0;
        // Two for a machine entry, because disabling and enabling each ask for consent; one
        // approval does not cover the next change.
        QCOMPARE(prompts, elevated ? 2 : 0);

        // The state as the next collection reads it.
        QCOMPARE(byName(collect(), name)->startupState(), QString("Enabled"));
    }

    // The three keys differ from one another in just the package or just the task, so a change
    // addressed by only one of the two would also show up in a wrong key.
    void storeEntryStateUnderItsOwnKey()
    {
        const QString first = appData + "\\Vendor.App_8wekyb3d8bbwe\\AppStartup";
        const QString second = appData + "\\Vendor.App_8wekyb3d8bbwe\\OtherTask";
        const QString other = appData + "\\Other.App_1234\\AppStartup";
        for (const QString &key : {first, second, other})
            QVERIFY(machine().run({"reg", "set", key, "State", "REG_DWORD", "2"}));

        const Collected collected = collect();
        // Two of these entries come from the same package, so the search goes by identity, which
        // includes the task, and not by name.
        EntryPtr entry;
        for (const EntryPtr &candidate : collected.entries) {
            if (candidate->identity == "Store|Vendor.App_8wekyb3d8bbwe|AppStartup")
                entry = candidate;
        }
        QVERIFY(entry);
        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(false)), QString("Success"));
        // For Store entries the state is a number: 1 after disabling and 2 after enabling. The
        // other two keys must still hold the 2 they were seeded with.
        QCOMPARE(dataOf(machine().registryValue(first, "State")), QString("1"));
        QCOMPARE(dataOf(machine().registryValue(second, "State")), QString("2"));
        QCOMPARE(dataOf(machine().registryValue(other, "State")), QString("2"));
        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(true)), QString("Success"));
        QCOMPARE(dataOf(machine().registryValue(first, "State")), QString("2"));
    }

    // When Windows refuses: a machine entry ran elevated already and is not asked again; a
    // user entry is tried once more elevated.
    void refusedChanges_data()
    {
        QTest::addColumn<QString>("runKey");
        QTest::addColumn<bool>("userKeyNeedsAdmin");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("finalBytes");
        QTest::newRow("machine entry, consent refused: one run") << machineRun << false << "refuse"
                                                                 << "Access denied" << 1 << enabledBytes;
        QTest::newRow("user entry denied, elevated retry accepted") << userRun << true << "accept"
                                                                    << "Success" << 2 << disabledBytes;
        QTest::newRow("user entry denied, elevated retry refused") << userRun << true << "refuse"
                                                                   << "Access denied" << 2 << enabledBytes;
    }
    // Tries to disable an enabled entry under a given consent setting, then compares the answer,
    // the entry's state, the stored bytes and the number of runs it took.
    void refusedChanges()
    {
        QFETCH(QString, runKey);
        QFETCH(bool, userKeyNeedsAdmin);
        QFETCH(QString, consent);
        QFETCH(QString, answer);
        QFETCH(int, runs);
        QFETCH(QString, finalBytes);
        // Holds for the two plain Run keys used in the rows. A row with the 32-bit key would need
        // Run32 and the HKLM hive here.
        const QString approvedKey = (runKey == machineRun ? "HKLM\\" : "HKCU\\") + approved + "Run";
        QVERIFY(machine().run({"reg", "set", runKey, "Agent", "REG_SZ", "C:\\a.exe"}));
        // Seeding an explicit enabled value means a refused change must leave exactly these bytes;
        // without it the check would find "(missing)".
        QVERIFY(machine().run({"reg", "set", approvedKey, "Agent", "REG_BINARY", "2,0,0,0,0,0,0,0,0,0,0,0"}));
        // The restriction goes on the StartupApproved key, because that is where disabling writes;
        // the Run key itself stays open.
        if (userKeyNeedsAdmin)
            QVERIFY(machine().run({"reg", "admin", approvedKey, "on"}));
        QVERIFY(machine().run({"control", "consent", consent}));
        const EntryPtr entry = byName(collect(), "Agent");
        QVERIFY(entry);
        machine().clearJournal();

        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(false)), answer);
        // The state in memory may move only after Windows accepted the change, so a refusal has to
        // leave the entry Enabled.
        QCOMPARE(entry->startupState(), answer == "Success" ? QString("Disabled") : QString("Enabled"));
        QCOMPARE(dataOf(machine().registryValue(approvedKey, "Agent")), finalBytes);
        // Counts a journal line if it ran without elevation or carries a consent answer. An
        // elevated line without an answer adds nothing, so a denied user change with an accepted
        // retry counts 2: one for the plain attempt and one for the prompt.
        int outerRuns = 0;
        for (const Json &line : machine().journal())
            outerRuns += !line.value("elevated", false) || textOf(line, "consent") != "" ? 1 : 0;
        QCOMPARE(outerRuns, runs);
    }

    // Exit code 1 and not a word: Windows is unchanged, so the entry must be too.
    void aSilentFailureIsNoSuccess()
    {
        const QString approvedKey = "HKCU\\" + approved + "Run";
        QVERIFY(machine().run({"reg", "set", userRun, "Agent", "REG_SZ", "C:\\a.exe"}));
        QVERIFY(machine().run({"reg", "set", approvedKey, "Agent", "REG_BINARY", "2,0,0,0,0,0,0,0,0,0,0,0"}));
        const EntryPtr entry = byName(collect(), "Agent");
        QVERIFY(entry);
        // Set after collecting, so the entry is read normally and the failure meets only the
        // change that follows.
        QVERIFY(machine().run({"control", "fail", "startup-enable", "--exit", "1"}));

        const QString answer = awaitTask(entry->updateLiveStartupStatus(false));
        // With no output to quote, the exit code is the one thing the answer can report, so it
        // must be named in the text.
        QVERIFY2(answer.startsWith("ERROR: ") && answer.contains("exit code 1"), qPrintable(answer));
        QCOMPARE(entry->startupState(), QString("Enabled"));
        QCOMPARE(dataOf(machine().registryValue(approvedKey, "Agent")), enabledBytes);
    }

    // Reject of a changed command writes the stored command back to the same value, of the
    // kind the value has; a startup-folder file has no command to write and runs nothing.
    void restoringTheCommand_data()
    {
        QTest::addColumn<QString>("runKey"); // empty: a user startup file
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("answer");
        // The variable has to come back as written. Storing the expanded path, or storing the text
        // as REG_SZ, would change what Windows does with the value.
        QTest::newRow("expandable user value keeps its kind") << userRun << "REG_EXPAND_SZ"
                                                              << "%LOCALAPPDATA%\\Agent\\agent.exe --tray"
                                                              << "accept"
                                                              << "Success";
        // A percent sign alone must not turn a plain value into an expandable one.
        QTest::newRow("plain value holding %") << userRun << "REG_SZ"
                                               << "C:\\a.exe --at 100%"
                                               << "accept"
                                               << "Success";
        QTest::newRow("machine value through the prompt") << machineRun32 << "REG_SZ"
                                                          << "C:\\a.exe"
                                                          << "accept"
                                                          << "Success";
        QTest::newRow("machine value, consent refused") << machineRun << "REG_SZ"
                                                        << "C:\\a.exe"
                                                        << "refuse"
                                                        << "Access denied";
        QTest::newRow("startup file") << ""
                                      << ""
                                      << "C:\\a.exe"
                                      << "accept"
                                      << "ERROR: ";
        // The listing shows a lone surrogate as U+FFFD: written back, that character would take
        // the unit's place, so such a command is refused with a reason.
        QTest::newRow("a command the listing cannot show exactly") << userRun << "REG_SZ"
                                                                   << "C:\\T\uFFFD\\a.exe"
                                                                   << "accept"
                                                                   << "ERROR: The stored command holds";
    }
    void restoringTheCommand()
    {
        QFETCH(QString, runKey);
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        QFETCH(QString, consent);
        QFETCH(QString, answer);
        // The apostrophe would end a single-quoted PowerShell string unless it is escaped, and the
        // Japanese letters must survive the trip through the command line too.
        const QString name = "It's 日本";
        if (runKey.isEmpty()) {
            QVERIFY(machine().writeFile(userFolder + "\\" + name + ".exe", "MZ"));
        } else {
            QVERIFY(machine().run({"reg", "set", runKey, name, kind, stored}));
            // This name differs from the tested one by a trailing blank, so code that trims names
            // would overwrite the wrong value; the last check of the test would notice.
            QVERIFY(machine().run({"reg", "set", runKey, name + " ", kind, "C:\\other.exe"}));
        }
        const EntryPtr entry = byName(collect(), runKey.isEmpty() ? name + ".exe" : name);
        QVERIFY(entry);
        // Changed after collecting: the entry still remembers the stored command while the machine
        // holds another, which is the situation a restore is for.
        if (!runKey.isEmpty())
            QVERIFY(machine().run({"reg", "set", runKey, name, kind, "C:\\Users\\Public\\evil.exe"}));
        QVERIFY(machine().run({"control", "consent", consent}));
        machine().clearJournal();

        const QString result = awaitTask(entry->restoreLiveCommand());
        // Compared by prefix, since the error rows give just the beginning of the message.
        QVERIFY2(result.startsWith(answer), qPrintable(result));
        // Depends on the kind of entry, not on the outcome: it is true even in the rows where
        // consent is refused or the command cannot be written back.
        QCOMPARE(entry->canRestoreCommand(), !runKey.isEmpty());
        if (runKey.isEmpty()) {
            QVERIFY(machine().journal().isEmpty());
            return;
        }
        const std::optional<Json> value = machine().registryValue(runKey, name);
        QVERIFY(value);
        // A failed restore must leave the changed command in place, neither emptied nor partly
        // written.
        QCOMPARE(dataOf(value), answer == "Success" ? stored : QString("C:\\Users\\Public\\evil.exe"));
        QCOMPARE(textOf(*value, "kind"), kind);
        QCOMPARE(dataOf(machine().registryValue(runKey, name + " ")), QString("C:\\other.exe"));
    }

    void removal_data()
    {
        QTest::addColumn<QString>("kind"); // user-run, machine-run, user-file, common-file
        QTest::addColumn<bool>("keyNeedsAdmin");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("prompts");
        QTest::newRow("user Run value") << "user-run" << false << "accept" << true << 0;
        QTest::newRow("machine Run value through the prompt") << "machine-run" << false << "accept" << true << 1;
        QTest::newRow("machine Run value, consent refused: asked once")
            << "machine-run" << false << "refuse" << false << 1;
        QTest::newRow("user Run value denied, removed elevated") << "user-run" << true << "accept" << true << 1;
        QTest::newRow("user Run value denied, consent refused") << "user-run" << true << "refuse" << false << 1;
        QTest::newRow("user startup file") << "user-file" << false << "accept" << true << 0;
        QTest::newRow("all-users startup file, refused") << "common-file" << false << "refuse" << false << 1;
    }
    // Removes one entry and checks that it is gone exactly when the row says so, that its
    // neighbour stays and how often consent was asked.
    void removal()
    {
        QFETCH(QString, kind);
        QFETCH(bool, keyNeedsAdmin);
        QFETCH(QString, consent);
        QFETCH(bool, removed);
        QFETCH(int, prompts);
        const bool registry = kind.endsWith("run");
        const QString place = kind == "user-run"      ? userRun
                              : kind == "machine-run" ? machineRun
                              : kind == "user-file"   ? userFolder
                                                      : commonFolder;
        const QString name = registry ? "José 日本" : "José 日本.lnk";
        if (registry) {
            QVERIFY(machine().run({"reg", "set", place, name, "REG_SZ", "C:\\a.exe"}));
            QVERIFY(machine().run({"reg", "set", place, "Stays", "REG_SZ", "C:\\b.exe"}));
            // Here the Run key itself is restricted, because removing deletes the value there;
            // refusedChanges() restricts the approved key instead.
            if (keyNeedsAdmin)
                QVERIFY(machine().run({"reg", "admin", place, "on"}));
        } else {
            QVERIFY(machine().writeFile(place + "\\" + name, "L"));
            QVERIFY(machine().writeFile(place + "\\Stays.lnk", "L"));
        }
        QVERIFY(machine().run({"control", "consent", consent}));
        const EntryPtr entry = byName(collect(), name);
        QVERIFY(entry);
        machine().clearJournal();

        QString error;
        // Unlike a state change, which answers with text, remove() reports failure by throwing.
        // The message is kept, so an empty string afterwards stands for success.
        try {
            awaitTask(entry->remove());
        } catch (const ItemNotRemovedException &failure) {
            error = failure.message();
        }
        QCOMPARE(error.isEmpty(), removed);
        if (!removed)
            QVERIFY2(error.toUpper().contains("ERROR"), qPrintable(error));
        if (registry) {
            QCOMPARE(machine().registryValue(place, name).has_value(), !removed);
            QVERIFY(machine().registryValue(place, "Stays"));
        } else {
            QCOMPARE(machine().fileExists(place + "\\" + name), !removed);
            QVERIFY(machine().fileExists(place + "\\Stays.lnk"));
        }
        // Refused prompts count as well as accepted ones. That is how the refused rows show that
        // the user was asked once and not again.
        int asked = 0;
        for (const Json &line : machine().journal())
            asked += textOf(line, "consent").isEmpty() ? 0 : 1;
        QCOMPARE(asked, prompts);
    }

    void removalOutsideARunKeyOrStartupFolderRunsNothing_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("location");
        QTest::newRow("another registry key") << "Registry"
                                              << "HKCU\\Software\\Vendor";
        QTest::newRow("a file elsewhere") << "Folder"
                                          << "C:\\Users\\User\\Documents\\report.docx";
        // The path begins with the startup folder but its parent is "sub", so a plain prefix
        // comparison would wrongly let this removal through.
        QTest::newRow("a file below the startup folder's subfolder") << "Folder" << userFolder + "\\sub\\a.lnk";
    }
    void removalOutsideARunKeyOrStartupFolderRunsNothing()
    {
        QFETCH(QString, type);
        QFETCH(QString, location);
        // Built by hand to get locations outside the startup places. With them, remove() itself
        // has to refuse before it starts a program, as the empty journal proves.
        StartupEntity entry;
        entry.startupType = type;
        entry.location = location;
        entry.name = "a";
        entry.identity = type + "|" + location;
        machine().clearJournal();
        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException, awaitTask(entry.remove()));
        QCOMPARE(machine().journal().size(), 0);
    }

    void collectorFailures_data()
    {
        QTest::addColumn<bool>("cannotStart");
        QTest::newRow("exits with 3") << false;
        QTest::newRow("cannot start") << true;
    }
    void collectorFailures()
    {
        QFETCH(bool, cannotStart);
        // With a value in place, an empty entry list can only come from the failed run and not
        // from a machine that has nothing to list.
        QVERIFY(machine().run({"reg", "set", userRun, "Updater", "REG_SZ", "C:\\up.exe"}));
        // Points powershell at a path that does not exist, so the process never starts; the other
        // row starts it and makes it exit with 3.
        if (cannotStart)
            os::setSimulatedProgram("powershell", machine().root() + "/no-such-program");
        else
            QVERIFY(machine().run({"control", "fail", "collect-startup-apps", "--exit", "3"}));

        const Collected collected = collect();
        QVERIFY(collected.entries.isEmpty());
        QVERIFY(!collected.others.isEmpty());
        const UIMessage last = collected.others.last();
        // Even a run that never started has to close with TASK_COMPLETE, so whoever waits for the
        // completion is told of the failure.
        QCOMPARE(last.type, MessageType::TASK_COMPLETE);
        if (cannotStart) {
            // The error is held back with the header it stands in for.
            QCOMPARE(collected.others.size(), 1);
            QVERIFY2(last.text.startsWith("Failure. "), qPrintable(last.text));
        } else {
            QCOMPARE(last.text, QString("Failure.  Exit Code: 3"));
        }
    }

    // José, Ü and 日本 from the collection, through the store file, back to Windows unchanged.
    void nonAsciiEntryRoundTripsThroughTheStore()
    {
        const QString name = "José Ü 日本";
        const QString command = "\"C:\\Programme\\Über\\日本.exe\" --nom=José";
        QVERIFY(machine().run({"reg", "set", userRun, name, "REG_SZ", command}));
        const QString file = machine().root() + "/startup.json";
        {
            StartupStore store(file);
            // The file does not exist yet. Loading must accept that and leave the store empty,
            // since exactly one item is expected after the reload.
            awaitTask(store.load());
            store.add(byName(collect(), name));
            awaitTask(store.save());
        }
        // The first store is gone by now, so the second one knows only what the JSON file holds.
        StartupStore reloaded(file);
        awaitTask(reloaded.load());
        QCOMPARE(int(reloaded.items().size()), 1);
        const EntryPtr stored = reloaded.items().front();
        QCOMPARE(stored->name, name);
        QCOMPARE(stored->command, command);

        // From here on the reloaded entry does the work, which shows that the saved fields are
        // enough to find and change the value on the machine.
        QCOMPARE(awaitTask(stored->updateLiveStartupStatus(false)), QString("Success"));
        QCOMPARE(dataOf(machine().registryValue("HKCU\\" + approved + "Run", name)), disabledBytes);
        const EntryPtr live = byName(collect(), name);
        QVERIFY(live);
        // Identity links a stored entry to its live counterpart, so a letter altered by saving or
        // collecting would make the two look like different entries.
        QCOMPARE(live->identity, stored->identity);
        QCOMPARE(live->startupState(), QString("Disabled"));
        awaitTask(stored->remove());
        QVERIFY(!machine().registryValue(userRun, name));
    }
};

// Starts the tests under a QCoreApplication, which provides the event loop but needs no display.
QTEST_GUILESS_MAIN(TestStartupOnMachine)
#include "test_startup_on_machine.moc"
