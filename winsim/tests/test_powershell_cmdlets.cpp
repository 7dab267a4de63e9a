/*
 * Runs PowerShell scripts against a simulated Windows machine and checks exit code, output, error
 * text and recorded effects of the registry and service cmdlets. A test seeds a new TestMachine
 * through update(), runs its script with runScript(), then compares the result or reloads the
 * machine state to see what was stored. The .NET registry key class is tested directly, without a
 * script. Elevation is part of the machine state, so it has to be set before the script that needs
 * it. Table-driven tests read their rows from the function of the same name ending in _data.
 */
#include "machine/environment.h"
#include "powershell/dotnet_registry.h"
#include "powershell/executor.h"
#include "support/machine_fixture.h"

#include <QTest>

using namespace winsim;
using namespace winsim::ps;

namespace {

// Result of one script run. The exit code starts at -1, a value no test here expects, so an
// unfilled result cannot pass for success.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
    QStringList effects;
};

// Runs a script as if passed to powershell as a command and gathers what it left behind. Changes
// stay in tm, so a second call on the same machine sees the first call's results; two tests depend
// on that.
Ran runScript(TestMachine &tm, const QString &script)
{
    // The effects are read from the Invocation while output and errors come from the context, so
    // both must still be alive when the result is built.
    Invocation inv(tm.machine(), QStringLiteral("powershell"), {});
    HostInvocation host;
    host.mode = HostInvocation::Mode::Command;
    host.script = script;
    PsContext ctx(inv, host);
    executeScript(ctx);
    return {ctx.finalExitCode(), ctx.capturedOutput, ctx.capturedErrors, inv.effects()};
}

// Switches the machine between standard and administrator rights. A new TestMachine behaves as not
// elevated, which the access-denied tests rely on.
void setElevated(TestMachine &tm, bool on)
{
    tm.machine().update([&](MachineState &s) {
        s.controls.elevated = on;
        s.controls.dirty = true;
    });
}

// Builds a service value without adding it to a machine; the caller does that. The display name is
// derived, so "beta" becomes "beta Display", and several rows match or quote that exact form.
// acceptPause keeps its default.
Service service(const QString &name, const QString &state, const QString &mode = QStringLiteral("Manual"))
{
    Service s;
    s.name = name;
    s.displayName = name + QStringLiteral(" Display");
    s.state = state;
    s.startMode = mode;
    return s;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its _data function by name, so
// both must be renamed together. Slots without a _data partner run once.
class TestPowerShellCmdlets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registryPathsAndNames_data();
    void registryPathsAndNames();
    void newItemForceEmptiesAnExistingKey();
    void adminKeysNeedElevation();
    void propertyTypes_data();
    void propertyTypes();
    void dotNetRegistryKeyMethods();
    void serviceNamePatterns_data();
    void serviceNamePatterns();
    void serviceCmdletFailures_data();
    void serviceCmdletFailures();
    void errorsEndStatementsOrScripts_data();
    void errorsEndStatementsOrScripts();
};

// An empty error column means the script must print no error at all; otherwise the text only has
// to occur somewhere in the error output. The effects must match in full, order included.
void TestPowerShellCmdlets::registryPathsAndNames_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("effects");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("-LiteralPath takes brackets as they are")
        << "Remove-ItemProperty -LiteralPath 'HKCU:\\Software\\Vendor[1]' -Name 'Mode'"
        << QStringList{"removed value HKCU\\Software\\Vendor[1]\\Mode"} << 0 << "";
    // As a wildcard, [1] stands for the single character 1, so the path resolves to Vendor1 and
    // the key really named Vendor[1] is left alone.
    QTest::newRow("-Path reads them as a wildcard set")
        << "Remove-ItemProperty -Path 'HKCU:\\Software\\Vendor[1]' -Name 'Mode'"
        << QStringList{"removed value HKCU\\Software\\Vendor1\\Mode"} << 0 << "";
    // Vendor1 is expected first although the test stores Vendor[1] first, so the matches do not
    // come back in insertion order.
    QTest::newRow("-Path expands a star")
        << "Remove-ItemProperty -Path 'HKCU:\\Software\\Vendor*' -Name 'Mode'"
        << QStringList{"removed value HKCU\\Software\\Vendor1\\Mode", "removed value HKCU\\Software\\Vendor[1]\\Mode"}
        << 0 << "";
    // The provider form with the full hive name must reach the same key as the HKCU: drive, and
    // the effect still uses the short hive name.
    QTest::newRow("under -LiteralPath -Name is exact")
        << "Remove-ItemProperty -LiteralPath 'Registry::HKEY_CURRENT_USER\\Software\\Other' -Name 'Run[1]'"
        << QStringList{"removed value HKCU\\Software\\Other\\Run[1]"} << 0 << "";
    QTest::newRow("under -Path -Name is a pattern")
        << "Remove-ItemProperty -Path 'HKCU:\\Software\\Other' -Name 'Run[1]'"
        << QStringList{"removed value HKCU\\Software\\Other\\Run1"} << 0 << "";
    // This message spells out the hive name, while the missing-key message in the next row repeats
    // the path as the script wrote it.
    QTest::newRow("a missing value is an error")
        << "Remove-ItemProperty -LiteralPath 'HKCU:\\Software\\Other' -Name 'Gone'" << QStringList{} << 1
        << "Property Gone does not exist at path HKEY_CURRENT_USER\\Software\\Other.";
    QTest::newRow("a missing key is an error") << "Get-Item -LiteralPath 'HKCU:\\Software\\Nope'" << QStringList{} << 1
                                               << "Cannot find path 'HKCU:\\Software\\Nope' because it does not exist.";
    // Only a literal path promises that something exists. A pattern with zero matches gives no
    // output, no error and exit code 0.
    QTest::newRow("a pattern that matches nothing is not")
        << "Get-Item -Path 'HKCU:\\Software\\Nope*'" << QStringList{} << 0 << "";
    // Windows PowerShell defines only the HKCU and HKLM registry drives by default, so this fails
    // on the drive before any key is looked up.
    QTest::newRow("an unknown drive") << "Get-Item -LiteralPath 'HKCR:\\x'" << QStringList{} << 1
                                      << "A drive with the name 'HKCR' does not exist.";
}

void TestPowerShellCmdlets::registryPathsAndNames()
{
    QFETCH(QString, script);
    QFETCH(QStringList, effects);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    TestMachine tm;
    // Both the bracketed name and its wildcard reading exist, for keys and for values. A mix-up
    // between literal and pattern therefore removes the wrong entry and shows in the effects,
    // instead of just finding nothing.
    tm.machine().update([](MachineState &s) {
        for (const QString &k :
             {QStringLiteral("HKCU\\Software\\Vendor[1]"), QStringLiteral("HKCU\\Software\\Vendor1")})
            s.registry.setValue(k, RegistryValue::string(QStringLiteral("Mode"), QStringLiteral("on")));
        for (const QString &n : {QStringLiteral("Run[1]"), QStringLiteral("Run1")})
            s.registry.setValue(QStringLiteral("HKCU\\Software\\Other"), RegistryValue::string(n, QStringLiteral("x")));
    });
    const Ran r = runScript(tm, script);
    QCOMPARE(r.effects, effects);
    QCOMPARE(r.exitCode, exitCode);
    // The empty case needs its own comparison, because contains() with an empty string is true for
    // any error output.
    if (error.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
}

// Two runs share one machine: the first, without -Force, must be refused, and the second must
// replace the key. The order matters, since the first run also shows that the seeded key is found.
void TestPowerShellCmdlets::newItemForceEmptiesAnExistingKey()
{
    // The StartupApproved shape: re-creating the key with -Force first drops every other
    // entry's state bytes, as on Windows.
    TestMachine tm;
    const QString key =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
    tm.machine().update([&](MachineState &s) {
        // One value and one subkey are seeded so that the end of the test can tell a full reset
        // from one that clears only values.
        s.registry.setValue(key, RegistryValue::binary(QStringLiteral("Other"), QByteArray(12, '\x03')));
        s.registry.ensureKey(key + QStringLiteral("\\Child"));
    });
    const Ran exists =
        runScript(tm, QStringLiteral("New-Item -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                     "Explorer\\StartupApproved\\Run'"));
    QVERIFY(exists.err.contains(QLatin1String("A key at this path already exists.")));

    // Both cmdlets are piped to Out-Null because they would otherwise print the created objects,
    // and the output is compared with an empty string below.
    const Ran r = runScript(
        tm, QStringLiteral("$p='HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run'; "
                           "New-Item -Path $p -Force | Out-Null; New-ItemProperty -LiteralPath $p -Name 'Mine' "
                           "-PropertyType Binary -Value ([byte[]](2,0,0,0,0,0,0,0,0,0,0,0)) -Force | Out-Null"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString());
    // The state is loaded again after the run and kept in a local while k points at the key.
    const MachineState s = tm.machine().load();
    const RegistryKey *k = s.registry.key(key);
    // A count of one shows that Other is gone, not merely that Mine was added. The stored bytes
    // must be 02 followed by eleven zeros, twelve in total as in the script's array.
    QCOMPARE(k->values.size(), 1);
    QCOMPARE(k->values.first().name, QStringLiteral("Mine"));
    QCOMPARE(k->values.first().bytes, QByteArray::fromHex("020000000000000000000000"));
    QVERIFY(s.registry.subKeyNames(key).isEmpty());
}

// The same script runs before and after elevation, so the only difference between refusal and
// success is the elevated flag.
void TestPowerShellCmdlets::adminKeysNeedElevation()
{
    TestMachine tm;
    const QString script =
        QStringLiteral("New-ItemProperty -LiteralPath 'HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
                       "-Name 'Tool' -PropertyType String -Value 'C:\\tool.exe' -Force");
    const Ran denied = runScript(tm, script);
    QCOMPARE(denied.exitCode, 1);
    QVERIFY(denied.err.contains(QLatin1String("New-ItemProperty : Requested registry access is not allowed.")));
    QVERIFY(denied.err.contains(QLatin1String("PermissionDenied")));
    // Checks the stored state as well as the error, so a write that reports failure but still
    // happens is caught. The Run key itself must already exist in the fixture, since the result of
    // key() is used directly.
    QVERIFY(!tm.machine()
                 .load()
                 .registry.key(QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"))
                 ->value(QStringLiteral("Tool")));

    setElevated(tm, true);
    const Ran allowed = runScript(tm, script);
    QCOMPARE(allowed.exitCode, 0);
    QCOMPARE(allowed.effects,
             QStringList{"set HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tool = REG_SZ C:\\tool.exe"});
    // There is no Out-Null here, so the new property is printed as a list. The run of spaces after
    // the name is part of the check and pins the column alignment.
    QVERIFY(allowed.out.contains(QLatin1String("Tool         : C:\\tool.exe")));
}

// An empty kind marks a row whose conversion must fail; the test branches on that column, not on
// data.
void TestPowerShellCmdlets::propertyTypes_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data"); // reg.exe form; empty: the conversion fails
    QTest::newRow("dword") << "-PropertyType DWord -Value 1"
                           << "REG_DWORD"
                           << "0x1";
    // 0x1A is 26; the display form is hexadecimal with lower-case digits, hence 0x1a. Binary data
    // in a later row is shown in upper case without a prefix: 3, 0, 255 becomes 0300FF.
    QTest::newRow("dword from hex") << "-PropertyType DWord -Value 0x1A"
                                    << "REG_DWORD"
                                    << "0x1a";
    QTest::newRow("dword from text fails") << "-PropertyType DWord -Value 'abc'"
                                           << ""
                                           << "";
    QTest::newRow("binary from a byte cast") << "-PropertyType Binary -Value ([byte[]](3,0,255))"
                                             << "REG_BINARY"
                                             << "0300FF";
    // 256 is one above the largest byte, so the cast itself fails and no value may be written.
    QTest::newRow("binary out of range fails") << "-PropertyType Binary -Value ([byte[]](256))"
                                               << ""
                                               << "";
    // The variable must be stored unexpanded; expansion belongs to reading, as the .NET key test
    // shows.
    QTest::newRow("expandable string") << "-PropertyType ExpandString -Value '%SystemRoot%\\x'"
                                       << "REG_EXPAND_SZ"
                                       << "%SystemRoot%\\x";
    QTest::newRow("no type is a string") << "-Value 'plain'"
                                         << "REG_SZ"
                                         << "plain";
    // -Type is accepted in place of -PropertyType, and decimal 16 is displayed as 0x10.
    QTest::newRow("kind by prefix of -Type") << "-Type QWord -Value 16"
                                             << "REG_QWORD"
                                             << "0x10";
}

// The row's arguments are appended to a fixed command that ends in a space, so they need no
// leading one.
void TestPowerShellCmdlets::propertyTypes()
{
    QFETCH(QString, arguments);
    QFETCH(QString, kind);
    QFETCH(QString, data);
    TestMachine tm;
    const Ran r =
        runScript(tm, QStringLiteral("New-ItemProperty -LiteralPath 'HKCU:\\Environment' -Name 'V' ") + arguments);
    const MachineState state = tm.machine().load();
    const RegistryKey *k = state.registry.key(QStringLiteral("HKCU\\Environment"));
    // On failure the key must hold no values at all, which works only while the fixture's
    // HKCU\Environment starts out empty.
    if (kind.isEmpty()) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QLatin1String("Cannot convert value")));
        QVERIFY(k->values.isEmpty());
        return;
    }
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(regKindName(k->value(QStringLiteral("V"))->kind), kind);
    QCOMPARE(k->value(QStringLiteral("V"))->regDisplay(), data);
}

// Covers name lookup, expansion and access rights of the .NET style key. Opening a missing key or
// reading a missing value yields an empty optional, while asking for a missing value's kind
// throws.
void TestPowerShellCmdlets::dotNetRegistryKeyMethods()
{
    TestMachine tm;
    tm.machine().update([](MachineState &s) {
        // The final true makes Path an expandable string. %NOPE% is there to show what happens to
        // a variable that is not defined.
        s.registry.setValue(
            environment::userKey(),
            RegistryValue::string(QStringLiteral("Path"), QStringLiteral("%SystemRoot%\\bin;%NOPE%"), true));
        s.registry.setValue(environment::userKey(), RegistryValue::dword(QStringLiteral("Count"), 3));
    });
    // The hive handle is opened read-only, yet a writable subkey can be opened from it below:
    // write access is decided per openSubKey call, not inherited.
    const DotNetRegistryKey hkcu = DotNetRegistryKey::hive(tm.machine(), QStringLiteral("HKCU"), false);
    QVERIFY(!hkcu.openSubKey(QStringLiteral("Missing")).has_value());
    // Lookup ignores case, but name() returns the stored spelling with the long hive name.
    const auto env = hkcu.openSubKey(QStringLiteral("environment"));
    QVERIFY(env);
    QCOMPARE(env->name(), QStringLiteral("HKEY_CURRENT_USER\\Environment"));
    // By default a read expands variables, turning %SystemRoot% into C:\Windows and leaving the
    // unknown %NOPE% as it is. Passing true, as in the next check, returns the raw text.
    QCOMPARE(env->getValue(QStringLiteral("PATH"))->text, QStringLiteral("C:\\Windows\\bin;%NOPE%"));
    QCOMPARE(env->getValue(QStringLiteral("Path"), true)->text, QStringLiteral("%SystemRoot%\\bin;%NOPE%"));
    QVERIFY(!env->getValue(QStringLiteral("Pat*")).has_value()); // exact names, no wildcards
    // The names come back in the order they were stored; sorted order would put Count first.
    QCOMPARE(env->getValueNames(), QStringList({QStringLiteral("Path"), QStringLiteral("Count")}));
    QCOMPARE(env->getValueKind(QStringLiteral("Count")), ValueKind::DWord);
    QVERIFY_THROWS_EXCEPTION(DotNetException, env->getValueKind(QStringLiteral("Gone")));

    // A key opened for reading refuses writes; one opened writable takes them.
    try {
        // The value object has an empty name because the first argument of setValue() names the
        // entry. QFAIL is reached only if no exception was thrown.
        env->setValue(QStringLiteral("X"), RegistryValue::string(QString(), QStringLiteral("1")));
        QFAIL("a read-only key took a write");
    } catch (const DotNetException &e) {
        QCOMPARE(e.type, QStringLiteral("UnauthorizedAccessException"));
        QCOMPARE(e.message, QStringLiteral("Cannot write to the registry key."));
    }
    const auto writable = hkcu.openSubKey(QStringLiteral("Environment"), true);
    writable->setValue(QStringLiteral("X"), RegistryValue::string(QString(), QStringLiteral("1")));
    QCOMPARE(writable->getValue(QStringLiteral("x"))->text, QStringLiteral("1"));
    writable->deleteValue(QStringLiteral("X"));
    // Deleting a value that is already gone throws by default; passing false, as in the next call,
    // makes it a silent no-op.
    QVERIFY_THROWS_EXCEPTION(DotNetException, writable->deleteValue(QStringLiteral("X")));
    writable->deleteValue(QStringLiteral("X"), false);

    const DotNetRegistryKey hklm = DotNetRegistryKey::hive(tm.machine(), QStringLiteral("HKLM"), false);
    // Missing administrator rights surface when the key is opened for writing, as a
    // SecurityException. That differs from the read-only key above, which opens fine and refuses
    // the write later with another exception type.
    try {
        hklm.openSubKey(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"), true);
        QFAIL("an administrator key opened writable without elevation");
    } catch (const DotNetException &e) {
        QCOMPARE(e.type, QStringLiteral("SecurityException"));
    }
    // The same key opens for reading without elevation.
    QVERIFY(hklm.openSubKey(QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment")));
}

// Rows list the expected effects in order. Their scripts differ mainly in whether a name is
// treated as a pattern, an escaped pattern or literal text.
void TestPowerShellCmdlets::serviceNamePatterns_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("effects");
    QTest::newRow("Stop-Service -Name is a pattern") << "Stop-Service -Name 'a*' -Force -ErrorAction Stop"
                                                     << QStringList{"stopped service alpha", "stopped service apple"};
    QTest::newRow("brackets in -Name are a set")
        << "Stop-Service -Name 'svc[1]'" << QStringList{"stopped service svc1"};
    // Single quotes keep the backticks in the string, so they reach the wildcard matcher and make
    // the brackets literal. Without them the row would stop svc1, as in the row above.
    QTest::newRow("escaped brackets name the service")
        << "Stop-Service -Name 'svc`[1`]'" << QStringList{"stopped service svc[1]"};
    // A restart is recorded as two effects, stop and then start.
    QTest::newRow("-InputObject acts on the given service")
        << "$s = Get-Service -Name 'svc`[1`]'; Restart-Service -InputObject $s"
        << QStringList{"stopped service svc[1]", "started service svc[1]"};
    QTest::newRow("-DisplayName matches display names")
        << "Stop-Service -DisplayName 'apple*'" << QStringList{"stopped service apple"};
    // As a pattern a* would match alpha and apple; taken literally it matches nothing, so no
    // effect is expected and the test checks for an error instead.
    QTest::newRow("Set-Service -Name is literal") << "Set-Service -Name 'a*' -StartupType Disabled" << QStringList{};
    // The name matches regardless of case, the effect reports the stored spelling, and Automatic
    // is recorded as Auto.
    QTest::newRow("Set-Service on the exact name")
        << "Set-Service -Name 'ALPHA' -StartupType Automatic" << QStringList{"set start mode of service alpha to Auto"};
    // beta is already Manual, so this also shows that setting the current start mode is still
    // recorded.
    QTest::newRow("Set-Service -Name takes a display name too, as Windows does")
        << "Set-Service -Name 'beta display' -StartupType Manual"
        << QStringList{"set start mode of service beta to Manual"};
    QTest::newRow("Suspend and resume") << "Suspend-Service -Name 'pausable'; Resume-Service -Name 'pausable'"
                                        << QStringList{"suspended service pausable", "resumed service pausable"};
}

void TestPowerShellCmdlets::serviceNamePatterns()
{
    QFETCH(QString, script);
    QFETCH(QStringList, effects);
    TestMachine tm;
    // Stopping or configuring services is refused without elevation, so the name matching can be
    // tested only with it on.
    setElevated(tm, true);
    tm.machine().update([](MachineState &s) {
        for (const QString &n : {QStringLiteral("alpha"), QStringLiteral("apple"), QStringLiteral("beta"),
                                 QStringLiteral("svc1"), QStringLiteral("svc[1]")})
            s.services.add(service(n, QStringLiteral("Running")));
        Service p = service(QStringLiteral("pausable"), QStringLiteral("Running"));
        // Pausing is opt-in per service; only this one accepts it, and the suspend and resume row
        // needs it.
        p.acceptPause = true;
        s.services.add(p);
    });
    const Ran r = runScript(tm, script);
    QCOMPARE(r.effects, effects);
    // The one failing row is recognised by the start of its script. Changing that script text, or
    // adding another failing row, means changing this condition too.
    if (script.startsWith(QLatin1String("Set-Service -Name 'a*'"))) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QLatin1String("Service 'a*' was not found on computer '.'.")));
    } else {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
    }
}

// Rows carry their own elevation flag so that denied access can be told apart from failures that
// happen even with full rights.
void TestPowerShellCmdlets::serviceCmdletFailures_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("not elevated: the service cannot be opened")
        << false << "Stop-Service -Name 'alpha' -Force -ErrorAction Stop"
        << "Stop-Service : Service 'alpha Display (alpha)' cannot be stopped due to the following error: Cannot open "
           "alpha service on computer '.'.";
    // Stopping fails when the service is opened, configuring fails with access denied, so the two
    // unelevated rows expect different messages.
    QTest::newRow("not elevated: configuring is denied")
        << false << "Set-Service -Name 'alpha' -StartupType Manual"
        << "cannot be configured due to the following error: Access is denied";
    QTest::newRow("a literal name that is missing") << true << "Start-Service -Name 'nope'"
                                                    << "Cannot find any service with service name 'nope'.";
    QTest::newRow("a disabled service does not start") << true << "Start-Service -Name 'off'"
                                                       << "Cannot start service off on computer '.'.";
    // alpha comes from the helper without acceptPause, so suspending it must fail although it is
    // running.
    QTest::newRow("a service that cannot pause") << true << "Suspend-Service -Name 'alpha'"
                                                 << "does not support being suspended or resumed.";
    QTest::newRow("a start type PowerShell 5.1 does not know")
        << true << "Set-Service -Name 'alpha' -StartupType AutomaticDelayedStart"
        << "Cannot convert value \"AutomaticDelayedStart\" to type \"System.ServiceProcess.ServiceStartMode\"";
    // -InputObject needs a service object such as Get-Service returns; the name of an existing
    // service is not converted into one.
    QTest::newRow("a string is not a service object") << true << "Stop-Service -InputObject 'alpha'"
                                                      << "Cannot bind parameter 'InputObject'.";
}

// A failed cmdlet must exit with 1, record no effect and leave alpha running. The state is
// reloaded because an empty effect list alone would not show a silent change.
void TestPowerShellCmdlets::serviceCmdletFailures()
{
    QFETCH(bool, elevated);
    QFETCH(QString, script);
    QFETCH(QString, error);
    TestMachine tm;
    setElevated(tm, elevated);
    tm.machine().update([](MachineState &s) {
        s.services.add(service(QStringLiteral("alpha"), QStringLiteral("Running")));
        s.services.add(service(QStringLiteral("off"), QStringLiteral("Stopped"), QStringLiteral("Disabled")));
    });
    const Ran r = runScript(tm, script);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    QVERIFY(r.effects.isEmpty());
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("alpha"))->state, QStringLiteral("Running"));
}

// These rows pin which errors stop only a statement and which stop the script. An "after" in the
// output shows that execution went on past the error.
void TestPowerShellCmdlets::errorsEndStatementsOrScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("exitCode");
    // The exit code follows the last statement: the failed Get-Item comes first and Write-Output
    // succeeds, giving 0. The next row swaps the order and gives 1.
    QTest::newRow("a non-terminating error lets the script go on")
        << "Get-Item -LiteralPath 'HKCU:\\Nope'; Write-Output 'after'"
        << "after\n"
        << 0;
    QTest::newRow("the last statement's failure is the exit code")
        << "Write-Output 'before'; Get-Item -LiteralPath 'HKCU:\\Nope'"
        << "before\n"
        << 1;
    QTest::newRow("-ErrorAction Stop ends the script")
        << "Get-Item -LiteralPath 'HKCU:\\Nope' -ErrorAction Stop; Write-Output 'after'"
        << "" << 1;
    // The preference variable has the same result as -ErrorAction Stop on the cmdlet itself:
    // nothing after the failure runs and the code is 1.
    QTest::newRow("$ErrorActionPreference Stop ends it too")
        << "$ErrorActionPreference = 'Stop'; Get-Item -LiteralPath 'HKCU:\\Nope'; Write-Output 'after'"
        << "" << 1;
    QTest::newRow("-ErrorAction SilentlyContinue prints nothing")
        << "Remove-ItemProperty -LiteralPath 'HKCU:\\Environment' -Name 'Gone' -ErrorAction SilentlyContinue;"
           " Write-Output 'done'"
        << "done\n"
        << 0;
    // Get-Item on a missing key is normally non-terminating, so -ErrorAction Stop is what brings
    // it into the catch block. Once handled, the script ends with 0.
    QTest::newRow("catch gets a terminating error")
        << "try { Get-Item -LiteralPath 'HKCU:\\Nope' -ErrorAction Stop } catch { Write-Output 'caught' }"
        << "caught\n"
        << 0;
    // An unknown parameter can be caught without -ErrorAction Stop. Uncaught, as in the next row,
    // it still does not stop the statements after it.
    QTest::newRow("catch gets a binding error") << "try { Get-Item -Bogus 1 } catch { Write-Output 'caught' }"
                                                << "caught\n"
                                                << 0;
    QTest::newRow("a binding error ends only its statement") << "Get-Item -Bogus 1; Write-Output 'after'"
                                                             << "after\n"
                                                             << 0;
    // exit ends the script at once, so y is missing, but output written before it is kept.
    QTest::newRow("exit sets the code") << "Write-Output 'x'; exit 7; Write-Output 'y'"
                                        << "x\n"
                                        << 7;
}

void TestPowerShellCmdlets::errorsEndStatementsOrScripts()
{
    QFETCH(QString, script);
    QFETCH(QString, out);
    QFETCH(int, exitCode);
    TestMachine tm;
    const Ran r = runScript(tm, script);
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPowerShellCmdlets)
#include "test_powershell_cmdlets.moc"
