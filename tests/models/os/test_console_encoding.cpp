// Which encoding the runners read each command's output in, and that the names a child prints
// arrive as Windows wrote them: winsim answers schtasks and sc in the machine's OEM code page,
// and PowerShell in it too unless the script first switched its console to UTF-8.

#include <QtTest>

#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/console_encoding.h"
#include "models/os/os_commands.h"
#include "models/os/powershell_text.h"
#include "models/os/task_scheduler_util.h"
#include "support/await_task.h"
#include "support/test_machine.h"

Q_DECLARE_METATYPE(os::OutputEncoding)

namespace {

using os::OutputEncoding;

// The LOG lines of one streamed run, or the failure that ended it.
QStringList streamedLines(const QStringList &command)
{
    BackgroundProcessManager processes;
    QStringList lines;
    CommandWrapperAsyncFX streamed(
        command,
        [&](const UIMessage &m) {
            if (m.type == MessageType::LOG)
                lines << m.text;
            else if (m.type == MessageType::TASK_COMPLETE && m.text != QLatin1String("Success."))
                lines << QStringLiteral("completion: ") + m.text;
        },
        processes);
    awaitTask(streamed.execute(), 60000);
    return lines;
}

bool anyContains(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestConsoleEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCommandIsReadAsItsProgramWritesIt_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<OutputEncoding>("encoding");
        const auto utf8 = OutputEncoding::Utf8;
        const auto console = OutputEncoding::ConsoleCodePage;
        const QString task = QStringLiteral("\\Vendor\\Caf\u00e9");

        QTest::newRow("startup collector") << OsCommands::buildStartupListingCommand() << utf8;
        QTest::newRow("task collector") << OsCommands::buildScheduledTasksListingCommand() << utf8;
        QTest::newRow("task folder collector") << OsCommands::buildTaskFolderListingCommand() << utf8;
        QTest::newRow("environment listing") << OsCommands::buildEnvironmentListingCommand() << utf8;
        QTest::newRow("services listing") << OsCommands::buildServicesListingCommand() << utf8;
        QTest::newRow("one service") << OsCommands::buildServiceByNameCommand("Caf\u00e9").argv << utf8;
        QTest::newRow("start type") << OsCommands::buildServiceStartTypeCommand("Svc", "Manual", false).argv << utf8;
        QTest::newRow("start type, elevated")
            << OsCommands::buildServiceStartTypeCommand("Svc", "Manual", true).argv << utf8;
        QTest::newRow("service control") << OsCommands::buildServiceControlCommand("Svc", "Stop-Service", false).argv
                                         << utf8;
        QTest::newRow("service control, elevated")
            << OsCommands::buildServiceControlCommand("Svc", "Stop-Service", true).argv << utf8;
        QTest::newRow("service removal") << OsCommands::buildRemoveServiceCommand("Svc").argv << utf8;
        QTest::newRow("startup enable") << OsCommands::buildSetStartupEnabledCommandLine(
                                               true, {},
                                               "HKCU\\Software\\Microsoft\\Windows\\"
                                               "CurrentVersion\\Run",
                                               "App", false, "Registry")
                                               .argv
                                        << utf8;
        QTest::newRow("startup command") << OsCommands::buildSetStartupCommandLine(
                                                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "App",
                                                "C:\\app.exe", false)
                                                .argv
                                         << utf8;
        QTest::newRow("startup removal") << OsCommands::buildRemoveStartupEntryCommandLine(
                                                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "App", false,
                                                "Registry")
                                                .argv
                                         << utf8;
        QTest::newRow("variable set") << OsCommands::buildSetEnvironmentVariableCommand("User", "X", "1").argv << utf8;
        QTest::newRow("variable set, machine")
            << OsCommands::buildSetEnvironmentVariableCommand("Machine", "X", "1", "REG_SZ").argv << utf8;
        QTest::newRow("variable removal")
            << OsCommands::buildEnvironmentRemoveVariableCommandLine("User", "X").argv << utf8;
        QTest::newRow("task change, elevated")
            << TaskSchedulerUtil::buildTaskStatusCommand(task, true, true).argv << utf8;
        QTest::newRow("task deletion, elevated")
            << TaskSchedulerUtil::buildElevatedTaskDeleteCommand(task).argv << utf8;
        QTest::newRow("sign-in task creation")
            << TaskSchedulerUtil::buildElevatedLoginTaskCreateCommand("C:\\Program Files\\Quorvane\\quorvane.exe").argv
            << utf8;
        // schtasks in PowerShell's own console: PowerShell prints nothing of its own on success.
        QTest::newRow("task change: schtasks through Start-Process")
            << TaskSchedulerUtil::buildTaskStatusCommand(task, false, false).argv << console;
        QTest::newRow("task query") << TaskSchedulerUtil::buildTaskExistsCommand(task).argv << console;
        QTest::newRow("task deletion") << TaskSchedulerUtil::buildTaskDeleteCommand(task).argv << console;
        QTest::newRow("sc") << QStringList{OsCommands::scPath(), "qc", "Svc"} << console;
        QTest::newRow("a script without the UTF-8 statement")
            << QStringList{OsCommands::powershellPath(), "-NoProfile", "-Command", "Get-Service"} << console;
        QTest::newRow("the statement later in the script does not count")
            << QStringList{OsCommands::powershellPath(), "-Command", "Get-Service;" + powershell::utf8OutputPrelude()}
            << console;
    }
    void everyCommandIsReadAsItsProgramWritesIt()
    {
        QFETCH(QStringList, command);
        QFETCH(OutputEncoding, encoding);
        QVERIFY2(!command.isEmpty(), "the builder refused the command");
        QCOMPARE(os::outputEncodingOf(command), encoding);
    }

    void namesArriveAsWindowsPrintsThem_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inConsole"); // the name as the console's code page holds it
        QTest::newRow("accented letter") << 850 << QString("Caf\u00e9") << QString("Caf\u00e9");
        QTest::newRow("capital umlaut") << 850 << QString("\u00dcbersicht") << QString("\u00dcbersicht");
        QTest::newRow("letters code page 850 lacks")
            << 850 << QString("Caf\u00e9 \u20ac\u03a9") << QString("Caf\u00e9 ??");
        QTest::newRow("437 holds the omega")
            << 437 << QString("Caf\u00e9 \u20ac\u03a9") << QString("Caf\u00e9 ?\u03a9");
        QTest::newRow("Cyrillic") << 850 << QString("\u0417\u0430\u0434\u0430\u0447\u0430") << QString("??????");
        QTest::newRow("a machine in UTF-8") << 65001 << QString("\u0417\u0430\u0434\u0430\u0447\u0430 \u00e9")
                                            << QString("\u0417\u0430\u0434\u0430\u0447\u0430 \u00e9");
    }
    void namesArriveAsWindowsPrintsThem()
    {
        QFETCH(int, codePage);
        QFETCH(QString, name);
        QFETCH(QString, inConsole);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"control", "codepage", QString::number(codePage)}));
        QCOMPARE(os::consoleCodePage(), codePage);
        QVERIFY(machine.run({"task", "add", "\\" + name}));
        QVERIFY(machine.run({"service", "add", name}));
        QVERIFY(machine.run({"env", "set", "user", name, name + " value"}));
        QVERIFY(machine.run({"reg", "set", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", name, "REG_SZ",
                             "C:\\Apps\\app.exe"}));

        // schtasks in the console's code page, whether started directly or in PowerShell's console.
        const QStringList changed = awaitTask(TaskSchedulerUtil::updateScheduledTaskStatus("\\" + name, false), 60000);
        QCOMPARE(changed,
                 QStringList{"SUCCESS: The parameters of scheduled task \"\\" + inConsole + "\" have been changed."});
        const CommandResult query = awaitTask(
            OsCommands::executeBuiltForResultAsync(TaskSchedulerUtil::buildTaskExistsCommand("\\" + name)), 60000);
        QCOMPARE(query.exitCode, 0);
        QVERIFY2(anyContains(query.lines, inConsole), qPrintable(query.lines.join('\n')));
        const QStringList sc = OsCommands::executeCommand({OsCommands::scPath(), "qc", name});
        QVERIFY2(sc.contains("SERVICE_NAME: " + inConsole), qPrintable(sc.join('\n')));

        // PowerShell after the UTF-8 statement, and the collectors: every character.
        const QStringList service =
            awaitTask(OsCommands::executeBuiltAsync(OsCommands::buildServiceByNameCommand(name)), 60000);
        QVERIFY2(anyContains(service, "\"" + name + "\""), qPrintable(service.join('\n')));
        const QStringList variables = streamedLines(OsCommands::buildEnvironmentListingCommand());
        QVERIFY2(anyContains(variables, "\"User\",\"" + name + "\",\"" + name + " value\""),
                 qPrintable(variables.join('\n')));
        const QStringList startup = streamedLines(OsCommands::buildStartupListingCommand());
        QVERIFY2(anyContains(startup, "\"" + name + "\",\"C:\\Apps\\app.exe\""), qPrintable(startup.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestConsoleEncoding)
#include "test_console_encoding.moc"
