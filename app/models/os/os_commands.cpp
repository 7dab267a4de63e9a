#include "models/os/os_commands.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <qcoro/qcoroprocess.h>

#include "models/os/console_encoding.h"
#include "models/os/desktop_actions_platform.h"
#include "models/os/powershell_text.h"
#include "models/os/program_resolver.h"
#include "models/os/windows_environment.h"
#include "services/log.h"

namespace {

const Log &osLog()
{
    static const Log log(QStringLiteral("OsCommands"));
    return log;
}

QString timeoutText(const std::optional<QString> &message)
{
    return OsCommands::errorText(message.value_or(QStringLiteral("The operation timed out.")));
}

} // namespace

QString OsCommands::errorText(const QString &message)
{
    static const QString prefix = QStringLiteral("ERROR: ");
    return message.startsWith(prefix) ? message : prefix + message;
}

QString OsCommands::unfinishedRunText(const QString &notDone, const CommandResult &result)
{
    if (!result.started || result.timedOut)
        return errorText(notDone + QStringLiteral(": ") + result.lines.join(QLatin1Char(' ')));
    return errorText(notDone + QStringLiteral(": PowerShell ended with exit code %1.").arg(result.exitCode));
}

QString OsCommands::decodeOutput(const QByteArray &bytes)
{
    // fromUtf8 drops a leading byte-order mark itself.
    return QString::fromUtf8(bytes);
}

QString OsCommands::decodeOutput(const QByteArray &bytes, const QStringList &command)
{
    if (os::outputEncodingOf(command) == os::OutputEncoding::Utf8)
        return decodeOutput(bytes);
    return os::decodeConsoleText(bytes);
}

QStringList OsCommands::combineCommandOutput(const QString &standardOutput, const QString &standardError)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QString all = standardOutput + QLatin1Char('\n') + standardError;
    QStringList lines;
    for (const QString &piece : all.split(lineBreak)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

std::optional<QString> OsCommands::startProcess(QProcess &process, const QStringList &command)
{
    if (command.isEmpty())
        return errorText(QStringLiteral("The command is empty."));
    const std::optional<os::ProgramStart> start = os::resolveProgram(command);
    if (!start)
        return errorText(
            QStringLiteral("Failed to start %1: The system cannot find the file specified.").arg(command.first()));
    process.setProcessEnvironment(start->environment);
    process.start(start->program, start->arguments);
    // Starting is quick on both systems (CreateProcess returns, exec reports back); waiting
    // here keeps the failure on this call instead of a later signal.
    if (!process.waitForStarted(-1))
        return errorText(QStringLiteral("Failed to start %1: %2").arg(command.first(), process.errorString()));
    process.closeWriteChannel();
    return std::nullopt;
}

std::chrono::milliseconds OsCommands::defaultTimeout()
{
    using namespace std::chrono_literals;
    return std::chrono::milliseconds(120s + 60s);
}

QStringList OsCommands::executeCommand(const QStringList &command)
{
    QProcess process;
    if (const std::optional<QString> failure = startProcess(process, command)) {
        osLog().e(*failure);
        return {*failure};
    }
    if (!process.waitForFinished(int(defaultTimeout().count()))) {
        process.kill();
        process.waitForFinished(5000);
        const QString text = timeoutText(std::nullopt);
        osLog().info(text + QStringLiteral(" (") + command.first() + QLatin1Char(')'));
        return {text};
    }
    return combineCommandOutput(decodeOutput(process.readAllStandardOutput(), command),
                                decodeOutput(process.readAllStandardError(), command));
}

QCoro::Task<CommandResult> OsCommands::executeForResultAsync(QStringList command, AsyncCommandOptions options)
{
    CommandResult result;
    // Owned by this frame: a caller that drops the task still leaves no child behind.
    auto process = std::make_unique<QProcess>();
    if (const std::optional<QString> failure = startProcess(*process, command)) {
        osLog().e(*failure);
        result.lines = QStringList{*failure};
        co_return result;
    }
    result.started = true;
    const std::chrono::milliseconds limit = options.timeout.value_or(defaultTimeout());
    const bool ended = co_await qCoro(process.get()).waitForFinished(limit);
    if (!ended) {
        process->kill();
        const std::chrono::milliseconds reapLimit(5000);
        co_await qCoro(process.get()).waitForFinished(reapLimit);
        const QString text = timeoutText(options.timeoutMessage);
        osLog().info(text + QStringLiteral(" (") + command.first() + QLatin1Char(')'));
        result.timedOut = true;
        result.lines = QStringList{text};
        co_return result;
    }
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.lines = combineCommandOutput(decodeOutput(process->readAllStandardOutput(), command),
                                        decodeOutput(process->readAllStandardError(), command));
    co_return result;
}

QCoro::Task<QStringList> OsCommands::_executeCommandAsync(QStringList command, AsyncCommandOptions options)
{
    CommandResult result = co_await executeForResultAsync(std::move(command), std::move(options));
    co_return std::move(result.lines);
}

// ---------------------------------------------------------------------------------------
// Built commands

namespace {

using powershell::singleQuoted;

const QString nulRefusal =
    QStringLiteral("The text contains a NUL character, which a Windows command line cannot carry.");

} // namespace

BuiltCommand BuiltCommand::of(QStringList argv)
{
    for (const QString &item : argv) {
        if (powershell::hasNul(item))
            return refused(nulRefusal);
    }
    const qsizetype length = OsCommands::windowsCommandLineLength(argv);
    if (length > OsCommands::maxCommandLineLength)
        return refused(QStringLiteral("The command would be %1 characters long; Windows accepts at most %2.")
                           .arg(length)
                           .arg(OsCommands::maxCommandLineLength));
    BuiltCommand built;
    built.argv = std::move(argv);
    return built;
}

BuiltCommand BuiltCommand::refused(const QString &message)
{
    BuiltCommand built;
    built.error = OsCommands::errorText(message);
    return built;
}

QCoro::Task<QStringList> OsCommands::executeBuiltAsync(BuiltCommand command, AsyncCommandOptions options)
{
    if (!command.ok()) {
        osLog().e(command.error);
        co_return QStringList{command.error};
    }
    co_return co_await _executeCommandAsync(command.argv, std::move(options));
}

QCoro::Task<CommandResult> OsCommands::executeBuiltForResultAsync(BuiltCommand command, AsyncCommandOptions options)
{
    if (!command.ok()) {
        osLog().e(command.error);
        CommandResult result;
        result.lines = QStringList{command.error};
        co_return result;
    }
    co_return co_await executeForResultAsync(command.argv, std::move(options));
}

// ---------------------------------------------------------------------------------------
// Programs and command-line text

QString OsCommands::systemFolder()
{
    QString folder = os::desktop_platform::systemFolder();
    if (folder.isEmpty()) {
        // GetSystemDirectoryW does not fail in practice; the fallbacks still name a full path.
        const std::optional<QString> root = os::windowsVariable(QStringLiteral("SystemRoot"));
        folder = root ? *root + QStringLiteral("\\System32") : QStringLiteral("C:\\Windows\\System32");
    }
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder;
}

QString OsCommands::powershellPath()
{
    return systemFolder() + QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

QString OsCommands::schtasksPath()
{
    return systemFolder() + QStringLiteral("\\schtasks.exe");
}

QString OsCommands::scPath()
{
    return systemFolder() + QStringLiteral("\\sc.exe");
}

QString OsCommands::_quoteWindowsArgument(const QString &argument)
{
    static const QString needsQuotes = QStringLiteral(" \t\n\v\r\"");
    bool plain = !argument.isEmpty();
    for (const QChar c : argument) {
        if (needsQuotes.contains(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return argument;

    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted.append(QString(backslashes * 2 + 1, QLatin1Char('\\')));
        } else {
            quoted.append(QString(backslashes, QLatin1Char('\\')));
        }
        backslashes = 0;
        quoted.append(c);
    }
    quoted.append(QString(backslashes * 2, QLatin1Char('\\')));
    quoted.append(QLatin1Char('"'));
    return quoted;
}

QString OsCommands::_quoteWindowsArguments(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(_quoteWindowsArgument(argument));
    return quoted.join(QLatin1Char(' '));
}

qsizetype OsCommands::windowsCommandLineLength(const QStringList &command)
{
    // The line QProcess hands to CreateProcess: the program, in double quotes when it holds a
    // blank, then one blank, then each argument after a blank of its own (so two blanks after
    // the program). Each double quote gains a backslash and doubles the backslashes before it;
    // an empty argument or one with a blank or tab is enclosed in double quotes.
    if (command.isEmpty())
        return 0;
    const QString &program = command.first();
    const bool quoteProgram = !program.startsWith(QLatin1Char('"')) && !program.endsWith(QLatin1Char('"')) &&
                              program.contains(QLatin1Char(' '));
    qsizetype length = program.size() + (quoteProgram ? 2 : 0) + 1;
    for (qsizetype i = 1; i < command.size(); ++i) {
        const QString &argument = command.at(i);
        qsizetype escaped = argument.size();
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"'))
                escaped += backslashes + 1;
            backslashes = 0;
        }
        const bool quoted =
            argument.isEmpty() || argument.contains(QLatin1Char(' ')) || argument.contains(QLatin1Char('\t'));
        length += 1 + escaped + (quoted ? 2 : 0);
    }
    return length;
}

// ---------------------------------------------------------------------------------------
// PowerShell shapes

namespace {

// Prints an error record without the script line: that line holds the operands, and for a
// variable its value.
const QString catchClause =
    QStringLiteral("catch{Write-Output ('ERROR: '+$_.Exception.Message+' ('+$_.CategoryInfo.Category+')');exit 1}");

QString milliseconds(std::chrono::milliseconds duration)
{
    return QString::number(duration.count());
}

} // namespace

QString OsCommands::guardedScript(const QString &body)
{
    return QStringLiteral("$ErrorActionPreference='Stop';try{") + body + QLatin1Char('}') + catchClause;
}

QString OsCommands::elevatedStartScript(const QString &program, const QString &argumentList,
                                        std::optional<std::chrono::milliseconds> timeout)
{
    const QString start = QStringLiteral("$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath ") +
                          singleQuoted(program) + QStringLiteral(" -ArgumentList ") + argumentList;
    QString body;
    if (timeout) {
        body = start + QStringLiteral(" -PassThru -ErrorAction Stop;if(-not $p.WaitForExit(") + milliseconds(*timeout) +
               QStringLiteral(")){Stop-Process -Id $p.Id -Force -ErrorAction SilentlyContinue;Write-Output ") +
               singleQuoted(serviceControlTimeoutMessage()) + QStringLiteral(";exit 1};");
    } else {
        body = start + QStringLiteral(" -PassThru -Wait -ErrorAction Stop;");
    }
    body += QStringLiteral("if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command failed with exit code "
                           "'+$p.ExitCode+'.');exit $p.ExitCode}");
    return QStringLiteral("try{") + body + QLatin1Char('}') + catchClause;
}

QString OsCommands::elevatePowershellCommand(const QString &script, std::optional<std::chrono::milliseconds> timeout)
{
    const QString arguments = QStringLiteral("@('-NoProfile','-NonInteractive','-EncodedCommand','") +
                              powershell::encodeCommand(script) + QStringLiteral("')");
    return elevatedStartScript(powershellPath(), arguments, timeout);
}

BuiltCommand OsCommands::buildPowershellCommand(CommandType type, const QString &scriptOrFile, const QString &extra,
                                                bool elevated,
                                                std::optional<std::chrono::milliseconds> elevationTimeout)
{
    // Checked before the script disappears into Base64, where a NUL would travel unseen.
    if (powershell::hasNul(scriptOrFile) || powershell::hasNul(extra))
        return BuiltCommand::refused(nulRefusal);

    // No profile in either shape: a profile is a user-writable script, and it would run inside
    // the program's command, elevated when the program is.
    QStringList argv{powershellPath()};
    if (type == CommandType::RUN_FILE) {
        argv << QStringLiteral("-NoProfile") << QStringLiteral("-NonInteractive") << QStringLiteral("Start-Process");
        if (elevated)
            argv << QStringLiteral("-WindowStyle hidden") << QStringLiteral("-verb RunAs");
        else
            argv << QStringLiteral("-NoNewWindow");
        argv << QStringLiteral("-Wait") << QStringLiteral("-FilePath") << scriptOrFile
             << QStringLiteral("-ArgumentList") << extra;
        return BuiltCommand::of(argv);
    }

    const QString script = powershell::utf8OutputPrelude() + scriptOrFile;
    argv << QStringLiteral("-NoProfile") << QStringLiteral("-NonInteractive") << QStringLiteral("-Command");
    argv << (elevated ? powershell::utf8OutputPrelude() + elevatePowershellCommand(script, elevationTimeout) : script);
    if (!extra.isEmpty())
        argv << extra;
    return BuiltCommand::of(argv);
}

// ---------------------------------------------------------------------------------------
// Collectors

QString OsCommands::_resolvePowershellAsset(const QString &fileName)
{
    return _resolvePowershellAsset(fileName, QCoreApplication::applicationDirPath());
}

QString OsCommands::_resolvePowershellAsset(const QString &fileName, const QString &programFolder)
{
    const QDir folder(programFolder);
    const QStringList candidates = {
        folder.filePath(QStringLiteral("assets/powershell/") + fileName),
        folder.filePath(QStringLiteral("data/kestrine_assets/assets/powershell/") + fileName),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::toNativeSeparators(candidate);
    }
    return QDir::toNativeSeparators(candidates.first());
}

QStringList OsCommands::buildCollectorCommand(const QString &scriptFileName)
{
    return {powershellPath(),         QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"), QStringLiteral("-File"),      _resolvePowershellAsset(scriptFileName)};
}

QStringList OsCommands::buildStartupListingCommand()
{
    return buildCollectorCommand(QStringLiteral("collect_startup_apps.ps1"));
}

QStringList OsCommands::buildScheduledTasksListingCommand()
{
    return buildCollectorCommand(QStringLiteral("collect_scheduled_tasks.ps1"));
}

QStringList OsCommands::buildTaskFolderListingCommand()
{
    return buildCollectorCommand(QStringLiteral("collect_scheduled_task_folders.ps1"));
}

namespace {

// Sets $b to the UTF-16LE bytes of `text` (a PowerShell expression), every code unit as it is:
// [Text.Encoding]::Unicode.GetBytes would replace a lone surrogate by U+FFFD, which is what the
// listing's extra column is there to avoid.
QString utf16Base64Of(const QString &text)
{
    return QStringLiteral("$c=([string]") + text +
           QStringLiteral(").ToCharArray();$b=[byte[]]::new($c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);");
}

} // namespace

QStringList OsCommands::buildEnvironmentListingCommand()
{
    // NameBase64: the name's UTF-16 code units, which the UTF-8 output loses for a lone surrogate.
    // Raw values: an expanded %SystemRoot% would read as a change of every such variable,
    // and a revert would write the expansion back; the kind (String or ExpandString) tells a
    // revert whether the value expands. Any read failure fails the listing
    // instead of reporting the variables of a scope as deleted.
    static const QString body =
        QStringLiteral(
            "$rows=@();foreach($scope in "
            "@(@('User','HKCU:\\Environment'),@('Machine','HKLM:\\SYSTEM\\CurrentControlSet\\"
            "Control\\Session Manager\\Environment'))){$key=Get-Item -LiteralPath $scope[1];foreach($name in "
            "$key.GetValueNames()){if($name -ne ''){") +
        utf16Base64Of(QStringLiteral("$name")) +
        QStringLiteral("$rows+=[pscustomobject]@{Scope=$scope[0];Name=[string]$name;"
                       "Value=[string]$key.GetValue($name,'','DoNotExpandEnvironmentNames');Kind=[string]$key."
                       "GetValueKind($name);NameBase64=[Convert]::ToBase64String($b)}}}};"
                       "$rows|ConvertTo-Csv -NoTypeInformation;'") +
        listingEnd + QStringLiteral("'");
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body)).argv;
}

namespace {

// Every column of the CIM listing, then NameBase64: the name's UTF-16 code units, which the
// UTF-8 output loses for a lone surrogate.
QString servicesListingScript(const QString &filter)
{
    return QStringLiteral("Get-CimInstance win32_service ") + filter +
           QStringLiteral(" | select *,@{n='NameBase64';e={") + utf16Base64Of(QStringLiteral("$_.Name")) +
           QStringLiteral("[Convert]::ToBase64String($b)}} | ConvertTo-CSV");
}

} // namespace

QStringList OsCommands::buildServicesListingCommand()
{
    // A listing that fails stops before its last line.
    return buildPowershellCommand(CommandType::RUN_COMMAND, servicesListingScript(QStringLiteral("-ErrorAction Stop")) +
                                                                QStringLiteral(";'") + listingEnd + QLatin1Char('\''))
        .argv;
}

// ---------------------------------------------------------------------------------------
// Services

namespace {

std::optional<QString> refuseServiceName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("The service name is empty.");
    // As a key name below Services they would name that key or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("'%1' is not a service name.").arg(name);
    return std::nullopt;
}

// Sets $s to the one service whose name equals `name`, or fails. -Name of the service cmdlets
// is a wildcard pattern and Set-Service's also matches display names, so the service is
// found by its exact name and handed over as an object.
QString exactService(const QString &name)
{
    return QStringLiteral("$n=") + singleQuoted(name) +
           QStringLiteral(";$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $n };if(-not $s){"
                          "throw \"Cannot find any service with service name '$n'.\"};");
}

} // namespace

BuiltCommand OsCommands::buildServiceByNameCommand(const QString &name)
{
    if (const auto refusal = refuseServiceName(name))
        return BuiltCommand::refused(*refusal);
    const QString filter = QStringLiteral("| Where-Object { $_.Name -eq ") + singleQuoted(name) + QStringLiteral(" }");
    return buildPowershellCommand(CommandType::RUN_COMMAND, servicesListingScript(filter));
}

BuiltCommand OsCommands::buildServiceStartTypeCommand(const QString &name, const QString &startType, bool elevated)
{
    if (const auto refusal = refuseServiceName(name))
        return BuiltCommand::refused(*refusal);
    // The name also names the service's key: a separator would lead to another key.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')))
        return BuiltCommand::refused(QStringLiteral("A service name cannot contain '\\' or '/': ") + name);

    const QString key = startType.trimmed().toLower();
    QString type;
    int delayed = 0;
    if (key == QLatin1String("automatic (delayed start)")) {
        type = QStringLiteral("Automatic");
        delayed = 1;
    } else if (key == QLatin1String("auto") || key == QLatin1String("automatic")) {
        type = QStringLiteral("Automatic");
    } else if (key == QLatin1String("manual")) {
        type = QStringLiteral("Manual");
    } else if (key == QLatin1String("disabled")) {
        type = QStringLiteral("Disabled");
    } else if (key == QLatin1String("boot")) {
        type = QStringLiteral("Boot");
    } else if (key == QLatin1String("system")) {
        type = QStringLiteral("System");
    } else {
        return BuiltCommand::refused(QStringLiteral("Unknown service start type: ") + startType);
    }

    // Set-Service -Name also takes a display name: another service whose display name is this
    // text would be changed. The service is found as service control finds it.
    const QString body = exactService(name) + QStringLiteral("Set-Service -InputObject $s -StartupType ") + type +
                         QStringLiteral(" -ErrorAction Stop;New-ItemProperty -LiteralPath ") +
                         singleQuoted(QStringLiteral("HKLM:\\SYSTEM\\CurrentControlSet\\Services\\") + name) +
                         QStringLiteral(" -Name DelayedAutoStart -PropertyType DWord -Value ") +
                         QString::number(delayed) + QStringLiteral(" -Force -ErrorAction Stop | Out-Null");
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, elevated);
}

BuiltCommand OsCommands::buildServiceControlCommand(const QString &name, const QString &verb, bool elevated)
{
    if (const auto refusal = refuseServiceName(name))
        return BuiltCommand::refused(*refusal);
    static const QStringList verbs = {
        QStringLiteral("Start-Service"),  QStringLiteral("Stop-Service"),    QStringLiteral("Suspend-Service"),
        QStringLiteral("Resume-Service"), QStringLiteral("Restart-Service"),
    };
    const auto known = std::find_if(verbs.cbegin(), verbs.cend(),
                                    [&](const QString &v) { return v.compare(verb, Qt::CaseInsensitive) == 0; });
    if (known == verbs.cend())
        return BuiltCommand::refused(QStringLiteral("Unknown service action: ") + verb);
    const bool force = *known == QLatin1String("Stop-Service") || *known == QLatin1String("Restart-Service");

    const QString body = exactService(name) + *known + QStringLiteral(" -InputObject $s") +
                         (force ? QStringLiteral(" -Force") : QString()) + QStringLiteral(" -ErrorAction Stop");
    const std::optional<std::chrono::milliseconds> wrapperTimeout =
        elevated ? std::optional(serviceControlTimeout(false)) : std::nullopt;
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, elevated, wrapperTimeout);
}

std::chrono::milliseconds OsCommands::serviceControlTimeout(bool elevated)
{
    using namespace std::chrono_literals;
    return elevated ? std::chrono::milliseconds(120s + 30s) : std::chrono::milliseconds(30s);
}

QString OsCommands::serviceControlTimeoutMessage()
{
    return QStringLiteral("Windows did not complete the service action within 30 seconds. Check the service status in "
                          "Windows Services.");
}

BuiltCommand OsCommands::buildRemoveServiceCommand(const QString &name)
{
    if (const auto refusal = refuseServiceName(name))
        return BuiltCommand::refused(*refusal);
    // One argument string, quoted as sc.exe splits it: "GameInput Service" stays one name.
    const QString arguments = singleQuoted(QStringLiteral("delete ") + _quoteWindowsArgument(name));
    return buildPowershellCommand(CommandType::RUN_COMMAND, elevatedStartScript(scPath(), arguments));
}

// ---------------------------------------------------------------------------------------
// Startup programs

namespace {

const QString approvedRoot =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
const QString systemAppDataKey =
    QStringLiteral("HKCU:\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
                   "SystemAppData");

QString approvedBytes(bool enabled)
{
    return enabled ? QStringLiteral("2,0,0,0,0,0,0,0,0,0,0,0") : QStringLiteral("3,0,0,0,0,0,0,0,0,0,0,0");
}

// A Store identity segment names one key below SystemAppData.
bool isKeySegment(const QString &segment)
{
    return !segment.isEmpty() && !segment.contains(QLatin1Char('\\')) && !segment.contains(QLatin1Char('/')) &&
           segment != QLatin1String(".") && segment != QLatin1String("..");
}

struct RunKey {
    QString hive;   // the .NET RegistryKey property: CurrentUser or LocalMachine
    QString subKey; // below the hive
};

// The Run keys the collector reports; a removal never acts anywhere else.
std::optional<RunKey> runKeyOf(const QString &location)
{
    QString path = location;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    if (cut < 0)
        return std::nullopt;
    const QString hive = path.left(cut).toUpper();
    const QString rest = path.mid(cut + 1);
    RunKey key;
    bool machine = false;
    if (hive == QLatin1String("HKCU") || hive == QLatin1String("HKEY_CURRENT_USER")) {
        key.hive = QStringLiteral("CurrentUser");
    } else if (hive == QLatin1String("HKLM") || hive == QLatin1String("HKEY_LOCAL_MACHINE")) {
        key.hive = QStringLiteral("LocalMachine");
        machine = true;
    } else {
        return std::nullopt;
    }
    static const QStringList userKeys = {
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"),
    };
    static const QStringList machineOnlyKeys = {
        QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
        QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce"),
    };
    QStringList allowed = userKeys;
    if (machine)
        allowed += machineOnlyKeys;
    for (const QString &candidate : allowed) {
        if (candidate.compare(rest, Qt::CaseInsensitive) == 0) {
            key.subKey = candidate;
            return key;
        }
    }
    return std::nullopt;
}

QString withoutTrailingBackslash(QString path)
{
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

QStringList startupFolders()
{
    QString roaming = os::knownRoamingFolder();
    if (roaming.isEmpty())
        roaming = os::windowsVariable(QStringLiteral("APPDATA")).value_or(QString());
    QString common = os::windowsVariable(QStringLiteral("ProgramData")).value_or(QString());
    if (common.isEmpty())
        common = os::windowsVariable(QStringLiteral("ALLUSERSPROFILE")).value_or(QStringLiteral("C:\\ProgramData"));
    QStringList folders;
    if (!roaming.isEmpty())
        folders << withoutTrailingBackslash(roaming) +
                       QStringLiteral("\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
    folders << withoutTrailingBackslash(common) + QStringLiteral("\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp");
    return folders;
}

// A DOS device name (CON, NUL, COM1, ...) names the device whatever extension follows it.
bool isDeviceName(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    if (devices.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

// A plain file name: Windows would otherwise open another file (a stream after ':', a name
// with trailing dots or blanks trimmed), a device, or another folder; no file system of
// Windows holds a name longer than 255 UTF-16 units.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 255)
        return false;
    if (isDeviceName(name))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// Where the last path segment starts after; Windows takes '/' as a separator too.
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

bool isInStartupFolder(const QString &location)
{
    const qsizetype cut = lastSeparator(location);
    if (cut < 0 || !isPlainFileName(location.mid(cut + 1)))
        return false;
    const QString folder = location.left(cut);
    for (const QString &startup : startupFolders()) {
        if (folder.compare(startup, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

BuiltCommand OsCommands::buildSetStartupEnabledCommandLine(bool enabled, const QString &identity,
                                                           const QString &location, const QString &name, bool elevated,
                                                           const QString &sourceKind)
{
    QString body;
    if (sourceKind == QLatin1String("Registry") || sourceKind == QLatin1String("Folder")) {
        const QString upper = location.toUpper();
        QString key;
        QString valueName;
        if (sourceKind == QLatin1String("Registry")) {
            if (upper.contains(QLatin1String("WOW6432NODE")))
                key = QStringLiteral("HKLM:\\") + approvedRoot + QStringLiteral("Run32");
            else if (upper.startsWith(QLatin1String("HKLM\\")))
                key = QStringLiteral("HKLM:\\") + approvedRoot + QStringLiteral("Run");
            else
                key = QStringLiteral("HKCU:\\") + approvedRoot + QStringLiteral("Run");
            valueName = name;
        } else {
            key = (upper.contains(QLatin1String("\\PROGRAMDATA\\")) ? QStringLiteral("HKLM:\\")
                                                                    : QStringLiteral("HKCU:\\")) +
                  approvedRoot + QStringLiteral("StartupFolder");
            // Cut by position: a pattern split fails on invalid UTF-16 and would take the whole
            // location as the name.
            valueName = location.mid(lastSeparator(location) + 1);
            // An empty name would write the key's default value.
            if (valueName.isEmpty())
                return BuiltCommand::refused(QStringLiteral("The startup file has no name: ") + location);
            if (!isInStartupFolder(location))
                return BuiltCommand::refused(
                    QStringLiteral("Startup files are only approved in a Startup folder, not in ") + location);
        }
        // New-Item -Force on an existing key deletes its values: the key is only created
        // when it is missing.
        body = QStringLiteral("$p=") + singleQuoted(key) +
               QStringLiteral(";if(-not (Test-Path -LiteralPath $p)){New-Item -Path $p -Force | Out-Null};"
                              "New-ItemProperty -LiteralPath $p -Name ") +
               singleQuoted(valueName) + QStringLiteral(" -PropertyType Binary -Value ([byte[]](") +
               approvedBytes(enabled) + QStringLiteral(")) -Force | Out-Null");
    } else {
        // Store|<package family>|<task id>: a family name holds no '|', a task id may.
        const QString package = identity.section(QLatin1Char('|'), 1, 1);
        const QString task = identity.section(QLatin1Char('|'), 2);
        if (!isKeySegment(package) || !isKeySegment(task))
            return BuiltCommand::refused(
                QStringLiteral("The Store startup identity does not name a package and a task: ") + identity);
        body = QStringLiteral("Set-ItemProperty -LiteralPath ") +
               singleQuoted(systemAppDataKey + QLatin1Char('\\') + package + QLatin1Char('\\') + task) +
               QStringLiteral(" -Name State -Value ") + (enabled ? QStringLiteral("2") : QStringLiteral("1"));
    }
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, elevated);
}

BuiltCommand OsCommands::buildSetStartupCommandLine(const QString &location, const QString &name,
                                                    const QString &command, bool elevated)
{
    const std::optional<RunKey> key = runKeyOf(location);
    if (!key)
        return BuiltCommand::refused(QStringLiteral("Startup commands are only written to a Run key, not to ") +
                                     location);
    // An empty name is the key's default value, which Windows does not start.
    if (name.isEmpty())
        return BuiltCommand::refused(QStringLiteral("The startup value name is empty."));
    const QString body =
        QStringLiteral("$name=") + singleQuoted(name) + QStringLiteral(";$value=") + singleQuoted(command) +
        QStringLiteral(";$k=[Microsoft.Win32.Registry]::") + key->hive + QStringLiteral(".CreateSubKey(") +
        singleQuoted(key->subKey) +
        QStringLiteral(");try{if($k.GetValueNames() -contains $name){$kind=$k.GetValueKind($name)}else{$kind=if("
                       "$value -match '%'){'ExpandString'}else{'String'}};$k.SetValue($name,$value,[Microsoft.Win32."
                       "RegistryValueKind]$kind)}finally{$k.Close()}");
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, elevated);
}

BuiltCommand OsCommands::buildRemoveStartupEntryCommandLine(const QString &location, const QString &name, bool elevated,
                                                            const QString &sourceKind)
{
    QString body;
    if (sourceKind == QLatin1String("Registry")) {
        const std::optional<RunKey> key = runKeyOf(location);
        if (!key)
            return BuiltCommand::refused(QStringLiteral("Startup entries are only removed from a Run key, not from ") +
                                         location);
        body = QStringLiteral("$k=[Microsoft.Win32.Registry]::") + key->hive + QStringLiteral(".OpenSubKey(") +
               singleQuoted(key->subKey) + QStringLiteral(",$true);if($k){try{$k.DeleteValue(") + singleQuoted(name) +
               QStringLiteral(",$false)}finally{$k.Close()}}");
    } else {
        if (!isInStartupFolder(location))
            return BuiltCommand::refused(
                QStringLiteral("Startup files are only removed from a Startup folder, not from ") + location);
        body = QStringLiteral("$f=") + singleQuoted(location) +
               QStringLiteral(";if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}");
    }
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, elevated);
}

// ---------------------------------------------------------------------------------------
// Environment variables

namespace {

struct EnvironmentKey {
    QString hive;
    QString subKey;
    bool machine = false;
};

std::optional<EnvironmentKey> environmentKeyOf(const QString &scope)
{
    if (scope.compare(QLatin1String("User"), Qt::CaseInsensitive) == 0)
        return EnvironmentKey{QStringLiteral("CurrentUser"), QStringLiteral("Environment"), false};
    if (scope.compare(QLatin1String("Machine"), Qt::CaseInsensitive) == 0)
        return EnvironmentKey{QStringLiteral("LocalMachine"),
                              QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"), true};
    return std::nullopt;
}

// Posts WM_SETTINGCHANGE "Environment" to every top-level window without waiting.
const QString environmentBroadcast = QStringLiteral(
    "if(-not([System.Management.Automation.PSTypeName]'Win32.EnvNotify').Type){Add-Type -Namespace Win32 -Name "
    "EnvNotify -MemberDefinition '[DllImport(\"user32.dll\",CharSet=CharSet.Unicode)] public static extern bool "
    "SendNotifyMessage(IntPtr hWnd,uint Msg,UIntPtr wParam,string lParam);'};[Win32.EnvNotify]::SendNotifyMessage("
    "[IntPtr]0xffff,0x1A,[UIntPtr]::Zero,'Environment')|Out-Null");

} // namespace

BuiltCommand OsCommands::buildSetEnvironmentVariableCommand(const QString &scope, const QString &name,
                                                            const QString &value, const QString &kind)
{
    const std::optional<EnvironmentKey> key = environmentKeyOf(scope);
    if (!key)
        return BuiltCommand::refused(QStringLiteral("Unknown environment scope: ") + scope);
    // An empty name is the key's default value, not a variable.
    if (name.isEmpty())
        return BuiltCommand::refused(QStringLiteral("The variable name is empty."));
    if (!kind.isEmpty()) {
        QString dotNetKind;
        if (kind == QLatin1String("REG_SZ"))
            dotNetKind = QStringLiteral("String");
        else if (kind == QLatin1String("REG_EXPAND_SZ"))
            dotNetKind = QStringLiteral("ExpandString");
        else
            return BuiltCommand::refused(QStringLiteral("An environment variable is not written as ") + kind);
        const QString body = QStringLiteral("$name=") + singleQuoted(name) + QStringLiteral(";$value=") +
                             singleQuoted(value) + QStringLiteral(";$k=[Microsoft.Win32.Registry]::") + key->hive +
                             QStringLiteral(".CreateSubKey(") + singleQuoted(key->subKey) +
                             QStringLiteral(");try{$k.SetValue($name,$value,[Microsoft.Win32.RegistryValueKind]'") +
                             dotNetKind + QStringLiteral("')}finally{$k.Close()};") + environmentBroadcast;
        return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, key->machine);
    }
    // GetValueKind throws for a missing value, so it is asked only once the value is known.
    const QString body =
        QStringLiteral("$name=") + singleQuoted(name) + QStringLiteral(";$value=") + singleQuoted(value) +
        QStringLiteral(";$k=[Microsoft.Win32.Registry]::") + key->hive + QStringLiteral(".CreateSubKey(") +
        singleQuoted(key->subKey) +
        QStringLiteral(");try{if($k.GetValueNames() -contains $name){$kind=$k.GetValueKind($name)}else{$kind=if("
                       "$value -match '%'){'ExpandString'}else{'String'}};$k.SetValue($name,$value,[Microsoft.Win32."
                       "RegistryValueKind]$kind)}finally{$k.Close()};") +
        environmentBroadcast;
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, key->machine);
}

BuiltCommand OsCommands::buildEnvironmentRemoveVariableCommandLine(const QString &scope, const QString &name)
{
    const std::optional<EnvironmentKey> key = environmentKeyOf(scope);
    if (!key)
        return BuiltCommand::refused(QStringLiteral("Unknown environment scope: ") + scope);
    if (name.isEmpty())
        return BuiltCommand::refused(QStringLiteral("The variable name is empty."));
    const QString body = QStringLiteral("$k=[Microsoft.Win32.Registry]::") + key->hive +
                         QStringLiteral(".OpenSubKey(") + singleQuoted(key->subKey) +
                         QStringLiteral(",$true);if($k){try{$k.DeleteValue(") + singleQuoted(name) +
                         QStringLiteral(",$false)}finally{$k.Close()}};") + environmentBroadcast;
    return buildPowershellCommand(CommandType::RUN_COMMAND, guardedScript(body), {}, key->machine);
}
