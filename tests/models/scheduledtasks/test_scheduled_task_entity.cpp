#include <QtTest>

#include "models/base/json_text.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/scheduledtasks/scheduled_task_xml.h"
#include "support/await_task.h"
#include "task_machine.h"

namespace {

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

QString fields(const ScheduledTaskEntity &task)
{
    return QStringList{task.uri,    task.name,        task.command,        task.commandArguments,
                       task.author, task.description, task.startupState(), task.status() ? "on" : "off"}
        .join(" | ");
}

const QString sampleXml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    "<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><RegistrationInfo>"
    "<Author>Ren\u00e9e</Author><Description>Caf\u00e9 \U0001F600</Description><URI>\\Vendor\\Sample</URI>"
    "</RegistrationInfo><Settings><Enabled>false</Enabled></Settings>"
    "<Actions><Exec><Command>C:\\s.exe</Command><Arguments>/q</Arguments></Exec></Actions></Task>");
const QString sampleFields =
    QStringLiteral("\\Vendor\\Sample | Sample | C:\\s.exe | /q | Ren\u00e9e | Caf\u00e9 \U0001F600 | Disabled | off");

} // namespace

class TestScheduledTaskEntity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Real task files as Windows and vendors write them.
    void readsRealWorldTaskFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("taskPath");
        QTest::addColumn<QString>("expected");
        // Trigger Enabled=false comes before Settings; a COM action before two Exec actions.
        QTest::newRow("system task, UTF-16 LE, default namespace")
            << "defrag_utf16le.xml"
            << "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag"
            << "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag | ScheduledDefrag | %windir%\\system32\\defrag.exe | "
               "-c -h -o -$ | $(@%systemroot%\\system32\\dfrgui.exe,-102) | Optimizes local storage drives & keeps "
               "them tidy. | Enabled | on";
        QTest::newRow("no URI, no Enabled, no Arguments: identity from the file path")
            << "updater_no_uri.xml"
            << "\\Vendor\\Updater"
            << "\\Vendor\\Updater | Updater | \"C:\\Program Files\\Vendor\\updater.exe\" |  | Vendor Ltd |  | "
               "Enabled | on";
        QTest::newRow("prefixed namespace, COM action only, blanks around false")
            << "com_handler_prefixed.xml"
            << "\\Vendor\\Telemetry Sync"
            << "\\Vendor\\Telemetry Sync | Telemetry Sync |  |  |  | Sends usage data | Disabled | off";
        QTest::newRow("no Settings element") << "no_settings.xml"
                                             << "\\NoSettings"
                                             << "\\NoSettings | NoSettings | cmd.exe | /c exit |  |  | Invalid | off";
    }
    void readsRealWorldTaskFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, taskPath);
        QFETCH(QString, expected);
        TaskMachine machine;
        machine.writeTask(taskPath, TaskMachine::fixture(fixture));
        const auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile(taskPath));
        QCOMPARE(fields(*task), expected);
        QCOMPARE(task->fullPath, TaskMachine::windowsFile(taskPath));
        QVERIFY(task->applicationPathName.isEmpty());
    }

    void decodesEveryEncodingAlike_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-16 LE with BOM") << utf16(sampleXml, true) << sampleFields;
        QTest::newRow("UTF-16 BE with BOM") << utf16(sampleXml, false) << sampleFields;
        QTest::newRow("UTF-16 LE with a trailing odd byte")
            << utf16(sampleXml, true) + QByteArray("\x00", 1) << sampleFields;
        QByteArray utf8 = sampleXml.toUtf8();
        utf8.replace("UTF-16", "UTF-8");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + utf8 << sampleFields;
        QTest::newRow("UTF-8 without BOM") << utf8 << sampleFields;

        QString lone = sampleXml;
        lone.replace(QStringLiteral("Caf\u00e9"), QStringLiteral("Caf") + QChar(0xD800));
        QString loneFields = sampleFields;
        loneFields.replace(QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\uFFFD"));
        QTest::newRow("UTF-16 with a lone surrogate still reads") << utf16(lone, true) << loneFields;

        const QString invalid = " |  |  |  |  | Invalid | off";
        QByteArray broken = utf8;
        broken.replace("Ren\xc3\xa9"
                       "e",
                       "Ren\xc3(e");
        QTest::newRow("malformed UTF-8") << broken << "\\Broken | Broken" + invalid;
        QTest::newRow("CESU surrogate in UTF-8")
            << QByteArray(utf8).replace("Ren", "\xED\xA0\x80") << "\\Broken | Broken" + invalid;
        QTest::newRow("empty file") << QByteArray() << "\\Broken | Broken" + invalid;
        QTest::newRow("cut short") << utf16(sampleXml.left(sampleXml.size() / 2), true)
                                   << "\\Broken | Broken" + invalid;
        QTest::newRow("UTF-16 without BOM is not taken for UTF-8")
            << utf16(sampleXml, true).mid(2) << "\\Broken | Broken" + invalid;
    }
    void decodesEveryEncodingAlike()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TaskMachine machine;
        const QString taskPath = expected.startsWith("\\Broken") ? "\\Broken" : "\\Vendor\\Sample";
        machine.writeTask(taskPath, bytes);
        QCOMPARE(fields(*ScheduledTaskEntity::fromFile(TaskMachine::windowsFile(taskPath))), expected);
    }

    // Tests run as root, which ignores file modes: the denial comes from winsim's mark.
    void unreadableTaskFiles_data()
    {
        QTest::addColumn<QString>("protectedPath");
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<QString>("state");
        QTest::newRow("file marked protected") << "\\Vendor\\Secret" << false << "Access Denied";
        QTest::newRow("its folder marked protected") << "\\Vendor" << false << "Access Denied";
        QTest::newRow("protected from users, program elevated") << "\\Vendor" << true << "Enabled";
        QTest::newRow("other folder protected") << "\\Other" << false << "Enabled";
    }
    void unreadableTaskFiles()
    {
        QFETCH(QString, protectedPath);
        QFETCH(bool, elevated);
        QFETCH(QString, state);
        TaskMachine machine;
        machine.addTask("\\Vendor\\Secret");
        machine.protect(TaskMachine::windowsFile(protectedPath).toUpper());
        if (elevated)
            machine.setElevated(true);
        const auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Secret"));
        QCOMPARE(task->startupState(), state);
        QCOMPARE(task->uri, QString("\\Vendor\\Secret"));
        QCOMPARE(task->name, QString("Secret"));
    }

    void systemOnlyTaskIsDeniedEvenElevated()
    {
        TaskMachine machine;
        machine.addTask("\\Microsoft\\Windows\\WDI\\ResolutionHost");
        machine.protect(TaskMachine::windowsFile("\\Microsoft\\Windows\\WDI"), true);
        machine.setElevated(true);
        const auto task =
            ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Microsoft\\Windows\\WDI\\ResolutionHost"));
        QCOMPARE(task->startupState(), QString("Access Denied"));
    }

    void missingFileIsInvalidNotThrown()
    {
        TaskMachine machine;
        const auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Gone\\Task"));
        QCOMPARE(fields(*task), QString("\\Gone\\Task | Task |  |  |  |  | Invalid | off"));
    }

    void catalogueRecords_data()
    {
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("status");
        QTest::newRow("running") << QVariant(4) << "true"
                                 << "Running";
        QTest::newRow("queued") << QVariant(2) << "true"
                                << "Queued";
        QTest::newRow("ready and enabled") << QVariant(3) << "true"
                                           << "Ready";
        QTest::newRow("disabled") << QVariant(1) << "false"
                                  << "Disabled";
        QTest::newRow("no state") << QVariant() << "false"
                                  << "Disabled";
    }
    void catalogueRecords()
    {
        QFETCH(QVariant, state);
        QFETCH(QString, enabled);
        QFETCH(QString, status);
        const QString xml = "<Task><Settings><Enabled>" + enabled +
                            "</Enabled></Settings><Actions><Exec><Command>a.exe</Command><Arguments>-x</Arguments>"
                            "</Exec></Actions></Task>";
        QStringList asked;
        const auto task =
            ScheduledTaskEntity::fromApi(state.isValid() ? std::optional<int>(state.toInt()) : std::nullopt,
                                         "\\Vendor\\Job", xml, [&asked](const QString &path) {
                                             asked << path;
                                             return true;
                                         });
        QCOMPARE(task->getStatus(), status);
        QCOMPARE(task->uri, QString("\\Vendor\\Job"));
        QCOMPARE(task->fullPath, TaskMachine::windowsFile("\\Vendor\\Job"));
        QCOMPARE(asked, QStringList{TaskMachine::windowsFile("\\Vendor\\Job")});
        QCOMPARE(task->applicationPathName, QString("a.exe -x"));
    }

    void catalogueRecordWithoutVisibleFile()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Visible");
        machine.addTask("\\Vendor\\Hidden");
        machine.protect(TaskMachine::windowsFile("\\Vendor\\Hidden"));
        const QString xml = "<Task><Settings/></Task>";
        QCOMPARE(ScheduledTaskEntity::fromApi(3, "\\Vendor\\Visible", xml)->fullPath,
                 TaskMachine::windowsFile("\\Vendor\\Visible"));
        QCOMPARE(ScheduledTaskEntity::fromApi(3, "\\Vendor\\Hidden", xml)->fullPath, QString());
        QCOMPARE(ScheduledTaskEntity::fromApi(3, "\\Vendor\\Absent", xml)->fullPath, QString());
        // The record's path names the task, whatever the definition's own URI claims.
        const auto named = ScheduledTaskEntity::fromApi(
            3, "\\Vendor\\Visible", "<Task><RegistrationInfo><URI>\\Vendor\\Renamed</URI></RegistrationInfo></Task>");
        QCOMPARE(named->uri, QString("\\Vendor\\Visible"));
        QCOMPARE(named->fullPath, TaskMachine::windowsFile("\\Vendor\\Visible"));
        QVERIFY_THROWS_EXCEPTION(std::exception, ScheduledTaskEntity::fromApi(3, "\\V\\T", "<Task>"));
    }

    // A definition may claim any <URI>: a reject of \Hostile\Evil must never delete \Hostile\Victim.
    void theDefinitionsUriNamesNoOtherTask()
    {
        TaskMachine machine;
        machine.addTask("\\Hostile\\Victim");
        QString xml = sampleXml;
        xml.replace("<URI>\\Vendor\\Sample</URI>", "<URI>\\Hostile\\Victim</URI>");
        machine.writeTask("\\Hostile\\Evil", utf16(xml, true));
        const auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Hostile\\Evil"));
        QCOMPARE(task->uri, QString("\\Hostile\\Evil"));
        QCOMPARE(task->name, QString("Evil"));
        QCOMPARE(task->taskPathForCommands(), QString("\\Hostile\\Evil"));

        awaitTask(task->remove());
        QVERIFY(!QFileInfo::exists(machine.host("\\Hostile\\Evil")));
        QVERIFY(QFileInfo::exists(machine.host("\\Hostile\\Victim")));
    }

    void jsonWithoutUriTakesTheName()
    {
        const auto json = json_text::parse(R"({"type":"SCHEDULED_TASK","name":"Updater","fullPath":"C:\\x"})");
        QCOMPARE(ScheduledTaskEntity::fromJson(json)->uri, QString("Updater"));
        const auto nullUri = json_text::parse(R"({"type":"SCHEDULED_TASK","name":"Updater","uri":null})");
        QCOMPARE(ScheduledTaskEntity::fromJson(nullUri)->uri, QString("Updater"));
    }

    // The enable and disable operations against winsim's schtasks, through PowerShell.
    void enableAndDisableOnTheMachine()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Agent");
        auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Agent"));
        QCOMPARE(awaitTask(task->updateLiveStatus(false)), QString("Success"));
        if (machine.refusedUnknownCommand())
            QSKIP("winsim does not know the task status command yet");
        QCOMPARE(task->startupState(), QString("Disabled"));
        QCOMPARE(ScheduledTaskEntity::fromFile(task->fullPath)->startupState(), QString("Disabled"));
        QCOMPARE(awaitTask(task->updateLiveStatus(true)), QString("Success"));
        QCOMPARE(ScheduledTaskEntity::fromFile(task->fullPath)->startupState(), QString("Enabled"));
    }

    void refusedChangeKeepsTheState()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Agent");
        auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Agent"));
        QStringList asked;
        const TaskSchedulerUtil::ResultRunner denied = [&asked](BuiltCommand command) -> QCoro::Task<CommandResult> {
            asked << command.argv.join(' ');
            co_return CommandResult{true, 1, {"ERROR: Access is denied."}};
        };
        QCOMPARE(awaitTask(task->updateLiveStatus(false, denied)), QString("Access denied"));
        QCOMPARE(asked.size(), 2); // once more, elevated
        QCOMPARE(task->startupState(), QString("Enabled"));
    }

    void removeOnTheMachine()
    {
        TaskMachine machine;
        machine.addTask("\\Vendor\\Old");
        auto task = ScheduledTaskEntity::fromFile(TaskMachine::windowsFile("\\Vendor\\Old"));
        awaitTask(task->remove());
        if (machine.refusedUnknownCommand())
            QSKIP("winsim does not know the task removal commands yet");
        QVERIFY(!QFileInfo::exists(machine.host("\\Vendor\\Old")));
        awaitTask(task->remove()); // already gone counts as removed
    }

    void removeThatLeavesTheTaskThrows()
    {
        ScopedSimRoot root;
        ScheduledTaskEntity task;
        task.setUri("\\Vendor\\Stuck");
        task.fullPath = TaskMachine::windowsFile("\\Vendor\\Stuck");
        const TaskSchedulerUtil::ResultRunner stays = [](BuiltCommand) -> QCoro::Task<CommandResult> {
            CommandResult result;
            result.started = true;
            result.exitCode = 0; // every query finds it, every deletion "succeeds"
            co_return result;
        };
        try {
            awaitTask(task.remove(stays));
            QFAIL("no exception");
        } catch (const ItemNotRemovedException &e) {
            QCOMPARE(e.message(), "Task could not be removed. Grant administrator access or verify the scheduled "
                                  "task.\n" +
                                      task.fullPath);
        }
    }

    void liveStatusAnswers_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("answer");
        QTest::newRow("success line")
            << QStringList{"SUCCESS: The parameters of scheduled task \"\\V\\T\" have been changed."} << "Success";
        QTest::newRow("no output") << QStringList{} << "Success";
        QTest::newRow("denied after the elevated attempt")
            << QStringList{"ERROR: Access is denied."} << "Access denied";
        QTest::newRow("other error as it is")
            << QStringList{"INFO: x", "ERROR: The system cannot find the file specified."}
            << "ERROR: The system cannot find the file specified.";
        QTest::newRow("first error wins") << QStringList{"ERROR: first", "ERROR: Access is denied."} << "ERROR: first";
        QTest::newRow("a PowerShell error record is no success")
            << QStringList{"Start-Process : This command cannot be run due to the error: The system cannot find the "
                           "file specified.",
                           "At line:1 char:1", "+ Start-Process -NoNewWindow -Wait -FilePath schtasks.exe",
                           "    + CategoryInfo          : InvalidOperation: (:) [Start-Process], "
                           "InvalidOperationException",
                           "    + FullyQualifiedErrorId : InvalidOperationException,Microsoft.PowerShell.Commands."
                           "StartProcessCommand"}
            << "ERROR: Start-Process : This command cannot be run due to the error: The system cannot find the file "
               "specified.";
    }
    void liveStatusAnswers()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, answer);
        QCOMPARE(ScheduledTaskEntity::liveStatusAnswer(lines), answer);
    }
};

QTEST_GUILESS_MAIN(TestScheduledTaskEntity)
#include "test_scheduled_task_entity.moc"
