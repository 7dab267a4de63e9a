// The command lines Quorvane sends, as winsim's persona receives them: recognised by their
// shape, carried out on the machine, answered as Windows answers.

#include "machine/environment.h"
#include "powershell/encoded_command.h"
#include "support/machine_fixture.h"

#include <QProcess>
#include <QTest>

using namespace winsim;

namespace {

// The elevated commands name their programs by full path. The path is part of the recognised
// shape: the refusal tests replace one with a bare name and expect the command to be turned down.
const QString powershellExe = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
const QString schtasksExe = QStringLiteral("C:\\Windows\\System32\\schtasks.exe");
const QString scExe = QStringLiteral("C:\\Windows\\System32\\sc.exe");
// Switches the console output to UTF-8, with false meaning no byte order mark. Elevated scripts
// carry it twice, once for the wrapper and once inside the encoded script, because the two are
// separate processes.
const QString prelude = QStringLiteral("[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);");
// The path has no hive and ends in a backslash. Callers put HKCU or HKLM in front and append the
// last key, such as Run or Run32.
const QString approved = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
const QString runKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// The helper type is added only if the session does not have it yet. Out-Null drops the result of
// the call, which would otherwise appear in an output that the environment tests expect to be
// empty.
const QString broadcast = QStringLiteral(
    "if(-not([System.Management.Automation.PSTypeName]'Win32.EnvNotify').Type){Add-Type -Namespace Win32 -Name "
    "EnvNotify -MemberDefinition '[DllImport(\"user32.dll\",CharSet=CharSet.Unicode)] public static extern bool "
    "SendNotifyMessage(IntPtr hWnd,uint Msg,UIntPtr wParam,string lParam);'};[Win32.EnvNotify]::SendNotifyMessage("
    "[IntPtr]0xffff,0x1A,[UIntPtr]::Zero,'Environment')|Out-Null");
const QString catchClause =
    QStringLiteral("catch{Write-Output ('ERROR: '+$_.Exception.Message+' ('+$_.CategoryInfo.Category+')');exit 1}");

// Turns any text into a single-quoted PowerShell literal that reads back unchanged. The plain
// quote and U+2018 to U+201B are doubled, because each of them would end the literal: It's becomes
// 'It''s'.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        out += c;
        // Doubling a character with itself matters: of a mixed pair PowerShell keeps the second,
        // so a plain quote added after a typographic one would change the value.
        if (c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B))
            out += c;
    }
    return out + QLatin1Char('\'');
}

// With the preference set to Stop, errors that would normally be printed and passed over also end
// the try block. Without it a failed step could leave the exit code at 0.
QString guarded(const QString &body)
{
    return QStringLiteral("$ErrorActionPreference='Stop';try{") + body + QLatin1Char('}') + catchClause;
}

// Builds the script that starts a program through the consent prompt and reports how it ended. The
// arguments are inserted as they stand, so the caller passes a finished PowerShell expression, a
// quoted string or an array. A limit of 0 means to wait for as long as it takes.
QString elevatedStart(const QString &program, const QString &arguments, int timeoutMs = 0)
{
    // The name $p is used again by the code that follows. It gets a process object only because
    // both variants below add -PassThru.
    const QString start = QStringLiteral("$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath ") +
                          quoted(program) + QStringLiteral(" -ArgumentList ") + arguments;
    // Waiting is either left to Start-Process or done by WaitForExit, which returns false once the
    // limit has passed. With 5000, a child that is still running after five seconds is stopped and
    // the wrapper exits with 1. The arg call belongs to the last literal alone, so a percent sign
    // in the program path or the arguments is not replaced.
    QString body = timeoutMs == 0
                       ? start + QStringLiteral(" -PassThru -Wait -ErrorAction Stop;")
                       : start + QStringLiteral(" -PassThru -ErrorAction Stop;if(-not $p.WaitForExit(%1)){Stop-Process "
                                                "-Id $p.Id -Force -ErrorAction SilentlyContinue;Write-Output 'Timed "
                                                "out.';exit 1};")
                                     .arg(timeoutMs);
    // The started program's own output does not come back, so its exit code is the one thing left
    // to report. It is printed and also passed on as the wrapper's exit code.
    body += QStringLiteral("if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command failed with exit code "
                           "'+$p.ExitCode+'.');exit $p.ExitCode}");
    // Unlike guarded(), this sets no error preference. A failed start reaches the catch block
    // through the -ErrorAction Stop given to Start-Process itself.
    return QStringLiteral("try{") + body + QLatin1Char('}') + catchClause;
}

// Wraps a script so that it runs in a second, elevated PowerShell. Encoding it as Base64 leaves no
// blanks or quotes, so it survives both the literal around it and the way Start-Process joins an
// array without quoting.
QString elevated(const QString &script, int timeoutMs = 0)
{
    return prelude + elevatedStart(powershellExe,
                                   QStringLiteral("@('-NoProfile','-NonInteractive','-EncodedCommand','%1')")
                                       .arg(QString::fromLatin1(ps::encodeCommand(prelude + script))),
                                   timeoutMs);
}

// The script is one argument however many blanks it contains, so no splitting or joining can
// change it on the way to the persona.
QStringList powershell(const QString &script)
{
    return {QStringLiteral("powershell"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-Command"), script};
}

// Adds the prelude for scripts that bring none, such as those from guarded() and elevatedStart().
// The underscore is needed because inline is a C++ keyword.
QStringList inline_(const QString &script)
{
    return powershell(prelude + script);
}

// Writes one environment variable and keeps the kind of a value that exists. A new value becomes
// ExpandString if it contains a percent sign and String otherwise, so %USERPROFILE%\bin will be
// expanded and C:\bin is plain text. The inner finally closes the key on failure too, and the
// broadcast is reached only after the write succeeded.
QString setVariableScript(const QString &scope, const QString &name, const QString &value)
{
    // Any scope other than Machine is treated as the user's, so a misspelt scope in a test would
    // write to the current user.
    const bool machine = scope == QLatin1String("Machine");
    return guarded(QStringLiteral("$name=") + quoted(name) + QStringLiteral(";$value=") + quoted(value) +
                   QStringLiteral(";$k=[Microsoft.Win32.Registry]::") +
                   (machine ? QStringLiteral("LocalMachine") : QStringLiteral("CurrentUser")) +
                   QStringLiteral(".CreateSubKey(") +
                   quoted(machine ? QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment")
                                  : QStringLiteral("Environment")) +
                   QStringLiteral(");try{if($k.GetValueNames() -contains $name){$kind=$k.GetValueKind($name)}else{"
                                  "$kind=if($value -match '%'){'ExpandString'}else{'String'}};$k.SetValue($name,"
                                  "$value,[Microsoft.Win32.RegistryValueKind]$kind)}finally{$k.Close()};") +
                   broadcast);
}

// Removes one value by its exact name. True opens the key for writing, a missing key gives null
// and skips the block, and false tells DeleteValue not to throw if the value is gone. Removing
// something twice therefore succeeds. The key is passed without its hive.
QString deleteValueScript(const QString &hive, const QString &subKey, const QString &name, bool withBroadcast)
{
    return guarded(QStringLiteral("$k=[Microsoft.Win32.Registry]::") + hive + QStringLiteral(".OpenSubKey(") +
                   quoted(subKey) + QStringLiteral(",$true);if($k){try{$k.DeleteValue(") + quoted(name) +
                   QStringLiteral(",$false)}finally{$k.Close()}}") +
                   (withBroadcast ? QStringLiteral(";") + broadcast : QString()));
}

// Picks the service by comparing names with -eq and hands over the object it found. Giving the
// name to Stop-Service -Name would treat it as a pattern, so Svc* would stop several services. The
// comparison ignores case.
QString controlScript(const QString &verb, const QString &name)
{
    // Stopping and restarting carry -Force and other verbs do not. The flag is part of the shape
    // the persona recognises.
    const bool force = verb == QLatin1String("Stop-Service") || verb == QLatin1String("Restart-Service");
    return guarded(QStringLiteral("$n=") + quoted(name) +
                   QStringLiteral(";$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $n };"
                                  "if(-not $s){throw \"Cannot find any service with service name '$n'.\"};") +
                   verb + QStringLiteral(" -InputObject $s") + (force ? QStringLiteral(" -Force") : QString()) +
                   QStringLiteral(" -ErrorAction Stop"));
}

// Reads a text field of a journal or output line. A missing field and one that is no string both
// give an empty text, so a comparison fails with a readable difference instead of an exception.
QString text(const Json &j, const char *key)
{
    return j.contains(key) && j.at(key).is_string() ? QString::fromStdString(j.at(key).get<std::string>()) : QString();
}

// Lists what a command changed, in the order the journal holds it. A line without effects gives an
// empty list, and callers that use last() depend on there being at least one.
QStringList effects(const Json &line)
{
    QStringList out;
    for (const Json &e : line.value("effects", Json::array()))
        out << QString::fromStdString(e.get<std::string>());
    return out;
}

// Creates a running, automatically started service. Its display name differs from its name, so
// tests can tell which of the two a command or message uses.
void addService(TestMachine &tm, const QString &name, bool adminRequired = true)
{
    tm.machine().update([&](MachineState &s) {
        Service svc;
        svc.name = name;
        svc.displayName = name + QStringLiteral(" Display");
        svc.state = QStringLiteral("Running");
        svc.startMode = QStringLiteral("Auto");
        svc.adminRequired = adminRequired;
        s.services.add(svc);
        // The service gets its registry key as well as its record, because the start type script
        // writes DelayedAutoStart below that key.
        s.registry.ensureKey(serviceKeyPath(name));
    });
}

// Sets whether commands start out elevated and how the consent prompt is answered. Both are part
// of the machine's state, so this has to come before the tm.run it is meant for.
void setControls(TestMachine &tm, bool elevatedProcess, Consent consent = Consent::Accept)
{
    tm.machine().update([&](MachineState &s) {
        s.controls.elevated = elevatedProcess;
        s.controls.consent = consent;
        s.controls.dirty = true;
    });
}

// Gives null when the key or the value is missing. The pointer leads into the state that was
// passed in, so it may be used only while that state lives and is unchanged.
const RegistryValue *valueOf(const MachineState &s, const QString &key, const QString &name)
{
    const RegistryKey *k = s.registry.key(key);
    return k ? k->value(name) : nullptr;
}

void writeFile(TestMachine &tm, const QString &windowsPath)
{
    const QString host = tm.hostPath(windowsPath);
    // Qt does not create missing folders when it opens a file, so the parents of the startup item
    // are made first.
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile f(host);
    // In a helper, QVERIFY returns from the helper and not from the test. The failure is recorded,
    // but the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("L");
}

} // namespace

// The tests follow one course: build a TestMachine, prepare its state, run a command line, then
// compare the output, the exit code, the state loaded afterwards and the journal. Each row makes
// its own machine, so nothing carries over from one to the next. The journal shows that a command
// was recognised as the intended one and did not just happen to give the right result.
class TestProgramCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void environmentVariables_data();
    void environmentVariables();
    void environmentListingIsRaw();
    void startupApprovalKeepsTheKeysOtherValues();
    void startupChanges_data();
    void startupChanges();
    void serviceControlActsOnTheExactService_data();
    void serviceControlActsOnTheExactService();
    void serviceStartType_data();
    void serviceStartType();
    void serviceByNameListsOnlyThatService();
    void elevationWrapper_data();
    void elevationWrapper();
    void elevationWrapperTimeOut_data();
    void elevationWrapperTimeOut();
    void scDeleteTakesTheWholeQuotedName();
    void scheduledTaskCommands_data();
    void scheduledTaskCommands();
    void startupCollector();
    void taskCollectors();
    void scStartAndStop_data();
    void scStartAndStop();
    void driftedCommandsAreRefused_data();
    void driftedCommandsAreRefused();
};

void TestProgramCommands::environmentVariables_data()
{
    QTest::addColumn<QString>("action"); // set, remove
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("existingKind"); // "" none
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("output");    // "" nothing printed, else its start
    QTest::addColumn<QString>("kindAfter"); // "" absent

    // The value is new, so its text decides: the percent signs make it expandable.
    QTest::newRow("a new value with % expands") << "set"
                                                << "User"
                                                << "Tools"
                                                << "%USERPROFILE%\\bin"
                                                << "" << false << ""
                                                << "REG_EXPAND_SZ";
    QTest::newRow("a new plain value") << "set"
                                       << "User"
                                       << "Tools"
                                       << "C:\\bin"
                                       << "" << false << ""
                                       << "REG_SZ";
    // The percent sign would make a new value expandable, but the one that exists is a plain
    // string and stays so. Changing its kind would alter how Windows reads it.
    QTest::newRow("an existing string keeps its kind despite %") << "set"
                                                                 << "User"
                                                                 << "Tools"
                                                                 << "50%"
                                                                 << "REG_SZ" << false << ""
                                                                 << "REG_SZ";
    QTest::newRow("an existing expandable keeps its kind without %") << "set"
                                                                     << "User"
                                                                     << "Tools"
                                                                     << "C:\\plain"
                                                                     << "REG_EXPAND_SZ" << false << ""
                                                                     << "REG_EXPAND_SZ";
    // The name contains a star, a set and a question mark. It has to be stored as it stands, since
    // the script passes it to the registry methods as plain text.
    QTest::newRow("a name that looks like a pattern") << "set"
                                                      << "User"
                                                      << "T*[o]?"
                                                      << "v"
                                                      << "" << false << ""
                                                      << "REG_SZ";
    // Opening the key already fails, so nothing is written and no kind is expected afterwards. The
    // message is the wrapped exception of the .NET call, which PowerShell puts into the category
    // NotSpecified.
    QTest::newRow("the machine scope needs elevation")
        << "set"
        << "Machine"
        << "Tools"
        << "v"
        << "" << false
        << "ERROR: Exception calling \"CreateSubKey\" with \"1\" argument(s): \"Access to the registry key "
           "'HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment' is denied.\" "
           "(NotSpecified)"
        << "";
    QTest::newRow("the machine scope, elevated") << "set"
                                                 << "Machine"
                                                 << "Tools"
                                                 << "v"
                                                 << "" << true << ""
                                                 << "REG_SZ";
    QTest::newRow("remove") << "remove"
                            << "User"
                            << "Tools"
                            << ""
                            << "REG_SZ" << false << ""
                            << "";
    // Nothing exists beforehand and the command still succeeds without output, because the script
    // asks DeleteValue not to throw.
    QTest::newRow("remove a value already gone") << "remove"
                                                 << "User"
                                                 << "Tools"
                                                 << ""
                                                 << "" << false << ""
                                                 << "";
    // Read as a pattern the star would also remove the value called Other, which the test checks
    // in every row.
    QTest::newRow("remove * removes only *") << "remove"
                                             << "User"
                                             << "*"
                                             << ""
                                             << "REG_SZ" << false << ""
                                             << "";
    // The refusal comes from opening the key for writing, so the value is still there and keeps
    // its kind.
    QTest::newRow("remove from the machine without elevation")
        << "remove"
        << "Machine"
        << "Tools"
        << ""
        << "REG_SZ" << false
        << "ERROR: Exception calling \"OpenSubKey\" with \"2\" argument(s): \"Requested registry access is not "
           "allowed.\" (NotSpecified)"
        << "REG_SZ";
}

void TestProgramCommands::environmentVariables()
{
    QFETCH(QString, action);
    QFETCH(QString, scope);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, existingKind);
    QFETCH(bool, elevated);
    QFETCH(QString, output);
    QFETCH(QString, kindAfter);
    TestMachine tm;
    // The scope is looked up and the result used at once, so the table may contain only scopes the
    // lookup knows, here User and Machine.
    const QString key = *environment::keyForScope(scope);
    tm.machine().update([&](MachineState &s) {
        // A second value sits in the same key as a bystander. A command that rewrites or clears
        // the key instead of one value would lose it.
        s.registry.setValue(key, RegistryValue::string(QStringLiteral("Other"), QStringLiteral("kept")));
        if (!existingKind.isEmpty())
            s.registry.setValue(key, RegistryValue::string(name, QStringLiteral("old %x%"),
                                                           existingKind == QLatin1String("REG_EXPAND_SZ")));
    });
    // The bystander and the old value are written straight into the state, which needs no rights.
    // The elevated column applies to the command alone.
    setControls(tm, elevated);
    // The removal script wants the key without its hive, so section drops the part before the
    // first backslash: HKCU\Environment becomes Environment.
    const QString script = action == QLatin1String("set")
                               ? setVariableScript(scope, name, value)
                               : deleteValueScript(scope == QLatin1String("User") ? QStringLiteral("CurrentUser")
                                                                                  : QStringLiteral("LocalMachine"),
                                                   key.section(QLatin1Char('\\'), 1), name, true);
    const auto r = tm.run(inline_(script));
    // An empty output column stands for success. Then the exit code must be 0 and both streams
    // empty; otherwise the catch clause has printed the expected line and ended with 1.
    QCOMPARE(r.exitCode, output.isEmpty() ? 0 : 1);
    if (output.isEmpty())
        QVERIFY2(r.out.isEmpty() && r.err.isEmpty(), qPrintable(r.out + r.err));
    else
        QCOMPARE(r.out.trimmed(), output);

    // The state is loaded again because the command has changed the stored machine.
    const MachineState s = tm.machine().load();
    const RegistryValue *v = valueOf(s, key, name);
    // An absent value gives an empty QString, which compares equal to the empty text that the
    // table uses for absent.
    QCOMPARE(v ? regKindName(v->kind) : QString(), kindAfter);
    // After a refused removal the value still holds its old text and not the value column, so the
    // text is compared for successful sets alone.
    if (v && action == QLatin1String("set") && output.isEmpty())
        QCOMPARE(v->text, value);
    QCOMPARE(valueOf(s, key, QStringLiteral("Other"))->text, QStringLiteral("kept"));
    const Json line = tm.journal().last();
    QCOMPARE(text(line, "recognised"),
             action == QLatin1String("set") ? QStringLiteral("environment-set") : QStringLiteral("environment-remove"));
    // The broadcast has to be the last effect. Programs told about the change before the write
    // would read the old value.
    if (output.isEmpty())
        QCOMPARE(effects(line).last(), QStringLiteral("broadcast WM_SETTINGCHANGE Environment"));
}

void TestProgramCommands::environmentListingIsRaw()
{
    TestMachine tm;
    // One value contains a variable that must not be expanded, another a line feed and quotes that
    // the CSV has to carry, and a third belongs to the machine scope.
    tm.machine().update([](MachineState &s) {
        s.registry.setValue(environment::userKey(),
                            RegistryValue::string(QStringLiteral("Path"), QStringLiteral("%USERPROFILE%\\bin"), true));
        s.registry.setValue(environment::userKey(),
                            RegistryValue::string(QStringLiteral("Note"), QStringLiteral("two\nlines, \"quoted\"")));
        s.registry.setValue(environment::machineKey(),
                            RegistryValue::string(QStringLiteral("OS"), QStringLiteral("Windows_NT")));
    });
    // The script is written out in full because the persona compares the whole shape. The closing
    // marker lets a reader tell a complete listing from one that broke off.
    const QString script = guarded(QStringLiteral(
        "$rows=@();foreach($scope in @(@('User','HKCU:\\Environment'),@('Machine','HKLM:\\SYSTEM\\CurrentControlSet\\"
        "Control\\Session Manager\\Environment'))){$key=Get-Item -LiteralPath $scope[1];foreach($name in "
        "$key.GetValueNames()){if($name -ne ''){$c=([string]$name).ToCharArray();$b=[byte[]]::new($c.Length*2);"
        "[Buffer]::BlockCopy($c,0,$b,0,$b.Length);$rows+=[pscustomobject]@{Scope=$scope[0];Name=[string]$name;"
        "Value=[string]$key.GetValue($name,'','DoNotExpandEnvironmentNames');Kind=[string]$key.GetValueKind($name);"
        "NameBase64=[Convert]::ToBase64String($b)}}}};$rows|ConvertTo-Csv -NoTypeInformation;'#LISTING-END'"));
    const auto r = tm.run(inline_(script));
    QCOMPARE(r.exitCode, 0);
    // The last column is the name as Base64 of its UTF-16 LE code units.
    QCOMPARE(r.out, QStringLiteral("\"Scope\",\"Name\",\"Value\",\"Kind\",\"NameBase64\"\r\n"
                                   "\"User\",\"Path\",\"%USERPROFILE%\\bin\",\"ExpandString\",\"UABhAHQAaAA=\"\r\n"
                                   "\"User\",\"Note\",\"two\nlines, \"\"quoted\"\"\",\"String\",\"TgBvAHQAZQA=\"\r\n"
                                   "\"Machine\",\"OS\",\"Windows_NT\",\"String\",\"TwBTAA==\"\r\n"
                                   "#LISTING-END\r\n"));
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("environment-listing"));
}

void TestProgramCommands::startupApprovalKeepsTheKeysOtherValues()
{
    TestMachine tm;
    const QString key = QStringLiteral("HKCU\\") + approved + QStringLiteral("Run");
    tm.machine().update([&](MachineState &s) {
        // The bystander's bytes are all 3, unlike the data the script writes, so a mix-up between
        // the two values would show.
        s.registry.setValue(key, RegistryValue::binary(QStringLiteral("Other"), QByteArray(12, '\3')));
    });
    // Builds the script that switches a startup entry on or off. It writes 12 bytes: 2 for on or 3
    // for off, followed by eleven zeros. The key is created only if it is missing, since New-Item
    // -Force on an existing registry key would empty it.
    auto enable = [&](bool on, const QString &name) {
        return guarded(QStringLiteral("$p=") + quoted(QStringLiteral("HKCU:\\") + approved + QStringLiteral("Run")) +
                       QStringLiteral(";if(-not (Test-Path -LiteralPath $p)){New-Item -Path $p -Force | Out-Null};"
                                      "New-ItemProperty -LiteralPath $p -Name ") +
                       quoted(name) + QStringLiteral(" -PropertyType Binary -Value ([byte[]](") +
                       (on ? QStringLiteral("2") : QStringLiteral("3")) +
                       QStringLiteral(",0,0,0,0,0,0,0,0,0,0,0)) -Force | Out-Null"));
    };
    // The name has a blank and brackets, and it must come out as the name of the value, not as a
    // pattern.
    QCOMPARE(tm.run(inline_(enable(false, QStringLiteral("Tool [x]")))).exitCode, 0);
    MachineState s = tm.machine().load();
    QCOMPARE(valueOf(s, key, QStringLiteral("Other"))->bytes, QByteArray(12, '\3'));
    // The full array is compared, so the eleven zeros count as well as the first byte.
    QCOMPARE(valueOf(s, key, QStringLiteral("Tool [x]"))->bytes, QByteArray(1, '\3') + QByteArray(11, '\0'));
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("startup-enable"));

    // A missing key is created; without elevation the machine's keys refuse the write.
    tm.machine().update([&](MachineState &st) { st.registry.removeKey(key); });
    QCOMPARE(tm.run(inline_(enable(true, QStringLiteral("Tool")))).exitCode, 0);
    // The state is a temporary here. It lives until the end of the comparison, which is just long
    // enough for the pointer that valueOf returns.
    QCOMPARE(valueOf(tm.machine().load(), key, QStringLiteral("Tool"))->bytes.at(0), '\2');
    // The drive with its colon occurs once in the script, in the quoted path, so the replacement
    // moves the write to the machine's hive and leaves the rest of the shape alone.
    const QString machineScript =
        QString(enable(true, QStringLiteral("Tool"))).replace(QStringLiteral("HKCU:"), QStringLiteral("HKLM:"));
    // The test sets no controls, so the command runs without elevation, as a new machine starts
    // out. Reading the machine's hive would be allowed; creating a key or value there is what gets
    // refused.
    const auto denied = tm.run(inline_(machineScript));
    QCOMPARE(denied.exitCode, 1);
    QCOMPARE(denied.out.trimmed(),
             QStringLiteral("ERROR: Requested registry access is not allowed. (PermissionDenied)"));
}

void TestProgramCommands::startupChanges_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("recognised");
    QTest::addColumn<QString>("output");
    // An entry is either a registry value, written as key, a bar and the name, or the path of a
    // file. The bar tells them apart, because Windows allows none in file names.
    QTest::addColumn<QStringList>("gone");    // Run values or startup files that must be gone
    QTest::addColumn<QStringList>("remains"); // ... that must still be there

    const QString userRun = QStringLiteral("HKCU\\") + runKey;
    const QString userFile = Machine::userStartupFolder() + QStringLiteral("\\Tool.lnk");
    const QString commonFile = Machine::commonStartupFolder() + QStringLiteral("\\Shared.lnk");
    // There are two values, * and Tool. A deletion by pattern would take both, so Tool has to
    // remain.
    QTest::newRow("a Run value named *") << deleteValueScript(QStringLiteral("CurrentUser"), runKey,
                                                              QStringLiteral("*"), false)
                                         << false << "startup-remove-registry"
                                         << "" << QStringList{userRun + "|*"} << QStringList{userRun + "|Tool"};
    // Removing a missing value succeeds and leaves the other two alone.
    QTest::newRow("a Run value already gone")
        << deleteValueScript(QStringLiteral("CurrentUser"), runKey, QStringLiteral("Gone"), false) << false
        << "startup-remove-registry"
        << "" << QStringList{} << QStringList{userRun + "|Tool", userRun + "|*"};
    QTest::newRow("a file of the user's startup folder")
        << guarded(QStringLiteral("$f=") + quoted(userFile) +
                   QStringLiteral(";if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}"))
        << false << "startup-remove-file"
        << "" << QStringList{userFile} << QStringList{commonFile};
    // The file belongs to everyone, so the removal is refused and the file must still exist. The
    // category is PermissionDenied because the cmdlet itself reports the error, in contrast to the
    // NotSpecified of a .NET call.
    QTest::newRow("an all-users startup file needs elevation")
        << guarded(QStringLiteral("$f=") + quoted(commonFile) +
                   QStringLiteral(";if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}"))
        << false << "startup-remove-file"
        << "ERROR: Cannot remove item " + commonFile + ": Access to the path '" + commonFile +
               "' is denied. (PermissionDenied)"
        << QStringList{} << QStringList{commonFile};
    // The same script succeeds once the command runs elevated, and the file in the user's folder
    // is left in place.
    QTest::newRow("an all-users startup file, elevated")
        << guarded(QStringLiteral("$f=") + quoted(commonFile) +
                   QStringLiteral(";if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}"))
        << true << "startup-remove-file"
        << "" << QStringList{commonFile} << QStringList{userFile};
    // Nothing appears or disappears in this case, so both lists are empty. The changed number is
    // checked at the end of the test instead.
    QTest::newRow("a Store task's state")
        << guarded(QStringLiteral("Set-ItemProperty -LiteralPath 'HKCU:\\Software\\Classes\\Local Settings\\Software\\"
                                  "Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData\\Pkg_1\\Task' -Name "
                                  "State -Value 1"))
        << false << "startup-store-enable"
        << "" << QStringList{} << QStringList{};
}

void TestProgramCommands::startupChanges()
{
    QFETCH(QString, script);
    QFETCH(bool, elevated);
    QFETCH(QString, recognised);
    QFETCH(QString, output);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, remains);
    TestMachine tm;
    const QString storeKey = QStringLiteral("HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                            "CurrentVersion\\AppModel\\SystemAppData\\Pkg_1\\Task");
    // All rows share this setup, so each of them also shows that a command leaves the items of the
    // other rows alone.
    tm.machine().update([&](MachineState &s) {
        for (const QString &n : {QStringLiteral("*"), QStringLiteral("Tool")})
            s.registry.setValue(QStringLiteral("HKCU\\") + runKey, RegistryValue::string(n, QStringLiteral("x.exe")));
        s.registry.setValue(storeKey, RegistryValue::dword(QStringLiteral("State"), 2));
    });
    writeFile(tm, Machine::userStartupFolder() + QStringLiteral("\\Tool.lnk"));
    writeFile(tm, Machine::commonStartupFolder() + QStringLiteral("\\Shared.lnk"));
    setControls(tm, elevated);

    const auto r = tm.run(inline_(script));
    QCOMPARE(r.out.trimmed(), output);
    QCOMPARE(r.exitCode, output.isEmpty() ? 0 : 1);
    QCOMPARE(text(tm.journal().last(), "recognised"), recognised);
    const MachineState s = tm.machine().load();
    // Splits an entry at the first bar only, so a value name may contain further bars. For the Run
    // key and Tool the first part is the key and the second the name.
    auto present = [&](const QString &item) {
        if (item.contains(QLatin1Char('|')))
            return valueOf(s, item.section(QLatin1Char('|'), 0, 0), item.section(QLatin1Char('|'), 1)) != nullptr;
        return QFileInfo::exists(tm.hostPath(item));
    };
    // QVERIFY2 prints the entry itself, which tells which item of the list failed.
    for (const QString &g : gone)
        QVERIFY2(!present(g), qPrintable(g));
    for (const QString &k : remains)
        QVERIFY2(present(k), qPrintable(k));
    // The state started as 2, so finding 1 proves that the command wrote it.
    if (recognised == QLatin1String("startup-store-enable"))
        QCOMPARE(valueOf(s, storeKey, QStringLiteral("State"))->number, quint64(1));
}

void TestProgramCommands::serviceControlActsOnTheExactService_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("stopped");

    // As a pattern Svc* would fit all four services. Only the one that really bears this name may
    // stop.
    QTest::newRow("a name that would be a pattern") << "Stop-Service"
                                                    << "Svc*" << true << "" << QStringList{"Svc*"};
    // As a pattern this would stop SvcA and SvcB and miss the service itself.
    QTest::newRow("brackets") << "Stop-Service"
                              << "Svc[AB]" << true << "" << QStringList{"Svc[AB]"};
    // The script's -eq ignores case, as Windows does for service names, so svca finds SvcA.
    QTest::newRow("any case") << "Stop-Service"
                              << "svca" << true << "" << QStringList{"SvcA"};
    // Svc? would fit two services as a pattern, yet none is called that. The script's own throw
    // gives the category OperationStopped.
    QTest::newRow("no such service") << "Stop-Service"
                                     << "Svc?" << true
                                     << "ERROR: Cannot find any service with service name 'Svc?'. (OperationStopped)"
                                     << QStringList{};
    // The service is found without rights; the refusal comes when it is to be stopped. The message
    // names it by display name and name.
    QTest::newRow("not elevated") << "Stop-Service"
                                  << "SvcA" << false
                                  << "ERROR: Service 'SvcA Display (SvcA)' cannot be stopped due to the following "
                                     "error: Cannot open SvcA service on computer '.'. (CloseError)"
                                  << QStringList{};
    // A restart ends with the service running again, so the list of stopped services is empty.
    // That it was stopped in between can be seen only in the journal.
    QTest::newRow("restart") << "Restart-Service"
                             << "SvcA" << true << "" << QStringList{};
}

void TestProgramCommands::serviceControlActsOnTheExactService()
{
    QFETCH(QString, verb);
    QFETCH(QString, name);
    QFETCH(bool, elevated);
    QFETCH(QString, output);
    QFETCH(QStringList, stopped);
    TestMachine tm;
    // The names are chosen to overlap as patterns, so an inexact match would hit a neighbour.
    const QStringList all = {QStringLiteral("Svc*"), QStringLiteral("Svc[AB]"), QStringLiteral("SvcA"),
                             QStringLiteral("SvcB")};
    for (const QString &n : all)
        addService(tm, n);
    setControls(tm, elevated);
    const auto r = tm.run(inline_(controlScript(verb, name)));
    QCOMPARE(r.out.trimmed(), output);
    QCOMPARE(r.exitCode, output.isEmpty() ? 0 : 1);
    const MachineState s = tm.machine().load();
    // All four services are checked in each row: those in the list must be stopped and the others
    // still running.
    for (const QString &n : all)
        QCOMPARE(s.services.find(n)->state,
                 stopped.contains(n) ? QStringLiteral("Stopped") : QStringLiteral("Running"));
    const Json line = tm.journal().last();
    QCOMPARE(text(line, "recognised"), QStringLiteral("service-control"));
    // Without the effects a restart would look the same as doing nothing. The order, stop and then
    // start, is part of the check.
    if (verb == QLatin1String("Restart-Service"))
        QCOMPARE(effects(line), (QStringList{"stopped service SvcA", "started service SvcA"}));
}

void TestProgramCommands::serviceStartType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("delayed");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("output");
    // Delayed start is not a start type of its own here. The service is set to Automatic, and the
    // value 1 in its registry key adds the delay.
    QTest::newRow("delayed automatic") << "Vendor Svc"
                                       << "Automatic" << 1 << true << "";
    // As a pattern a[bc] would fit the service ab and not itself. The registry path is affected as
    // well, which is why the script uses -LiteralPath.
    QTest::newRow("brackets write the service's own key") << "a[bc]"
                                                          << "Manual" << 0 << true << "";
    // Set-Service fails first, so the registry step after it is not reached and the start mode
    // stays as it was.
    QTest::newRow("not elevated") << "Vendor Svc"
                                  << "Disabled" << 0 << false
                                  << "ERROR: Service 'Vendor Svc Display (Vendor Svc)' cannot be configured due to the "
                                     "following error: Access is denied (PermissionDenied)";
    QTest::newRow("no such service") << "Nope"
                                     << "Manual" << 0 << true
                                     << "ERROR: Cannot find any service with service name 'Nope'. (OperationStopped)";
    // The cmdlets can also find services by display name. The script compares names alone, so the
    // display name of an existing service is treated as unknown.
    QTest::newRow("another service's display name names no service")
        << "Vendor Svc Display"
        << "Disabled" << 0 << true
        << "ERROR: Cannot find any service with service name 'Vendor Svc Display'. (OperationStopped)";
}

void TestProgramCommands::serviceStartType()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, delayed);
    QFETCH(bool, elevated);
    QFETCH(QString, output);
    TestMachine tm;
    // The service ab is the bystander that the pattern a[bc] would hit.
    for (const QString &n : {QStringLiteral("Vendor Svc"), QStringLiteral("a[bc]"), QStringLiteral("ab")})
        addService(tm, n);
    setControls(tm, elevated);
    // The script has two steps, the start type and then the DelayedAutoStart value. The value is
    // written for 0 as well, so an earlier delay is switched off. The arg call fills the last
    // literal alone, so a percent sign in the service name stays untouched.
    const QString script = guarded(
        QStringLiteral("$n=") + quoted(name) +
        QStringLiteral(";$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $n };if(-not "
                       "$s){throw \"Cannot find any service with service name '$n'.\"};Set-Service -InputObject "
                       "$s -StartupType ") +
        type + QStringLiteral(" -ErrorAction Stop;New-ItemProperty -LiteralPath ") +
        quoted(QStringLiteral("HKLM:\\SYSTEM\\CurrentControlSet\\Services\\") + name) +
        QStringLiteral(" -Name DelayedAutoStart -PropertyType DWord -Value %1 -Force "
                       "-ErrorAction Stop | Out-Null")
            .arg(delayed));
    const auto r = tm.run(inline_(script));
    QCOMPARE(r.out.trimmed(), output);
    QCOMPARE(r.exitCode, output.isEmpty() ? 0 : 1);
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("service-start-type"));
    const MachineState s = tm.machine().load();
    if (output.isEmpty()) {
        // The script uses PowerShell's word for the start type and the state stores its own, so
        // the expected word is converted before comparing.
        QCOMPARE(s.services.find(name)->startMode, *normaliseStartMode(type));
        QCOMPARE(valueOf(s, serviceKeyPath(name), QStringLiteral("DelayedAutoStart"))->number, quint64(delayed));
    }
    // A failed command must leave every service at the mode it was created with, and not just the
    // one that was named.
    if (!output.isEmpty()) {
        for (const Service &service : s.services.all())
            QCOMPARE(service.startMode, QStringLiteral("Auto"));
    }
    // No other service's key is touched.
    QVERIFY(!valueOf(s, serviceKeyPath(QStringLiteral("ab")), QStringLiteral("DelayedAutoStart")));
    QCOMPARE(s.services.find(QStringLiteral("ab"))->startMode, QStringLiteral("Auto"));
}

void TestProgramCommands::serviceByNameListsOnlyThatService()
{
    TestMachine tm;
    addService(tm, QStringLiteral("Svc*"));
    addService(tm, QStringLiteral("SvcA"));
    // Lists one service by exact name. The extra column repeats the name as Base64 of its code
    // units, so a reader gets it back exactly whatever the CSV or the console does to it.
    auto byName = [](const QString &name) {
        return QStringLiteral("Get-CimInstance win32_service | Where-Object { $_.Name -eq ") + quoted(name) +
               QStringLiteral(" } | select *,@{n='NameBase64';e={$c=([string]$_.Name).ToCharArray();$b=[byte[]]::new("
                              "$c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);[Convert]::ToBase64String($b)}} | "
                              "ConvertTo-CSV");
    };
    const auto found = tm.run(inline_(byName(QStringLiteral("Svc*"))));
    QCOMPARE(found.exitCode, 0);
    const QStringList lines = found.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A query that treated the name as a pattern would also return SvcA and give four lines.
    QCOMPARE(lines.size(), 3); // type line, header, the one service
    QVERIFY(lines.at(2).startsWith(QStringLiteral("\"Svc*\",")));
    // Gone: no output at all, which the program reads as "removed".
    const auto none = tm.run(inline_(byName(QStringLiteral("Svc?"))));
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QString());
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("service-by-name"));
}

void TestProgramCommands::elevationWrapper_data()
{
    QTest::addColumn<QString>("consent");
    QTest::addColumn<QString>("inner"); // the inner service to stop
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("journalConsent");
    QTest::newRow("accepted") << "accept"
                              << "Vendor Svc" << 0 << ""
                              << "accepted";
    // Start-Process throws when the prompt is refused, so the wrapper's catch clause prints the
    // error and no elevated process starts.
    QTest::newRow("refused") << "refuse"
                             << "Vendor Svc" << 1
                             << "ERROR: This command cannot be run due to the error: The operation was canceled by the "
                                "user. (InvalidOperation)"
                             << "refused";
    // The elevated script fails with its own message, but that stays in its hidden window. The
    // wrapper knows the exit code alone and reports it.
    QTest::newRow("the inner command fails") << "accept"
                                             << "Nope" << 1 << "ERROR: The elevated command failed with exit code 1."
                                             << "accepted";
}

void TestProgramCommands::elevationWrapper()
{
    QFETCH(QString, consent);
    QFETCH(QString, inner);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, journalConsent);
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    // The wrapper itself starts without elevation. The rights that the inner command needs can
    // therefore come only from the accepted prompt.
    setControls(tm, false, consent == QLatin1String("accept") ? Consent::Accept : Consent::Refuse);
    const auto r = tm.run(powershell(elevated(controlScript(QStringLiteral("Stop-Service"), inner))));
    QCOMPARE(r.out.trimmed(), output);
    QCOMPARE(r.exitCode, exitCode);
    // The service is checked in the failing rows too: it must still run when consent was refused
    // or the inner command named another service.
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("Vendor Svc"))->state,
             consent == QLatin1String("accept") && exitCode == 0 ? QStringLiteral("Stopped")
                                                                 : QStringLiteral("Running"));
    const QList<Json> j = tm.journal();
    // An accepted prompt leaves two lines, and the inner one comes first because it finishes while
    // the wrapper waits. After a refusal the wrapper's line stands alone.
    QCOMPARE(j.size(), consent == QLatin1String("accept") ? 2 : 1);
    QCOMPARE(text(j.last(), "recognised"), QStringLiteral("elevated-powershell"));
    QCOMPARE(text(j.last(), "consent"), journalConsent);
    if (j.size() == 2) {
        QCOMPARE(text(j.first(), "recognised"), QStringLiteral("service-control"));
        // The outer process had no rights, so this shows that the prompt raised them for the
        // child.
        QCOMPARE(j.first().at("elevated").get<bool>(), true);
    }
}

void TestProgramCommands::elevationWrapperTimeOut_data()
{
    QTest::addColumn<bool>("wrapperElevated");
    // Stopping an elevated process needs elevation. The rows differ in whether the wrapper has it,
    // and so in whether the child is really stopped.
    QTest::newRow("elevated wrapper stops its child") << true;
    QTest::newRow("a wrapper without rights cannot") << false;
}

void TestProgramCommands::elevationWrapperTimeOut()
{
    QFETCH(bool, wrapperElevated);
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    if (wrapperElevated)
        QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("elevated"), QStringLiteral("on")}).exitCode, 0);
    // Makes the inner service command hang without end, so that the limit of the wrapper is what
    // brings the test to its close.
    QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("fail"), QStringLiteral("service-control"),
                     QStringLiteral("--hang"), QStringLiteral("forever")})
                 .exitCode,
             0);
    // The limit leaves the elevated child time to start and reach its hang even in a slow
    // (sanitizer) build, so the journal always holds both processes.
    const auto r =
        tm.run(powershell(elevated(controlScript(QStringLiteral("Stop-Service"), QStringLiteral("Vendor Svc")), 5000)));
    // Both rows print the same line and give the same exit code. Stop-Process runs with
    // SilentlyContinue, so a wrapper that may not stop its child says nothing about it; only the
    // journal shows the difference.
    QCOMPARE(r.out.trimmed(), QStringLiteral("Timed out."));
    QCOMPARE(r.exitCode, 1);
    const QList<Json> j = tm.journal();
    QCOMPARE(j.size(), 2);
    // The child writes its line before it hangs, which is why it comes first in the journal
    // although it does not finish.
    QCOMPARE(effects(j.first()).last(), QStringLiteral("hanging until killed"));
    QCOMPARE(text(j.last(), "recognised"), QStringLiteral("elevated-powershell-timeout"));
    // The process number in the effect changes from run to run, so only the start of the text is
    // compared.
    const bool stopped = effects(j.last()).last().startsWith(QStringLiteral("stopped process "));
    QCOMPARE(stopped, wrapperElevated);
    if (!stopped) {
        // The child hangs on, as the administrator's process does on Windows: ended here.
        const qint64 pid = j.first().at("pid").get<qint64>();
        // Without this the hanging process would outlive the test. The kill program has to exist
        // on the host that runs the tests.
        QVERIFY(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(pid)}) == 0);
    }
}

void TestProgramCommands::scDeleteTakesTheWholeQuotedName()
{
    TestMachine tm;
    addService(tm, QStringLiteral("GameInput"));
    // The second name begins with the first, so a command line split at the blank would delete the
    // wrong service.
    addService(tm, QStringLiteral("GameInput Service"));
    // The double quotes inside the literal hold the name together when sc splits its command line.
    // Without them it would see delete, GameInput and Service.
    const auto r = tm.run(inline_(elevatedStart(scExe, QStringLiteral("'delete \"GameInput Service\"'"))));
    QCOMPARE(r.exitCode, 0);
    // The output of sc goes to its own hidden window, so the wrapper prints nothing on success.
    QCOMPARE(r.out, QString());
    const MachineState s = tm.machine().load();
    QVERIFY(s.services.find(QStringLiteral("GameInput")));
    QVERIFY(!s.services.find(QStringLiteral("GameInput Service")));
    const QList<Json> j = tm.journal();
    // As with any waiting wrapper, the started program's line precedes the wrapper's own. The two
    // have different names, sc-delete and service-delete.
    QCOMPARE(text(j.first(), "recognised"), QStringLiteral("sc-delete"));
    QCOMPARE(effects(j.first()), QStringList{QStringLiteral("deleted service GameInput Service")});
    QCOMPARE(text(j.last(), "recognised"), QStringLiteral("service-delete"));

    // Not installed: sc's exit code comes back as the wrapper's error line.
    const auto missing = tm.run(inline_(elevatedStart(scExe, QStringLiteral("'delete Nope'"))));
    QCOMPARE(missing.out.trimmed(), QStringLiteral("ERROR: The elevated command failed with exit code 1."));
}

void TestProgramCommands::scheduledTaskCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("consent");
    QTest::addColumn<QString>("recognised");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<bool>("existsAfter");

    // PowerShell reads the doubled quote as one, so schtasks receives the name It's [v1]. Its
    // double quotes protect the blank, and the brackets must not act as a pattern.
    const QString change = QStringLiteral("'/change /TN \"\\Vendor\\It''s [v1]\" /disable'");
    // With -NoNewWindow and no RunAs, schtasks shares this console, so its success message is part
    // of the output. In the elevated rows that message is lost and the output is empty.
    QTest::newRow("change in this console")
        << powershell(QStringLiteral("Start-Process -NoNewWindow -Wait -FilePath ") + schtasksExe +
                      QStringLiteral(" -ArgumentList ") + change)
        << "accept"
        << "task-change"
        << "SUCCESS: The parameters of scheduled task \"\\Vendor\\It's [v1]\" have been changed." << false << true;
    QTest::newRow("change elevated") << inline_(elevatedStart(schtasksExe, change)) << "accept"
                                     << "task-change-elevated"
                                     << "" << false << true;
    // The task is gone afterwards, so the enabled column only fills the row and is not compared.
    QTest::newRow("delete elevated") << inline_(elevatedStart(
                                            schtasksExe, QStringLiteral("'/delete /tn \"\\Vendor\\It''s [v1]\" /f'")))
                                     << "accept"
                                     << "task-delete-elevated"
                                     << "" << true << false;
    // The command is still recognised and journalled when the prompt is refused, but the task
    // stays and remains enabled.
    QTest::newRow("delete elevated, consent refused")
        << inline_(elevatedStart(schtasksExe, QStringLiteral("'/delete /tn \"\\Vendor\\It''s [v1]\" /f'"))) << "refuse"
        << "task-delete-elevated"
        << "ERROR: This command cannot be run due to the error: The operation was canceled by the user. "
           "(InvalidOperation)"
        << true << true;
}

void TestProgramCommands::scheduledTaskCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QString, consent);
    QFETCH(QString, recognised);
    QFETCH(QString, output);
    QFETCH(bool, enabledAfter);
    QFETCH(bool, existsAfter);
    TestMachine tm;
    const QString task = QStringLiteral("\\Vendor\\It's [v1]");
    // Both tasks are created through winsim's own command line. Their names are similar, and the
    // second is there to show that the commands hit the exact one.
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), task}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\Vendor\\Its v1")}).exitCode, 0);
    setControls(tm, false, consent == QLatin1String("accept") ? Consent::Accept : Consent::Refuse);
    const auto r = tm.run(args);
    QCOMPARE(r.out.trimmed(), output);
    QCOMPARE(text(tm.journal().last(), "recognised"), recognised);
    // The test looks at the task's file and not at a list kept in memory. An empty result stands
    // for a file that is gone.
    const QByteArray file = tm.readHostFile(taskfiles::windowsFile(task));
    QCOMPARE(!file.isEmpty(), existsAfter);
    if (existsAfter)
        QCOMPARE(taskfiles::enabledIn(*taskfiles::decode(file)).value(), enabledAfter);
    // The other task is never touched.
    const QByteArray other = tm.readHostFile(taskfiles::windowsFile(QStringLiteral("\\Vendor\\Its v1")));
    // The bystander starts enabled and must still exist and be enabled, whatever happened to the
    // first task.
    QCOMPARE(taskfiles::enabledIn(*taskfiles::decode(other)).value(), true);
}

void TestProgramCommands::startupCollector()
{
    TestMachine tm;
    tm.machine().update([&](MachineState &s) {
        // Quotes in the name and quotes with a comma in the command test the CSV rules: quotes are
        // doubled, and the comma stays inside its quoted field.
        s.registry.setValue(QStringLiteral("HKCU\\") + runKey,
                            RegistryValue::string(QStringLiteral("Tool \"x\""), QStringLiteral("\"C:\\t.exe\" /a,b")));
        // Entries of the 32-bit Run key have their approval under Run32 and not under Run. The
        // value written there starts with 3, so Old has to be listed as disabled.
        s.registry.setValue(QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
                            RegistryValue::string(QStringLiteral("Old"), QStringLiteral("C:\\old.exe")));
        s.registry.setValue(QStringLiteral("HKLM\\") + approved + QStringLiteral("Run32"),
                            RegistryValue::binary(QStringLiteral("Old"), QByteArray(1, '\3') + QByteArray(11, '\0')));
        s.registry.setValue(QStringLiteral("HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                           "CurrentVersion\\AppModel\\SystemAppData\\Vendor.App_abc\\AppTask"),
                            RegistryValue::dword(QStringLiteral("State"), 2));
    });
    // This file has no approval value at all, and an entry without one counts as enabled.
    writeFile(tm, Machine::userStartupFolder() + QStringLiteral("\\Notes.lnk"));
    const auto r =
        tm.run({QStringLiteral("powershell"), QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                QStringLiteral("Bypass"), QStringLiteral("-File"),
                QStringLiteral("C:\\Program Files\\Quorvane\\assets\\powershell\\collect_startup_apps.ps1")});
    QCOMPARE(r.exitCode, 0);
    const QString notes = Machine::userStartupFolder() + QStringLiteral("\\Notes.lnk");
    // Name, location and identity again, as Base64 of their UTF-16 LE code units.
    const auto exact = [](const QString &name, const QString &location, const QString &identity) {
        // Here encodeCommand serves as a plain converter to UTF-16 LE Base64, although the text is
        // no command. The result begins with a comma, so it can be appended directly to the
        // readable columns.
        QStringList fields;
        for (const QString &t : {name, location, identity})
            fields << QLatin1Char('"') + QString::fromLatin1(winsim::ps::encodeCommand(t)) + QLatin1Char('"');
        return QLatin1Char(',') + fields.join(QLatin1Char(','));
    };
    const QString userRun = QStringLiteral("HKCU\\") + runKey;
    const QString run32 = QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
    // The store entry is shown under the part before the underscore, Vendor.App, while its
    // identity keeps the full package name and adds the task.
    const QString appTask = QStringLiteral("HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                           "CurrentVersion\\AppModel\\SystemAppData\\Vendor.App_abc\\AppTask");
    // The order is part of the expectation: registry entries, then files, then store apps and the
    // closing marker. In the first entry one arg call fills both places where the Run key occurs,
    // and it is applied before the Base64 columns are added.
    const QStringList expected = {
        QStringLiteral("\"StartupType\",\"Name\",\"Command\",\"Location\",\"Enabled\",\"Publisher\",\"Identity\","
                       "\"NameBase64\",\"LocationBase64\",\"IdentityBase64\""),
        QStringLiteral("\"Registry\",\"Tool \"\"x\"\"\",\"\"\"C:\\t.exe\"\" /a,b\",\"HKCU\\%1\",\"True\",\"\","
                       "\"Registry|HKCU\\%1|Tool \"\"x\"\"\"")
                .arg(runKey) +
            exact(QStringLiteral("Tool \"x\""), userRun,
                  QStringLiteral("Registry|") + userRun + QStringLiteral("|Tool \"x\"")),
        QStringLiteral(
            "\"Registry\",\"Old\",\"C:\\old.exe\",\"HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\"
            "CurrentVersion\\Run\",\"False\",\"\",\"Registry|HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\"
            "CurrentVersion\\Run|Old\"") +
            exact(QStringLiteral("Old"), run32, QStringLiteral("Registry|") + run32 + QStringLiteral("|Old")),
        QStringLiteral("\"Folder\",\"Notes.lnk\",\"%1\",\"%1\",\"True\",\"\",\"Folder|%1\"").arg(notes) +
            exact(QStringLiteral("Notes.lnk"), notes, QStringLiteral("Folder|") + notes),
        QStringLiteral("\"Store\",\"Vendor.App\",\"\",\"HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\"
                       "Windows\\CurrentVersion\\AppModel\\SystemAppData\\Vendor.App_abc\\AppTask\",\"True\",\"\","
                       "\"Store|Vendor.App_abc|AppTask\"") +
            exact(QStringLiteral("Vendor.App"), appTask, QStringLiteral("Store|Vendor.App_abc|AppTask")),
        QStringLiteral("#LISTING-END"),
    };
    // Each row ends in CR LF, which leaves an empty piece after the last one. Skipping empty parts
    // removes it.
    QCOMPARE(r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), expected);
    QCOMPARE(text(tm.journal().last(), "recognised"), QStringLiteral("collect-startup-apps"));
}

void TestProgramCommands::taskCollectors()
{
    TestMachine tm;
    for (const QString &t : {QStringLiteral("\\Vendor\\Updater"), QStringLiteral("\\Locked\\Inner\\Task"),
                             QStringLiteral("\\Vendor\\Secret"), QStringLiteral("\\Root Task")})
        QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), t}).exitCode, 0);
    // The four tasks end up in different conditions: one disabled, one running, one behind a
    // locked folder and one whose own file is locked.
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("disable"), QStringLiteral("\\Root Task")}).exitCode, 0);
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("status"), QStringLiteral("\\Vendor\\Updater"),
                     QStringLiteral("Running")})
                 .exitCode,
             0);
    // The first path is a folder and the second a single file. They lead to different messages,
    // since a locked folder hides what is inside it while a locked file is still known by name.
    for (const QString &p : {QStringLiteral("C:\\Windows\\System32\\Tasks\\Locked"),
                             QStringLiteral("C:\\Windows\\System32\\Tasks\\Vendor\\Secret")})
        QCOMPARE(tm.run({QStringLiteral("control"), QStringLiteral("protect"), p}).exitCode, 0);
    // The folder differs from the one in the startup collector test, so the scripts must be
    // recognised by something other than their full path.
    auto collector = [](const QString &file) {
        return QStringList{QStringLiteral("powershell"),
                           QStringLiteral("-NoProfile"),
                           QStringLiteral("-ExecutionPolicy"),
                           QStringLiteral("Bypass"),
                           QStringLiteral("-File"),
                           QStringLiteral("C:\\q\\assets\\powershell\\") + file};
    };
    const auto tasks = tm.run(collector(QStringLiteral("collect_scheduled_tasks.ps1")));
    QCOMPARE(tasks.exitCode, 0);
    QStringList summary;
    for (const QString &line : tasks.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // The output is one JSON object per line, so each line is parsed by itself and a broken
        // one fails at once.
        const Json j = Json::parse(line.toStdString());
        // Lines with a path describe tasks; the others carry a type and a message. Both are
        // reduced to short texts so that one comparison covers content and order.
        if (j.contains("path")) {
            // The definition has to name the same task as the line that carries it, or a reader
            // would attach the settings to the wrong one.
            QVERIFY(text(j, "xml").contains(QStringLiteral("<URI>") + text(j, "path") + QStringLiteral("</URI>")));
            summary << text(j, "path") + QLatin1Char(' ') + QString::number(j.at("state").get<int>());
        } else {
            summary << text(j, "type") + QStringLiteral(": ") + text(j, "message");
        }
    }
    // Updater was set to running and reports 4, the disabled Root Task reports 1.
    // Locked\Inner\Task does not appear by name, because the search stops at the folder. The end
    // line has no message, so nothing follows its colon.
    QCOMPARE(summary,
             (QStringList{"error: Could not check task files in '\\Locked': Access is denied. Administrator access may "
                          "be required.",
                          "\\Root Task 1",
                          "error: Could not read scheduled task '\\Vendor\\Secret': Access is denied. Administrator "
                          "access may be required.",
                          "\\Vendor\\Updater 4",
                          "warning: Some scheduled tasks could not be read without administrator access.", "end: "}));

    // The name is in capitals because Windows ignores case in file names, and the script has to be
    // recognised all the same.
    const auto folders = tm.run(collector(QStringLiteral("COLLECT_SCHEDULED_TASK_FOLDERS.PS1")));
    QCOMPARE(folders.exitCode, 0);
    // The locked folder itself is listed, since its parent can be read. Its subfolder Inner cannot
    // be seen and is missing, without an error.
    QCOMPARE(folders.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
             (QStringList{"\\", "\\Locked", "\\Vendor", "#LISTING-END"}));
    QCOMPARE(folders.err, QString());
}

void TestProgramCommands::scStartAndStop_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("stateAfter");
    // The text shows the state at the moment of the request, STOP_PENDING, while the machine has
    // already reached Stopped when the test looks.
    QTest::newRow("stop") << QStringList{"stop", "Vendor Svc"} << true << 0 << "STATE              : 3  STOP_PENDING"
                          << "Stopped";
    // The error number is in the text and the exit code is 1, so a caller that needs the reason
    // has to read the output.
    QTest::newRow("start a running service")
        << QStringList{"start", "Vendor Svc"} << true << 1 << "[SC] StartService FAILED 1056:"
        << "Running";
    // A refusal is the case in which the exit code carries the error number itself, 5.
    QTest::newRow("stop without elevation")
        << QStringList{"stop", "Vendor Svc"} << false << 5 << "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied."
        << "Running";
    // The state column refers to the installed service, which must be unaffected by a request for
    // one that does not exist.
    QTest::newRow("stop a missing service")
        << QStringList{"stop", "Nope"} << true << 1 << "[SC] OpenService FAILED 1060:"
        << "Running";
}

void TestProgramCommands::scStartAndStop()
{
    QFETCH(QStringList, args);
    QFETCH(bool, elevated);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, stateAfter);
    TestMachine tm;
    addService(tm, QStringLiteral("Vendor Svc"));
    setControls(tm, elevated);
    // Here sc is the first word of the command line, without PowerShell or a wrapper around it, so
    // its output and exit code arrive directly.
    const auto r = tm.run(QStringList{QStringLiteral("sc")} + args);
    QCOMPARE(r.exitCode, exitCode);
    // Only part of the output is compared, and the whole of it is printed on failure to show what
    // came instead.
    QVERIFY2(r.out.contains(output), qPrintable(r.out));
    QCOMPARE(tm.machine().load().services.find(QStringLiteral("Vendor Svc"))->state, stateAfter);
}

void TestProgramCommands::driftedCommandsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    // Programs by bare name are found on the search path, which the program never relies on.
    QTest::newRow("elevated PowerShell by bare name") << inline_(
        QString(elevated(QStringLiteral("Get-Service"))).replace(powershellExe, QStringLiteral("powershell")));
    // The same command with the full path is accepted in the scheduled task tests, so the
    // program's name is what makes the difference.
    QTest::newRow("schtasks by bare name")
        << powershell(QStringLiteral("Start-Process -NoNewWindow -Wait -FilePath schtasks.exe -ArgumentList "
                                     "'/change /TN x /enable'"));
    // The name is handed to Stop-Service as a pattern. The surrounding guard is the usual one, so
    // recognising the frame must not be enough to let the body through.
    QTest::newRow("a service control by pattern inside the guard")
        << inline_(guarded(QStringLiteral("Stop-Service -Name 'x*' -Force -ErrorAction Stop")));
    // The first part alone would be recognised. A match that stopped at its end would carry out
    // the removal, or ignore it, without anyone noticing.
    QTest::newRow("an extra statement after a template")
        << inline_(deleteValueScript(QStringLiteral("CurrentUser"), runKey, QStringLiteral("x"), false) +
                   QStringLiteral(";Remove-Item -LiteralPath 'C:\\x' -Force"));
}

void TestProgramCommands::driftedCommandsAreRefused()
{
    QFETCH(QStringList, args);
    TestMachine tm;
    const auto r = tm.run(args);
    QCOMPARE(r.exitCode, 1);
    // The refusal is an error of winsim and arrives on standard error. It does not pass through
    // the script's catch clause, as no statement of the script is run.
    QVERIFY2(r.err.contains(QStringLiteral("WinsimUnrecognisedCommand")), qPrintable(r.err));
    const QList<Json> j = tm.journal();
    // One line means that the refusal came before a second process was started, also for the
    // commands that would start one.
    QCOMPARE(j.size(), 1);
    QCOMPARE(j.first().value("unrecognised", false), true);
    // A refused command must not have done half its work, so the list of effects has to be empty.
    QVERIFY(effects(j.first()).isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramCommands)
#include "test_program_commands.moc"
