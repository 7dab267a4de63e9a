/*
 * Exercises the lookup of the executable to launch and the creation, query and deletion of the
 * elevated logon task through TaskSchedulerUtil, against a simulated Windows machine. Tests that
 * need files or processes construct a TestMachine first, place executables on it, and only then
 * start the asynchronous call and wait for it with awaitTask. Outcomes are checked from several
 * sides: the returned value, the task file on the machine, the journal of recognised commands and
 * the captured log records. Simulated variables outlive a single test body, so they are reset
 * after each one.
 */
#include <QtTest>

#include "models/base/event_message.h"
#include "models/exceptions/app_exception.h"
#include "models/os/directory_watch_service.h"
#include "models/os/file_access.h"
#include "models/os/file_security.h"
#include "models/os/task_scheduler_util.h"
#include "models/os/windows_environment.h"
#include "services/log.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

// The four install locations, declared in the order of preference that the launch command rows
// below expect.
const QString programFilesExe = QStringLiteral("C:\\Program Files\\Quorvane\\quorvane.exe");
const QString programFilesX86Exe = QStringLiteral("C:\\Program Files (x86)\\Quorvane\\quorvane.exe");
const QString localProgramsExe = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Programs\\Quorvane\\quorvane.exe");
const QString roamingLocalExe = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Local\\Quorvane\\quorvane.exe");
// The last path component equals the name passed to schtasks with /tn. Looking for this file
// checks the result independently of elevatedLoginTaskExists().
const QString taskFile = QStringLiteral("C:\\Windows\\System32\\Tasks\\Quorvane_ElevatedStartup");

// The SEVERE records of the "TaskSchedulerUtil" logger while it lives.
class LoggedErrors {
public:
    // The listener captures this, so the object must stay where it was built. Records logged
    // earlier are missed, which is why tests construct it after their setup, right before the call
    // whose errors matter.
    LoggedErrors()
    {
        _id = Log::addListener([this](const Log::Record &r) {
            // Message and error text are joined into one entry, so a search through all() finds a
            // phrase in either of them.
            if (r.loggerName == QLatin1String("TaskSchedulerUtil") && r.level >= Log::Severe)
                messages << r.message + QLatin1Char(' ') + r.error;
        });
    }
    ~LoggedErrors() { Log::removeListener(_id); }
    QString all() const { return messages.join(QLatin1Char('\n')); }
    QStringList messages;

private:
    // Handle from addListener; the destructor needs it to unregister the lambda before messages
    // goes away.
    int _id = 0;
};

QString text(const nlohmann::ordered_json &j, const char *key)
{
    // A missing key or a value that is no string yields a null QString instead of the exception
    // that at() or get() would throw, so journal lines of another shape can be passed in.
    return j.contains(key) && j.at(key).is_string() ? QString::fromStdString(j.at(key).get<std::string>()) : QString();
}

// The runs of one recognised command in the journal.
int runsOf(const TestMachine &machine, const QString &recognised)
{
    int count = 0;
    // Lines without a "recognised" text compare as empty and are skipped, provided the name looked
    // for is not empty itself.
    for (const auto &line : machine.journal())
        count += text(line, "recognised") == recognised ? 1 : 0;
    return count;
}

} // namespace

class TestElevatedLoginTask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, even a failed one, so the
    // ProgramFiles variable unset in one test cannot affect the next.
    void cleanup() { os::resetSimulatedVariables(); }

    void launchCommandIsTheInstalledCopy_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected"); // empty: none

        // The less preferred copy is listed, and so written, first. A lookup that took the oldest
        // file instead of following the folder order would fail here.
        QTest::newRow("Program Files first") << QStringList{localProgramsExe, programFilesExe} << programFilesExe;
        QTest::newRow("then Program Files (x86)")
            << QStringList{roamingLocalExe, programFilesX86Exe} << programFilesX86Exe;
        QTest::newRow("then the user's Programs") << QStringList{roamingLocalExe, localProgramsExe} << localProgramsExe;
        QTest::newRow("last the roaming Local folder") << QStringList{roamingLocalExe} << roamingLocalExe;
        QTest::newRow("nothing installed") << QStringList{} << QString();
    }

    void launchCommandIsTheInstalledCopy()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        for (const QString &path : installed)
            QVERIFY(machine.writeFile(path, "MZ"));
        LoggedErrors errors;
        // The development build is no ".exe": the installed copies are looked for.
        const std::optional<QString> found = TaskSchedulerUtil::resolveLaunchCommand();
        // A missing result is turned into an empty string, which is how the "nothing installed"
        // row states its expectation.
        QCOMPARE(found.value_or(QString()), expected);
        if (expected.isEmpty())
            QVERIFY2(errors.all().contains(QStringLiteral("Could not find Quorvane executable")),
                     qPrintable(errors.all()));
    }

    void runningExeIsTakenWhenItExists()
    {
        TestMachine machine;
        QVERIFY(machine.writeFile(programFilesExe, "MZ"));
        // Lies outside the four install locations and ends in upper case, so the lookup must
        // accept the extension regardless of case and return the path exactly as given, ahead of
        // the installed copy.
        const QString running = QStringLiteral("C:\\Tools\\Quorvane\\Quorvane.EXE");
        QVERIFY(machine.writeFile(running, "MZ"));
        QCOMPARE(TaskSchedulerUtil::resolveLaunchCommand(running).value_or(QString()), running);
        // A running file that is gone, or is no ".exe", falls back to the installed copy.
        QCOMPARE(TaskSchedulerUtil::resolveLaunchCommand(QStringLiteral("C:\\Gone\\quorvane.exe")).value_or(QString()),
                 programFilesExe);
    }

    void anUnsetVariableGivesNoCandidate()
    {
        TestMachine machine;
        QVERIFY(machine.writeFile(programFilesX86Exe, "MZ"));
        // With the first folder unknown, the search has to carry on to the (x86) folder rather
        // than stop or fail.
        os::setSimulatedVariable(QStringLiteral("ProgramFiles"), std::nullopt);
        QCOMPARE(TaskSchedulerUtil::resolveLaunchCommand().value_or(QString()), programFilesX86Exe);
    }

    void createCommandCarriesThePathAsOneArgument()
    {
        const BuiltCommand command = TaskSchedulerUtil::buildElevatedLoginTaskCreateCommand(programFilesExe);
        // Checked before the arguments are read, since last() requires a list that is not empty.
        QVERIFY(command.ok());
        // schtasks receives, after PowerShell's and its own splitting, one /tr argument.
        const QString script = command.argv.last();
        // The outer quotes keep the /tr value together and each \" becomes a literal quote, so
        // schtasks gets "C:\Program Files\Quorvane\quorvane.exe" --show=false as one value. The
        // inner quotes stop the space in "Program Files" from splitting the program path later. /f
        // replaces an existing task without asking.
        QVERIFY2(script.contains(QStringLiteral(
                     "/create /tn Quorvane_ElevatedStartup /tr \"\\\"C:\\Program Files\\Quorvane\\quorvane.exe\\\" "
                     "--show=false\" /sc ONLOGON /rl HIGHEST /f")),
                 qPrintable(script));
        // The RunAs verb is what asks for elevation, the step that the consent setting of the
        // machine answers in later tests.
        QVERIFY(script.contains(QStringLiteral("-Verb RunAs")));
    }

    void oddExecutablePathsReachTheTaskUnchanged_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("single quote") << QStringLiteral("C:\\Program Files\\It's Mine\\quorvane.exe");
        // PowerShell also accepts U+2019 as a single quote, so escaping only the plain one would
        // let this path end the string early.
        QTest::newRow("typographic quote") << QStringLiteral("C:\\Program Files\\It\u2019s\\quorvane.exe");
        QTest::newRow("PowerShell expression") << QStringLiteral("C:\\Program Files\\$(calc) `n\\quorvane.exe");
        QTest::newRow("command separators") << QStringLiteral("C:\\Program Files\\a & b; c | d\\quorvane.exe");
        QTest::newRow("a variable reference") << QStringLiteral("C:\\Program Files\\%PATH%\\quorvane.exe");
        // Two backslashes in a row must arrive as two; argument splitting treats backslashes
        // specially near quotes.
        QTest::newRow("trailing backslash folder") << QStringLiteral("C:\\Program Files\\x\\\\quorvane.exe");
    }

    void oddExecutablePathsReachTheTaskUnchanged()
    {
        QFETCH(QString, path);
        TestMachine machine;
        // Runs the built command directly, without the lookup and the refusal that
        // createElevatedLoginTask() applies, so no file has to exist at the odd path.
        const CommandResult result = awaitTask(
            OsCommands::executeBuiltForResultAsync(TaskSchedulerUtil::buildElevatedLoginTaskCreateCommand(path)));
        QCOMPARE(result.exitCode, 0);
        const QByteArray xml = os::readFile(taskFile).bytes;
        // The task XML is UTF-16 behind a two-byte byte order mark. Skipping the mark and halving
        // the rest gives the number of code units: 202 bytes make 100.
        const QString content =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(xml.constData() + 2), (xml.size() - 2) / 2);
        // The path is compared in its XML form: "a & b" must appear as "a &amp; b", while the
        // quote in "It's" stays as it is.
        QVERIFY2(content.contains(QStringLiteral("<Command>") + path.toHtmlEscaped() + QStringLiteral("</Command>")),
                 qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("<Arguments>--show=false</Arguments>")));
    }

    void createWithConsent_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("logged"); // in the log when not created
        QTest::addColumn<int>("schtasksRuns");

        QTest::newRow("consent accepted under Program Files")
            << programFilesExe << QStringLiteral("accept") << true << QString() << 1;
        // A refusal still counts as one run: the command was started and journaled, then ended
        // with exit code 1.
        QTest::newRow("consent refused") << programFilesExe << QStringLiteral("refuse") << false
                                         << QStringLiteral("failed to create with exit code 1. stdout: ERROR: ") << 1;
        // A task with the highest run level would start whatever file the user had put in this
        // folder, so creation must stop before schtasks is reached, hence 0 runs.
        QTest::newRow("a copy the user can replace is never registered")
            << localProgramsExe << QStringLiteral("accept") << false
            << QStringLiteral("can be changed without administrator rights") << 0;
        QTest::newRow("no executable") << QString() << QStringLiteral("accept") << false
                                       << QStringLiteral("Could not determine application launch command") << 0;
    }

    void createWithConsent()
    {
        QFETCH(QString, installed);
        QFETCH(QString, consent);
        QFETCH(bool, created);
        QFETCH(QString, logged);
        QFETCH(int, schtasksRuns);

        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        if (!installed.isEmpty())
            QVERIFY(machine.writeFile(installed, "MZ"));
        QVERIFY(machine.run({QStringLiteral("control"), QStringLiteral("consent"), consent}));
        LoggedErrors errors;

        QCOMPARE(awaitTask(TaskSchedulerUtil::createElevatedLoginTask(), 30000), created);
        // The reason a refused copy is told to the user by.
        const std::optional<QString> refusal = TaskSchedulerUtil::elevatedLoginTaskRefusal();
        // Only the user-writable copy has a refusal to report; refused consent and a missing
        // executable must give none.
        QCOMPARE(refusal.has_value(), logged.contains(QStringLiteral("without administrator rights")));
        if (refusal)
            QVERIFY2(refusal->contains(logged), qPrintable(*refusal));
        QCOMPARE(machine.fileExists(taskFile), created);
        QCOMPARE(runsOf(machine, QStringLiteral("task-create-elevated")), schtasksRuns);
        if (!logged.isEmpty())
            QVERIFY2(errors.all().contains(logged), qPrintable(errors.all()));
        QCOMPARE(awaitTask(TaskSchedulerUtil::elevatedLoginTaskExists()), created);
        // The remaining checks read the task file, which exists only in the row that creates it.
        if (!created)
            return;

        const QByteArray xml = os::readFile(taskFile).bytes;
        const QString content =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(xml.constData() + 2), (xml.size() - 2) / 2);
        QVERIFY2(content.contains(QStringLiteral("<Command>") + installed + QStringLiteral("</Command>")),
                 qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("<Arguments>--show=false</Arguments>")));
        // HighestAvailable is the stored form of /rl HIGHEST, and LogonTrigger that of /sc
        // ONLOGON.
        QVERIFY(content.contains(QStringLiteral("<RunLevel>HighestAvailable</RunLevel>")));
        QVERIFY(content.contains(QStringLiteral("<LogonTrigger>")));
    }

    void theTaskFolderWatcherSeesTheNewTask()
    {
        TestMachine machine;
        QVERIFY(machine.writeFile(programFilesExe, "MZ"));
        // Watching and the connection below must both be in place before the task is created, or
        // its event would be missed.
        DirectoryWatchService service(QStringLiteral("C:\\Windows\\System32\\Tasks"));
        QVERIFY(service.isWatching());
        QStringList events;
        QObject::connect(&service, &DirectoryWatchService::eventReceived,
                         [&events](const EventMessage &event) { events << event.toString(); });

        QVERIFY(awaitTask(TaskSchedulerUtil::createElevatedLoginTask(), 30000));
        service.deliverQueued();
        // Polls while the event loop runs, as events may arrive late. The list must hold this
        // exact text as one entry; a partial match does not count.
        QTRY_VERIFY2(events.contains(QStringLiteral("entryCreate ") + taskFile), qPrintable(events.join(u'\n')));
    }

    void createTwiceReplacesAndDeleteRemoves()
    {
        TestMachine machine;
        QVERIFY(machine.writeFile(programFilesExe, "MZ"));
        QVERIFY(awaitTask(TaskSchedulerUtil::createElevatedLoginTask(), 30000));
        // The second creation meets the file left by the first and succeeds because of /f.
        QVERIFY(awaitTask(TaskSchedulerUtil::createElevatedLoginTask(), 30000));
        QVERIFY(awaitTask(TaskSchedulerUtil::elevatedLoginTaskExists()));

        QVERIFY(awaitTask(TaskSchedulerUtil::deleteElevatedLoginTask(), 30000));
        QVERIFY(!machine.fileExists(taskFile));
        QVERIFY(!awaitTask(TaskSchedulerUtil::elevatedLoginTaskExists()));

        // Built only now, so the log check sees just the failing second deletion.
        LoggedErrors errors;
        QVERIFY2(!awaitTask(TaskSchedulerUtil::deleteElevatedLoginTask(), 30000), "nothing left to delete");
        QVERIFY2(errors.all().contains(QStringLiteral("failed to delete with exit code")), qPrintable(errors.all()));
    }

    void deleteWithConsentRefusedKeepsTheTask()
    {
        TestMachine machine;
        QVERIFY(machine.writeFile(programFilesExe, "MZ"));
        QVERIFY(awaitTask(TaskSchedulerUtil::createElevatedLoginTask(), 30000));
        // Set after the creation, which needs consent itself; until told otherwise the machine
        // accepts.
        QVERIFY(machine.run({QStringLiteral("control"), QStringLiteral("consent"), QStringLiteral("refuse")}));
        QVERIFY(!awaitTask(TaskSchedulerUtil::deleteElevatedLoginTask(), 30000));
        QVERIFY(machine.fileExists(taskFile));
        QVERIFY(awaitTask(TaskSchedulerUtil::elevatedLoginTaskExists()));
    }

    void queryThatCannotStartIsRaised()
    {
        TestMachine machine;
        // A missing winsim stands for a schtasks that cannot be started.
        const QByteArray previous = qgetenv("QUORVANE_WINSIM");
        qputenv("QUORVANE_WINSIM", "/nonexistent/winsim");
        bool raised = false;
        // False would mean that the query ran and found no task. A query that could not start must
        // throw instead, so callers can tell the two apart.
        try {
            awaitTask(TaskSchedulerUtil::elevatedLoginTaskExists());
        } catch (const AppException &) {
            raised = true;
        }
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // the broken path to later tests.
        qputenv("QUORVANE_WINSIM", previous);
        QVERIFY2(raised, "a query that never ran is not an answer");
    }

    void protectedFoldersNeedAdministratorRights_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("denied");

        QTest::newRow("Program Files") << QStringLiteral("C:\\Program Files\\Quorvane\\quorvane.exe") << true;
        // The folder itself counts as protected, not just what lies below it, and letter case is
        // ignored.
        QTest::newRow("Program Files itself, other case") << QStringLiteral("c:\\program files") << true;
        QTest::newRow("Program Files (x86)") << programFilesX86Exe << true;
        QTest::newRow("the Windows folder") << QStringLiteral("C:\\Windows\\System32") << true;
        // Begins with the text "C:\Program Files", so a plain prefix comparison would wrongly call
        // it protected; the match has to end at a folder boundary.
        QTest::newRow("a look-alike folder") << QStringLiteral("C:\\Program Files Extra\\quorvane.exe") << false;
        QTest::newRow("the user's Programs") << localProgramsExe << false;
    }

    void protectedFoldersNeedAdministratorRights()
    {
        QFETCH(QString, path);
        QFETCH(bool, denied);
        // Reduces the answer to denied or not, so a false row accepts any other value of the enum.
        QCOMPARE(os::unelevatedWriteAccess(path) == os::UnelevatedWriteAccess::denied, denied);
    }
};

QTEST_GUILESS_MAIN(TestElevatedLoginTask)
#include "test_elevated_login_task.moc"
