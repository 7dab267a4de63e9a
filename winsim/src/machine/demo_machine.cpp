#include "machine/demo_machine.h"

#include "machine/environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace winsim {
namespace {

const QString runKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString approved = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
const QString appData = QStringLiteral(
    "HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData\\");

QByteArray approvedBytes(bool enabled)
{
    QByteArray b(12, '\0');
    b[0] = char(enabled ? 2 : 3);
    if (!enabled) {
        // A disabled entry carries the time it was disabled (a FILETIME) after the state.
        const char stamp[] = {'\x10', '\x5e', '\x3c', '\x2a', '\x8f', '\x61', '\xda', '\x01'};
        for (int i = 0; i < 8; ++i)
            b[4 + i] = stamp[i];
    }
    return b;
}

void placeholder(const Machine &m, const QString &windowsPath, const QByteArray &content = QByteArray("MZ"))
{
    const QString host = m.hostPath(windowsPath);
    if (host.isEmpty() || QFileInfo::exists(host))
        return;
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile f(host);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QString exeOf(const QString &command)
{
    QString c = command.trimmed();
    if (c.startsWith(QLatin1Char('"')))
        return c.mid(1, c.indexOf(QLatin1Char('"'), 1) - 1);
    const qsizetype exe = c.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    return exe < 0 ? c.section(QLatin1Char(' '), 0, 0) : c.left(exe + 4);
}

struct RunEntry {
    const char *hive; // HKCU, HKLM, HKLM32
    const char *name;
    const char *command;
    int state; // 1 enabled, 0 disabled, -1 no StartupApproved value
};

const RunEntry runEntries[] = {
    {"HKCU", "OneDrive", "\"C:\\Users\\User\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" /background", 1},
    {"HKCU", "Discord", "\"C:\\Users\\User\\AppData\\Local\\Discord\\Update.exe\" --processStart Discord.exe", 0},
    {"HKCU", "Spotify", "\"C:\\Users\\User\\AppData\\Roaming\\Spotify\\Spotify.exe\" /minimized", 1},
    {"HKCU", "com.squirrel.Teams.Teams",
     "\"C:\\Users\\User\\AppData\\Local\\Microsoft\\Teams\\Update.exe\" --processStart \"Teams.exe\" "
     "--process-start-args \"--system-initiated\"",
     0},
    {"HKCU", "Steam", "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent", 1},
    {"HKCU", "MicrosoftEdgeAutoLaunch_8E2D2F1B",
     "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --no-startup-window --win-session-start",
     0},
    {"HKCU", "Zoom's helper", "\"C:\\Users\\User\\AppData\\Roaming\\Zoom\\bin\\Zoom.exe\" --autostart", -1},
    {"HKLM", "SecurityHealth", "%windir%\\system32\\SecurityHealthSystray.exe", 1},
    {"HKLM", "RtkAudUService",
     "\"C:\\Windows\\System32\\DriverStore\\FileRepository\\realtekservice.inf_amd64_1b4a\\RtkAudUService64.exe\" "
     "-background",
     1},
    {"HKLM", "Logitech Download Assistant",
     "C:\\Windows\\system32\\rundll32.exe C:\\Windows\\System32\\LogiLDA.dll,LogiFetch", 0},
    {"HKLM", "IgfxTray", "C:\\Windows\\System32\\igfxtray.exe", 1},
    {"HKLM", "VMware User Process", "\"C:\\Program Files\\VMware\\VMware Tools\\vmtoolsd.exe\" -n vmusr", -1},
    {"HKLM32", "Adobe Acrobat Synchronizer",
     "\"C:\\Program Files (x86)\\Adobe\\Acrobat DC\\Acrobat\\AdobeCollabSync.exe\"", 1},
    {"HKLM32", "iTunesHelper", "\"C:\\Program Files (x86)\\iTunes\\iTunesHelper.exe\"", 0},
    {"HKLM32", "Java Update Scheduler", "\"C:\\Program Files (x86)\\Common Files\\Java\\Java Update\\jusched.exe\"", 1},
    {"HKLM32", "Corsair iCUE",
     "\"C:\\Program Files (x86)\\Corsair\\CORSAIR iCUE Software\\iCUE Launcher.exe\" --autorun", 1},
    {"HKLM32", "Vendor [Beta] Helper", "\"C:\\Program Files (x86)\\Vendor\\Beta Helper\\helper.exe\" --tray", 1},
};

struct FolderEntry {
    bool common;
    const char *file;
    int state;
};

const FolderEntry folderEntries[] = {
    {false, "Send to OneNote.lnk", 1}, {false, "Notion.lnk", 0}, {false, "Greenshot.lnk", -1},
    {false, "backup-notes.url", 1},    {true, "Dropbox.lnk", 1}, {true, "Printer Status Monitor.lnk", 0},
};

struct StoreEntry {
    const char *package;
    const char *task;
    int state; // 2 enabled, 1 disabled by the user, 0 disabled
};

const StoreEntry storeEntries[] = {
    {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0", "SpotifyStartupTask", 2},
    {"Microsoft.WindowsTerminal_8wekyb3d8bbwe", "StartTerminalOnLoginTask", 1},
    {"5319275A.WhatsAppDesktop_cv1g1gvanyjgm", "WhatsAppStartupTask", 2},
    {"Microsoft.YourPhone_8wekyb3d8bbwe", "YourPhoneStartupTask", 0},
    {"Microsoft.549981C3F5F10_8wekyb3d8bbwe", "CortanaStartupId", 1},
};

struct KnownService {
    const char *name;
    const char *display;
    const char *mode;  // Auto, Manual, Disabled
    const char *state; // Running, Stopped
    const char *path;
    bool delayed;
};

// Well-known Windows services with their real display names and images.
const KnownService knownServices[] = {
    {"AudioEndpointBuilder", "Windows Audio Endpoint Builder", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k LocalSystemNetworkRestricted -p", false},
    {"Audiosrv", "Windows Audio", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k LocalServiceNetworkRestricted -p", false},
    {"BFE", "Base Filtering Engine", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k LocalServiceNoNetworkFirewall -p", false},
    {"BITS", "Background Intelligent Transfer Service", "Manual", "Stopped",
     "C:\\Windows\\System32\\svchost.exe -k netsvcs -p", false},
    {"BrokerInfrastructure", "Background Tasks Infrastructure Service", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p", false},
    {"CryptSvc", "Cryptographic Services", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k NetworkService -p",
     false},
    {"DcomLaunch", "DCOM Server Process Launcher", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p", false},
    {"Dhcp", "DHCP Client", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k LocalServiceNetworkRestricted -p",
     false},
    {"DiagTrack", "Connected User Experiences and Telemetry", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k utcsvc -p", false},
    {"Dnscache", "DNS Client", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k NetworkService -p", false},
    {"DoSvc", "Delivery Optimization", "Auto", "Running", "C:\\Windows\\System32\\svchost.exe -k NetworkService -p",
     true},
    {"EventLog", "Windows Event Log", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k LocalServiceNetworkRestricted -p", false},
    {"EventSystem", "COM+ Event System", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k LocalService -p",
     false},
    {"Fax", "Fax", "Manual", "Stopped", "C:\\Windows\\system32\\fxssvc.exe", false},
    {"FontCache", "Windows Font Cache Service", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k LocalService -p", false},
    {"gpsvc", "Group Policy Client", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"iphlpsvc", "IP Helper", "Auto", "Running", "C:\\Windows\\System32\\svchost.exe -k NetSvcs -p", false},
    {"LanmanServer", "Server", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"LanmanWorkstation", "Workstation", "Auto", "Running", "C:\\Windows\\System32\\svchost.exe -k NetworkService -p",
     false},
    {"MapsBroker", "Downloaded Maps Manager", "Auto", "Stopped",
     "C:\\Windows\\System32\\svchost.exe -k NetworkService -p", true},
    {"mpssvc", "Windows Defender Firewall", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k LocalServiceNoNetworkFirewall -p", false},
    {"MSDTC", "Distributed Transaction Coordinator", "Manual", "Stopped", "C:\\Windows\\System32\\msdtc.exe", false},
    {"msiserver", "Windows Installer", "Manual", "Stopped", "C:\\Windows\\system32\\msiexec.exe /V", false},
    {"Netlogon", "Netlogon", "Manual", "Stopped", "C:\\Windows\\system32\\lsass.exe", false},
    {"netprofm", "Network List Service", "Manual", "Running", "C:\\Windows\\System32\\svchost.exe -k LocalService -p",
     false},
    {"NlaSvc", "Network Location Awareness", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k NetworkService -p", false},
    {"nsi", "Network Store Interface Service", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k LocalService -p", false},
    {"PlugPlay", "Plug and Play", "Manual", "Running", "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p", false},
    {"Power", "Power", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p", false},
    {"ProfSvc", "User Profile Service", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"RemoteRegistry", "Remote Registry", "Disabled", "Stopped",
     "C:\\Windows\\system32\\svchost.exe -k localService -p", false},
    {"RpcEptMapper", "RPC Endpoint Mapper", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k RPCSS -p", false},
    {"RpcSs", "Remote Procedure Call (RPC)", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k rpcss -p",
     false},
    {"SamSs", "Security Accounts Manager", "Auto", "Running", "C:\\Windows\\system32\\lsass.exe", false},
    {"Schedule", "Task Scheduler", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"SENS", "System Event Notification Service", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p",
     false},
    {"ShellHWDetection", "Shell Hardware Detection", "Auto", "Running",
     "C:\\Windows\\System32\\svchost.exe -k netsvcs -p", false},
    {"Spooler", "Print Spooler", "Auto", "Running", "C:\\Windows\\System32\\spoolsv.exe", false},
    {"sppsvc", "Software Protection", "Auto", "Stopped", "C:\\Windows\\system32\\sppsvc.exe", true},
    {"SysMain", "SysMain", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k LocalSystemNetworkRestricted -p",
     false},
    {"Themes", "Themes", "Auto", "Running", "C:\\Windows\\System32\\svchost.exe -k netsvcs -p", false},
    {"TrustedInstaller", "Windows Modules Installer", "Manual", "Stopped",
     "C:\\Windows\\servicing\\TrustedInstaller.exe", false},
    {"UsoSvc", "Update Orchestrator Service", "Auto", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p",
     true},
    {"VSS", "Volume Shadow Copy", "Manual", "Stopped", "C:\\Windows\\system32\\vssvc.exe", false},
    {"W32Time", "Windows Time", "Manual", "Stopped", "C:\\Windows\\system32\\svchost.exe -k LocalService", false},
    {"WinDefend", "Microsoft Defender Antivirus Service", "Auto", "Running",
     "\"C:\\ProgramData\\Microsoft\\Windows Defender\\platform\\4.18.24010.12-0\\MsMpEng.exe\"", false},
    {"Winmgmt", "Windows Management Instrumentation", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"WinRM", "Windows Remote Management (WS-Management)", "Manual", "Stopped",
     "C:\\Windows\\System32\\svchost.exe -k NetworkService -p", false},
    {"WlanSvc", "WLAN AutoConfig", "Auto", "Running",
     "C:\\Windows\\system32\\svchost.exe -k LocalSystemNetworkRestricted -p", false},
    {"WSearch", "Windows Search", "Auto", "Running", "C:\\Windows\\system32\\SearchIndexer.exe /Embedding", true},
    {"wuauserv", "Windows Update", "Manual", "Running", "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
    {"XblAuthManager", "Xbox Live Auth Manager", "Manual", "Stopped",
     "C:\\Windows\\system32\\svchost.exe -k netsvcs -p", false},
};

// Further Windows service names; their display names follow the name.
const char *const moreServiceNames[] = {
    "AJRouter",
    "ALG",
    "AppIDSvc",
    "Appinfo",
    "AppMgmt",
    "AppReadiness",
    "AppVClient",
    "AppXSvc",
    "AssignedAccessManagerSvc",
    "autotimesvc",
    "AxInstSV",
    "BDESVC",
    "BTAGService",
    "BthAvctpSvc",
    "bthserv",
    "camsvc",
    "CDPSvc",
    "CertPropSvc",
    "ClipSVC",
    "cloudidsvc",
    "COMSysApp",
    "CoreMessagingRegistrar",
    "CscService",
    "dcsvc",
    "defragsvc",
    "DeviceAssociationService",
    "DeviceInstall",
    "DevQueryBroker",
    "diagsvc",
    "DialogBlockingService",
    "DispBrokerDesktopSvc",
    "DisplayEnhancementService",
    "DmEnrollmentSvc",
    "dmwappushservice",
    "dot3svc",
    "DPS",
    "DsmSvc",
    "DsSvc",
    "DusmSvc",
    "EapHost",
    "EFS",
    "embeddedmode",
    "EntAppSvc",
    "fdPHost",
    "FDResPub",
    "fhsvc",
    "FrameServer",
    "FrameServerMonitor",
    "GraphicsPerfSvc",
    "hidserv",
    "HvHost",
    "icssvc",
    "IKEEXT",
    "InstallService",
    "InventorySvc",
    "IpxlatCfgSvc",
    "KeyIso",
    "KtmRm",
    "lfsvc",
    "LicenseManager",
    "lltdsvc",
    "lmhosts",
    "LSM",
    "LxpSvc",
    "McpManagementService",
    "MixedRealityOpenXRSvc",
    "MSiSCSI",
    "MsKeyboardFilter",
    "NaturalAuthentication",
    "NcaSvc",
    "NcbService",
    "NcdAutoSetup",
    "Netman",
    "NetSetupSvc",
    "NetTcpPortSharing",
    "NgcCtnrSvc",
    "NgcSvc",
    "p2pimsvc",
    "p2psvc",
    "PcaSvc",
    "PeerDistSvc",
    "perceptionsimulation",
    "PerfHost",
    "PhoneSvc",
    "pla",
    "PNRPAutoReg",
    "PNRPsvc",
    "PolicyAgent",
    "PrintNotify",
    "PushToInstall",
    "QWAVE",
    "RasAuto",
    "RasMan",
    "RemoteAccess",
    "RmSvc",
    "RpcLocator",
    "SCardSvr",
    "ScDeviceEnum",
    "SCPolicySvc",
    "SDRSVC",
    "seclogon",
    "SecurityHealthService",
    "SEMgrSvc",
    "Sense",
    "SensorDataService",
    "SensorService",
    "SensrSvc",
    "SessionEnv",
    "SgrmBroker",
    "SharedAccess",
    "SharedRealitySvc",
    "shpamsvc",
    "smphost",
    "SmsRouter",
    "SNMPTrap",
    "spectrum",
    "SSDPSRV",
    "SstpSvc",
    "StateRepository",
    "StiSvc",
    "StorSvc",
    "svsvc",
    "swprv",
    "SystemEventsBroker",
    "TapiSrv",
    "TermService",
    "TextInputManagementService",
    "TieringEngineService",
    "TimeBrokerSvc",
    "TokenBroker",
    "TrkWks",
    "TroubleshootingSvc",
    "tzautoupdate",
    "UevAgentService",
    "uhssvc",
    "UmRdpService",
    "upnphost",
    "UserManager",
    "VacSvc",
    "VaultSvc",
    "vds",
    "vmicguestinterface",
    "vmicheartbeat",
    "vmickvpexchange",
    "vmicrdv",
    "vmicshutdown",
    "vmictimesync",
    "vmicvmsession",
    "vmicvss",
    "WaaSMedicSvc",
    "WalletService",
    "WarpJITSvc",
    "wbengine",
    "WbioSrvc",
    "Wcmsvc",
    "wcncsvc",
    "WdiServiceHost",
    "WdiSystemHost",
    "WdNisSvc",
    "WebClient",
    "webthreatdefsvc",
    "Wecsvc",
    "WEPHOSTSVC",
    "wercplsupport",
    "WerSvc",
    "WFDSConMgrSvc",
    "WiaRpc",
    "WinHttpAutoProxySvc",
    "wisvc",
    "wlidsvc",
    "wlpasvc",
    "WManSvc",
    "wmiApSrv",
    "WMPNetworkSvc",
    "workfolderssvc",
    "WpcMonSvc",
    "WPDBusEnum",
    "WpnService",
    "wscsvc",
    "WwanSvc",
    "XblGameSave",
    "XboxGipSvc",
    "XboxNetApiSvc",
};

// Per-user services: Windows makes one instance per signed-in user, the stem plus a suffix.
const char *const perUserStems[] = {
    "AarSvc",
    "BcastDVRUserService",
    "BluetoothUserService",
    "CaptureService",
    "cbdhsvc",
    "CDPUserSvc",
    "ConsentUxUserSvc",
    "CredentialEnrollmentManagerUserSvc",
    "DeviceAssociationBrokerSvc",
    "DevicePickerUserSvc",
    "DevicesFlowUserSvc",
    "MessagingService",
    "NPSMSvc",
    "OneSyncSvc",
    "P9RdrService",
    "PenService",
    "PimIndexMaintenanceSvc",
    "PrintWorkflowUserSvc",
    "UdkUserSvc",
    "UnistoreSvc",
    "UserDataSvc",
    "WpnUserService",
};

struct VendorService {
    const char *name;
    const char *display;
    const char *mode;
    const char *state;
    const char *path;
    const char *description;
    const char *startName;
};

const VendorService vendorServices[] = {
    {"AdobeARMservice", "Adobe Acrobat Update Service", "Auto", "Running",
     "\"C:\\Program Files (x86)\\Common Files\\Adobe\\ARM\\1.0\\armsvc.exe\"",
     "Adobe Acrobat Updater keeps your Adobe software up to date.", "LocalSystem"},
    {"edgeupdate", "Microsoft Edge Update Service (edgeupdate)", "Auto", "Stopped",
     "\"C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe\" /svc",
     "Keeps your Microsoft software up to date. If this service is disabled or stopped, your Microsoft software will "
     "not be kept up to date, meaning security vulnerabilities that may arise cannot be fixed and features may not "
     "work. This service uninstalls itself when there is no Microsoft software using it.",
     "LocalSystem"},
    {"GoogleUpdaterService", "Google Updater Service", "Auto", "Stopped",
     "\"C:\\Program Files (x86)\\Google\\GoogleUpdater\\updater.exe\" --system --windows-service --service=update",
     "Keeps your Google software up to date.", "LocalSystem"},
    {"NVDisplay.ContainerLocalSystem", "NVIDIA Display Container LS", "Auto", "Running",
     "\"C:\\Windows\\System32\\DriverStore\\FileRepository\\nv_dispi.inf_amd64\\Display.NvContainer\\NVDisplay."
     "Container.exe\" -s NVDisplay.ContainerLocalSystem",
     "Container service for NVIDIA root features", "LocalSystem"},
    {"Steam Client Service", "Steam Client Service", "Manual", "Stopped",
     "\"C:\\Program Files (x86)\\Common Files\\Steam\\steamservice.exe\" /RunAsService",
     "Steam Client Service monitors and updates Steam content", "LocalSystem"},
    {"VMTools", "VMware Tools", "Auto", "Running", "\"C:\\Program Files\\VMware\\VMware Tools\\vmtoolsd.exe\"",
     "Provides support for synchronizing objects between the host and guest operating systems.", "LocalSystem"},
    {"CorsairService", "Corsair Service", "Auto", "Running",
     "\"C:\\Program Files\\Corsair\\CORSAIR iCUE 5 Software\\Corsair.Service.exe\"",
     "Corsair Service, \"iCUE\" edition:\nkeeps devices, lighting and fans in step.", "LocalSystem"},
    {"Dropbox Update", "Dropbox Update Service (dbupdate)", "Auto", "Stopped",
     "\"C:\\Program Files (x86)\\Dropbox\\Update\\DropboxUpdate.exe\" /svc",
     "Keeps your Dropbox software up to date, quietly, in the background.", "LocalSystem"},
    {"MongoDB", "MongoDB Server (MongoDB)", "Auto", "Running",
     "\"C:\\Program Files\\MongoDB\\Server\\7.0\\bin\\mongod.exe\" --config \"C:\\Program "
     "Files\\MongoDB\\Server\\7.0\\bin\\mongod.cfg\" --service",
     "MongoDB Database Server", "NT AUTHORITY\\NetworkService"},
    {"postgresql-x64-16", "postgresql-x64-16 - PostgreSQL Server 16", "Auto", "Running",
     "\"C:\\Program Files\\PostgreSQL\\16\\bin\\pg_ctl.exe\" runservice -N \"postgresql-x64-16\" -D \"C:\\Program "
     "Files\\PostgreSQL\\16\\data\" -w",
     "Provides relational database storage.", "NT AUTHORITY\\NetworkService"},
    {"VendorSync", "Vendor Sync Agent", "Auto", "Running", "C:\\Program Files\\Vendor\\Sync\\syncagent.exe --service",
     "Synchronises vendor data; pause and resume are supported.", "LocalSystem"},
    {"VendorSync_Helper", "Vendor Sync Helper", "Manual", "Stopped", "C:\\Program Files\\Vendor\\Sync\\synchelper.exe",
     "Helps the Vendor Sync Agent.", "LocalSystem"},
    {"PowerSaveHelper", "Power Save Helper", "Auto", "Running", "C:\\Program Files\\PowerSave\\psh.exe",
     "Saves power on portable computers.", "LocalSystem"},
    {"platformHelper", "Platform Helper", "Manual", "Stopped", "C:\\Program Files\\Platform\\helper.exe", "",
     "LocalSystem"},
};

struct DemoTask {
    const char *path;
    const char *command;
    const char *arguments;
    bool enabled;
    const char *status; // Ready, Running, Queued
    bool admin;
};

const DemoTask fixedTasks[] = {
    {"\\GoogleUpdateTaskMachineCore{A1B2C3D4-0000-4000-8000-000000000001}",
     "C:\\Program Files (x86)\\Google\\Update\\GoogleUpdate.exe", "/c", true, "Ready", true},
    {"\\GoogleUpdateTaskMachineUA{A1B2C3D4-0000-4000-8000-000000000002}",
     "C:\\Program Files (x86)\\Google\\Update\\GoogleUpdate.exe", "/ua /installsource scheduler", true, "Ready", true},
    {"\\MicrosoftEdgeUpdateTaskMachineCore", "C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe",
     "/c", true, "Ready", true},
    {"\\MicrosoftEdgeUpdateTaskMachineUA", "C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe",
     "/ua /installsource scheduler", true, "Running", true},
    {"\\OneDrive Reporting Task-S-1-5-21-1004336348-1177238915-682003330-1001",
     "C:\\Users\\User\\AppData\\Local\\Microsoft\\OneDrive\\OneDriveStandaloneUpdater.exe", "/reporting", true, "Ready",
     false},
    {"\\OneDrive Standalone Update Task-S-1-5-21-1004336348-1177238915-682003330-1001",
     "C:\\Users\\User\\AppData\\Local\\Microsoft\\OneDrive\\OneDriveStandaloneUpdater.exe", "", true, "Ready", false},
    {"\\Adobe Acrobat Update Task", "C:\\Program Files (x86)\\Common Files\\Adobe\\ARM\\1.0\\AdobeARM.exe", "", true,
     "Ready", false},
    {"\\CCleanerSkipUAC - User", "\"C:\\Program Files\\CCleaner\\CCleaner.exe\"", "$(Arg0)", false, "Ready", false},
    {"\\Vendor\\Updater", "C:\\Program Files\\Vendor\\updater.exe", "--check", true, "Ready", false},
    {"\\Vendor\\Cleanup", "C:\\Program Files\\Vendor\\cleanup.exe", "--quiet", false, "Ready", false},
    {"\\Vendor\\Reports\\Weekly Report", "C:\\Program Files\\Vendor\\report.exe",
     "/weekly \"C:\\Users\\User\\Reports\\\"", true, "Queued", false},
    {"\\Mozilla\\Firefox Default Browser Agent 308046B0AF4A39CB",
     "C:\\Program Files\\Mozilla Firefox\\default-browser-agent.exe", "do-task \"308046B0AF4A39CB\"", true, "Ready",
     false},
    {"\\Mozilla\\Firefox Background Update 308046B0AF4A39CB", "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
     "--MOZ_LOG sync,prependheader,timestamp,append,maxsize:1,Dump:5 --backgroundtask backgroundupdate", true, "Ready",
     false},
    {"\\NVIDIA\\NvDriverUpdateCheckDaily_{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}", "C:\\Windows\\system32\\rundll32.exe",
     "\"C:\\Program Files\\NVIDIA Corporation\\NvContainer\\NvContainerTask.dll\",NvTaskDaily", true, "Ready", true},
};

// Windows' own task folders under \Microsoft\Windows and their tasks.
struct WindowsTaskFolder {
    const char *folder;
    const char *tasks[6];
};

const WindowsTaskFolder windowsTaskFolders[] = {
    {"AppID", {"EDP Policy Manager", "PolicyConverter", "VerifiedPublisherCertStoreCheck", nullptr}},
    {"Application Experience",
     {"Microsoft Compatibility Appraiser", "PcaPatchDbTask", "ProgramDataUpdater", "StartupAppTask", nullptr}},
    {"ApplicationData",
     {"appuriverifierdaily", "appuriverifierinstall", "CleanupTemporaryState", "DsSvcCleanup", nullptr}},
    {"AppxDeploymentClient", {"Pre-staged app cleanup", nullptr}},
    {"Autochk", {"Proxy", nullptr}},
    {"BitLocker", {"BitLocker Encrypt All Drives", "BitLocker MDM policy Refresh", nullptr}},
    {"Bluetooth", {"UninstallDeviceTask", nullptr}},
    {"CertificateServicesClient",
     {"AikCertEnrollTask", "CryptoPolicyTask", "KeyPreGenTask", "SystemTask", "UserTask", nullptr}},
    {"Chkdsk", {"ProactiveScan", "SyspartRepair", nullptr}},
    {"Customer Experience Improvement Program", {"Consolidator", "UsbCeip", nullptr}},
    {"Defrag", {"ScheduledDefrag", nullptr}},
    {"Diagnosis", {"RecommendedTroubleshootingScanner", "Scheduled", nullptr}},
    {"DiskCleanup", {"SilentCleanup", nullptr}},
    {"DiskDiagnostic",
     {"Microsoft-Windows-DiskDiagnosticDataCollector", "Microsoft-Windows-DiskDiagnosticResolver", nullptr}},
    {"DiskFootprint", {"Diagnostics", "StorageSense", nullptr}},
    {"Feedback\\Siuf", {"DmClient", "DmClientOnScenarioDownload", nullptr}},
    {"FileHistory", {"File History (maintenance mode)", nullptr}},
    {"International", {"Synchronize Language Settings", nullptr}},
    {"Location", {"Notifications", "WindowsActionDialog", nullptr}},
    {"Maintenance", {"WinSAT", nullptr}},
    {"MemoryDiagnostic", {"ProcessMemoryDiagnosticEvents", "RunFullMemoryDiagnostic", nullptr}},
    {"Power Efficiency Diagnostics", {"AnalyzeSystem", nullptr}},
    {"Registry", {"RegIdleBackup", nullptr}},
    {"Servicing", {"StartComponentCleanup", nullptr}},
    {"Shell", {"FamilySafetyMonitor", "FamilySafetyRefreshTask", "IndexerAutomaticMaintenance", nullptr}},
    {"SystemRestore", {"SR", nullptr}},
    {"Time Synchronization", {"ForceSynchronizeTime", "SynchronizeTime", nullptr}},
    {"UpdateOrchestrator",
     {"Report policies", "Schedule Scan", "Schedule Scan Static Task", "UpdateModelTask", "USO_UxBroker", nullptr}},
    {"WindowsUpdate", {"Scheduled Start", nullptr}},
    {"Windows Defender",
     {"Windows Defender Cache Maintenance", "Windows Defender Cleanup", "Windows Defender Scheduled Scan",
      "Windows Defender Verification", nullptr}},
    {"Windows Error Reporting", {"QueueReporting", nullptr}},
    {"WDI", {"ResolutionHost", nullptr}},
    {"Wininet", {"CacheTask", nullptr}},
    {"WOF", {"WIM-Hash-Management", "WIM-Hash-Validation", nullptr}},
    {"Work Folders", {"Work Folders Logon Synchronization", "Work Folders Maintenance Work", nullptr}},
    {"Workplace Join", {"Automatic-Device-Join", "Device-Sync", "Recovery-Check", nullptr}},
    {"Flighting\\FeatureConfig", {"ReconcileFeatures", "UsageDataFlushing", "UsageDataReporting", nullptr}},
    {"Input",
     {"LocalUserSyncDataAvailable", "MouseSyncDataAvailable", "PenSyncDataAvailable", "TouchpadSyncDataAvailable",
      nullptr}},
    {"Printing", {"EduPrintProv", "PrinterCleanupTask", nullptr}},
    {"PushToInstall", {"LoginCheck", "Registration", nullptr}},
    {"Speech", {"SpeechModelDownloadTask", nullptr}},
    {"StateRepository", {"MaintenanceTasks", nullptr}},
    {"Sysmain", {"ResPriStaticDbSync", "WsSwapAssessmentTask", nullptr}},
};

void addStartupEntries(const Machine &m, MachineState &s)
{
    const QString cu = QStringLiteral("HKCU\\");
    const QString lm = QStringLiteral("HKLM\\");
    for (const RunEntry &e : runEntries) {
        const QString hive = QString::fromLatin1(e.hive);
        const QString key =
            hive == QLatin1String("HKCU") ? cu + runKey
            : hive == QLatin1String("HKLM")
                ? lm + runKey
                : QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString name = QString::fromUtf8(e.name);
        const QString command = QString::fromUtf8(e.command);
        s.registry.setValue(key, RegistryValue::string(name, command, command.contains(QLatin1Char('%'))));
        if (e.state >= 0) {
            const QString approvedKey =
                (hive == QLatin1String("HKCU") ? cu : lm) + approved +
                (hive == QLatin1String("HKLM32") ? QStringLiteral("Run32") : QStringLiteral("Run"));
            s.registry.setValue(approvedKey, RegistryValue::binary(name, approvedBytes(e.state == 1)));
        }
        placeholder(m, environment::expand(exeOf(command), environment::sessionVariables(s.registry)));
    }
    for (const FolderEntry &e : folderEntries) {
        const QString folder = e.common ? Machine::commonStartupFolder() : Machine::userStartupFolder();
        const QString file = QString::fromUtf8(e.file);
        placeholder(m, folder + QLatin1Char('\\') + file, QByteArray("L\0\0\0", 4));
        if (e.state >= 0)
            s.registry.setValue((e.common ? lm : cu) + approved + QStringLiteral("StartupFolder"),
                                RegistryValue::binary(file, approvedBytes(e.state == 1)));
    }
    for (const StoreEntry &e : storeEntries) {
        const QString key = appData + QString::fromLatin1(e.package) + QLatin1Char('\\') + QString::fromLatin1(e.task);
        s.registry.setValue(key, RegistryValue::dword(QStringLiteral("State"), quint32(e.state)));
        s.registry.setValue(key, RegistryValue::dword(QStringLiteral("UserEnabledStartupOnce"), 1));
    }
}

void addService(MachineState &s, Service svc, bool delayed)
{
    if (svc.state == QLatin1String("Running")) {
        svc.processId = 1000 + quint32(qHash(svc.name) % 30000) * 4;
        svc.acceptStop = true;
    }
    if (svc.pathName.contains(QLatin1String("svchost"), Qt::CaseInsensitive))
        svc.serviceType = QStringLiteral("Share Process");
    s.services.add(svc);
    const QString key = serviceKeyPath(svc.name);
    s.registry.ensureKey(key);
    if (delayed)
        s.registry.setValue(key, RegistryValue::dword(QStringLiteral("DelayedAutoStart"), 1));
}

void addServices(const Machine &m, MachineState &s)
{
    for (const KnownService &k : knownServices) {
        Service svc;
        svc.name = QString::fromLatin1(k.name);
        svc.displayName = QString::fromLatin1(k.display);
        svc.startMode = QString::fromLatin1(k.mode);
        svc.state = QString::fromLatin1(k.state);
        svc.pathName = QString::fromLatin1(k.path);
        svc.description = QStringLiteral("Provides the %1 for Windows.").arg(svc.displayName);
        addService(s, svc, k.delayed);
    }
    int i = 0;
    for (const char *n : moreServiceNames) {
        Service svc;
        svc.name = QString::fromLatin1(n);
        svc.displayName = svc.name + QStringLiteral(" Service");
        svc.startMode = i % 3 == 0   ? QStringLiteral("Auto")
                        : i % 7 == 0 ? QStringLiteral("Disabled")
                                     : QStringLiteral("Manual");
        svc.state = svc.startMode == QLatin1String("Auto") ? QStringLiteral("Running") : QStringLiteral("Stopped");
        svc.pathName = QStringLiteral("C:\\Windows\\system32\\svchost.exe -k netsvcs -p");
        svc.startName = i % 2 ? QStringLiteral("NT AUTHORITY\\LocalService") : QStringLiteral("LocalSystem");
        svc.description = QStringLiteral("Windows service %1.").arg(svc.name);
        addService(s, svc, i % 11 == 0 && svc.startMode == QLatin1String("Auto"));
        ++i;
    }
    for (const char *stem : perUserStems) {
        for (const QString &suffix : {QString(), QStringLiteral("_4b2c1")}) {
            Service svc;
            svc.name = QString::fromLatin1(stem) + suffix;
            svc.displayName = QString::fromLatin1(stem) + (suffix.isEmpty() ? QString() : suffix);
            svc.startMode = suffix.isEmpty() ? QStringLiteral("Manual") : QStringLiteral("Auto");
            svc.state = suffix.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Running");
            svc.pathName = QStringLiteral("C:\\Windows\\system32\\svchost.exe -k UnistackSvcGroup");
            svc.serviceType = QStringLiteral("Unknown");
            svc.description = QStringLiteral("Per-user service %1.").arg(QString::fromLatin1(stem));
            addService(s, svc, false);
        }
    }
    for (const VendorService &v : vendorServices) {
        Service svc;
        svc.name = QString::fromLatin1(v.name);
        svc.displayName = QString::fromLatin1(v.display);
        svc.startMode = QString::fromLatin1(v.mode);
        svc.state = QString::fromLatin1(v.state);
        svc.pathName = QString::fromLatin1(v.path);
        svc.description = QString::fromUtf8(v.description);
        svc.startName = QString::fromLatin1(v.startName);
        svc.acceptPause = svc.name == QLatin1String("VendorSync");
        svc.installDate = QString();
        addService(s, svc,
                   svc.name == QLatin1String("GoogleUpdaterService") || svc.name == QLatin1String("edgeupdate"));
        placeholder(m, exeOf(svc.pathName));
    }
    for (const char *exe :
         {"C:\\Windows\\System32\\svchost.exe", "C:\\Windows\\System32\\spoolsv.exe",
          "C:\\Windows\\System32\\lsass.exe", "C:\\Windows\\System32\\SearchIndexer.exe",
          "C:\\Windows\\System32\\msdtc.exe", "C:\\Windows\\System32\\vssvc.exe", "C:\\Windows\\System32\\sppsvc.exe",
          "C:\\Windows\\System32\\rundll32.exe", "C:\\Windows\\System32\\SecurityHealthSystray.exe"})
        placeholder(m, QString::fromLatin1(exe));
}

void writeTask(const Machine &m, MachineState &s, const QString &path, const taskfiles::Definition &d,
               const QString &status, bool admin)
{
    taskfiles::writeInPlace(m.hostPath(taskfiles::windowsFile(path)),
                            taskfiles::encode(taskfiles::defaultXml(path, d)));
    TaskState &t = s.tasks.ensure(path);
    t.status = status;
    t.adminRequired = admin;
    t.nextRunTime = status == QLatin1String("Ready") && d.enabled ? QStringLiteral("6/10/2025 9:00:00 AM") : QString();
    t.lastRunTime = QStringLiteral("6/9/2025 9:00:01 AM");
}

void addTasks(const Machine &m, MachineState &s)
{
    for (const DemoTask &t : fixedTasks) {
        taskfiles::Definition d;
        d.command = QString::fromUtf8(t.command);
        d.arguments = QString::fromUtf8(t.arguments);
        d.enabled = t.enabled;
        d.author = t.admin ? QStringLiteral("SIMULATED-PC\\Administrator") : QStringLiteral("SIMULATED-PC\\User");
        d.description =
            QStringLiteral("Keeps %1 up to date.").arg(QString::fromUtf8(t.path).section(QLatin1Char('\\'), -1));
        writeTask(m, s, QString::fromUtf8(t.path), d, QString::fromLatin1(t.status), t.admin);
    }
    int i = 0;
    for (const WindowsTaskFolder &f : windowsTaskFolders) {
        for (const char *const *task = f.tasks; *task; ++task, ++i) {
            const QString path = QStringLiteral("\\Microsoft\\Windows\\") + QString::fromLatin1(f.folder) +
                                 QLatin1Char('\\') + QString::fromLatin1(*task);
            taskfiles::Definition d;
            d.author = QStringLiteral("Microsoft Corporation");
            d.command = i % 4 == 0 ? QStringLiteral("%windir%\\system32\\rundll32.exe")
                                   : QStringLiteral("%windir%\\system32\\%1.exe")
                                         .arg(QString::fromLatin1(f.folder)
                                                  .section(QLatin1Char('\\'), -1)
                                                  .remove(QLatin1Char(' '))
                                                  .toLower());
            d.arguments =
                i % 4 == 0
                    ? QStringLiteral("%windir%\\system32\\Windows.Storage.ApplicationData.dll,CleanupTemporaryState")
                    : QString();
            d.enabled = i % 9 != 0;
            d.description = QStringLiteral("Windows maintenance task %1.").arg(QString::fromLatin1(*task));
            writeTask(m, s, path, d, i % 23 == 5 ? QStringLiteral("Running") : QStringLiteral("Ready"), true);
        }
    }
    // Tasks only SYSTEM may read: the program sees their files as denied.
    const QString denied = QStringLiteral("\\Microsoft\\Windows\\Windows Defender");
    s.controls.protectedPaths << ProtectedPath{taskfiles::windowsFile(denied), false};
    s.controls.protectedPaths << ProtectedPath{taskfiles::windowsFile(QStringLiteral("\\Microsoft\\Windows\\WDI")),
                                               true};
    s.controls.dirty = true;
}

void addEnvironment(MachineState &s)
{
    const QString user = environment::userKey();
    const QString machine = environment::machineKey();
    auto set = [&](const QString &key, const char *name, const char *value) {
        const QString v = QString::fromUtf8(value);
        s.registry.setValue(key, RegistryValue::string(QString::fromLatin1(name), v, v.contains(QLatin1Char('%'))));
    };
    set(user, "Path",
        "%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Users\\User\\AppData\\Local\\Programs\\Microsoft VS "
        "Code\\bin;%USERPROFILE%\\.dotnet\\tools");
    set(user, "TEMP", "%USERPROFILE%\\AppData\\Local\\Temp");
    set(user, "TMP", "%USERPROFILE%\\AppData\\Local\\Temp");
    set(user, "OneDrive", "C:\\Users\\User\\OneDrive");
    set(user, "OneDriveConsumer", "C:\\Users\\User\\OneDrive");
    set(user, "GOPATH", "C:\\Users\\User\\go");
    set(user, "EDITOR", "code --wait");
    set(user, "VENDOR_HOME", "%LOCALAPPDATA%\\Vendor;%APPDATA%\\Vendor\\plugins");
    set(machine, "ComSpec", "%SystemRoot%\\system32\\cmd.exe");
    set(machine, "DriverData", "C:\\Windows\\System32\\Drivers\\DriverData");
    set(machine, "NUMBER_OF_PROCESSORS", "8");
    set(machine, "OS", "Windows_NT");
    set(machine, "Path",
        "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;%SYSTEMROOT%"
        "\\System32\\WindowsPowerShell\\v1.0\\;"
        "%SYSTEMROOT%\\System32\\OpenSSH\\;C:\\Program Files\\Git\\cmd;C:\\Program Files\\dotnet\\;"
        "C:\\Program Files (x86)\\NVIDIA Corporation\\PhysX\\Common;C:\\Tools\\missing\\bin");
    set(machine, "PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
    set(machine, "PROCESSOR_ARCHITECTURE", "AMD64");
    set(machine, "PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 154 Stepping 3, GenuineIntel");
    set(machine, "PROCESSOR_LEVEL", "6");
    set(machine, "PROCESSOR_REVISION", "9a03");
    set(machine, "PSModulePath",
        "%ProgramFiles%\\WindowsPowerShell\\Modules;%SystemRoot%\\system32\\WindowsPowerShell\\v1.0\\Modules");
    set(machine, "TEMP", "%SystemRoot%\\TEMP");
    set(machine, "TMP", "%SystemRoot%\\TEMP");
    set(machine, "USERNAME", "SYSTEM");
    set(machine, "windir", "%SystemRoot%");
    set(machine, "JAVA_HOME", "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.2.13-hotspot");
    // Theme preference, read by the window decoration.
    s.registry.setValue(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                        RegistryValue::dword(QStringLiteral("AppsUseLightTheme"), 1));
    s.registry.setValue(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                        RegistryValue::dword(QStringLiteral("SystemUsesLightTheme"), 0));
}

} // namespace

void buildDemoMachine(const Machine &machine)
{
    machine.update([&](MachineState &s) {
        addEnvironment(s);
        addStartupEntries(machine, s);
        addServices(machine, s);
        addTasks(machine, s);
    });
}

} // namespace winsim
