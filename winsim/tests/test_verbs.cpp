#include "machine/environment.h"
#include "machine/tasks.h"
#include "support/machine_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace winsim;

class TestVerbs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helpListsEveryVerb();
    void aMachineIsNeeded();
    void regValues_data();
    void regValues();
    void regQueryAndDelete();
    void serviceVerbs();
    void taskVerbs();
    void envVerbsChooseTheKindByPercentSign();
    void injectedFailuresCountDown();
    void journalTail();
    void demoMachineIsRealistic();
    void codePageIsOneWinsimCanWrite();
};

void TestVerbs::codePageIsOneWinsimCanWrite()
{
    TestMachine tm;
    QCOMPARE(tm.machine().load().controls.oemCodePage, 850);
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("codepage"), QStringLiteral("437")}).exitCode, 0);
    QCOMPARE(tm.machine().load().controls.oemCodePage, 437);
    // A code page winsim has no table for would be written as another one.
    const auto refused = tm.run({QStringLiteral("control"), QStringLiteral("codepage"), QStringLiteral("1252")});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QLatin1String("437, 850 or 65001")), qPrintable(refused.err));
    QCOMPARE(tm.machine().load().controls.oemCodePage, 437);
}

void TestVerbs::helpListsEveryVerb()
{
    TestMachine tm;
    const auto r = tm.run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    for (const char *verb :
         {"init [--demo]", "reg set KEY NAME KIND DATA", "reg delete KEY [NAME]", "reg query KEY", "service add NAME",
          "service set NAME FIELD VALUE", "service delete NAME", "task add TASKPATH",
          "task enable|disable|delete TASKPATH", "env set user|machine NAME VALUE", "env delete user|machine NAME",
          "control consent accept|refuse", "control elevated on|off", "control codepage 437|850|65001",
          "control fail KIND", "journal [--tail N]", "PERSONA ARG..."})
        QVERIFY2(r.out.contains(QLatin1String(verb)), verb);
}

void TestVerbs::aMachineIsNeeded()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORVANE_SIM_ROOT"));
    p.setProcessEnvironment(env);
    p.start(TestMachine::winsimExecutable(), {QStringLiteral("journal")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("QUORVANE_SIM_ROOT"));

    // QUORVANE_SIM_ROOT is the default root.
    TestMachine tm;
    env.insert(QStringLiteral("QUORVANE_SIM_ROOT"), tm.root());
    p.setProcessEnvironment(env);
    p.start(TestMachine::winsimExecutable(), {QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"),
                                              QStringLiteral("FROM_ENV"), QStringLiteral("1")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(tm.machine().load().registry.key(environment::userKey())->value(QStringLiteral("FROM_ENV")));

    // A root that is not there is no empty machine, for the verbs and the programs alike.
    const QString missing = tm.root() + QStringLiteral("/typo");
    for (const QStringList &args : {QStringList{QStringLiteral("env"), QStringLiteral("list")},
                                    QStringList{QStringLiteral("schtasks"), QStringLiteral("/query")}}) {
        p.setProcessEnvironment(env);
        p.start(TestMachine::winsimExecutable(), QStringList{QStringLiteral("--root"), missing} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("does not exist"));
    }
    QVERIFY(!QFileInfo::exists(missing));
}

void TestVerbs::regValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown"); // as reg query prints the data
    QTest::newRow("string") << "REG_SZ"
                            << "\"C:\\a b\\x.exe\" /q" << 0 << "\"C:\\a b\\x.exe\" /q";
    QTest::newRow("expandable") << "REG_EXPAND_SZ"
                                << "%SystemRoot%\\x" << 0 << "%SystemRoot%\\x";
    QTest::newRow("dword decimal") << "REG_DWORD"
                                   << "2" << 0 << "0x2";
    QTest::newRow("dword hex") << "REG_DWORD"
                               << "0xff" << 0 << "0xff";
    QTest::newRow("dword too big") << "REG_DWORD"
                                   << "4294967296" << 2 << "";
    QTest::newRow("binary as decimal list") << "REG_BINARY"
                                            << "3,0,0,0,0,0,0,0,0,0,0,0" << 0 << "030000000000000000000000";
    QTest::newRow("binary as hex") << "REG_BINARY"
                                   << "02 00 ff" << 0 << "0200FF";
    QTest::newRow("binary, odd hex") << "REG_BINARY"
                                     << "020" << 2 << "";
    QTest::newRow("unknown kind") << "REG_NONE"
                                  << "x" << 2 << "";
}

void TestVerbs::regValues()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    TestMachine tm;
    const QString key = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    QCOMPARE(tm.run({QStringLiteral("reg"), QStringLiteral("set"), key, QStringLiteral("Entry"), kind, data}).exitCode,
             exitCode);
    if (exitCode != 0)
        return;
    const auto q = tm.run({QStringLiteral("reg"), QStringLiteral("query"), key.toLower()});
    QCOMPARE(q.exitCode, 0);
    QVERIFY2(q.out.contains(QStringLiteral("    Entry    %1    %2\n").arg(kind, shown)), qPrintable(q.out));
}

void TestVerbs::regQueryAndDelete()
{
    TestMachine tm;
    const QString key = QStringLiteral("HKLM\\Software\\Vendor");
    QCOMPARE(tm.run({QStringLiteral("reg"), QStringLiteral("set"), key + QStringLiteral("\\Sub"), QStringLiteral("A"),
                     QStringLiteral("REG_SZ"), QStringLiteral("1")})
                 .exitCode,
             0);
    const auto q = tm.run({QStringLiteral("reg"), QStringLiteral("query"), key});
    QVERIFY(q.out.contains(QLatin1String("HKEY_LOCAL_MACHINE\\Software\\Vendor    (administrator needed)")));
    QVERIFY(q.out.contains(QLatin1String("HKEY_LOCAL_MACHINE\\Software\\Vendor\\Sub")));
    QCOMPARE(tm.run({QStringLiteral("reg"), QStringLiteral("admin"), key, QStringLiteral("off")}).exitCode, 0);
    QVERIFY(!tm.machine().load().registry.key(key)->adminRequired);

    QCOMPARE(
        tm.run({QStringLiteral("reg"), QStringLiteral("delete"), key + QStringLiteral("\\Sub"), QStringLiteral("a")})
            .exitCode,
        0);
    QCOMPARE(
        tm.run({QStringLiteral("reg"), QStringLiteral("delete"), key + QStringLiteral("\\Sub"), QStringLiteral("a")})
            .exitCode,
        1);
    QCOMPARE(tm.run({QStringLiteral("reg"), QStringLiteral("delete"), key}).exitCode, 0);
    QVERIFY(!tm.machine().load().registry.exists(key + QStringLiteral("\\Sub")));
    const auto gone = tm.run({QStringLiteral("reg"), QStringLiteral("query"), key});
    QCOMPARE(gone.exitCode, 1);
    QVERIFY(
        gone.out.contains(QLatin1String("ERROR: The system was unable to find the specified registry key or value.")));
}

void TestVerbs::serviceVerbs()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("add"), QStringLiteral("VendorSvc"),
                     QStringLiteral("--display"), QStringLiteral("Vendor Service"), QStringLiteral("--start-mode"),
                     QStringLiteral("Automatic (Delayed Start)"), QStringLiteral("--state"), QStringLiteral("running"),
                     QStringLiteral("--path"), QStringLiteral("\"C:\\Program Files\\Vendor\\svc.exe\" -k")})
                 .exitCode,
             0);
    MachineState s = tm.machine().load();
    const Service *svc = s.services.find(QStringLiteral("vendorsvc"));
    QVERIFY(svc);
    QCOMPARE(svc->startMode, QStringLiteral("Auto"));
    QCOMPARE(svc->state, QStringLiteral("Running"));
    QVERIFY(svc->processId != 0);
    QCOMPARE(
        s.registry.key(serviceKeyPath(QStringLiteral("VendorSvc")))->value(QStringLiteral("DelayedAutoStart"))->number,
        1u);

    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("set"), QStringLiteral("VendorSvc"),
                     QStringLiteral("State"), QStringLiteral("Stopped")})
                 .exitCode,
             0);
    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("set"), QStringLiteral("VendorSvc"),
                     QStringLiteral("delayedAutoStart"), QStringLiteral("false")})
                 .exitCode,
             0);
    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("set"), QStringLiteral("VendorSvc"),
                     QStringLiteral("colour"), QStringLiteral("red")})
                 .exitCode,
             2);
    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("set"), QStringLiteral("VendorSvc"),
                     QStringLiteral("startMode"), QStringLiteral("sometimes")})
                 .exitCode,
             1);
    s = tm.machine().load();
    QCOMPARE(s.services.find(QStringLiteral("VendorSvc"))->processId, 0u);
    QCOMPARE(
        s.registry.key(serviceKeyPath(QStringLiteral("VendorSvc")))->value(QStringLiteral("DelayedAutoStart"))->number,
        0u);

    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("delete"), QStringLiteral("VENDORSVC")}).exitCode, 0);
    s = tm.machine().load();
    QVERIFY(!s.services.find(QStringLiteral("VendorSvc")));
    QVERIFY(!s.registry.exists(serviceKeyPath(QStringLiteral("VendorSvc"))));
}

void TestVerbs::taskVerbs()
{
    TestMachine tm;
    // Names, not paths: ".." would leave the task folder; an empty service name names nothing.
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\Vendor\\..\\..\\x")}).exitCode,
             2);
    QVERIFY(!QFileInfo::exists(tm.machine().hostPath(QStringLiteral("C:\\Windows\\System32\\x"))));
    QCOMPARE(tm.run({QStringLiteral("service"), QStringLiteral("add"), QString()}).exitCode, 2);
    QVERIFY(tm.machine().load().services.all().isEmpty());
    QTemporaryDir dir;
    const QString xmlFile = dir.filePath(QStringLiteral("task.xml"));
    QFile f(xmlFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><Task><RegistrationInfo><URI>\\Vendor\\From File</URI></RegistrationInfo>"
        "<Settings><Enabled>true</Enabled></Settings></Task>");
    f.close();
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("Vendor/From File"),
                     QStringLiteral("--xml"), xmlFile})
                 .exitCode,
             0);
    const QString windows = QStringLiteral("C:\\Windows\\System32\\Tasks\\Vendor\\From File");
    QVERIFY(tm.readHostFile(windows).startsWith("\xFF\xFE")); // rewritten as UTF-16
    QCOMPARE(
        tm.run({QStringLiteral("task"), QStringLiteral("disable"), QStringLiteral("\\vendor\\from file")}).exitCode, 0);
    QCOMPARE(taskfiles::enabledIn(*taskfiles::decode(tm.readHostFile(windows))), std::optional<bool>(false));
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("status"), QStringLiteral("\\Vendor\\From File"),
                     QStringLiteral("Running")})
                 .exitCode,
             0);
    QVERIFY(tm.run({QStringLiteral("task"), QStringLiteral("list")})
                .out.contains(QLatin1String("\\Vendor\\From File\tdisabled\tRunning")));
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("delete"), QStringLiteral("\\Vendor\\From File")}).exitCode,
             0);
    QVERIFY(tm.readHostFile(windows).isEmpty());
    QVERIFY(!tm.machine().load().tasks.find(QStringLiteral("\\Vendor\\From File")));
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("enable"), QStringLiteral("\\Vendor\\From File")}).exitCode,
             1);
}

void TestVerbs::envVerbsChooseTheKindByPercentSign()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("machine"), QStringLiteral("Path"),
                     QStringLiteral("%SystemRoot%\\system32;C:\\Tools")})
                 .exitCode,
             0);
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"), QStringLiteral("Plain"),
                     QStringLiteral("C:\\Tools")})
                 .exitCode,
             0);
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("planet"), QStringLiteral("X"),
                     QStringLiteral("1")})
                 .exitCode,
             2);
    const MachineState s = tm.machine().load();
    QCOMPARE(s.registry.key(environment::machineKey())->value(QStringLiteral("Path"))->kind, ValueKind::ExpandString);
    QCOMPARE(s.registry.key(environment::userKey())->value(QStringLiteral("Plain"))->kind, ValueKind::String);
    // The session sees the machine Path expanded with the user's appended.
    QCOMPARE(environment::sessionVariables(s.registry).value(QStringLiteral("PATH")),
             QStringLiteral("C:\\Windows\\system32;C:\\Tools"));
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("delete"), QStringLiteral("user"), QStringLiteral("plain")})
                 .exitCode,
             0);
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("delete"), QStringLiteral("user"), QStringLiteral("plain")})
                 .exitCode,
             1);
}

void TestVerbs::injectedFailuresCountDown()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("get-service"),
                     QStringLiteral("--exit"), QStringLiteral("3"), QStringLiteral("--stderr"), QStringLiteral("boom"),
                     QStringLiteral("--times"), QStringLiteral("1")})
                 .exitCode,
             0);
    const QStringList getService{QStringLiteral("powershell"), QStringLiteral("-Command"),
                                 QStringLiteral("Get-Service")};
    const auto first = tm.run(getService);
    QCOMPARE(first.exitCode, 3);
    QCOMPARE(first.err.trimmed(), QStringLiteral("boom"));
    QCOMPARE(tm.run(getService).exitCode, 0);
    // A persona-wide failure also catches what nothing recognises.
    QCOMPARE(
        tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("schtasks"), QStringLiteral("--exit"),
                QStringLiteral("5"), QStringLiteral("--stdout"), QStringLiteral("ERROR: Access is denied.")})
            .exitCode,
        0);
    const auto denied = tm.run({QStringLiteral("schtasks"), QStringLiteral("/query")});
    QCOMPARE(denied.exitCode, 5);
    QCOMPARE(denied.out.trimmed(), QStringLiteral("ERROR: Access is denied."));
    // A mistyped kind would never fire: it is refused.
    const auto typo = tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("service-contrl")});
    QCOMPARE(typo.exitCode, 2);
    QVERIFY(typo.err.contains(QLatin1String("unknown failure kind service-contrl")));
    QCOMPARE(
        tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("schtasks"), QStringLiteral("off")})
            .exitCode,
        0);
    QCOMPARE(tm.run({QStringLiteral("schtasks"), QStringLiteral("/query")}).exitCode, 0);
    const QList<Json> j = tm.journal();
    QCOMPARE(j.first()["effects"][0].get<std::string>(), std::string("injected failure for get-service"));
}

void TestVerbs::journalTail()
{
    TestMachine tm;
    for (const char *persona : {"taskmgr", "explorer", "mmc"})
        tm.run({QString::fromLatin1(persona)});
    const auto tail = tm.run({QStringLiteral("journal"), QStringLiteral("--tail"), QStringLiteral("2")});
    const QStringList lines = tail.out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).contains(QLatin1String("\"persona\":\"explorer\"")));
    QVERIFY(lines.at(1).contains(QLatin1String("\"persona\":\"mmc\"")));
    QCOMPARE(tm.run({QStringLiteral("journal"), QStringLiteral("--clear")}).exitCode, 0);
    QVERIFY(tm.journal().isEmpty());
}

void TestVerbs::demoMachineIsRealistic()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--force")}).exitCode, 0);
    const MachineState s = tm.machine().load();
    QVERIFY(s.services.all().size() >= 250);
    const int tasks = int(taskfiles::list(tm.machine().drive()).size());
    QVERIFY2(tasks >= 90 && tasks <= 130, qPrintable(QString::number(tasks)));

    int startup = 0;
    for (const QString &run :
         {QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
          QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
          QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run")}) {
        QVERIFY(!s.registry.key(run)->values.isEmpty());
        startup += int(s.registry.key(run)->values.size());
    }
    for (const QString &folder : {Machine::userStartupFolder(), Machine::commonStartupFolder()}) {
        const int files = int(QDir(tm.hostPath(folder)).entryList(QDir::Files).size());
        QVERIFY(files > 0);
        startup += files;
    }
    const QString appData =
        QStringLiteral("HKCU\\Software\\Classes\\Local "
                       "Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData");
    QVERIFY(!s.registry.subKeyNames(appData).isEmpty());
    startup += int(s.registry.subKeyNames(appData).size());
    QVERIFY2(startup >= 24, qPrintable(QString::number(startup)));
    QVERIFY(!s.registry
                 .key(QStringLiteral(
                     "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"))
                 ->values.isEmpty());

    const RegistryValue *path = s.registry.key(environment::machineKey())->value(QStringLiteral("Path"));
    QCOMPARE(path->kind, ValueKind::ExpandString);
    QVERIFY(path->text.contains(QLatin1String("%SystemRoot%")));
    QVERIFY(!s.registry.key(environment::userKey())->values.isEmpty());
    QVERIFY(!s.controls.protectedPaths.isEmpty());
    // Every Run command's program is on the drive, so path checks and icons find it.
    QVERIFY(QFile::exists(
        tm.hostPath(QStringLiteral("C:\\Users\\User\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe"))));
}

QTEST_GUILESS_MAIN(TestVerbs)
#include "test_verbs.moc"
