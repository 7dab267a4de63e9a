// Every action that changes Windows, against a command that fails: exit code 1 without a word,
// or exit code 0 with an error text, and for schtasks (which reports each change it makes) exit
// code 0 without a word. Each must answer an error, and the whole machine must be as before.

#include <QtTest>

#include <functional>
#include <memory>

#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/app_exception.h"
#include "models/os/program_resolver.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userFolder =
    QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
const QString tasksFolder = QStringLiteral("C:\\Windows\\System32\\Tasks");

// The action's answer: "Success", or the error it answered or threw.
using Action = std::function<QString(TestMachine &)>;

QString thrownBy(QCoro::Task<> task)
{
    try {
        awaitTask(std::move(task), 60000);
    } catch (const std::exception &error) {
        return AppException::textOf(error);
    }
    return QStringLiteral("Success");
}

std::shared_ptr<StartupEntity> startupEntry(const QString &type, const QString &location, const QString &name)
{
    auto entry = std::make_shared<StartupEntity>();
    entry->startupType = type;
    entry->name = name;
    entry->location = location;
    entry->identity = type == QLatin1String("Registry") ? type + QLatin1Char('|') + location + QLatin1Char('|') + name
                                                        : type + QLatin1Char('|') + location;
    return entry;
}

std::shared_ptr<ServiceEntity> service(const QString &name)
{
    auto entry = std::make_shared<ServiceEntity>();
    entry->name = name;
    return entry;
}

// Where two snapshots part, for the failure message.
QString firstDifference(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (a.value(i) != b.value(i))
            return QStringLiteral("line %1: %2 became %3")
                .arg(i)
                .arg(QString::fromUtf8(a.value(i)), QString::fromUtf8(b.value(i)));
    }
    return {};
}

struct Case {
    // The recognisers whose runs fail: the action's own, and the elevated PowerShell where the
    // action runs elevated or retries so.
    QStringList recognisers;
    std::function<bool(TestMachine &)> prepare;
    Action act;
};

QMap<QString, Case> cases()
{
    QMap<QString, Case> all;
    all.insert(QStringLiteral("startup removal, Run value"),
               {{QStringLiteral("startup-remove-registry"), QStringLiteral("elevated-powershell")},
                [](TestMachine &m) {
                    return m.run({"reg", "set", userRun, "Agent", "REG_SZ", "C:\\a.exe"});
                },
                [](TestMachine &) { return thrownBy(startupEntry("Registry", userRun, "Agent")->remove()); }});
    all.insert(QStringLiteral("startup removal, startup-folder file"),
               {{QStringLiteral("startup-remove-file"), QStringLiteral("elevated-powershell")},
                [](TestMachine &m) { return m.writeFile(userFolder + "\\Agent.lnk", "L"); },
                [](TestMachine &) {
                    return thrownBy(startupEntry("Folder", userFolder + "\\Agent.lnk", "Agent.lnk")->remove());
                }});
    all.insert(QStringLiteral("service stop"),
               {{QStringLiteral("service-control")},
                [](TestMachine &m) {
                    return m.run({"service", "add", "Svc", "--state", "Running"}) &&
                           m.run({"service", "set", "Svc", "adminRequired", "false"});
                },
                [](TestMachine &) { return awaitTask(service("Svc")->control("Stop-Service"), 60000); }});
    all.insert(QStringLiteral("service start"),
               {{QStringLiteral("service-control")},
                [](TestMachine &m) {
                    return m.run({"service", "add", "Svc", "--state", "Stopped"}) &&
                           m.run({"service", "set", "Svc", "adminRequired", "false"});
                },
                [](TestMachine &) { return awaitTask(service("Svc")->control("Start-Service"), 60000); }});
    all.insert(QStringLiteral("environment set, user"),
               {{QStringLiteral("environment-set")},
                [](TestMachine &m) {
                    return m.run({"env", "set", "user", "Tool", "old"});
                },
                [](TestMachine &) {
                    return thrownBy(EnvironmentVariableEntity("User", "Tool", "new").addUpdateWindowsVariable());
                }});
    all.insert(QStringLiteral("environment set, machine"),
               {{QStringLiteral("elevated-powershell")},
                [](TestMachine &m) {
                    return m.run({"env", "set", "machine", "Tool", "old"});
                },
                [](TestMachine &) {
                    return thrownBy(EnvironmentVariableEntity("Machine", "Tool", "new").addUpdateWindowsVariable());
                }});
    all.insert(QStringLiteral("environment removal, user"),
               {{QStringLiteral("environment-remove")},
                [](TestMachine &m) {
                    return m.run({"env", "set", "user", "Tool", "old"});
                },
                [](TestMachine &) { return thrownBy(EnvironmentVariableEntity("User", "Tool", "old").remove()); }});
    const auto task = [](bool enable) {
        return Case{{QStringLiteral("task-change")},
                    [enable](TestMachine &m) {
                        return m.run({"task", "add", "\\Vendor\\Agent"}) &&
                               (enable ? m.run({"task", "disable", "\\Vendor\\Agent"}) : true);
                    },
                    [enable](TestMachine &) {
                        const auto entry = ScheduledTaskEntity::fromFile(tasksFolder + "\\Vendor\\Agent");
                        return awaitTask(entry->updateLiveStatus(enable), 60000);
                    }};
    };
    all.insert(QStringLiteral("task disable"), task(false));
    all.insert(QStringLiteral("task enable"), task(true));
    return all;
}

} // namespace

class TestFailedCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { os::resetSimulatedPrograms(); }

    void aFailedCommandIsAnErrorAndChangesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("exitCode");
        QTest::addColumn<QString>("output");
        const QString errorText = QStringLiteral("ERROR: The operation could not be completed.");
        for (const QString &action : cases().keys()) {
            QTest::addRow("%s, exit 1 without output", qPrintable(action)) << action << "1" << QString();
            QTest::addRow("%s, exit 0 with an error text", qPrintable(action)) << action << "0" << errorText;
        }
        // The other commands succeed without a word, so there exit code 0 is their success.
        for (const char *action : {"task disable", "task enable"})
            QTest::addRow("%s, exit 0 without output", action) << action << "0" << QString();
    }
    void aFailedCommandIsAnErrorAndChangesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, exitCode);
        QFETCH(QString, output);
        const Case c = cases().value(action);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"control", "consent", "accept"}));
        QVERIFY(c.prepare(machine));
        const QByteArray before = machine.snapshot();
        for (const QString &recogniser : c.recognisers) {
            QStringList fail{"control", "fail", recogniser, "--exit", exitCode, "--times", "20"};
            if (!output.isEmpty())
                fail << "--stdout" << output;
            QVERIFY(machine.run(fail));
        }
        machine.clearJournal();

        const QString answer = c.act(machine);
        QVERIFY2(answer.contains(QLatin1String("ERROR")), qPrintable(answer));
        // The failure was met: the action ran its command, and nothing reached Windows.
        QVERIFY(!machine.journal().isEmpty());
        const QByteArray after = machine.snapshot();
        QVERIFY2(after == before, qPrintable(firstDifference(before, after)));
    }

    // The same actions with commands that work, so the table above fails for the failure alone.
    void theSameActionsSucceedOnAWorkingMachine_data()
    {
        QTest::addColumn<QString>("action");
        for (const QString &action : cases().keys())
            QTest::newRow(qPrintable(action)) << action;
    }
    void theSameActionsSucceedOnAWorkingMachine()
    {
        QFETCH(QString, action);
        const Case c = cases().value(action);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"control", "consent", "accept"}));
        QVERIFY(c.prepare(machine));
        const QByteArray before = machine.snapshot();
        QCOMPARE(c.act(machine), QStringLiteral("Success"));
        QVERIFY(machine.snapshot() != before);
    }
};

QTEST_GUILESS_MAIN(TestFailedCommands)
#include "test_failed_commands.moc"
