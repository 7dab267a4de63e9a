// The PowerShell command lines winsim recognises. Each is one shape of script; anything
// else is refused, so a command line that drifts from what winsim knows fails loudly.
//
// Adding one: dispatcher.add(std::make_unique<TemplateRecogniser>(name, {template...},
// handler)). The template is the script as the program writes it, with '{x}' where a
// quoted value varies and <x> where a bare word does. Without a handler the script runs
// through winsim's cmdlets (executor.cpp), which cover the registry provider, the service
// cmdlets, Start-Process, the .NET registry key, Write-Output, Out-Null, if, try/catch and
// exit. The console-encoding statement a script opens with is taken off before matching
// (powershell_persona.cpp).

#include "machine/drive_paths.h"
#include "machine/environment.h"
#include "powershell/command_line.h"
#include "powershell/dispatcher.h"
#include "powershell/encoded_command.h"
#include "powershell/executor.h"

namespace winsim::ps {

namespace {

// Puts the text in quotes and doubles the quotes inside it, so a"b becomes "a""b" and an empty
// text becomes "". Commas and line breaks need no handling of their own, because a field is quoted
// whatever it holds.
QString csvField(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The program's listings add each name as Base64 of its UTF-16 LE code units, copied as they are
// (a lone surrogate included) into $b.
QString utf16Bytes(const QString &text)
{
    // A .NET char takes two bytes and BlockCopy counts in bytes, hence the array of twice the
    // length: "Ab" has 2 chars and fills 4 bytes. The fragment leaves its result in $b and ends
    // with a semicolon, so the script that uses it must go on to encode $b itself.
    return QStringLiteral("$c=([string]") + text +
           QStringLiteral(").ToCharArray();$b=[byte[]]::new($c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);");
}

// The select keeps the object's own properties and appends the calculated one, which is why
// NameBase64 is the last column in cimServiceCsv too. Both service listing templates embed this
// text, so a change here changes what both of them match.
const QString serviceColumns = QStringLiteral("select *,@{n='NameBase64';e={") + utf16Bytes(QStringLiteral("$_.Name")) +
                               QStringLiteral("[Convert]::ToBase64String($b)}}");

// PowerShell prints a Boolean in a CSV field as True or False with a capital, and the listing has
// to look the same.
QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Renders the simulated services as the lines ConvertTo-CSV would print: a type line, a header,
// then one record per service. An empty names list means no filter. With names given, services are
// kept by name without regard to case, and when none of the names is known the result is an empty
// list.
QStringList cimServiceCsv(const MachineState &state, const QStringList &names)
{
    // The order here is matched by position with the fields list further down, and nothing checks
    // that the two agree. A column added, removed or moved here needs the same change there, or
    // the values slide under the wrong headers.
    static const QStringList columns = {QStringLiteral("Name"),
                                        QStringLiteral("Status"),
                                        QStringLiteral("ExitCode"),
                                        QStringLiteral("DesktopInteract"),
                                        QStringLiteral("ErrorControl"),
                                        QStringLiteral("PathName"),
                                        QStringLiteral("ServiceType"),
                                        QStringLiteral("StartMode"),
                                        QStringLiteral("Caption"),
                                        QStringLiteral("Description"),
                                        QStringLiteral("InstallDate"),
                                        QStringLiteral("CreationClassName"),
                                        QStringLiteral("Started"),
                                        QStringLiteral("SystemCreationClassName"),
                                        QStringLiteral("SystemName"),
                                        QStringLiteral("AcceptPause"),
                                        QStringLiteral("AcceptStop"),
                                        QStringLiteral("DisplayName"),
                                        QStringLiteral("ServiceSpecificExitCode"),
                                        QStringLiteral("StartName"),
                                        QStringLiteral("State"),
                                        QStringLiteral("TagId"),
                                        QStringLiteral("CheckPoint"),
                                        QStringLiteral("DelayedAutoStart"),
                                        QStringLiteral("ProcessId"),
                                        QStringLiteral("WaitHint"),
                                        QStringLiteral("PSComputerName"),
                                        QStringLiteral("CimClass"),
                                        QStringLiteral("CimInstanceProperties"),
                                        QStringLiteral("CimSystemProperties"),
                                        QStringLiteral("NameBase64")};
    // Decided before a line is built, because a pipeline without objects prints neither type line
    // nor header. One known name among several is enough to go on; the unknown ones then simply
    // add no record.
    if (!names.isEmpty()) {
        bool any = false;
        for (const QString &n : names)
            any = any || state.services.find(n) != nullptr;
        if (!any)
            return {};
    }
    // The script calls ConvertTo-CSV without -NoTypeInformation, so Windows PowerShell puts a type
    // line first. The Selected prefix comes from the select in the pipeline.
    QStringList lines{QStringLiteral("#TYPE Selected.Microsoft.Management.Infrastructure.CimInstance")};
    QStringList header;
    for (const QString &c : columns)
        header << csvField(c);
    lines << header.join(QLatin1Char(','));
    for (const Service &s : state.services.all()) {
        // PowerShell's -eq ignores case, so asking for "spooler" has to find a service stored as
        // "Spooler". The record still shows the stored spelling.
        if (!names.isEmpty() && !names.contains(s.name, Qt::CaseInsensitive))
            continue;
        // Delayed start is read from the service's registry key, not from the service record, so a
        // script that writes the DelayedAutoStart value shows up in the next listing. A missing
        // key or a missing value counts as not delayed.
        const RegistryKey *key = state.registry.key(serviceKeyPath(s.name));
        const RegistryValue *delayed = key ? key->value(QStringLiteral("DelayedAutoStart")) : nullptr;
        // The flag counts for automatic services alone. A value of 1 left behind on a service
        // whose start mode is now Manual is listed as False.
        const bool isDelayed = delayed && delayed->number != 0 && s.startMode == QLatin1String("Auto");
        // Whatever is not Stopped counts as started, a paused service included. The same flag
        // masks AcceptPause and AcceptStop below, so a stopped service reports that it takes
        // neither control, whatever its record says.
        const bool running = s.state != QLatin1String("Stopped");
        // One value per entry of columns, in the same order. The display name appears twice, as
        // Caption and as DisplayName, and the empty text is PSComputerName. The last value must
        // equal what the script's NameBase64 expression gives for the same name.
        const QStringList fields = {s.name,
                                    QStringLiteral("OK"),
                                    QString::number(s.exitCode),
                                    boolText(s.desktopInteract),
                                    s.errorControl,
                                    s.pathName,
                                    s.serviceType,
                                    s.startMode,
                                    s.displayName,
                                    s.description,
                                    s.installDate,
                                    QStringLiteral("Win32_Service"),
                                    boolText(running),
                                    QStringLiteral("Win32_ComputerSystem"),
                                    QStringLiteral("SIMULATED-PC"),
                                    boolText(s.acceptPause && running),
                                    boolText(s.acceptStop && running),
                                    s.displayName,
                                    QString::number(s.serviceSpecificExitCode),
                                    s.startName,
                                    s.state,
                                    QString::number(s.tagId),
                                    QStringLiteral("0"),
                                    boolText(isDelayed),
                                    QString::number(s.processId),
                                    QStringLiteral("0"),
                                    QString(),
                                    QStringLiteral("root/cimv2:Win32_Service"),
                                    QStringLiteral("Microsoft.Management.Infrastructure.CimPropertiesCollection"),
                                    QStringLiteral("Microsoft.Management.Infrastructure.CimSystemProperties"),
                                    QString::fromLatin1(encodeCommand(s.name))};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        lines << quoted.join(QLatin1Char(','));
    }
    return lines;
}

namespace {

// The wrapper of every script that handles an outside text: errors stop it, and the catch
// prints the error's message and category only, never the script line.
QString guarded(const QString &body)
{
    // Stop turns ordinary cmdlet errors into terminating ones; without it the catch would not see
    // them and the script would run on after a failed step. A failure therefore ends as one ERROR
    // line with the category in brackets and exit code 1, the form listEnvironment copies for a
    // missing key.
    return QStringLiteral("$ErrorActionPreference='Stop';try{") + body +
           QStringLiteral("}catch{Write-Output ('ERROR: '+$_.Exception.Message+' ('+$_.CategoryInfo.Category+')');"
                          "exit 1}");
}

// Needs $p from Start-Process -PassThru, and the process must have ended before ExitCode is read.
// A code of 5, say, is printed in the message and also becomes the exit code of this script, so
// the caller sees the elevated program's own result.
const QString exitCodeCheck = QStringLiteral(
    "if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command failed with exit code '+$p.ExitCode+'.');"
    "exit $p.ExitCode}");

// The same report as in guarded, for scripts that write their own try. It covers the case where
// the elevated program never starts, for example because the consent prompt was declined.
const QString catchClause =
    QStringLiteral("catch{Write-Output ('ERROR: '+$_.Exception.Message+' ('+$_.CategoryInfo.Category+')');exit 1}");

// Starts a program elevated with the consent prompt, waits, and reports its exit code.
QString elevatedStart(const QString &argumentList)
{
    // The argument list is inserted as it stands, so the caller supplies its quotes or its array
    // syntax. -Wait makes the exit code available to exitCodeCheck, and -ErrorAction Stop sends a
    // failed start to the catch clause. The captured program is checked separately by the
    // predicate that program() builds.
    return QStringLiteral("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath '{program}' -ArgumentList ") +
           argumentList + QStringLiteral(" -PassThru -Wait -ErrorAction Stop;") + exitCodeCheck + QLatin1Char('}') +
           catchClause;
}

// The same with a limit on the elevated run: the process is stopped after it.
QString elevatedStartWithTimeout(const QString &argumentList)
{
    // There is no -Wait here, since that would block without limit. WaitForExit takes milliseconds
    // and returns false while the process still runs; then the process is stopped, the captured
    // message printed and the script left with 1. In the other case the exit code check follows as
    // in elevatedStart.
    return QStringLiteral("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath '{program}' -ArgumentList ") +
           argumentList +
           QStringLiteral(" -PassThru -ErrorAction Stop;if(-not $p.WaitForExit(<timeout>)){Stop-Process -Id $p.Id "
                          "-Force -ErrorAction SilentlyContinue;Write-Output '{message}';exit 1};") +
           exitCodeCheck + QLatin1Char('}') + catchClause;
}

// The inner script travels as Base64, so its own quotes need no escaping inside the outer command
// line.
const QString encodedPowerShellArguments =
    QStringLiteral("@('-NoProfile','-NonInteractive','-EncodedCommand','{encoded}')");

// The program is named by its full path (C:\...\name.exe), never found on the search path.
TemplateRecogniser::Accept program(const QString &fileName, const QString &firstArgument = {})
{
    // Both texts are captured by value: the references belong to the call that builds the
    // recogniser, while the predicate runs later, when a command line is matched.
    return [fileName, firstArgument](const QMap<QString, QString> &c) {
        const QString path = c.value(QStringLiteral("program"));
        // The part after the last backslash is compared without regard to case, so
        // C:\Windows\System32\SC.EXE passes for sc.exe. A bare sc.exe is refused because it is not
        // absolute.
        if (!DrivePaths::isAbsolute(path) ||
            path.section(QLatin1Char('\\'), -1).compare(fileName, Qt::CaseInsensitive) != 0)
            return false;
        // Without a required first argument the program alone decides. The encoded PowerShell
        // templates rely on this, as they capture no text named arguments.
        if (firstArgument.isEmpty())
            return true;
        // Several recognisers share one elevated template, and the first word of the arguments
        // tells them apart: "/change /tn X" splits to "/change" first. When there are no
        // arguments, value(0) gives an empty text, which matches no required word.
        return splitCommandLine(c.value(QStringLiteral("arguments")))
                   .value(0)
                   .compare(firstArgument, Qt::CaseInsensitive) == 0;
    };
}

// The helper type is added when the session does not have it yet, since adding the same type name
// a second time with Add-Type can fail. SendNotifyMessage does not wait for windows of other
// processes to answer, and Out-Null keeps its Boolean result out of the script's output.
const QString environmentBroadcast = QStringLiteral(
    "if(-not([System.Management.Automation.PSTypeName]'Win32.EnvNotify').Type){Add-Type -Namespace Win32 -Name "
    "EnvNotify -MemberDefinition '[DllImport(\"user32.dll\",CharSet=CharSet.Unicode)] public static extern bool "
    "SendNotifyMessage(IntPtr hWnd,uint Msg,UIntPtr wParam,string lParam);'};[Win32.EnvNotify]::SendNotifyMessage("
    "[IntPtr]0xffff,0x1A,[UIntPtr]::Zero,'Environment')|Out-Null");

// These are the names of the static members of .NET's Registry class. The hive is written bare in
// the scripts, not as a quoted value, so the loop below builds a template for each hive instead of
// capturing it.
const QStringList registryHives = {QStringLiteral("CurrentUser"), QStringLiteral("LocalMachine")};

// The last line of the program's listings: without it the program reads a listing as cut short.
const QString listingEnd = QStringLiteral("#LISTING-END");

// Joins already quoted fields, so the fields "a" and an empty text give "a","" and the column
// count stays the same when a value is empty.
QString csvRecord(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &f : fields)
        quoted << csvField(f);
    return quoted.join(QLatin1Char(','));
}

// The program's environment listing: raw values of both scopes, as ConvertTo-Csv prints them.
void listEnvironment(PsContext &ctx, const QMap<QString, QString> &)
{
    // Both scopes are read from this one snapshot, so the listing cannot mix two states of the
    // machine.
    const MachineState s = ctx.machine().load();
    QStringList records;
    // User comes before Machine, as in the script's own loop. The drive path is the spelling the
    // script uses and serves the error message; the last member is the key path for the lookup.
    for (const auto &[scope, drivePath, key] :
         {std::tuple{QStringLiteral("User"), QStringLiteral("HKCU:\\Environment"), environment::userKey()},
          std::tuple{QStringLiteral("Machine"),
                     QStringLiteral("HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                     environment::machineKey()}}) {
        const RegistryKey *k = s.registry.key(key);
        // The script collects its rows before it prints, and Get-Item stops it at a missing key.
        // So nothing gathered so far is shown, not even User rows when the Machine key is missing:
        // the output is the ERROR line alone, without the end marker, and the exit code is 1.
        if (!k) {
            ctx.output(QStringLiteral("ERROR: Cannot find path '%1' because it does not exist. (ObjectNotFound)")
                           .arg(drivePath));
            ctx.exitCode = 1;
            return;
        }
        // The unnamed default value of the key is passed over, as the script does with its test
        // for an empty name. The field order follows the properties of the script's pscustomobject
        // and must agree with the header below.
        for (const RegistryValue &v : k->values)
            if (!v.name.isEmpty())
                records << csvRecord({scope, v.name, v.regDisplay(), dotNetKindName(v.kind),
                                      QString::fromLatin1(encodeCommand(v.name))});
    }
    // ConvertTo-Csv prints nothing, not even the header, for no objects.
    if (!records.isEmpty()) {
        // No type line comes before this header, unlike in the service listing, because this
        // script passes -NoTypeInformation.
        ctx.output(csvRecord({QStringLiteral("Scope"), QStringLiteral("Name"), QStringLiteral("Value"),
                              QStringLiteral("Kind"), QStringLiteral("NameBase64")}));
        for (const QString &r : records)
            ctx.output(r);
    }
    // Printed for an empty listing too: with no variables in either scope the marker is the whole
    // output, which a reader can tell from a listing that broke off.
    ctx.output(listingEnd);
}

} // namespace

// Fills the dispatcher with the known script shapes. An entry without a handler runs its script
// through the simulated cmdlets; the listings have handlers that print straight from the machine
// state. Where several entries use the same template, the predicate from program() decides which
// of them accepts the command line.
void addBuiltinRecognisers(Dispatcher &d)
{
    // The two forms are not equal when run: getItem takes -LiteralPath as it stands and reads
    // -Path as a wildcard pattern.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("get-item"),
        QStringList{QStringLiteral("Get-Item -LiteralPath '{path}'"), QStringLiteral("Get-Item -Path '{path}'")}));

    // The full list, the named parameter and the positional name are separate shapes, because a
    // template matches the script as written and does not treat parameters as optional.
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("get-service"),
                                               QStringList{QStringLiteral("Get-Service"),
                                                           QStringLiteral("Get-Service -Name '{name}'"),
                                                           QStringLiteral("Get-Service '{name}'")}));

    QStringList control;
    for (const QString &verb :
         {QStringLiteral("Start-Service"), QStringLiteral("Stop-Service"), QStringLiteral("Suspend-Service"),
          QStringLiteral("Resume-Service"), QStringLiteral("Restart-Service")}) {
        // Four spellings per verb, with and without -Force and with and without -ErrorAction,
        // which makes 20 templates for the five verbs. The order of the parameters is part of the
        // match: -Force stands before -ErrorAction.
        control << verb + QStringLiteral(" -Name '{name}' -ErrorAction Stop")
                << verb + QStringLiteral(" -Name '{name}' -Force -ErrorAction Stop")
                << verb + QStringLiteral(" -Name '{name}'") << verb + QStringLiteral(" -Name '{name}' -Force");
    }
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("service-control"), control));

    // The elevation wrapper: the inner script runs in an elevated PowerShell of its own,
    // which recognises it in turn.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("elevation-wrapper"),
        QStringList{QStringLiteral("Start-Process -WindowStyle hidden -Verb RunAs -FilePath powershell -ArgumentList "
                                   "@('-NoProfile','-NonInteractive','-Command','{script}') -Wait")}));

    // The quoted marker after the semicolon is a PowerShell statement of its own that prints
    // itself, so the handler has to print it after the records.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("services-listing"),
        QStringList{QStringLiteral("Get-CimInstance win32_service -ErrorAction Stop | ") + serviceColumns +
                    QStringLiteral(" | ConvertTo-CSV;'") + listingEnd + QLatin1Char('\'')},
        [](PsContext &ctx, const QMap<QString, QString> &) {
            // Called without names, so the whole service list is printed.
            for (const QString &line : cimServiceCsv(ctx.machine().load()))
                ctx.output(line);
            ctx.output(listingEnd);
        }));

    // --- the program's commands ---

    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("service-by-name"),
        QStringList{QStringLiteral("Get-CimInstance win32_service | Where-Object { $_.Name -eq '{name}' } | ") +
                    serviceColumns + QStringLiteral(" | ConvertTo-CSV")},
        [](PsContext &ctx, const QMap<QString, QString> &c) {
            // At most one service is asked for. An unknown name gives no lines at all, and no end
            // marker follows because this script does not write one.
            for (const QString &line : cimServiceCsv(ctx.machine().load(), {c.value(QStringLiteral("name"))}))
                ctx.output(line);
        }));

    // The service is found by an exact comparison and handed on as an object. The start type is
    // set first; if that fails, the guard ends the script before DelayedAutoStart is written. The
    // value is written in either case, so 0 clears an earlier delay, and -Force lets it replace
    // the one already there.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("service-start-type"),
        QStringList{guarded(QStringLiteral(
            "$n='{name}';$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $n };if(-not $s){"
            "throw \"Cannot find any service with service name '$n'.\"};Set-Service -InputObject $s -StartupType "
            "<type> "
            "-ErrorAction Stop;New-ItemProperty -LiteralPath '{key}' "
            "-Name DelayedAutoStart -PropertyType DWord -Value <delayed> -Force -ErrorAction Stop | Out-Null"))}));

    // Service control on the one service whose name equals the text, handed over as an object
    // (-Name of the service cmdlets is a wildcard pattern).
    QStringList exactControl;
    for (const QString &verb :
         {QStringLiteral("Start-Service"), QStringLiteral("Stop-Service"), QStringLiteral("Suspend-Service"),
          QStringLiteral("Resume-Service"), QStringLiteral("Restart-Service")}) {
        // The empty text gives the form without -Force, so the five verbs make ten templates. The
        // fragment carries its own leading blank, which keeps the spacing right in both forms.
        for (const QString &force : {QString(), QStringLiteral(" -Force")}) {
            exactControl << guarded(QStringLiteral("$n='{name}';$s=Get-Service -ErrorAction SilentlyContinue | "
                                                   "Where-Object { $_.Name -eq $n };if(-not $s){throw \"Cannot find "
                                                   "any service with service name '$n'.\"};") +
                                    verb + QStringLiteral(" -InputObject $s") + force +
                                    QStringLiteral(" -ErrorAction Stop"));
        }
    }
    // Registered under the same name as the -Name forms above, so both kinds of script are
    // reported as service control.
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("service-control"), exactControl));

    // The template fits an elevated start of other programs too; the predicate limits it to
    // sc.exe. The empty handler holds the third position, so that the predicate can be passed as
    // the fourth and the script still runs through the cmdlets.
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("service-delete"),
                                               QStringList{elevatedStart(QStringLiteral("'{arguments}'"))},
                                               TemplateRecogniser::Handler{}, program(QStringLiteral("sc.exe"))));

    // The elevation wrapper: the inner script, Base64 of UTF-16LE, runs in an elevated
    // PowerShell of its own, which recognises it in turn.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("elevated-powershell"), QStringList{elevatedStart(encodedPowerShellArguments)},
        TemplateRecogniser::Handler{}, program(QStringLiteral("powershell.exe"))));
    // Kept apart from the entry above because the scripts differ: this one waits with WaitForExit
    // and carries a limit and a message.
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("elevated-powershell-timeout"),
                                               QStringList{elevatedStartWithTimeout(encodedPowerShellArguments)},
                                               TemplateRecogniser::Handler{},
                                               program(QStringLiteral("powershell.exe"))));

    // The key is made first if it is missing, because New-ItemProperty does not create one. The
    // first byte is captured as the state and the rest must be zeros; with another byte set the
    // script does not match.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("startup-enable"),
        QStringList{guarded(QStringLiteral(
            "$p='{key}';if(-not (Test-Path -LiteralPath $p)){New-Item -Path $p -Force | Out-Null};New-ItemProperty "
            "-LiteralPath $p -Name '{name}' -PropertyType Binary -Value ([byte[]](<state>,0,0,0,0,0,0,0,0,0,0,0)) "
            "-Force | Out-Null"))}));
    // No type is named, so setItemProperty keeps the kind of an existing State value and would
    // make a new one a string.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("startup-store-enable"),
        QStringList{guarded(QStringLiteral("Set-ItemProperty -LiteralPath '{key}' -Name State -Value <state>"))}));

    QStringList removeRunValue;
    QStringList setRunValue;
    QStringList setVariable;
    QStringList removeVariable;
    for (const QString &hive : registryHives) {
        // The second argument of OpenSubKey asks for write access. A missing key gives null and is
        // passed over, and the $false of DeleteValue keeps a missing value from being an error, so
        // removing something already gone succeeds.
        const QString open = QStringLiteral("$k=[Microsoft.Win32.Registry]::") + hive +
                             QStringLiteral(".OpenSubKey('{subkey}',$true);if($k){try{$k.DeleteValue('{name}',$false)}"
                                            "finally{$k.Close()}}");
        removeRunValue << guarded(open);
        // An existing value keeps its kind. A new one becomes ExpandString when it contains a
        // percent sign, otherwise String: %APPDATA%\tool.exe is expanded when read, C:\tool.exe is
        // plain. CreateSubKey opens the key or makes it, so no separate test is needed.
        setRunValue << guarded(
            QStringLiteral("$name='{name}';$value='{value}';$k=[Microsoft.Win32.Registry]::") + hive +
            QStringLiteral(".CreateSubKey('{subkey}');try{if($k.GetValueNames() -contains $name){$kind=$k."
                           "GetValueKind($name)}else{$kind=if($value -match '%'){'ExpandString'}else{'String'}};$k."
                           "SetValue($name,$value,[Microsoft.Win32.RegistryValueKind]$kind)}finally{$k.Close()}"));
        // The same removal as for startup entries, followed by the notice that the environment
        // changed. The notice stands outside the test for the key, so it is sent even when there
        // was nothing to remove.
        removeVariable << guarded(open + QLatin1Char(';') + environmentBroadcast);
        // The first of two forms per hive: the kind is worked out as for startup values, from the
        // existing value or from a percent sign in the new one.
        setVariable << guarded(
            QStringLiteral("$name='{name}';$value='{value}';$k=[Microsoft.Win32.Registry]::") + hive +
            QStringLiteral(".CreateSubKey('{subkey}');try{if($k.GetValueNames() -contains $name){$kind=$k."
                           "GetValueKind($name)}else{$kind=if($value -match '%'){'ExpandString'}else{'String'}};$k."
                           "SetValue($name,$value,[Microsoft.Win32.RegistryValueKind]$kind)}finally{$k.Close()};") +
            environmentBroadcast);
        // The second form names the kind outright, so a value can be written with a kind other
        // than the one it has now.
        setVariable << guarded(QStringLiteral("$name='{name}';$value='{value}';$k=[Microsoft.Win32.Registry]::") +
                               hive +
                               QStringLiteral(".CreateSubKey('{subkey}');try{$k.SetValue($name,$value,[Microsoft.Win32."
                                              "RegistryValueKind]'{kind}')}finally{$k.Close()};") +
                               environmentBroadcast);
    }
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("startup-remove-registry"), removeRunValue));
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("startup-set-registry"), setRunValue));
    // The path is tested first, so a file that is already gone is not an error. -LiteralPath keeps
    // brackets in a file name from being read as a wildcard.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("startup-remove-file"),
        QStringList{
            guarded(QStringLiteral("$f='{path}';if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}"))}));

    // Values are read with DoNotExpandEnvironmentNames, so %USERPROFILE%\bin is listed in that
    // form and not as a folder. The template only recognises the script; listEnvironment produces
    // the output, so columns, order and end marker have to be changed in both places together.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("environment-listing"),
        QStringList{guarded(
            QStringLiteral(
                "$rows=@();foreach($scope in @(@('User','HKCU:\\Environment'),@('Machine','HKLM:\\SYSTEM\\"
                "CurrentControlSet\\Control\\Session Manager\\Environment'))){$key=Get-Item -LiteralPath $scope[1];"
                "foreach($name in $key.GetValueNames()){if($name -ne ''){") +
            utf16Bytes(QStringLiteral("$name")) +
            QStringLiteral("$rows+=[pscustomobject]@{Scope=$scope[0];Name=[string]$name;Value=[string]"
                           "$key.GetValue($name,'','DoNotExpandEnvironmentNames');Kind=[string]$key."
                           "GetValueKind($name);NameBase64=[Convert]::ToBase64String($b)}}}};$rows|"
                           "ConvertTo-Csv -NoTypeInformation;'") +
            listingEnd + QLatin1Char('\''))},
        listEnvironment));
    // Takes four templates, two per hive: one that derives the kind and one that is told it.
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("environment-set"), setVariable));
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("environment-remove"), removeVariable));

    // schtasks /change in this console; the elevated retry and the elevated deletion start
    // schtasks with the consent prompt and report its exit code.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("task-change"),
        QStringList{QStringLiteral("Start-Process -NoNewWindow -Wait -FilePath <program> -ArgumentList '{arguments}'")},
        TemplateRecogniser::Handler{}, program(QStringLiteral("schtasks.exe"), QStringLiteral("/change"))));
    // This template is shared with the deletion and creation of tasks and with service-delete; the
    // file name and the first argument select the entry.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("task-change-elevated"), QStringList{elevatedStart(QStringLiteral("'{arguments}'"))},
        TemplateRecogniser::Handler{}, program(QStringLiteral("schtasks.exe"), QStringLiteral("/change"))));
    // Accepts schtasks.exe with /delete as its first word, so a change or a creation falls to its
    // own entry.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("task-delete-elevated"), QStringList{elevatedStart(QStringLiteral("'{arguments}'"))},
        TemplateRecogniser::Handler{}, program(QStringLiteral("schtasks.exe"), QStringLiteral("/delete"))));
    // The program's own sign-in task, registered elevated.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("task-create-elevated"), QStringList{elevatedStart(QStringLiteral("'{arguments}'"))},
        TemplateRecogniser::Handler{}, program(QStringLiteral("schtasks.exe"), QStringLiteral("/create"))));

    // The collector's recognisers are added to the same dispatcher, after the ones above.
    addCollectorRecognisers(d);
}

} // namespace winsim::ps
