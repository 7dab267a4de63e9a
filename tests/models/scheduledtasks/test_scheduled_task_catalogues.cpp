#include <QtTest>

#include "models/exceptions/app_exception.h"
#include "models/scheduledtasks/scheduled_task_api_catalogue.h"
#include "models/scheduledtasks/scheduled_task_folder_access.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"
#include "models/scheduledtasks/scheduled_task_list.h"
#include "models/scheduledtasks/scheduled_task_xml.h"
#include "support/await_task.h"
#include "task_machine.h"

namespace {

QString record(const QString &path, int state = 3, const QString &enabled = "true")
{
    QString xml = "<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><Settings><Enabled>" +
                  enabled + "</Enabled></Settings></Task>";
    xml.replace("\"", "\\\"");
    QString escapedPath = path;
    escapedPath.replace("\\", "\\\\");
    return QString(R"({"path":"%1","state":%2,"xml":"%3"})").arg(escapedPath).arg(state).arg(xml);
}

QStringList uris(const ScheduledTaskApiCatalogue::List &tasks)
{
    QStringList out;
    for (const auto &task : tasks)
        out << task->uri;
    return out;
}

struct Reported {
    QStringList errors;
    QStringList warnings;
    ScheduledTaskApiCatalogue::Options options(QString storedFolder = {})
    {
        ScheduledTaskApiCatalogue::Options o;
        o.onError = [this](const QString &t) { errors << t; };
        o.onWarning = [this](const QString &t) { warnings << t; };
        o.fileExists = [](const QString &) { return true; };
        o.storedFolder = std::move(storedFolder);
        return o;
    }
};

} // namespace

class TestScheduledTaskCatalogues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogueRecords_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QStringList>("errors");
        const QString unusable =
            "The Task Scheduler collector returned a task without a usable path or task definition.";
        QTest::newRow("sorted by path, blank lines skipped")
            << QStringList{record("\\b"), "  ", record("\\A\\x")} << QStringList{"\\A\\x", "\\b"} << QStringList{};
        QTest::newRow("same path in other case: the second is dropped")
            << QStringList{record("\\Vendor\\Task"), record("\\VENDOR\\task", 4)} << QStringList{"\\Vendor\\Task"}
            << QStringList{};
        QTest::newRow("empty xml is reported, the rest still read")
            << QStringList{R"({"path":"\\V\\Empty","state":3,"xml":""})", record("\\V\\Ok")} << QStringList{"\\V\\Ok"}
            << QStringList{unusable};
        QTest::newRow("missing path") << QStringList{R"({"state":3,"xml":"<Task/>"})"} << QStringList{}
                                      << QStringList{unusable};
        QTest::newRow("not a record") << QStringList{"Get-ScheduledTask : failed"} << QStringList{}
                                      << QStringList{"The Task Scheduler collector returned an unexpected response."};
        QTest::newRow("not an object") << QStringList{"{\"a\":1} trailing"} << QStringList{}
                                       << QStringList{"A task returned by Windows Task Scheduler could not be read."};
        QTest::newRow("definition that is no XML")
            << QStringList{R"({"path":"\\V\\Bad","state":3,"xml":"<Task>"})"} << QStringList{}
            << QStringList{"A task returned by Windows Task Scheduler could not be read."};
        QTest::newRow("error records: own message or the fixed one")
            << QStringList{R"({"type":"error","message":"  Could not read scheduled task '\\V\\T': Access is denied.  "})",
                           R"({"type":"error","message":""})"}
            << QStringList{}
            << QStringList{"Could not read scheduled task '\\V\\T': Access is denied.",
                           "Windows Task Scheduler reported a collection error."};
    }
    void catalogueRecords()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, uris);
        QFETCH(QStringList, errors);
        ScopedSimRoot root;
        Reported reported;
        const auto parsed = ScheduledTaskApiCatalogue::parseOutputLines(lines, reported.options());
        QCOMPARE(::uris(parsed.tasks), uris);
        QCOMPARE(reported.errors, errors);
        QCOMPARE(parsed.errorReported, !errors.isEmpty());
    }

    void stateAsTextOrMissing()
    {
        ScopedSimRoot root;
        Reported reported;
        const QStringList lines{R"({"path":"\\A","state":"4","xml":"<Task><Settings/></Task>"})",
                                R"({"path":"\\B","state":"soon","xml":"<Task><Settings/></Task>"})"};
        const auto parsed = ScheduledTaskApiCatalogue::parseOutputLines(lines, reported.options());
        QCOMPARE(parsed.tasks.size(), std::size_t(2));
        QCOMPARE(parsed.tasks[0]->getStatus(), QString("Running"));
        QCOMPARE(parsed.tasks[1]->getStatus(), QString("Ready"));
    }

    // The result decides between the catalogue and the fallback walk.
    void loadTasksResult_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("none");
        QTest::addColumn<int>("warnings");
        QTest::newRow("only warnings: an empty list, no fallback")
            << QStringList{R"({"type":"warning","message":"Skipped \\Microsoft"})", R"({"type":"warning"})"} << false
            << 1;
        QTest::newRow("no output at all") << QStringList{} << true << 0;
        QTest::newRow("only errors") << QStringList{R"({"type":"error"})"} << true << 0;
        QTest::newRow("an error beside a task still answers the task")
            << QStringList{R"({"type":"error"})", record("\\T")} << false << 0;
        // Whatever its exit code, a listing without its last record names only some tasks.
        QTest::newRow("cut short") << QStringList{record("\\T"), "<cut>"} << true << 0;
    }
    void loadTasksResult()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, none);
        QFETCH(int, warnings);
        ScopedSimRoot root;
        Reported reported;
        auto options = reported.options();
        // A whole listing ends with its end record.
        QStringList output = lines;
        if (!output.isEmpty() && output.constLast() == "<cut>")
            output.removeLast();
        else if (!output.isEmpty())
            output << R"({"type": "end"})";
        options.runCommand = [output](QStringList) -> QCoro::Task<QStringList> { co_return output; };
        const auto tasks = awaitTask(ScheduledTaskApiCatalogue::loadTasks(options));
        QCOMPARE(!tasks.has_value(), none);
        QCOMPARE(reported.warnings.size(), warnings);
        if (warnings)
            QCOMPARE(reported.warnings.first(), ScheduledTaskApiCatalogue::administratorWarning);
    }

    // Thousands of records and task files are read without holding up the window: on another
    // thread, while the caller hears of every error, in order, on its own.
    void loadTasksReadsOffTheCallersThread()
    {
        ScopedSimRoot root;
        QThread *const caller = QThread::currentThread();
        auto probedOn = std::make_shared<QList<QThread *>>();
        QList<QThread *> reportedOn;
        QStringList errors;
        ScheduledTaskApiCatalogue::Options options;
        options.storedFolder = QStringLiteral("C:\\Stored\\");
        options.fileExists = [probedOn](const QString &) {
            probedOn->append(QThread::currentThread());
            return true;
        };
        options.onError = [&](const QString &text) {
            reportedOn << QThread::currentThread();
            errors << text;
        };
        const QStringList lines{R"({"type":"error","message":"first"})", record("\\B"), record("\\A"),
                                R"({"type":"error","message":"second"})", R"({"type":"end"})"};
        options.runCommand = [lines](QStringList) -> QCoro::Task<QStringList> { co_return lines; };
        const auto tasks = awaitTask(ScheduledTaskApiCatalogue::loadTasks(options));
        QVERIFY(tasks.has_value());
        QCOMPARE(uris(*tasks), (QStringList{"\\A", "\\B"}));
        QCOMPARE(probedOn->size(), 2);
        for (QThread *thread : std::as_const(*probedOn))
            QVERIFY(thread != caller);
        QCOMPARE(errors, (QStringList{"first", "second"}));
        QCOMPARE(reportedOn, (QList<QThread *>{caller, caller}));
    }

    // A task whose file the program cannot see keeps its definition beside the stored copies.
    void definitionCopyOfTaskWithoutFile()
    {
        TaskMachine machine;
        const QString stored = "C:\\Users\\User\\AppData\\Roaming\\Quorvane\\\\Tasks\\";
        Reported reported;
        auto options = reported.options(stored);
        options.fileExists = [](const QString &) { return false; };
        const QStringList lines{record("\\Microsoft\\Windows\\Windows Defender\\Scan"),
                                record("\\..\\..\\..\\..\\Startup\\evil")};
        const auto parsed = ScheduledTaskApiCatalogue::parseOutputLines(lines, options);
        QCOMPARE(parsed.tasks.size(), std::size_t(2));
        QVERIFY(reported.errors.isEmpty());

        QFile copy(machine.hostOf("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\Tasks\\Microsoft\\Windows\\"
                                  "Windows Defender\\Scan"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const auto xml = task_xml::decode(copy.readAll());
        QVERIFY(xml && xml->contains("<Enabled>true</Enabled>"));
        // The hostile path lands inside the stored folder, nowhere else.
        QVERIFY(QFileInfo::exists(machine.hostOf("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\Tasks\\Startup\\evil")));
        QVERIFY(!QFileInfo::exists(machine.hostOf("C:\\Users\\Startup\\evil")));
        QVERIFY(!QFileInfo::exists(machine.hostOf("C:\\Startup\\evil")));
    }

    // The collector fails as a process (exit 1, no output): the task files stand in.
    void failedCatalogueFallsBackToTaskFiles()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Updater");
        machine.addTask("\\Vendor\\Sub\\Nested", {"--disabled"});
        machine.addTask("\\Locked\\Hidden");
        machine.addTask("\\Vendor\\Denied");
        machine.protect(TaskMachine::windowsFile("\\Locked"));
        machine.protect(TaskMachine::windowsFile("\\Vendor\\Denied"));
        machine.failPowershell(1);

        ScheduledTaskList list;
        awaitTask(list.collectLiveTasks());
        QCOMPARE(list.messages, QStringList{ScheduledTaskApiCatalogue::fallbackMessage});
        QStringList seen;
        for (const auto &task : list.tasks)
            seen << task->uri + "=" + task->startupState();
        seen.sort();
        // A folder the user may not list shows nothing; a file the user may not read is listed.
        QCOMPARE(seen, QStringList({"\\Vendor\\Denied=Access Denied", "\\Vendor\\Sub\\Nested=Disabled",
                                    "\\Vendor\\Updater=Enabled"}));
    }

    // Nothing to stand in for the collector: a failure, not a machine without tasks.
    void failedCatalogueOverAnUnreadableTaskFolderFails()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Updater");
        machine.protect(TaskMachine::tasksFolder(), true);
        machine.failPowershell(1);

        ScheduledTaskList list;
        QString failure;
        try {
            awaitTask(list.collectLiveTasks());
        } catch (const AppException &error) {
            failure = error.message();
        }
        QVERIFY2(failure.startsWith("The scheduled tasks could not be read: "), qPrintable(failure));
        QVERIFY(list.tasks.empty());
    }

    // How a collector process that ended badly is read, before any line is parsed.
    void catalogueRunRules_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("failure"); // "" when the output is read
        QTest::newRow("exit 0 without output") << 0 << ""
                                               << ""
                                               << "";
        QTest::newRow("exit 1 with records: the records count") << 1 << "{\"path\":1}\n"
                                                                << ""
                                                                << "";
        QTest::newRow("exit 1 with only an error text") << 1 << " \r\n"
                                                        << "  Access is denied.\r\n"
                                                        << "Access is denied.";
        QTest::newRow("exit 3 with nothing") << 3 << ""
                                             << ""
                                             << "Task catalogue exited 3";
        QTest::newRow("killed") << -1 << ""
                                << ""
                                << "Task catalogue exited -1";
    }
    void catalogueRunRules()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, failure);
        QString thrown;
        try {
            requireCatalogueOutput(CatalogueRun{exitCode, output, error}, "Task catalogue exited ");
        } catch (const AppException &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, failure);
    }

    // The live list against winsim: its catalogue when it has one, else the refused script
    // is read like any failed collector.
    void liveTasksFromWinsim()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Updater");
        QCOMPARE(machine.winsim({"task", "status", "\\Vendor\\Updater", "Running"}), 0);
        ScheduledTaskList list;
        awaitTask(list.collectLiveTasks());
        QCOMPARE(uris(list.tasks), QStringList{"\\Vendor\\Updater"});
        if (list.messages.contains(ScheduledTaskApiCatalogue::fallbackMessage))
            QSKIP("winsim does not answer the task collector yet; the task files stood in");
        QCOMPARE(list.tasks.front()->getStatus(), QString("Running"));
        QCOMPARE(list.tasks.front()->fullPath, TaskMachine::windowsFile("\\Vendor\\Updater"));
    }

    void folderPathsNormalise_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("three spellings, one folder")
            << QStringList{"\\Microsoft\\Windows\\", "/Microsoft/Windows", "Microsoft\\Windows"}
            << QStringList{"Microsoft/Windows"};
        QTest::newRow("root dropped, sorted without case")
            << QStringList{"\\", "/", "zeta", "Alpha", "beta"} << QStringList{"Alpha", "beta", "zeta"};
        QTest::newRow("case variants are different texts")
            << QStringList{"Vendor", "vendor"} << QStringList{"Vendor", "vendor"};
    }
    void folderPathsNormalise()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, folders);
        QCOMPARE(ScheduledTaskFolderCatalogue::parseOutputLines(lines), folders);
    }

    void mergePaths()
    {
        QCOMPARE(ScheduledTaskFolderCatalogue::mergePaths(std::nullopt, {"\\B\\", "a"}), QStringList({"a", "B"}));
        QCOMPARE(ScheduledTaskFolderCatalogue::mergePaths(QStringList{"/x/", ""}, {"x", "\\y"}),
                 QStringList({"x", "y"}));
    }

    // Error output of the folder collector is no folder.
    void folderCatalogueReadsStandardOutputOnly()
    {
        ScopedSimRoot root;
        QStringList asked;
        const auto folders = awaitTask(ScheduledTaskFolderCatalogue::loadFolders(
            nullptr, [&asked](QStringList command) -> QCoro::Task<CatalogueRun> {
                asked = command;
                CatalogueRun run;
                run.output = QStringLiteral("\\Microsoft\\Windows\\\r\n\\Vendor\r\n#LISTING-END\r\n");
                run.error = QStringLiteral("Get-ScheduledTask : Access is denied.\r\n");
                co_return run;
            }));
        QVERIFY(folders.has_value());
        QCOMPARE(*folders, QStringList({"Microsoft/Windows", "Vendor"}));
        QVERIFY(asked.last().endsWith("collect_scheduled_task_folders.ps1"));

        const auto failed =
            awaitTask(ScheduledTaskFolderCatalogue::loadFolders(nullptr, [](QStringList) -> QCoro::Task<CatalogueRun> {
                CatalogueRun run;
                run.exitCode = 1;
                run.error = QStringLiteral("The term is not recognized.");
                co_return run;
            }));
        QVERIFY(!failed.has_value());

        // Exited 0 but stopped before its last line: no folder list, rather than a short one.
        const auto cut =
            awaitTask(ScheduledTaskFolderCatalogue::loadFolders(nullptr, [](QStringList) -> QCoro::Task<CatalogueRun> {
                CatalogueRun run;
                run.output = QStringLiteral("\\Microsoft\r\n\\Vendor\r\n");
                co_return run;
            }));
        QVERIFY(!cut.has_value());
    }

    void refusedFolderCollectorAnswersNone()
    {
        TaskMachine machine;
        machine.failPowershell(1);
        QVERIFY(!awaitTask(ScheduledTaskFolderCatalogue::loadFolders()).has_value());
    }

    void probeFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("access");
        QTest::newRow("root") << "" << int(ScheduledTaskFolderAccess::readable);
        QTest::newRow("readable folder") << "/Vendor/" << int(ScheduledTaskFolderAccess::readable);
        QTest::newRow("protected folder")
            << "Microsoft/Windows/Windows Defender" << int(ScheduledTaskFolderAccess::accessDenied);
        QTest::newRow("below a protected folder")
            << "Microsoft\\Windows\\Windows Defender\\Sub" << int(ScheduledTaskFolderAccess::accessDenied);
        QTest::newRow("gone") << "Vendor/Gone" << int(ScheduledTaskFolderAccess::missing);
        QTest::newRow("a file, not a folder") << "Vendor/Updater" << int(ScheduledTaskFolderAccess::missing);
    }
    void probeFolders()
    {
        QFETCH(QString, folder);
        QFETCH(int, access);
        TaskMachine machine;
        machine.addTask("\\Vendor\\Updater");
        machine.addTask("\\Microsoft\\Windows\\Windows Defender\\Sub\\Scan");
        machine.protect(TaskMachine::windowsFile("\\Microsoft\\Windows\\Windows Defender"));
        QCOMPARE(int(ScheduledTaskFolderAccessProbe::probe(folder)), access);
    }

    void accessDeniedMessagesMatchTheirFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("matches");
        const QString task = "Could not read scheduled task '\\Vendor\\Updater': Access is denied.";
        QTest::newRow("task in the folder") << "Vendor" << task << true;
        QTest::newRow("task's parent folder") << "" << task << false;
        QTest::newRow("task by full file path")
            << "Vendor/Sub"
            << "Unable to read scheduled task 'C:\\Windows\\System32\\Tasks\\Vendor\\Sub\\T': permission denied"
            << true;
        QTest::newRow("root task") << "/"
                                   << "The catalogue did not return 'T': access denied" << true;
        QTest::newRow("folder itself") << "Microsoft/Windows"
                                       << "Could not check task files in '\\Microsoft\\Windows\\': Access is denied."
                                       << true;
        QTest::newRow("folder message for a subfolder")
            << "Microsoft"
            << "Could not check task files in '\\Microsoft\\Windows': Access is denied." << false;
        QTest::newRow("not about access") << "Vendor"
                                          << "Could not read scheduled task '\\Vendor\\T': timed out" << false;
        QTest::newRow("one quote only") << "Vendor"
                                        << "Could not read scheduled task 'Vendor: access denied" << false;
        QTest::newRow("other wording") << "Vendor"
                                       << "Access is denied for '\\Vendor\\T'" << false;
    }
    void accessDeniedMessagesMatchTheirFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(bool, matches);
        ScopedSimRoot root;
        QCOMPARE(ScheduledTaskFolderAccessProbe::hasAccessDeniedCollectionErrorForFolder(folder, {message}), matches);
    }
};

QTEST_GUILESS_MAIN(TestScheduledTaskCatalogues)
#include "test_scheduled_task_catalogues.moc"
