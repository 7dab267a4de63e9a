/*
 * Drives a simulated Windows from the outside: command lines such as powershell, schtasks, sc, cmd
 * and explorer are run against a TestMachine, and the tests compare exit codes, output, journal
 * lines and the machine state left behind. Each test builds its own TestMachine, seeds it through
 * update() or through the control and task commands, and then runs the command under test. Seeding
 * has to come first, because consent, elevation, code page and injected hangs are settings the
 * later process picks up from the machine. Journal lines are written by the simulated programs
 * themselves, so their order shows which process finished its record first.
 */
#include "machine/code_pages.h"
#include "machine/tasks.h"
#include "powershell/encoded_command.h"
#include "support/machine_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace winsim;

namespace {

// Yields a null QString when the key is missing, is JSON null or holds another type. QString
// treats null and empty as equal, so a test can expect "" for a journal field that is null.
QString text(const Json &j, const char *key)
{
    return j.contains(key) && j.at(key).is_string() ? QString::fromStdString(j.at(key).get<std::string>()) : QString();
}

// The inner command sits in a single-quoted PowerShell string, where '' stands for one quote:
// ''Vendor Svc'' reaches the elevated PowerShell as 'Vendor Svc'. Tests that run this must first
// add a service of exactly that name. Because of -Wait the outer PowerShell outlives the inner
// one, which fixes the order of their journal lines.
const QString elevationWrapper = QStringLiteral(
    "Start-Process -WindowStyle hidden -Verb RunAs -FilePath powershell -ArgumentList "
    "@('-NoProfile','-NonInteractive','-Command','Stop-Service -Name ''Vendor Svc'' -Force -ErrorAction Stop') -Wait");

// The script stays one argument, however many spaces or quotes it holds. The program name is the
// first element, so the list can go to TestMachine::run as it is or be appended to a --root
// option.
QStringList powershell(const QString &script)
{
    return {QStringLiteral("powershell"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-Command"), script};
}

// Adds the service and its registry key in one update, so a program that reads either finds both.
// The service starts out Running and Auto, which the stop and listing tests take as their starting
// point.
void addService(TestMachine &tm, const QString &name, const QString &description = {})
{
    tm.machine().update([&](MachineState &s) {
        Service svc;
        svc.name = name;
        svc.displayName = name + QStringLiteral(" Display");
        svc.state = QStringLiteral("Running");
        svc.startMode = QStringLiteral("Auto");
        svc.description = description;
        // The quotes are part of the value: they make the CSV listing double them, and csvFields
        // has to undo that.
        svc.pathName = QStringLiteral("\"C:\\Program Files\\Vendor\\svc.exe\" -k");
        s.services.add(svc);
        s.registry.ensureKey(serviceKeyPath(name));
    });
}

// Joins physical lines into CSV records: a record is complete when its double quotes balance.
QStringList csvRecords(const QString &out)
{
    // Example: the line "Says ""hi"", then has five quotes, an odd count, so it waits in pending;
    // the next line brings the closing quote and the two become one record. A doubled quote adds
    // two and never changes the parity. A record still open at the end of the output is dropped.
    QStringList records;
    QString pending;
    for (const QString &line : out.split(QStringLiteral("\r\n"))) {
        // The break inside a field comes back as a bare \n, not the \r\n it was split on, so
        // expected values have to be written with \n.
        pending += pending.isEmpty() ? line : QStringLiteral("\n") + line;
        if (pending.count(QLatin1Char('"')) % 2 == 0) {
            // The output's final \r\n leaves an empty last piece; skipping it keeps the record
            // count exact. Blank lines between records vanish the same way.
            if (!pending.isEmpty())
                records << pending;
            pending.clear();
        }
    }
    return records;
}

// Splits one record from csvRecords into unquoted values. Example: "a ""b"", c",d gives the two
// fields a "b", c and d, since the comma inside the quotes does not separate.
QStringList csvFields(const QString &record)
{
    // Starting with one empty field means there is always a last() to append to; an empty record
    // gives one empty field, and a trailing comma gives an empty last one.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const QChar c = record.at(i);
        if (c == QLatin1Char('"')) {
            // Within quotes, two in a row stand for one literal quote. The second is skipped by
            // hand, otherwise the next round would take it for the closing quote.
            if (quoted && i + 1 < record.size() && record.at(i + 1) == QLatin1Char('"')) {
                fields.last() += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

} // namespace

// Qt Test calls the private slots as tests, in the order declared. A slot named x_data is not a
// test: it fills the table for x, which then runs once per row, so the names of such a pair must
// stay in step.
class TestPersonas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unrecognisedCommandsAreRefusedLoudly_data();
    void unrecognisedCommandsAreRefusedLoudly();
    void encodedCommandsAreRecognised();
    void servicesListingIsCimCsv();
    void consentDecidesElevatedStarts_data();
    void consentDecidesElevatedStarts();
    void aDelayedConsentHoldsTheCommand();
    void anInjectedHangHoldsUntilKilled();
    void schtasks_data();
    void schtasks();
    void schtasksCreatesASignInTask_data();
    void schtasksCreatesASignInTask();
    void sc_data();
    void sc();
    void desktopPrograms();
    void consoleOutputIsInTheCodePageOfItsProgram_data();
    void consoleOutputIsInTheCodePageOfItsProgram();
    void collectorsWriteUtf8OnlyWhenTheirScriptSetsIt();
};

// The error column is a fragment that must appear in standard error, so a row may pin down the
// message, the error id or a quoted path.
void TestPersonas::unrecognisedCommandsAreRefusedLoudly_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("a script of no known shape") << powershell(QStringLiteral("Get-Service -Name 'x' | Stop-Service"))
                                                << "Get-Service : The simulated Windows does "
                                                   "not recognise this command line";
    // Differs from the inner command of elevationWrapper, which is recognised, in its -ErrorAction
    // value: SilentlyContinue instead of Stop. A template must therefore match in its arguments
    // too, not just in its cmdlet.
    QTest::newRow("a drifted service template")
        << powershell(QStringLiteral("Stop-Service -Name 'x' -Force -ErrorAction SilentlyContinue"))
        << "WinsimUnrecognisedCommand";
    QTest::newRow("an unknown script file")
        << QStringList{"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\x\\other.ps1"}
        << "does not recognise the script 'C:\\x\\other.ps1'";
    // The quote opened before HKCU is left unclosed on purpose, so this row reaches the parser's
    // error rather than the one for an unknown shape.
    QTest::newRow("a script that does not parse")
        << powershell(QStringLiteral("Get-Item -LiteralPath 'HKCU:\\x")) << "The string is missing the terminator: '.";
    QTest::newRow("schtasks with an unknown option")
        << QStringList{"schtasks", "/bogus"} << "ERROR: Invalid argument/option - '/bogus'.";
    QTest::newRow("cmd with an unknown program") << QStringList{"cmd", "/C", "notepad2", "x"}
                                                 << "'notepad2' is not recognized as an internal or external command,";
}

void TestPersonas::unrecognisedCommandsAreRefusedLoudly()
{
    // QFETCH declares a local of the given name and looks the column up by that name, so both the
    // name and the type must agree with addColumn in the data function.
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    TestMachine tm;
    const auto r = tm.run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    const QList<Json> j = tm.journal();
    // A refused command still leaves its one line in the journal, which lets a test notice it even
    // if the caller ignores the exit code.
    QCOMPARE(j.size(), 1);
    QVERIFY(j.first().at("recognised").is_null());
    // value() falls back to false, so a line without the key fails here as a plain comparison
    // instead of throwing.
    QCOMPARE(j.first().value("unrecognised", false), true);
    QCOMPARE(j.first().at("exitCode").get<int>(), 1);
    // The journal's argv leaves out the program name, hence one less than the list passed to run.
    QCOMPARE(j.first().at("argv").size(), size_t(args.size() - 1));
}

// The pattern is lower case and ends in a wildcard while the service is CaféSvc, so this also
// covers matching without regard to case, and an é that has to survive the encoding both ways.
void TestPersonas::encodedCommandsAreRecognised()
{
    TestMachine tm;
    addService(tm, QStringLiteral("Caf\u00e9Svc"));
    // With the console in UTF-8, as the program's scripts set it, the output reads as UTF-8.
    const QString script = QStringLiteral(
        "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);Get-Service -Name 'caf\u00e9*'");
    // -EncodedCommand takes Base64, which is pure ASCII, so reading the bytes as Latin-1 loses
    // nothing.
    const auto r = tm.run({QStringLiteral("powershell"), QStringLiteral("-NoProfile"),
                           QStringLiteral("-EncodedCommand"), QString::fromLatin1(ps::encodeCommand(script))});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Running  Caf\u00e9Svc")), qPrintable(r.out));
    QCOMPARE(text(tm.journal().first(), "recognised"), QStringLiteral("get-service"));
}

// Plain is the ordinary case; Tricky has quotes, a comma and a line break in its description, each
// of which would break a reader that splits on lines and commas.
void TestPersonas::servicesListingIsCimCsv()
{
    TestMachine tm;
    addService(tm, QStringLiteral("Plain"));
    addService(tm, QStringLiteral("Tricky"), QStringLiteral("Says \"hi\", then\r\nbreaks the line"));
    // The delayed start lives in the registry, not in the Service entry. Setting it for Tricky
    // alone makes the DelayedAutoStart column read True there and False for Plain.
    tm.machine().update([](MachineState &s) {
        s.registry.setValue(serviceKeyPath(QStringLiteral("Tricky")),
                            RegistryValue::dword(QStringLiteral("DelayedAutoStart"), 1));
    });
    // Every CIM column, then the name as Base64 of its UTF-16 LE code units.
    const auto r = tm.run(powershell(QStringLiteral(
        "Get-CimInstance win32_service -ErrorAction Stop | select *,@{n='NameBase64';e={$c=([string]$_.Name)."
        "ToCharArray();$b=[byte[]]::new($c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);[Convert]::"
        "ToBase64String($b)}} | ConvertTo-CSV;'#LISTING-END'")));
    QCOMPARE(r.exitCode, 0);
    const QStringList records = csvRecords(r.out);
    QCOMPARE(records.size(), 5); // type line, header, two services, the end line
    QCOMPARE(records.at(4), QStringLiteral("#LISTING-END"));
    QCOMPARE(records.at(0), QStringLiteral("#TYPE Selected.Microsoft.Management.Infrastructure.CimInstance"));
    // Thirty columns come from select * and one from the calculated NameBase64, which is therefore
    // last, at index 30. The checks below go by position, so a column added or moved shifts them.
    QCOMPARE(csvFields(records.at(1)).size(), 31);
    QCOMPARE(csvFields(records.at(1)).at(23), QStringLiteral("DelayedAutoStart"));
    QCOMPARE(csvFields(records.at(1)).at(30), QStringLiteral("NameBase64"));
    const QStringList tricky = csvFields(records.at(3));
    QCOMPARE(tricky.size(), 31);
    // Two bytes per character, low byte first: T and r are 54 00 72 00, and the first three of
    // those bytes encode to VABy. Six characters make 12 bytes, hence 16 Base64 characters without
    // padding.
    QCOMPARE(tricky.at(30), QStringLiteral("VAByAGkAYwBrAHkA"));
    QCOMPARE(tricky.at(0), QStringLiteral("Tricky"));
    QCOMPARE(tricky.at(5), QStringLiteral("\"C:\\Program Files\\Vendor\\svc.exe\" -k"));
    QCOMPARE(tricky.at(7), QStringLiteral("Auto"));
    QCOMPARE(tricky.at(9), QStringLiteral("Says \"hi\", then\nbreaks the line"));
    QCOMPARE(tricky.at(20), QStringLiteral("Running"));
    QCOMPARE(tricky.at(23), QStringLiteral("True"));
    QCOMPARE(csvFields(records.at(2)).at(23), QStringLiteral("False"));
}

void TestPersonas::consentDecidesElevatedStarts_data()
{
    QTest::addColumn<QString>("consent");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer"); // the journal's consent, "" for null
    QTest::addColumn<bool>("stopped");
    QTest::newRow("accepted") << "accept" << false << 0 << "accepted" << true;
    QTest::newRow("refused") << "refuse" << false << 1 << "refused" << false;
    // Consent is set to refuse here so that the row can succeed only if no prompt is consulted;
    // the journal then holds null for the consent.
    QTest::newRow("already elevated: no prompt") << "refuse" << true << 0 << "" << true;
}

void TestPersonas::consentDecidesElevatedStarts()
{
    QFETCH(QString, consent);
    QFETCH(bool, elevated);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);
    QFETCH(bool, stopped);
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("consent"), consent}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("elevated"),
                     elevated ? QStringLiteral("on") : QStringLiteral("off")})
                 .exitCode,
             0);
    // The same command is used for every row; just the two control settings made before it differ.
    const auto r = tm.run(powershell(elevationWrapper));
    QCOMPARE(r.exitCode, exitCode);
    if (consent == QLatin1String("refuse") && !elevated)
        QVERIFY(r.err.contains(QLatin1String("Start-Process : This command cannot be run due to the error: The "
                                             "operation was canceled by the user.")));
    // The state is loaded afresh, because the command ran in another process. The loaded copy is a
    // temporary that lives until the comparison is done, so the pointer from find must not be kept
    // beyond it.
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("Vendor Svc"))->state,
             stopped ? QStringLiteral("Stopped") : QStringLiteral("Running"));

    // The started PowerShell writes its own line before the one that waited for it.
    const QList<Json> j = tm.journal();
    // A refused start never creates the second PowerShell, so there is one line instead of two.
    // The control runs above leave no lines of their own; the counts rely on that.
    QCOMPARE(j.size(), stopped ? 2 : 1);
    const Json &outer = j.last();
    QCOMPARE(text(outer, "recognised"), QStringLiteral("elevation-wrapper"));
    QCOMPARE(text(outer, "consent"), answer);
    if (stopped) {
        const Json &inner = j.first();
        QCOMPARE(text(inner, "recognised"), QStringLiteral("service-control"));
        // In the accepted row the outer PowerShell was not elevated, so this shows that the
        // started one gained the right through RunAs rather than by inheriting it.
        QCOMPARE(inner.at("elevated").get<bool>(), true);
        QCOMPARE(QString::fromStdString(inner.at("effects").at(0).get<std::string>()),
                 QStringLiteral("stopped service Vendor Svc"));
    }
}

// Exercises a prompt that is answered late: the command must block without touching the service,
// then finish normally once the setting changes from delay to accept.
void TestPersonas::aDelayedConsentHoldsTheCommand()
{
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("consent"), QStringLiteral("delay")}).exitCode, 0);
    // Started through QProcess because the test has to act while the command is still running.
    // Passing the same --root makes the later control run reach the machine this process is
    // waiting on.
    QProcess p;
    p.start(TestMachine::winsimExecutable(),
            QStringList{QStringLiteral("--root"), tm.root()} + powershell(elevationWrapper));
    QVERIFY(p.waitForStarted());
    // While the prompt is up nothing runs; answering it lets the command go on.
    QVERIFY(!p.waitForFinished(300));
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("Vendor Svc"))->state, QStringLiteral("Running"));
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("consent"), QStringLiteral("accept")}).exitCode, 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("Vendor Svc"))->state, QStringLiteral("Stopped"));
    QCOMPARE(text(tm.journal().last(), "consent"), QStringLiteral("accepted"));
}

// Shows that a hang can be injected into a command that would otherwise end at once, and that it
// lasts until the process is killed from outside.
void TestPersonas::anInjectedHangHoldsUntilKilled()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("powershell"),
                     QStringLiteral("--hang"), QStringLiteral("forever")})
                 .exitCode,
             0);
    // Declared after tm, so it is destroyed first. If a check fails and returns early, the
    // QProcess destructor kills the hanging child before the machine it uses goes away.
    QProcess p;
    p.start(TestMachine::winsimExecutable(),
            QStringList{QStringLiteral("--root"), tm.root()} + powershell(QStringLiteral("Get-Service")));
    QVERIFY(p.waitForStarted());
    // The line is written before the hang, so a test can wait for it instead of a time.
    QTRY_COMPARE_WITH_TIMEOUT(tm.journal().size(), 1, 10000);
    // The hang is the second effect of the line, at index 1, so the order in which effects are
    // recorded matters here.
    QCOMPARE(QString::fromStdString(tm.journal().first().at("effects").at(1).get<std::string>()),
             QStringLiteral("hanging until killed"));
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    QVERIFY(p.waitForFinished(10000));
}

void TestPersonas::schtasks_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // stdout + stderr contains
    QTest::addColumn<QString>("recognised");
    // The name is given in lower case and without the leading backslash, yet must find
    // \Vendor\Updater. The padding between the columns is part of the expected text, so the column
    // widths are checked as well.
    QTest::newRow("query an existing task") << QStringList{"/query", "/tn", "vendor\\updater"} << false << 0
                                            << "Updater                                  N/A                    Ready"
                                            << "schtasks-query";
    QTest::newRow("query a missing task")
        << QStringList{"/query", "/tn", "\\Nope"} << false << 1 << "ERROR: The system cannot find the file specified."
        << "schtasks-query";
    QTest::newRow("query all, by folder")
        << QStringList{"/query", "/fo", "csv", "/nh"} << false << 0 << "\"\\Vendor\\Updater\",\"N/A\",\"Ready\""
        << "schtasks-query";
    QTest::newRow("disable") << QStringList{"/change", "/tn", "\\Vendor\\Updater", "/disable"} << false << 0
                             << "SUCCESS: The parameters of scheduled task \"\\Vendor\\Updater\" have been changed."
                             << "schtasks-change";
    QTest::newRow("change a missing task") << QStringList{"/change", "/tn", "\\Nope", "/enable"} << false << 1
                                           << "ERROR: The specified task name \"\\Nope\" does not exist in the system."
                                           << "schtasks-change";
    // The pair of rows for \System\Guarded differs only in elevation: the same arguments give exit
    // code 1 without it and 0 with it.
    QTest::newRow("change an administrator's task")
        << QStringList{"/change", "/tn", "\\System\\Guarded", "/disable"} << false << 1 << "ERROR: Access is denied."
        << "schtasks-change";
    QTest::newRow("change it elevated") << QStringList{"/change", "/tn", "\\System\\Guarded", "/disable"} << true << 0
                                        << "SUCCESS"
                                        << "schtasks-change";
    QTest::newRow("delete") << QStringList{"/delete", "/tn", "\\Vendor\\Updater", "/f"} << false << 0
                            << "SUCCESS: The scheduled task \"\\Vendor\\Updater\" was successfully deleted."
                            << "schtasks-delete";
    // Run elevated because the wildcard also covers \System\Guarded, which needs administrator
    // rights.
    QTest::newRow("delete every task, the system's too, as Windows does")
        << QStringList{"/delete", "/tn", "*", "/f"} << true << 0 << "SUCCESS"
        << "schtasks-delete";
    // Without /f the command asks first; taken as no, it ends with exit code 1 and the task file
    // must still be there.
    QTest::newRow("delete without /f answers no") << QStringList{"/delete", "/tn", "\\Vendor\\Updater"} << false << 1
                                                  << "WARNING: Are you sure you want to remove the task"
                                                  << "schtasks-delete";
}

void TestPersonas::schtasks()
{
    QFETCH(QStringList, args);
    QFETCH(bool, elevated);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, recognised);
    TestMachine tm;
    // Both tasks exist in every row, so a row needs to name only the one it is about. --admin
    // marks the second as needing elevation to change.
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\Vendor\\Updater")}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\System\\Guarded"),
                     QStringLiteral("--admin")})
                 .exitCode,
             0);
    if (elevated)
        QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("elevated"), QStringLiteral("on")}).exitCode, 0);
    const auto r = tm.run(QStringList{QStringLiteral("schtasks")} + args);
    QCOMPARE(r.exitCode, exitCode);
    // The two streams are joined because a row states the text it expects but not which stream
    // carries it.
    QVERIFY2((r.out + r.err).contains(output), qPrintable(r.out + r.err));
    QCOMPARE(text(tm.journal().last(), "recognised"), recognised);
    // Only a delete that succeeded may remove Updater's file; every other row, failed deletes
    // included, must leave it. A missing file reads as empty, so isEmpty() answers both cases.
    const bool deleted = args.first() == QLatin1String("/delete") && exitCode == 0;
    QCOMPARE(tm.readHostFile(QStringLiteral("C:\\Windows\\System32\\Tasks\\Vendor\\Updater")).isEmpty(), deleted);
}

void TestPersonas::schtasksCreatesASignInTask_data()
{
    QTest::addColumn<QStringList>("extra"); // after /tn, /tr and /sc
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("runLevel"); // in the file afterwards; empty: no file

    // The rows using this list differ in elevation and in whether the task already exists, which
    // keeps the cause of each outcome apart.
    const QStringList highest{"/rl", "HIGHEST", "/f"};
    QTest::newRow("elevated, highest rights")
        << highest << true << false << 0 << "SUCCESS: The scheduled task \"Own_Task\" has successfully been created."
        << "HighestAvailable";
    QTest::newRow("not elevated: refused") << highest << false << false << 1 << "ERROR: Access is denied."
                                           << "";
    QTest::newRow("/f replaces an existing task") << highest << true << true << 0 << "SUCCESS"
                                                  << "HighestAvailable";
    // LeastPrivilege is the level of the task that was there before. Had it been replaced despite
    // the answer no, the file would say HighestAvailable.
    QTest::newRow("without /f an existing task is kept on no")
        << QStringList{"/rl", "HIGHEST"} << true << true << 1 << "already exists"
        << "LeastPrivilege";
    QTest::newRow("limited rights") << QStringList{"/rl", "LIMITED"} << true << false << 0 << "SUCCESS"
                                    << "LeastPrivilege";
    QTest::newRow("an unknown run level") << QStringList{"/rl", "ROOT"} << true << false << 1 << "Invalid syntax"
                                          << "";
}

void TestPersonas::schtasksCreatesASignInTask()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, elevated);
    QFETCH(bool, existing);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, runLevel);
    TestMachine tm;
    const QString file = QStringLiteral("C:\\Windows\\System32\\Tasks\\Own_Task");
    if (existing)
        QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\Own_Task")}).exitCode, 0);
    if (elevated)
        QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("elevated"), QStringLiteral("on")}).exitCode, 0);
    // /tr is a whole command line in one argument: a quoted path with spaces, then an option.
    // Creating the task must split it at the closing quote, giving the unquoted path as Command
    // and --show=false as Arguments.
    const QStringList args =
        QStringList{QStringLiteral("schtasks"), QStringLiteral("/create"),
                    QStringLiteral("/tn"),      QStringLiteral("Own_Task"),
                    QStringLiteral("/tr"),      QStringLiteral("\"C:\\Program Files\\Own App\\own.exe\" --show=false"),
                    QStringLiteral("/sc"),      QStringLiteral("ONLOGON")} +
        extra;
    const auto r = tm.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2((r.out + r.err).contains(output), qPrintable(r.out + r.err));
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("schtasks-create"));

    const auto xml = taskfiles::decode(tm.readHostFile(file));
    // Covers a file that cannot be decoded and one that decodes to nothing. The early return below
    // is needed as well, because rows without a run level have no text to look into.
    QCOMPARE(xml && !xml->isEmpty(), !runLevel.isEmpty());
    if (runLevel.isEmpty())
        return;
    QVERIFY2(xml->contains(QStringLiteral("<RunLevel>") + runLevel + QStringLiteral("</RunLevel>")), qPrintable(*xml));
    QVERIFY(xml->contains(QStringLiteral("<LogonTrigger>")));
    // When the old task was kept, the file does not describe the new command, so the checks on its
    // content apply just to a successful create.
    if (exitCode == 0) {
        QVERIFY(xml->contains(QStringLiteral("<Command>C:\\Program Files\\Own App\\own.exe</Command>")));
        QVERIFY(xml->contains(QStringLiteral("<Arguments>--show=false</Arguments>")));
        // Registered elevated: a later change needs elevation too.
        const MachineState machine = tm.machine().load();
        // The task is stored under its full path with the leading backslash, although it was
        // created as plain Own_Task.
        const TaskState *state = machine.tasks.find(QStringLiteral("\\Own_Task"));
        QVERIFY(state && state->adminRequired);
        // The query finds it by the same name.
        QCOMPARE(tm.run({QStringLiteral("schtasks"), QStringLiteral("/query"), QStringLiteral("/tn"),
                         QStringLiteral("Own_Task")})
                     .exitCode,
                 0);
    }
}

// The remains column is always about Vendor Svc, not about the service a row names: deleting Nope
// leaves Vendor Svc in place, so that row expects true.
void TestPersonas::sc_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("remains");
    QTest::newRow("delete, not elevated") << QStringList{"delete", "Vendor Svc"} << false << 5
                                          << "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied." << true;
    QTest::newRow("delete, elevated") << QStringList{"delete", "vendor svc"} << true << 0
                                      << "[SC] DeleteService SUCCESS" << false;
    // The message and the exit code are separate expectations: this row has 1060 in the text and 1
    // as the code, while the row for missing rights has 5 in both.
    QTest::newRow("delete a missing service")
        << QStringList{"delete", "Nope"} << true << 1
        << "[SC] OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service." << true;
    QTest::newRow("query the configuration")
        << QStringList{"qc", "Vendor Svc"} << false << 0 << "START_TYPE         : 2   AUTO_START  (DELAYED)" << true;
}

void TestPersonas::sc()
{
    QFETCH(QStringList, args);
    QFETCH(bool, elevated);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(bool, remains);
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    // With the Auto start mode from addService, this value is what turns the plain AUTO_START in
    // the qc output into AUTO_START (DELAYED).
    tm.machine().update([](MachineState &s) {
        s.registry.setValue(serviceKeyPath(QStringLiteral("Vendor Svc")),
                            RegistryValue::dword(QStringLiteral("DelayedAutoStart"), 1));
        s.controls.dirty = true;
    });
    if (elevated)
        QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("elevated"), QStringLiteral("on")}).exitCode, 0);
    const auto r = tm.run(QStringList{QStringLiteral("sc")} + args);
    QCOMPARE(r.exitCode, exitCode);
    // Failures are looked for in standard output as well, since that is where sc puts its FAILED
    // lines.
    QVERIFY2(r.out.contains(output), qPrintable(r.out));
    const MachineState s = tm.machine().load();
    QCOMPARE(s.services.find(QStringLiteral("Vendor Svc")) != nullptr, remains);
    // A delete has to remove the registry key together with the service entry, and a refused one
    // must leave both.
    QCOMPARE(s.registry.exists(serviceKeyPath(QStringLiteral("Vendor Svc"))), remains);
}

// Four commands are run but five journal lines result, because cmd starts one more process. The
// explorer call for a missing path fails with exit code 1 and is still journalled with its effect.
void TestPersonas::desktopPrograms()
{
    TestMachine tm;
    QCOMPARE(
        tm.run({QStringLiteral("cmd"), QStringLiteral("/C"), QStringLiteral("c:\\windows\\system32\\services.msc")})
            .exitCode,
        0);
    // /select and the quoted path form one argument; the quotes belong to it and must not show up
    // in the path that the journal reports.
    QCOMPARE(tm.run({QStringLiteral("explorer"), QStringLiteral("/select,\"C:\\Windows\\explorer.exe\"")}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("explorer"), QStringLiteral("/select,\"C:\\Nope\\x.exe\"")}).exitCode, 1);
    QCOMPARE(tm.run({QStringLiteral("taskmgr")}).exitCode, 0);
    const QList<Json> j = tm.journal();
    QCOMPARE(j.size(), 5);
    // cmd starts the console as its own process: its line comes first.
    QCOMPARE(text(j.at(0), "persona"), QStringLiteral("mmc"));
    QCOMPARE(QString::fromStdString(j.at(0).at("effects").at(0).get<std::string>()),
             QStringLiteral("opened services.msc in the management console"));
    QCOMPARE(text(j.at(1), "persona"), QStringLiteral("cmd"));
    QCOMPARE(QString::fromStdString(j.at(2).at("effects").at(0).get<std::string>()),
             QStringLiteral("selected C:\\Windows\\explorer.exe"));
    QCOMPARE(QString::fromStdString(j.at(3).at("effects").at(0).get<std::string>()),
             QStringLiteral("path not found: C:\\Nope\\x.exe"));
    QCOMPARE(QString::fromStdString(j.at(4).at("effects").at(0).get<std::string>()),
             QStringLiteral("opened Task Manager"));
}

namespace {

// A name with a letter every code page here holds (é) and one that 850 lacks and 437 holds (Ω).
const QString accented = QStringLiteral("Caf\u00e9\u03a9");
// The false argument asks for UTF-8 without a byte order mark. The closing semicolon lets a
// command be appended directly, and the line must stand before any output it is meant to affect.
const QString utf8Line = QStringLiteral("[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);");

} // namespace

void TestPersonas::consoleOutputIsInTheCodePageOfItsProgram_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QStringList>("args");
    // A C++ hex escape runs on for as long as hex digits follow. \x82? ends where intended, but a
    // digit or a letter from a to f right after \x82 would be read as part of the escape.
    QTest::addColumn<QByteArray>("expected"); // in standard output or standard error, as written

    const QStringList getService = powershell(QStringLiteral("Get-Service -Name 'caf*'"));
    QTest::newRow("PowerShell without the UTF-8 line writes the OEM code page; what it lacks becomes ?")
        << 850 << getService << QByteArray("Caf\x82?");
    QTest::newRow("in 437 the same name keeps its omega") << 437 << getService << QByteArray("Caf\x82\xea");
    QTest::newRow("the UTF-8 line switches the console to UTF-8")
        << 850 << powershell(utf8Line + QStringLiteral("Get-Service -Name 'caf*'"))
        << QByteArray("Caf\xc3\xa9\xce\xa9");
    // 65001 is the Windows number for UTF-8, so the same script as in the first row needs no
    // switch of its own.
    QTest::newRow("a machine in UTF-8 writes UTF-8 without it")
        << 65001 << getService << QByteArray("Caf\xc3\xa9\xce\xa9");
    QTest::newRow("schtasks lists in the OEM code page")
        << 850 << QStringList{"schtasks", "/query", "/tn", "\\" + accented} << QByteArray("Caf\x82?  ");
    QTest::newRow("schtasks errors are in it too")
        << 850 << QStringList{"schtasks", "/change", "/tn", "\\No" + accented, "/enable"}
        << QByteArray("ERROR: The specified task name \"\\NoCaf\x82?\" does not exist");
    QTest::newRow("sc answers in the OEM code page")
        << 437 << QStringList{"sc", "qc", accented} << QByteArray("SERVICE_NAME: Caf\x82\xea");
    // -NoNewWindow makes schtasks share PowerShell's console, which is why its message turns up in
    // the captured output. The script sets no encoding, so code page 850 applies to the child too.
    QTest::newRow("schtasks started in PowerShell's console writes to it in the OEM code page")
        << 850 << QStringList{"powershell",      "-NoProfile",
                              "-NonInteractive", "Start-Process",
                              "-NoNewWindow",    "-Wait",
                              "-FilePath",       "C:\\Windows\\System32\\schtasks.exe",
                              "-ArgumentList",   QStringLiteral("'/change /TN \"\\%1\" /enable'").arg(accented)}
        << QByteArray("scheduled task \"\\Caf\x82?\" have been changed.");
}

void TestPersonas::consoleOutputIsInTheCodePageOfItsProgram()
{
    QFETCH(int, codePage);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    TestMachine tm;
    // The service and the task share the name, so the Get-Service, sc and schtasks rows can all
    // use the same setup.
    addService(tm, accented);
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\") + accented}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("codepage"), QString::number(codePage)}).exitCode, 0);
    const auto r = tm.run(args);
    // Compared as raw bytes, since decoding would hide which code page was used. On failure they
    // are shown in hex, as they may not be printable text.
    const QByteArray written = r.outBytes + r.errBytes;
    QVERIFY2(written.contains(expected), written.toHex(' ').constData());
}

// Both scripts have the same file name and differ only in the encoding line. Neither holds code
// that reads the registry: the Run entry in the output comes from the simulated collector, and the
// script's text decides how it is encoded.
void TestPersonas::collectorsWriteUtf8OnlyWhenTheirScriptSetsIt()
{
    TestMachine tm;
    tm.machine().update([](MachineState &s) {
        s.registry.setValue(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                            RegistryValue::string(accented, QStringLiteral("C:\\x.exe")));
    });
    QTemporaryDir scripts;
    QVERIFY(scripts.isValid());
    // Writes the script into a folder of its own, because the file name must stay the same for
    // both, and returns the bytes it printed. A failed write gives an empty result, which the
    // caller's check then reports; QVERIFY cannot be used here, as it returns without a value.
    auto runScript = [&](const QString &folder, const QByteArray &text) {
        QDir(scripts.path()).mkpath(folder);
        const QString path = scripts.filePath(folder + QStringLiteral("/collect_startup_apps.ps1"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QByteArray();
        // Closing flushes Qt's buffer, so the process started next reads the whole script.
        file.close();
        return tm
            .run({QStringLiteral("powershell"), QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                  QStringLiteral("Bypass"), QStringLiteral("-File"), path})
            .outBytes;
    };
    const QByteArray shipped =
        runScript(QStringLiteral("shipped"), "$ErrorActionPreference = 'Stop'\r\n"
                                             "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)\r\n");
    QVERIFY2(shipped.contains("\"Caf\xc3\xa9\xce\xa9\""), shipped.constData());
    // No code page is set on this machine, so its starting one shows through: é as 82 and ? for Ω,
    // the same bytes that 850 gives in the table above.
    const QByteArray withoutLine = runScript(QStringLiteral("edited"), "$ErrorActionPreference = 'Stop'\r\n");
    QVERIFY2(withoutLine.contains("\"Caf\x82?\""), withoutLine.toHex(' ').constData());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(TestPersonas)
#include "test_personas.moc"
