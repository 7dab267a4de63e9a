// The collector scripts the program runs with -File, recognised by file name. Each prints
// what the shipped script prints on Windows, from the simulated machine:
//
// Every listing ends with the line "#LISTING-END" (the task listing with {"type": "end"}); a
// listing cut short by `control fail NAME --stdout` lacks it, as a real one cut short would.
//
// collect_startup_apps.ps1: a CSV header, then one record per entry, every field quoted:
//   "StartupType","Name","Command","Location","Enabled","Publisher","Identity","NameBase64",
//   "LocationBase64","IdentityBase64"
//   Registry  value name, its data, the Run key (HKCU\...\Run, HKLM\...\Run,
//             HKLM\Software\WOW6432Node\...\Run), True/False, "", Registry|<key>|<name>
//   Folder    file name, its path, its path, True/False, "", Folder|<path>
//   Store     package name, "", the task's key, True/False, "", Store|<package family>|<task id>
//   The Base64 columns are Name, Location and Identity as Base64 of their UTF-16 LE code units,
//   a lone surrogate included (the UTF-8 output carries U+FFFD in its place).
//   Enabled comes from the StartupApproved value (first byte even, or no value: enabled) and
//   for Store tasks from State (2 or 4: enabled).
// collect_scheduled_tasks.ps1: one JSON object per line, {"path", "state", "xml"} per task
//   (state: 1 disabled, 2 queued, 3 ready, 4 running); a task or folder the process may not
//   read gives {"type": "error", "message": "Could not read scheduled task '<path>': Access is
//   denied. ..."} (or "Could not check task files in '<folder>': ...") and, once, a warning.
// collect_scheduled_task_folders.ps1: "\" and every folder path below it, one per line.

#include "machine/environment.h"
#include "powershell/dispatcher.h"
#include "powershell/encoded_command.h"
#include "powershell/registry_provider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace winsim::ps {
namespace {

const QString listingEnd = QStringLiteral("#LISTING-END");

const QString approvedRoot =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
const QString systemAppData = QStringLiteral(
    "HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData");

QString quotedCsv(const QStringList &fields)
{
    QStringList quoted;
    for (QString f : fields) {
        f.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        quoted << QLatin1Char('"') + f + QLatin1Char('"');
    }
    return quoted.join(QLatin1Char(','));
}

// The shipped script's record: the seven texts, then name, location and identity as Base64.
QString startupRecord(QStringList fields)
{
    for (const int i : {1, 3, 6})
        fields << QString::fromLatin1(encodeCommand(fields.at(i)));
    return quotedCsv(fields);
}

QString trueFalse(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

bool approvedEnabled(const Registry &registry, const QString &key, const QString &name)
{
    const RegistryKey *k = registry.key(key);
    const RegistryValue *v = k ? k->value(name) : nullptr;
    if (!v)
        return true;
    if (v->kind == ValueKind::Binary)
        return v->bytes.isEmpty() || (uchar(v->bytes.at(0)) & 1) == 0;
    return (v->number & 1) == 0;
}

void collectStartupApps(PsContext &ctx)
{
    const MachineState s = ctx.machine().load();
    ctx.output(quotedCsv({QStringLiteral("StartupType"), QStringLiteral("Name"), QStringLiteral("Command"),
                          QStringLiteral("Location"), QStringLiteral("Enabled"), QStringLiteral("Publisher"),
                          QStringLiteral("Identity"), QStringLiteral("NameBase64"), QStringLiteral("LocationBase64"),
                          QStringLiteral("IdentityBase64")}));
    const struct {
        QString runKey;
        QString approvedKey;
    } runKeys[] = {
        {QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
         QStringLiteral("HKCU\\") + approvedRoot + QStringLiteral("Run")},
        {QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
         QStringLiteral("HKLM\\") + approvedRoot + QStringLiteral("Run")},
        {QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
         QStringLiteral("HKLM\\") + approvedRoot + QStringLiteral("Run32")},
    };
    for (const auto &run : runKeys) {
        const RegistryKey *k = s.registry.key(run.runKey);
        if (!k)
            continue;
        for (const RegistryValue &v : k->values) {
            if (v.name.isEmpty())
                continue;
            ctx.output(startupRecord({QStringLiteral("Registry"), v.name, v.regDisplay(), k->path,
                                      trueFalse(approvedEnabled(s.registry, run.approvedKey, v.name)), QString(),
                                      QStringLiteral("Registry|") + k->path + QLatin1Char('|') + v.name}));
        }
    }
    const struct {
        QString folder;
        QString approvedKey;
    } folders[] = {
        {Machine::userStartupFolder(), QStringLiteral("HKCU\\") + approvedRoot + QStringLiteral("StartupFolder")},
        {Machine::commonStartupFolder(), QStringLiteral("HKLM\\") + approvedRoot + QStringLiteral("StartupFolder")},
    };
    for (const auto &f : folders) {
        const QString host = ctx.machine().hostPath(f.folder);
        if (host.isEmpty() || s.controls.isDenied(f.folder, ctx.elevated()))
            continue;
        const QFileInfoList files =
            QDir(host).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &file : files) {
            if (file.fileName().compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0)
                continue;
            const QString path = ctx.machine().drive().toWindows(file.filePath());
            ctx.output(startupRecord({QStringLiteral("Folder"), file.fileName(), path, path,
                                      trueFalse(approvedEnabled(s.registry, f.approvedKey, file.fileName())), QString(),
                                      QStringLiteral("Folder|") + path}));
        }
    }
    for (const QString &package : s.registry.subKeyNames(systemAppData)) {
        const QString packageKey = systemAppData + QLatin1Char('\\') + package;
        for (const QString &task : s.registry.subKeyNames(packageKey)) {
            const RegistryKey *k = s.registry.key(packageKey + QLatin1Char('\\') + task);
            const RegistryValue *state = k ? k->value(QStringLiteral("State")) : nullptr;
            if (!state)
                continue;
            ctx.output(startupRecord({QStringLiteral("Store"), package.section(QLatin1Char('_'), 0, 0), QString(),
                                      k->path, trueFalse(state->number == 2 || state->number == 4), QString(),
                                      QStringLiteral("Store|") + package + QLatin1Char('|') + task}));
        }
    }
    ctx.output(listingEnd);
}

QString taskPathOf(const Machine &machine, const QString &hostPath)
{
    const QString windows = machine.drive().toWindows(hostPath);
    const QString rest = windows.mid(taskfiles::tasksFolder().size());
    return rest.isEmpty() ? QStringLiteral("\\") : rest;
}

void printJson(PsContext &ctx, const Json &record)
{
    ctx.output(QString::fromStdString(record.dump()));
}

void collectScheduledTasks(PsContext &ctx)
{
    const MachineState s = ctx.machine().load();
    const Machine &m = ctx.machine();
    const QString root = m.hostPath(taskfiles::tasksFolder());
    bool denied = false;
    auto deniedRecord = [&](const QString &message) {
        denied = true;
        Json r;
        r["type"] = "error";
        r["message"] = jsonText(message);
        r["diagnostic"] = "System.UnauthorizedAccessException: Access is denied. (Exception from HRESULT: "
                          "0x80070005 (E_ACCESSDENIED))";
        printJson(ctx, r);
    };
    // Folders this process may not read are reported once and not walked.
    QStringList deniedFolders;
    QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList folderPaths;
    while (dirs.hasNext())
        folderPaths << dirs.next();
    std::sort(folderPaths.begin(), folderPaths.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &host : folderPaths) {
        const QString windows = m.drive().toWindows(host);
        bool below = false;
        for (const QString &d : deniedFolders)
            below = below || DrivePaths::isAtOrBelow(windows, d);
        if (below || !s.controls.isDenied(windows, ctx.elevated()))
            continue;
        deniedFolders << windows;
        deniedRecord(QStringLiteral("Could not check task files in '%1': Access is denied. Administrator access may "
                                    "be required.")
                         .arg(taskPathOf(m, host)));
    }
    for (const TaskFile &t : taskfiles::list(m.drive())) {
        const QString windows = taskfiles::windowsFile(t.taskPath);
        bool below = false;
        for (const QString &d : deniedFolders)
            below = below || DrivePaths::isAtOrBelow(windows, d);
        if (below)
            continue;
        if (s.controls.isDenied(windows, ctx.elevated())) {
            deniedRecord(QStringLiteral("Could not read scheduled task '%1': Access is denied. Administrator access "
                                        "may be required.")
                             .arg(t.taskPath));
            continue;
        }
        QFile file(t.hostPath);
        std::optional<QString> xml;
        if (file.open(QIODevice::ReadOnly))
            xml = taskfiles::decode(file.readAll());
        if (!xml) {
            Json r;
            r["type"] = "error";
            r["message"] =
                jsonText(QStringLiteral("Could not read scheduled task '%1': The task definition is not readable text.")
                             .arg(t.taskPath));
            printJson(ctx, r);
            continue;
        }
        const TaskState *state = s.tasks.find(t.taskPath);
        int number = 3;
        if (!taskfiles::enabledIn(*xml).value_or(true))
            number = 1;
        else if (state && state->status == QLatin1String("Running"))
            number = 4;
        else if (state && state->status == QLatin1String("Queued"))
            number = 2;
        Json r;
        r["path"] = jsonText(t.taskPath);
        r["state"] = number;
        r["xml"] = jsonText(*xml);
        printJson(ctx, r);
    }
    if (denied) {
        Json w;
        w["type"] = "warning";
        w["message"] = "Some scheduled tasks could not be read without administrator access.";
        printJson(ctx, w);
    }
    printJson(ctx, Json{{"type", "end"}});
}

void collectTaskFolders(PsContext &ctx)
{
    const MachineState s = ctx.machine().load();
    const Machine &m = ctx.machine();
    const QString root = m.hostPath(taskfiles::tasksFolder());
    QStringList folders;
    QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (dirs.hasNext())
        folders << dirs.next();
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    ctx.output(QStringLiteral("\\"));
    QStringList denied;
    for (const QString &host : folders) {
        const QString windows = m.drive().toWindows(host);
        bool below = false;
        for (const QString &d : denied)
            below = below || DrivePaths::isAtOrBelow(windows, d);
        if (below)
            continue;
        // A folder the process may not read is seen in its parent, its subfolders are not.
        if (s.controls.isDenied(windows, ctx.elevated()))
            denied << windows;
        ctx.output(taskPathOf(m, host));
    }
    ctx.output(listingEnd);
}

} // namespace

void addCollectorRecognisers(Dispatcher &d)
{
    d.add(std::make_unique<FileRecogniser>(QStringLiteral("collect-startup-apps"),
                                           QStringLiteral("collect_startup_apps.ps1"), collectStartupApps));
    d.add(std::make_unique<FileRecogniser>(QStringLiteral("collect-scheduled-tasks"),
                                           QStringLiteral("collect_scheduled_tasks.ps1"), collectScheduledTasks));
    d.add(std::make_unique<FileRecogniser>(QStringLiteral("collect-scheduled-task-folders"),
                                           QStringLiteral("collect_scheduled_task_folders.ps1"), collectTaskFolders));
}

} // namespace winsim::ps
