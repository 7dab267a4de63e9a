#include <QtTest>

#include <QCoro/QCoroTask>

#include "models/os/os_commands.h"
#include "models/os/powershell_text.h"
#include "models/os/task_scheduler_util.h"
#include "support/await_task.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(BuiltCommand)

// The command lines the program sends to Windows, compared with the texts they must be.
class TestCommandTemplates : public QObject {
    Q_OBJECT

    // The refusals are logged: into a machine of the test's own.
    ScopedSimRoot _root;

    static inline const QString ps = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    static inline const QString schtasks = QStringLiteral("C:\\Windows\\System32\\schtasks.exe");
    static inline const QString prelude =
        QStringLiteral("[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false);");
    static inline const QString catchAll = QStringLiteral(
        R"ps(catch{Write-Output ('ERROR: '+$_.Exception.Message+' ('+$_.CategoryInfo.Category+')');exit 1})ps");

    // The argv of a plain RUN_COMMAND script.
    static QStringList command(const QString &script)
    {
        return {ps, "-NoProfile", "-NonInteractive", "-Command", prelude + script};
    }
    static QString guarded(const QString &body) { return "$ErrorActionPreference='Stop';try{" + body + "}" + catchAll; }

    // An elevated command: the outer script with its Base64 replaced by <inner>, and the
    // decoded inner script.
    struct Elevated {
        QString outer;
        QString inner;
    };
    static Elevated unwrap(const QStringList &argv)
    {
        Elevated e;
        if (argv.size() != 5 || argv.mid(0, 4) != QStringList{ps, "-NoProfile", "-NonInteractive", "-Command"})
            return e;
        const QString marker = "'-EncodedCommand','";
        const qsizetype start = argv[4].indexOf(marker);
        if (start < 0)
            return e;
        const qsizetype from = start + marker.size();
        const qsizetype end = argv[4].indexOf('\'', from);
        const QByteArray bytes = QByteArray::fromBase64(argv[4].mid(from, end - from).toLatin1());
        e.inner = QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
        e.outer = argv[4].left(from) + "<inner>" + argv[4].mid(end);
        return e;
    }
    static QString elevatedOuter(const QString &timeoutPart = {})
    {
        const QString start = "$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath '" + ps +
                              "' -ArgumentList @('-NoProfile','-NonInteractive','-EncodedCommand','<inner>') -PassThru";
        const QString waited =
            timeoutPart.isEmpty() ? start + " -Wait -ErrorAction Stop;" : start + " -ErrorAction Stop;" + timeoutPart;
        return prelude + "try{" + waited +
               "if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command failed with exit code "
               "'+$p.ExitCode+'.')"
               ";exit $p.ExitCode}}" +
               catchAll;
    }

    static void compareScript(const BuiltCommand &built, const QString &script, bool elevated)
    {
        QVERIFY2(built.ok(), qPrintable(built.error));
        if (!elevated) {
            QCOMPARE(built.argv, command(script));
            return;
        }
        const Elevated e = unwrap(built.argv);
        QCOMPARE(e.outer, elevatedOuter());
        QCOMPARE(e.inner, prelude + script);
    }

private Q_SLOTS:
    // --- text rules ---

    void escapesEverySingleQuoteCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "Updater"
                               << "'Updater'";
        QTest::newRow("empty") << ""
                               << "''";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "'O''Brien'";
        QTest::newRow("left single quote U+2018") << u"a\u2018b"_qs << u"'a\u2018\u2018b'"_qs;
        QTest::newRow("right single quote U+2019") << u"a\u2019b"_qs << u"'a\u2019\u2019b'"_qs;
        QTest::newRow("low-9 quote U+201A") << u"a\u201Ab"_qs << u"'a\u201A\u201Ab'"_qs;
        QTest::newRow("reversed-9 quote U+201B") << u"a\u201Bb"_qs << u"'a\u201B\u201Bb'"_qs;
        QTest::newRow("doubled already, leading and trailing") << "''x''"
                                                               << "'''''x'''''";
        QTest::newRow("all five in a row")
            << u"'\u2018\u2019\u201A\u201B"_qs << u"'''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B'"_qs;
        QTest::newRow("only quotes matter: $(), backtick, double quotes") << "$(rm x)`\"\u201C;|&"
                                                                          << "'$(rm x)`\"\u201C;|&'";
    }
    void escapesEverySingleQuoteCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(powershell::singleQuoted(text), literal);
    }

    void quotesWindowsArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain stays") << "delete"
                                     << "delete";
        QTest::newRow("backslashes without blanks stay") << "\\Vendor\\Updater\\"
                                                         << "\\Vendor\\Updater\\";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("blank") << "GameInput Service"
                               << "\"GameInput Service\"";
        QTest::newRow("tab and line break") << "a\tb\nc"
                                            << "\"a\tb\nc\"";
        QTest::newRow("folder with blanks ending in backslashes") << "C:\\Program Files\\App\\\\"
                                                                  << "\"C:\\Program Files\\App\\\\\\\\\"";
        QTest::newRow("double quote") << "say \"hi\""
                                      << "\"say \\\"hi\\\"\"";
        QTest::newRow("backslashes before a double quote") << "a\\\\\"b"
                                                           << "\"a\\\\\\\\\\\"b\"";
        QTest::newRow("backslashes inside stay") << "a\\\\b c"
                                                 << "\"a\\\\b c\"";
    }
    void quotesWindowsArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(OsCommands::_quoteWindowsArgument(argument), quoted);
        QCOMPARE(TaskSchedulerUtil::_quoteWindowsArgument(argument), quoted);
    }

    void joinsQuotedArgumentsWithOneBlank()
    {
        QCOMPARE(OsCommands::_quoteWindowsArguments({"/delete", "/tn", "\\A B\\", "/f"}),
                 QString("/delete /tn \"\\A B\\\\\" /f"));
    }

    void encodesCommandsAsUtf16LittleEndianBase64()
    {
        QCOMPARE(powershell::encodeCommand(u"dir"), QString("ZABpAHIA"));
        // Every code unit travels, a lone surrogate and non-ASCII text included.
        const QString text = QStringView(u"J\u00F6\u65E5").toString() + QChar(0xD800) + "'";
        const QByteArray bytes = QByteArray::fromBase64(powershell::encodeCommand(text).toLatin1());
        QCOMPARE(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2), text);
    }

    // --- shapes ---

    void buildsPowershellShapes()
    {
        QCOMPARE(OsCommands::buildPowershellCommand(CommandType::RUN_COMMAND, "Get-Date").argv, command("Get-Date"));
        QCOMPARE(OsCommands::buildPowershellCommand(CommandType::RUN_COMMAND, "Get-Date", "extra").argv,
                 command("Get-Date") << "extra");
        QCOMPARE(OsCommands::buildPowershellCommand(CommandType::RUN_FILE, "C:\\x.exe", "'/a b'").argv,
                 (QStringList{ps, "-NoProfile", "-NonInteractive", "Start-Process", "-NoNewWindow", "-Wait",
                              "-FilePath", "C:\\x.exe", "-ArgumentList", "'/a b'"}));
        QCOMPARE(OsCommands::buildPowershellCommand(CommandType::RUN_FILE, "C:\\x.exe", "'/a b'", true).argv,
                 (QStringList{ps, "-NoProfile", "-NonInteractive", "Start-Process", "-WindowStyle hidden",
                              "-verb RunAs", "-Wait", "-FilePath", "C:\\x.exe", "-ArgumentList", "'/a b'"}));
    }

    void elevationWrapperPassesTheScriptEncodedAndReportsTheOutcome()
    {
        const BuiltCommand built = OsCommands::buildPowershellCommand(CommandType::RUN_COMMAND, "Get-Date", {}, true);
        const Elevated e = unwrap(built.argv);
        QCOMPARE(e.outer, elevatedOuter());
        QCOMPARE(e.inner, prelude + "Get-Date");

        const BuiltCommand timed =
            OsCommands::buildPowershellCommand(CommandType::RUN_COMMAND, "Get-Date", {}, true, 30s);
        QCOMPARE(unwrap(timed.argv).outer,
                 elevatedOuter("if(-not $p.WaitForExit(30000)){Stop-Process -Id $p.Id -Force -ErrorAction "
                               "SilentlyContinue;Write-Output 'Windows did not complete the service action within 30 "
                               "seconds. Check the service status in Windows Services.';exit 1};"));
    }

    // --- collectors ---

    void findsCollectorScriptsBesideTheExecutable()
    {
        QTemporaryDir exe;
        const QString name = "collect_startup_apps.ps1";
        const QString first = QDir::toNativeSeparators(exe.path() + "/assets/powershell/" + name);
        const QString second = QDir::toNativeSeparators(exe.path() + "/data/kestrine_assets/assets/powershell/" + name);
        auto touch = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            return f.open(QIODevice::WriteOnly);
        };
        QCOMPARE(OsCommands::_resolvePowershellAsset(name, exe.path()), first); // neither: the first anyway
        QVERIFY(touch(QDir::fromNativeSeparators(second)));
        QCOMPARE(OsCommands::_resolvePowershellAsset(name, exe.path()), second);
        QVERIFY(touch(QDir::fromNativeSeparators(first)));
        QCOMPARE(OsCommands::_resolvePowershellAsset(name, exe.path()), first);
        // A folder of that name is not the script.
        QTemporaryDir other;
        QDir().mkpath(other.path() + "/assets/powershell/" + name);
        QVERIFY(touch(other.path() + "/data/kestrine_assets/assets/powershell/" + name));
        QCOMPARE(OsCommands::_resolvePowershellAsset(name, other.path()),
                 QDir::toNativeSeparators(other.path() + "/data/kestrine_assets/assets/powershell/" + name));
    }

    void buildsCollectorCommands_data()
    {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("file");
        QTest::newRow("startup") << OsCommands::buildStartupListingCommand() << "collect_startup_apps.ps1";
        QTest::newRow("tasks") << OsCommands::buildScheduledTasksListingCommand() << "collect_scheduled_tasks.ps1";
        QTest::newRow("folders") << OsCommands::buildTaskFolderListingCommand() << "collect_scheduled_task_folders.ps1";
    }
    void buildsCollectorCommands()
    {
        QFETCH(QStringList, argv);
        QFETCH(QString, file);
        QCOMPARE(argv, (QStringList{ps, "-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                    OsCommands::_resolvePowershellAsset(file)}));
        QVERIFY(argv.last().startsWith(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    }

    void buildsListings()
    {
        // Each listing adds the name as Base64 of its UTF-16 code units, copied as they are:
        // [Text.Encoding]::Unicode.GetBytes would turn a lone surrogate into U+FFFD.
        QCOMPARE(
            OsCommands::buildEnvironmentListingCommand(),
            command(guarded(
                R"ps($rows=@();foreach($scope in @(@('User','HKCU:\Environment'),@('Machine','HKLM:\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'))){$key=Get-Item -LiteralPath $scope[1];foreach($name in $key.GetValueNames()){if($name -ne ''){$c=([string]$name).ToCharArray();$b=[byte[]]::new($c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);$rows+=[pscustomobject]@{Scope=$scope[0];Name=[string]$name;Value=[string]$key.GetValue($name,'','DoNotExpandEnvironmentNames');Kind=[string]$key.GetValueKind($name);NameBase64=[Convert]::ToBase64String($b)}}}};$rows|ConvertTo-Csv -NoTypeInformation;'#LISTING-END')ps")));
        const QString nameColumn =
            R"ps(select *,@{n='NameBase64';e={$c=([string]$_.Name).ToCharArray();$b=[byte[]]::new($c.Length*2);[Buffer]::BlockCopy($c,0,$b,0,$b.Length);[Convert]::ToBase64String($b)}})ps";
        QCOMPARE(OsCommands::buildServicesListingCommand(),
                 command("Get-CimInstance win32_service -ErrorAction Stop | " + nameColumn +
                         " | ConvertTo-CSV;'#LISTING-END'"));
        QCOMPARE(OsCommands::buildServiceByNameCommand("O'Brien [x]*").argv,
                 command("Get-CimInstance win32_service | Where-Object { $_.Name -eq 'O''Brien [x]*' } | " +
                         nameColumn + " | ConvertTo-CSV"));
    }

    // --- services ---

    void buildsServiceStartType_data()
    {
        QTest::addColumn<QString>("startType");
        QTest::addColumn<QString>("setType");
        QTest::addColumn<int>("delayed");
        QTest::newRow("Auto is Automatic") << "Auto"
                                           << "Automatic" << 0;
        QTest::newRow("automatic") << "automatic"
                                   << "Automatic" << 0;
        QTest::newRow("delayed, padded, any case") << "  AUTOMATIC (Delayed Start) "
                                                   << "Automatic" << 1;
        QTest::newRow("manual") << "manual"
                                << "Manual" << 0;
        QTest::newRow("disabled") << "Disabled"
                                  << "Disabled" << 0;
        QTest::newRow("boot") << "BOOT"
                              << "Boot" << 0;
        QTest::newRow("system") << "system"
                                << "System" << 0;
    }
    void buildsServiceStartType()
    {
        QFETCH(QString, startType);
        QFETCH(QString, setType);
        QFETCH(int, delayed);
        // Found by its exact name and handed over: Set-Service -Name also matches display names.
        const QString script = guarded("$n='It''s';$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { "
                                       "$_.Name -eq $n };if(-not $s){throw \"Cannot find any service with service "
                                       "name '$n'.\"};Set-Service -InputObject $s -StartupType " +
                                       setType +
                                       " -ErrorAction Stop;New-ItemProperty -LiteralPath "
                                       "'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\It''s' -Name DelayedAutoStart "
                                       "-PropertyType DWord -Value " +
                                       QString::number(delayed) + " -Force -ErrorAction Stop | Out-Null");
        compareScript(OsCommands::buildServiceStartTypeCommand("It's", startType, false), script, false);
        compareScript(OsCommands::buildServiceStartTypeCommand("It's", startType, true), script, true);
    }

    void buildsServiceControl_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("action");
        QTest::newRow("start") << "Start-Service"
                               << "Start-Service -InputObject $s";
        QTest::newRow("stop forces") << "Stop-Service"
                                     << "Stop-Service -InputObject $s -Force";
        QTest::newRow("restart forces") << "Restart-Service"
                                        << "Restart-Service -InputObject $s -Force";
        QTest::newRow("pause") << "Suspend-Service"
                               << "Suspend-Service -InputObject $s";
        QTest::newRow("resume, spelled in lower case") << "resume-service"
                                                       << "Resume-Service -InputObject $s";
    }
    void buildsServiceControl()
    {
        QFETCH(QString, verb);
        QFETCH(QString, action);
        const QString script = guarded(
            "$n='a*b''c';$s=Get-Service -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $n };if(-not "
            "$s){throw \"Cannot find any service with service name '$n'.\"};" +
            action + " -ErrorAction Stop");
        compareScript(OsCommands::buildServiceControlCommand("a*b'c", verb, false), script, false);

        const Elevated e = unwrap(OsCommands::buildServiceControlCommand("a*b'c", verb, true).argv);
        QCOMPARE(e.inner, prelude + script);
        QVERIFY2(e.outer.contains("$p.WaitForExit(30000)"), qPrintable(e.outer));
    }

    void waitsForTheConsentPromptBeforeTheServiceTimeOut()
    {
        QCOMPARE(OsCommands::serviceControlTimeout(false), std::chrono::milliseconds(30s));
        QCOMPARE(OsCommands::serviceControlTimeout(true), std::chrono::milliseconds(150s));
    }

    void buildsServiceRemoval()
    {
        const QString tail =
            " -PassThru -Wait -ErrorAction Stop;if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command "
            "failed with exit code '+$p.ExitCode+'.');exit $p.ExitCode}}" +
            catchAll;
        QCOMPARE(
            OsCommands::buildRemoveServiceCommand("GameInput Service").argv,
            command("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath 'C:\\Windows\\System32\\sc.exe' "
                    "-ArgumentList 'delete \"GameInput Service\"'" +
                    tail));
        QCOMPARE(
            OsCommands::buildRemoveServiceCommand("a'b\"c").argv,
            command("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath 'C:\\Windows\\System32\\sc.exe' "
                    "-ArgumentList 'delete \"a''b\\\"c\"'" +
                    tail));
    }

    // --- startup programs ---

    void buildsStartupEnableAndDisable_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("body");
        const QString approved = "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
        const QString machineApproved =
            "HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
        // A name given as code units is already the expression; any other is quoted here.
        auto approvedValue = [](const QString &key, const QString &name, const QString &bytes) {
            const QString literal = name.startsWith(QLatin1String("([string]")) ? name : "'" + name + "'";
            return "$p='" + key +
                   "';if(-not (Test-Path -LiteralPath $p)){New-Item -Path $p -Force | Out-Null};New-ItemProperty "
                   "-LiteralPath $p -Name " +
                   literal + " -PropertyType Binary -Value ([byte[]](" + bytes + ")) -Force | Out-Null";
        };
        const QString on = "2,0,0,0,0,0,0,0,0,0,0,0";
        const QString off = "3,0,0,0,0,0,0,0,0,0,0,0";
        QTest::newRow("user Run value") << true << "Registry"
                                        << "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
                                        << "" << approvedValue(approved + "Run", "x[1]''*", on);
        QTest::newRow("machine Run value, disabled") << false << "Registry"
                                                     << "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
                                                     << "" << approvedValue(machineApproved + "Run", "x[1]''*", off);
        QTest::newRow("machine 32-bit Run value writes Run32")
            << true << "Registry"
            << "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
            << "" << approvedValue(machineApproved + "Run32", "x[1]''*", on);
        QTest::newRow("user startup file: the last segment names the value")
            << false << "Folder"
            << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\O'Neil.lnk"
            << "" << approvedValue(approved + "StartupFolder", "O''Neil.lnk", off);
        QTest::newRow("all-users startup file")
            << true << "Folder"
            << "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp/tool.lnk"
            << "" << approvedValue(machineApproved + "StartupFolder", "tool.lnk", on);
        // A pattern split fails on a lone surrogate and took the whole path as the value name;
        // the name is spelled by its code units, which every command line carries.
        const QString lone = QString(QChar(0xD800)) + "x.lnk";
        QTest::newRow("startup file whose name is not valid UTF-16")
            << false << "Folder"
            << "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\" + lone << ""
            << approvedValue(approved + "StartupFolder", "([string]::new([char[]](55296,120,46,108,110,107)))", off);
        const QString appData =
            "HKCU:\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
            "SystemAppData\\";
        QTest::newRow("Store task enabled") << true << "Store"
                                            << ""
                                            << "Store|Vendor.App_8wekyb3d8bbwe|App'Task"
                                            << "Set-ItemProperty -LiteralPath '" + appData +
                                                   "Vendor.App_8wekyb3d8bbwe\\App''Task' -Name State -Value 2";
        QTest::newRow("Store task id holding '|'")
            << false << "Store"
            << ""
            << "Store|Pkg|Task | more"
            << "Set-ItemProperty -LiteralPath '" + appData + "Pkg\\Task | more' -Name State -Value 1";
    }
    void buildsStartupEnableAndDisable()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, kind);
        QFETCH(QString, location);
        QFETCH(QString, identity);
        QFETCH(QString, body);
        for (const bool elevated : {false, true}) {
            compareScript(
                OsCommands::buildSetStartupEnabledCommandLine(enabled, identity, location, "x[1]'*", elevated, kind),
                guarded(body), elevated);
        }
    }

    void buildsStartupRemoval_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("body");
        auto deleteValue = [](const QString &hive, const QString &key) {
            return "$k=[Microsoft.Win32.Registry]::" + hive + ".OpenSubKey('" + key +
                   "',$true);if($k){try{$k.DeleteValue('*''x[1]',$false)}finally{$k.Close()}}";
        };
        QTest::newRow("user Run") << "Registry"
                                  << "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
                                  << deleteValue("CurrentUser", "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        QTest::newRow("machine RunOnce, long hive name, other case, trailing backslash")
            << "Registry"
            << "HKEY_LOCAL_MACHINE\\SOFTWARE\\microsoft\\Windows\\CurrentVersion\\RUNONCE\\"
            << deleteValue("LocalMachine", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
        QTest::newRow("machine 32-bit Run")
            << "Registry"
            << "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
            << deleteValue("LocalMachine", "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString userFile =
            "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\it's [1].lnk";
        QTest::newRow("user startup file")
            << "Folder" << userFile
            << "$f='C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\it''s "
               "[1].lnk';if(Test-Path -LiteralPath $f){Remove-Item -LiteralPath $f -Force}";
        QTest::newRow("all-users startup file, other case")
            << "Folder"
            << "c:\\programdata\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\a.bat"
            << "$f='c:\\programdata\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\a.bat';if(Test-Path "
               "-LiteralPath $f){Remove-Item -LiteralPath $f -Force}";
    }
    void buildsStartupRemoval()
    {
        QFETCH(QString, kind);
        QFETCH(QString, location);
        QFETCH(QString, body);
        for (const bool elevated : {false, true})
            compareScript(OsCommands::buildRemoveStartupEntryCommandLine(location, "*'x[1]", elevated, kind),
                          guarded(body), elevated);
    }

    // --- environment variables ---

    void buildsEnvironmentSet_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("hive");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("elevated");
        QTest::newRow("user") << "User"
                              << "CurrentUser"
                              << "Environment" << false;
        QTest::newRow("machine, elevated")
            << "Machine"
            << "LocalMachine"
            << "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment" << true;
    }
    void buildsEnvironmentSet()
    {
        QFETCH(QString, scope);
        QFETCH(QString, hive);
        QFETCH(QString, key);
        QFETCH(bool, elevated);
        const QString broadcast =
            R"ps(if(-not([System.Management.Automation.PSTypeName]'Win32.EnvNotify').Type){Add-Type -Namespace Win32 -Name EnvNotify -MemberDefinition '[DllImport("user32.dll",CharSet=CharSet.Unicode)] public static extern bool SendNotifyMessage(IntPtr hWnd,uint Msg,UIntPtr wParam,string lParam);'};[Win32.EnvNotify]::SendNotifyMessage([IntPtr]0xffff,0x1A,[UIntPtr]::Zero,'Environment')|Out-Null)ps";
        const QString value = "%SystemRoot%\\x;'$(y)'\r\nline two";
        const QString set =
            "$name='Pa''th';$value='%SystemRoot%\\x;''$(y)''\r\nline two';$k=[Microsoft.Win32.Registry]::" + hive +
            ".CreateSubKey('" + key +
            R"ps(');try{if($k.GetValueNames() -contains $name){$kind=$k.GetValueKind($name)}else{$kind=if($value -match '%'){'ExpandString'}else{'String'}};$k.SetValue($name,$value,[Microsoft.Win32.RegistryValueKind]$kind)}finally{$k.Close()};)ps" +
            broadcast;
        compareScript(OsCommands::buildSetEnvironmentVariableCommand(scope, "Pa'th", value), guarded(set), elevated);

        const QString remove = "$k=[Microsoft.Win32.Registry]::" + hive + ".OpenSubKey('" + key +
                               "',$true);if($k){try{$k.DeleteValue('Pa''th',$false)}finally{$k.Close()}};" + broadcast;
        compareScript(OsCommands::buildEnvironmentRemoveVariableCommandLine(scope, "Pa'th"), guarded(remove), elevated);
    }

    // --- scheduled tasks ---

    void buildsTaskCommands()
    {
        const QString path = "\\Vendor's \"Tools\"\\Up date";
        const QString arguments = "'/change /TN \"\\Vendor''s \\\"Tools\\\"\\Up date\" /enable'";
        QCOMPARE(TaskSchedulerUtil::buildTaskStatusCommand(path, true, false).argv,
                 (QStringList{ps, "-NoProfile", "-NonInteractive", "Start-Process", "-NoNewWindow", "-Wait",
                              "-FilePath", schtasks, "-ArgumentList", arguments}));
        const QString elevatedTail =
            " -PassThru -Wait -ErrorAction Stop;if($p.ExitCode -ne 0){Write-Output ('ERROR: The elevated command "
            "failed with exit code '+$p.ExitCode+'.');exit $p.ExitCode}}" +
            catchAll;
        QCOMPARE(TaskSchedulerUtil::buildTaskStatusCommand("\\A", false, true).argv,
                 command("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath '" + schtasks +
                         "' -ArgumentList '/change /TN \\A /disable'" + elevatedTail));
        QCOMPARE(TaskSchedulerUtil::buildTaskExistsCommand(path).argv, (QStringList{schtasks, "/query", "/tn", path}));
        QCOMPARE(TaskSchedulerUtil::buildTaskDeleteCommand(path).argv,
                 (QStringList{schtasks, "/delete", "/tn", path, "/f"}));
        QCOMPARE(TaskSchedulerUtil::buildElevatedTaskDeleteCommand("\\My Tasks\\Up").argv,
                 command("try{$p=Start-Process -WindowStyle hidden -Verb RunAs -FilePath '" + schtasks +
                         "' -ArgumentList '/delete /tn \"\\My Tasks\\Up\" /f'" + elevatedTail));
        // A folder is never a task operand; the quoting still doubles a final backslash.
        QVERIFY(!TaskSchedulerUtil::buildElevatedTaskDeleteCommand("\\My Tasks\\").ok());
        QCOMPARE(OsCommands::_quoteWindowsArgument("\\My Tasks\\"), QString("\"\\My Tasks\\\\\""));
    }

    // --- refusals ---

    void refusesWhatACommandMustNotCarry_data()
    {
        QTest::addColumn<BuiltCommand>("built");
        QTest::addColumn<QString>("says");
        const QString nul = QString("a") + QChar(0) + "b";
        const QString run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
        const QString startup = "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
        QTest::newRow("NUL in a variable value")
            << OsCommands::buildSetEnvironmentVariableCommand("User", "v", nul) << "NUL";
        QTest::newRow("NUL in an elevated variable name, hidden from the Base64")
            << OsCommands::buildSetEnvironmentVariableCommand("Machine", nul, "v") << "NUL";
        QTest::newRow("NUL in a service name")
            << OsCommands::buildServiceControlCommand(nul, "Start-Service", false) << "NUL";
        QTest::newRow("NUL in a task path") << TaskSchedulerUtil::buildTaskExistsCommand(nul) << "NUL";
        using Task = TaskSchedulerUtil;
        QTest::newRow("every task as a status change") << Task::buildTaskStatusCommand("*", false, false) << "'\\'";
        QTest::newRow("every task as an elevated status change")
            << Task::buildTaskStatusCommand("\\*", false, true) << "'*' or '?'";
        QTest::newRow("pattern in a query") << Task::buildTaskExistsCommand("\\Vendor\\Up?ate") << "'*' or '?'";
        QTest::newRow("every task as a deletion") << Task::buildTaskDeleteCommand("*") << "'\\'";
        QTest::newRow("every task in a folder as an elevated deletion")
            << Task::buildElevatedTaskDeleteCommand("\\Microsoft\\*") << "'*' or '?'";
        QTest::newRow("relative task path") << Task::buildTaskDeleteCommand("Vendor\\Updater") << "'\\'";
        QTest::newRow("folder as a task") << Task::buildElevatedTaskDeleteCommand("\\Vendor\\") << "not a folder";
        QTest::newRow("control character in a task path")
            << Task::buildTaskExistsCommand("\\Vendor\nUpdater") << "control characters";
        QTest::newRow("NUL in a startup value name")
            << OsCommands::buildRemoveStartupEntryCommandLine(run, nul, false, "Registry") << "NUL";
        // Base64 of UTF-16 makes a name at the registry's limit too long once elevated.
        QTest::newRow("elevated name at the registry limit")
            << OsCommands::buildEnvironmentRemoveVariableCommandLine("Machine", QString(16383, 'n')) << "at most 32766";
        QTest::newRow("value too long for any command line")
            << OsCommands::buildSetEnvironmentVariableCommand("User", "v", QString(32767, 'v')) << "at most 32766";
        QTest::newRow("unknown start type") << OsCommands::buildServiceStartTypeCommand("svc", "Unknown", false)
                                            << "Unknown service start type: Unknown";
        QTest::newRow("start type carrying a script")
            << OsCommands::buildServiceStartTypeCommand("svc", "Manual; Remove-Item C:\\x", false) << "start type";
        QTest::newRow("service name leading to another key")
            << OsCommands::buildServiceStartTypeCommand("..\\Other", "Manual", false) << "cannot contain";
        QTest::newRow("empty service name") << OsCommands::buildRemoveServiceCommand("") << "empty";
        QTest::newRow("service named .") << OsCommands::buildServiceStartTypeCommand(".", "Manual", false)
                                         << "not a service name";
        QTest::newRow("service named ..")
            << OsCommands::buildServiceControlCommand("..", "Stop-Service", true) << "not a service name";
        QTest::newRow("unknown service verb") << OsCommands::buildServiceControlCommand("svc", "Remove-Service", false)
                                              << "Unknown service action: Remove-Service";
        QTest::newRow("verb carrying parameters")
            << OsCommands::buildServiceControlCommand("svc", "Stop-Service -Name *", false) << "Unknown service action";
        QTest::newRow("Store identity without a task")
            << OsCommands::buildSetStartupEnabledCommandLine(true, "Store|Pkg", "", "n", false, "Store") << "Store";
        QTest::newRow("Store identity with an empty package")
            << OsCommands::buildSetStartupEnabledCommandLine(true, "Store||Task", "", "n", false, "Store") << "Store";
        QTest::newRow("Store identity segment holding a backslash")
            << OsCommands::buildSetStartupEnabledCommandLine(true, "Store|Pkg\\..\\Other|Task", "", "n", false, "Store")
            << "Store";
        QTest::newRow("startup file without a name")
            << OsCommands::buildSetStartupEnabledCommandLine(true, "", startup + "\\", "n", false, "Folder")
            << "no name";
        QTest::newRow("approval of a file elsewhere")
            << OsCommands::buildSetStartupEnabledCommandLine(false, "", "C:\\Windows\\System32\\x.lnk", "n", false,
                                                             "Folder")
            << "Startup folder";
        QTest::newRow("approval of a file in a subfolder")
            << OsCommands::buildSetStartupEnabledCommandLine(false, "", startup + "\\sub\\x.lnk", "n", false, "Folder")
            << "Startup folder";
        // Windows opens the device for these names, whatever follows the dot.
        QTest::newRow("approval of a device name")
            << OsCommands::buildSetStartupEnabledCommandLine(false, "", startup + "\\con .lnk", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("removal of a device name")
            << OsCommands::buildRemoveStartupEntryCommandLine(startup + "\\COM7.lnk", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("approval of a name longer than a file system holds")
            << OsCommands::buildSetStartupEnabledCommandLine(false, "", startup + "\\" + QString(256, 'a'), "n", false,
                                                             "Folder")
            << "Startup folder";
        QTest::newRow("removal from another registry key")
            << OsCommands::buildRemoveStartupEntryCommandLine("HKCU\\Software\\Classes", "n", false, "Registry")
            << "Run key";
        QTest::newRow("removal from below a Run key")
            << OsCommands::buildRemoveStartupEntryCommandLine(run + "\\Sub", "n", false, "Registry") << "Run key";
        QTest::newRow("removal from the user's 32-bit Run key")
            << OsCommands::buildRemoveStartupEntryCommandLine(
                   "HKCU\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "n", false, "Registry")
            << "Run key";
        QTest::newRow("removal of a file elsewhere")
            << OsCommands::buildRemoveStartupEntryCommandLine("C:\\Windows\\System32\\drivers\\x.sys", "n", false,
                                                              "Folder")
            << "Startup folder";
        QTest::newRow("removal of a file in a subfolder")
            << OsCommands::buildRemoveStartupEntryCommandLine(startup + "\\sub\\x.lnk", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("removal climbing out with ..")
            << OsCommands::buildRemoveStartupEntryCommandLine(startup + "\\..", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("removal of a stream")
            << OsCommands::buildRemoveStartupEntryCommandLine(startup + "\\x.lnk:evil", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("removal of a name Windows would trim")
            << OsCommands::buildRemoveStartupEntryCommandLine(startup + "\\x.lnk.", "n", false, "Folder")
            << "Startup folder";
        QTest::newRow("removal of a Store entry")
            << OsCommands::buildRemoveStartupEntryCommandLine("Pkg", "n", false, "Store") << "Startup folder";
        QTest::newRow("unknown variable scope") << OsCommands::buildSetEnvironmentVariableCommand("Process", "v", "x")
                                                << "Unknown environment scope: Process";
        QTest::newRow("empty variable name")
            << OsCommands::buildEnvironmentRemoveVariableCommandLine("User", "") << "empty";
    }
    void refusesWhatACommandMustNotCarry()
    {
        QFETCH(BuiltCommand, built);
        QFETCH(QString, says);
        QVERIFY(!built.ok());
        QVERIFY(built.argv.isEmpty());
        QVERIFY2(built.error.startsWith("ERROR: ") && built.error.contains(says), qPrintable(built.error));
        // Running it starts nothing and answers the error line.
        QCOMPARE(awaitTask(OsCommands::executeBuiltAsync(built)), QStringList{built.error});
        QCOMPARE(awaitTask(OsCommands::executeBuiltForResultAsync(built)).lines, QStringList{built.error});
    }

    // Counted as QProcess lays the line out for CreateProcess: two blanks after the program.
    void countsTheCommandLineAsQtLaysItOut_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("line");
        QTest::newRow("program alone") << QStringList{"C:\\a.exe"} << "C:\\a.exe ";
        QTest::newRow("two blanks after the program") << QStringList{"C:\\a.exe", "x", "y"} << "C:\\a.exe  x y";
        QTest::newRow("program with a blank") << QStringList{"C:\\P F\\a.exe", "x"} << "\"C:\\P F\\a.exe\"  x";
        QTest::newRow("empty argument") << QStringList{"a", ""} << "a  \"\"";
        QTest::newRow("quote with backslashes before it") << QStringList{"a", "x\\\\\"y"} << "a  x\\\\\\\\\\\"y";
        QTest::newRow("blank and a trailing backslash") << QStringList{"a", "x y\\"} << "a  \"x y\"\\";
    }
    void countsTheCommandLineAsQtLaysItOut()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, line);
        QCOMPARE(OsCommands::windowsCommandLineLength(command), line.size());
    }

    void refusesALineOneOverTheLimitAndTakesOneAtIt()
    {
        // "C:\a.exe" (8) + 2 blanks + the argument: 32766 characters in all fits, one more does not.
        const QString program = "C:\\a.exe";
        const qsizetype room = OsCommands::maxCommandLineLength - program.size() - 2;
        QVERIFY(BuiltCommand::of({program, QString(room, 'x')}).ok());
        QVERIFY(!BuiltCommand::of({program, QString(room + 1, 'x')}).ok());
    }

    void fitsNamesAtTheRegistryLimitWhenNotElevated()
    {
        const BuiltCommand built = OsCommands::buildEnvironmentRemoveVariableCommandLine("User", QString(16383, 'n'));
        QVERIFY2(built.ok(), qPrintable(built.error));
        QVERIFY(OsCommands::windowsCommandLineLength(built.argv) <= OsCommands::maxCommandLineLength);
    }

    // --- task operations ---

    void retriesTaskChangesElevatedOnlyOnTheirTexts_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<bool>("retried");
        QTest::newRow("success") << QStringList{"SUCCESS: The parameters of scheduled task \"\\A\" have been changed."}
                                 << false;
        QTest::newRow("access denied") << QStringList{"ERROR: Access is denied."} << true;
        QTest::newRow("task name not visible without rights")
            << QStringList{"ERROR: The specified task name \"\\A\" does not exist in the system."} << true;
        QTest::newRow("other error") << QStringList{"ERROR: The task XML is malformed."} << false;
        QTest::newRow("access denied, but not the first line")
            << QStringList{"WARNING: x", "ERROR: Access is denied."} << false;
        QTest::newRow("no output") << QStringList{} << false;
    }
    void retriesTaskChangesElevatedOnlyOnTheirTexts()
    {
        QFETCH(QStringList, first);
        QFETCH(bool, retried);
        QList<BuiltCommand> ran;
        const QStringList second{"ERROR: The elevated command failed with exit code 1."};
        auto run = [&](BuiltCommand command) -> QCoro::Task<CommandResult> {
            ran << command;
            co_return CommandResult{true, ran.size() == 1 ? 0 : 1, ran.size() == 1 ? first : second};
        };
        const QStringList answer = awaitTask(TaskSchedulerUtil::updateScheduledTaskStatus("\\A", false, run));
        // schtasks in this console reports every change it makes: silence is no success.
        if (first.isEmpty())
            QVERIFY2(answer.size() == 1 && answer.first().startsWith("ERROR: "), qPrintable(answer.join('|')));
        else
            QCOMPARE(answer, retried ? second : first);
        QCOMPARE(ran.size(), retried ? 2 : 1);
        QCOMPARE(ran.first().argv, TaskSchedulerUtil::buildTaskStatusCommand("\\A", false, false).argv);
        if (retried)
            QCOMPARE(ran.last().argv, TaskSchedulerUtil::buildTaskStatusCommand("\\A", false, true).argv);
    }

    void countsATaskMissingOnlyWhenSchtasksCannotFindIt_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("exists");
        QTest::newRow("found") << true << 0 << QStringList{"TaskName  Next Run Time  Status"} << true;
        QTest::newRow("cannot find the file")
            << true << 1 << QStringList{"ERROR: The system cannot find the file specified."} << false;
        QTest::newRow("cannot find the path")
            << true << 1 << QStringList{"ERROR: The system cannot find the path specified."} << false;
        QTest::newRow("access denied is not missing") << true << 1 << QStringList{"ERROR: Access is denied."} << true;
        QTest::newRow("another language fails safe") << true << 1 << QStringList{"FEHLER: Zugriff verweigert"} << true;
        QTest::newRow("could not run") << false << -1 << QStringList{"ERROR: Failed to start schtasks"} << true;
    }
    void countsATaskMissingOnlyWhenSchtasksCannotFindIt()
    {
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(bool, exists);
        QStringList queried;
        const TaskSchedulerUtil::ResultRunner run = [&](BuiltCommand command) -> QCoro::Task<CommandResult> {
            queried = command.argv;
            co_return CommandResult{started, exitCode, lines};
        };
        QCOMPARE(awaitTask(TaskSchedulerUtil::taskExists("\\A", run)), exists);
        QCOMPARE(queried, TaskSchedulerUtil::buildTaskExistsCommand("\\A").argv);
    }

    void removesTasksElevatedWhenThePlainDeletionFails_data()
    {
        // What each step answers, in the order the steps run: q = query, d = delete,
        // e = elevated delete; the letters after ':' are the exit codes.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("removed");
        QTest::newRow("already gone: nothing is deleted") << QStringList{"q:missing"} << true;
        QTest::newRow("deleted plainly") << QStringList{"q:0", "d:0", "q:missing"} << true;
        QTest::newRow("access denied, deleted elevated") << QStringList{"q:0", "d:1", "e:0", "q:missing"} << true;
        QTest::newRow("plain deletion answered 0 but the task stays")
            << QStringList{"q:0", "d:0", "q:0", "e:0", "q:missing"} << true;
        QTest::newRow("consent refused") << QStringList{"q:0", "d:1", "e:1"} << false;
        QTest::newRow("elevated answered 0 but the task stays") << QStringList{"q:0", "d:1", "e:0", "q:0"} << false;
        QTest::newRow("protected task whose query is denied is deleted, not taken as gone")
            << QStringList{"q:denied", "d:1", "e:0", "q:missing"} << true;
        QTest::newRow("neither deletion can run") << QStringList{"q:0", "d:nostart", "e:nostart"} << false;
    }
    void removesTasksElevatedWhenThePlainDeletionFails()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, removed);
        const QString path = "\\Vendor\\Updater";
        const QStringList query = TaskSchedulerUtil::buildTaskExistsCommand(path).argv;
        const QStringList plain = TaskSchedulerUtil::buildTaskDeleteCommand(path).argv;
        const QStringList elevated = TaskSchedulerUtil::buildElevatedTaskDeleteCommand(path).argv;
        qsizetype next = 0;
        bool outOfOrder = false;
        const TaskSchedulerUtil::ResultRunner run = [&](BuiltCommand command) -> QCoro::Task<CommandResult> {
            const QString step = steps.value(next++);
            const QString kind = step.section(':', 0, 0);
            const QString answer = step.section(':', 1);
            const QStringList expected = kind == "q" ? query : kind == "d" ? plain : elevated;
            if (command.argv != expected)
                outOfOrder = true;
            if (answer == "nostart")
                co_return CommandResult{false, -1, {"ERROR: Failed to start"}};
            if (answer == "missing")
                co_return CommandResult{true, 1, {"ERROR: The system cannot find the file specified."}};
            if (answer == "denied")
                co_return CommandResult{true, 1, {"ERROR: Access is denied."}};
            co_return CommandResult{true, answer.toInt(), {}};
        };
        QCOMPARE(awaitTask(TaskSchedulerUtil::removeScheduledTask(path, run)), removed);
        QVERIFY(!outOfOrder);
        QCOMPARE(next, steps.size());
    }
    // --- elevated commands on the simulated machine ---

    void elevatedCommandsAnswerEveryConsent_data()
    {
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("says"); // empty: no output at all
        const QString canceled = "The operation was canceled by the user";
        QTest::newRow("start type, accepted") << "accept"
                                              << "startType" << true << "";
        QTest::newRow("start type, refused") << "refuse"
                                             << "startType" << false << canceled;
        QTest::newRow("start type of a missing service fails inside")
            << "accept"
            << "startTypeMissing" << false << "ERROR: The elevated command failed with exit code 1.";
        QTest::newRow("service stop, accepted") << "accept"
                                                << "stop" << true << "";
        QTest::newRow("service stop, refused") << "refuse"
                                               << "stop" << false << canceled;
        QTest::newRow("service removal, accepted") << "accept"
                                                   << "removeService" << true << "";
        QTest::newRow("service removal, refused") << "refuse"
                                                  << "removeService" << false << canceled;
        QTest::newRow("machine variable, accepted") << "accept"
                                                    << "machineVariable" << true << "";
        QTest::newRow("machine variable, refused") << "refuse"
                                                   << "machineVariable" << false << canceled;
        QTest::newRow("protected task disabled, accepted") << "accept"
                                                           << "disableTask" << true << "";
        QTest::newRow("protected task disabled, refused") << "refuse"
                                                          << "disableTask" << false << canceled;
        QTest::newRow("protected task removed, accepted") << "accept"
                                                          << "removeTask" << true << "";
        QTest::newRow("protected task removed, refused: never taken as removed") << "refuse"
                                                                                 << "removeTask" << false << "";
    }
    void elevatedCommandsAnswerEveryConsent()
    {
        QFETCH(QString, consent);
        QFETCH(QString, action);
        QFETCH(bool, applied);
        QFETCH(QString, says);
        const QString winsimProgram = qEnvironmentVariable("QUORVANE_WINSIM");
        if (winsimProgram.isEmpty())
            QSKIP("QUORVANE_WINSIM is not set");
        ScopedSimRoot root;
        auto winsim = [&](const QStringList &arguments) {
            QProcess process;
            process.start(winsimProgram, QStringList{"--root", root.path()} + arguments);
            process.waitForFinished();
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        winsim({"init"});
        winsim({"service", "add", "Svc A", "--start-mode", "Automatic", "--state", "Running"});
        const QString task = "\\Vendor\\Up date";
        winsim({"task", "add", task, "--admin"});
        winsim({"control", "consent", consent});

        QStringList output;
        QString state;
        if (action == "startType" || action == "startTypeMissing") {
            const QString name = action == "startType" ? "Svc A" : "Missing";
            output = awaitTask(
                OsCommands::executeBuiltAsync(OsCommands::buildServiceStartTypeCommand(name, "Manual", true)));
            QCOMPARE(winsim({"service", "list"}).contains("Svc A\tManual"), applied);
        } else if (action == "stop") {
            AsyncCommandOptions options;
            options.timeout = OsCommands::serviceControlTimeout(true);
            output = awaitTask(OsCommands::executeBuiltAsync(
                OsCommands::buildServiceControlCommand("Svc A", "Stop-Service", true), options));
            QCOMPARE(winsim({"service", "list"}).contains("Stopped"), applied);
        } else if (action == "removeService") {
            output = awaitTask(OsCommands::executeBuiltAsync(OsCommands::buildRemoveServiceCommand("Svc A")));
            QCOMPARE(!winsim({"service", "list"}).contains("Svc A"), applied);
        } else if (action == "machineVariable") {
            output = awaitTask(
                OsCommands::executeBuiltAsync(OsCommands::buildSetEnvironmentVariableCommand("Machine", "N'1", "%x%")));
            QCOMPARE(winsim({"env", "list"}).contains("Machine\tN'1\tREG_EXPAND_SZ\t%x%"), applied);
        } else if (action == "disableTask") {
            output = awaitTask(TaskSchedulerUtil::updateScheduledTaskStatus(task, false));
            QCOMPARE(winsim({"task", "list"}).contains(task + "\tdisabled"), applied);
        } else if (action == "removeTask") {
            QCOMPARE(awaitTask(TaskSchedulerUtil::removeScheduledTask(task)), applied);
            QCOMPARE(!winsim({"task", "list"}).contains(task), applied);
        }

        if (says.isEmpty()) {
            QVERIFY2(output.isEmpty(), qPrintable(output.join('\n')));
        } else {
            QCOMPARE(output.size(), 1);
            QVERIFY2(output.first().startsWith("ERROR: ") && output.first().contains(says), qPrintable(output.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandTemplates)
#include "test_command_templates.moc"
