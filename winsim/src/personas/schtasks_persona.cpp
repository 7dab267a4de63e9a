#include "personas/personas.h"

#include <QFile>
#include <QFileInfo>

namespace winsim {
namespace {

struct Options {
    QString verb; // query, change, delete, run, end, create
    QString taskName;
    QString taskRun;  // /tr
    QString schedule; // /sc
    QString runLevel; // /rl
    QString format = QStringLiteral("TABLE");
    bool noHeader = false;
    bool enable = false;
    bool disable = false;
    bool force = false;
    QString badOption;
};

Options parse(const QStringList &argv)
{
    Options o;
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString a = argv.at(i);
        if (a.size() < 2 || (a.at(0) != QLatin1Char('/') && a.at(0) != QLatin1Char('-'))) {
            o.badOption = a;
            return o;
        }
        const QString w = a.mid(1).toLower();
        if (o.verb.isEmpty() &&
            (w == QLatin1String("query") || w == QLatin1String("change") || w == QLatin1String("delete") ||
             w == QLatin1String("run") || w == QLatin1String("end") || w == QLatin1String("create"))) {
            o.verb = w;
        } else if (w == QLatin1String("tr") && i + 1 < argv.size()) {
            o.taskRun = argv.at(++i);
        } else if (w == QLatin1String("sc") && i + 1 < argv.size()) {
            o.schedule = argv.at(++i).toUpper();
        } else if (w == QLatin1String("rl") && i + 1 < argv.size()) {
            o.runLevel = argv.at(++i).toUpper();
        } else if (w == QLatin1String("tn") && i + 1 < argv.size()) {
            o.taskName = argv.at(++i);
        } else if (w == QLatin1String("fo") && i + 1 < argv.size()) {
            o.format = argv.at(++i).toUpper();
        } else if (w == QLatin1String("nh")) {
            o.noHeader = true;
        } else if (w == QLatin1String("enable")) {
            o.enable = true;
        } else if (w == QLatin1String("disable")) {
            o.disable = true;
        } else if (w == QLatin1String("f")) {
            o.force = true;
        } else if (w == QLatin1String("v") || w == QLatin1String("hresult")) {
        } else {
            o.badOption = a;
            return o;
        }
    }
    return o;
}

struct Found {
    QString taskPath; // as on disk
    QString hostPath;
    QString windowsPath;
};

std::optional<Found> findTask(const Machine &machine, const QString &taskName)
{
    const auto path = taskfiles::normaliseTaskPath(taskName);
    if (!path)
        return std::nullopt;
    // Task names are names, not file-system paths: "." and ".." name no folder above.
    for (const QString &segment : path->split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    const QString windows = taskfiles::windowsFile(*path);
    const QString host = machine.hostPath(windows);
    if (!QFileInfo(host).isFile())
        return std::nullopt;
    QString onDisk = machine.drive().toWindows(host).mid(taskfiles::tasksFolder().size());
    return Found{onDisk, host, windows};
}

QString statusOf(const MachineState &s, const QString &taskPath, const QString &hostPath)
{
    QFile f(hostPath);
    std::optional<bool> enabled;
    if (f.open(QIODevice::ReadOnly))
        if (const auto xml = taskfiles::decode(f.readAll()))
            enabled = taskfiles::enabledIn(*xml);
    if (enabled && !*enabled)
        return QStringLiteral("Disabled");
    const TaskState *t = s.tasks.find(taskPath);
    return t ? t->status : QStringLiteral("Ready");
}

QString nextRun(const MachineState &s, const QString &taskPath)
{
    const TaskState *t = s.tasks.find(taskPath);
    return t && !t->nextRunTime.isEmpty() ? t->nextRunTime : QStringLiteral("N/A");
}

int accessDenied(Invocation &inv)
{
    inv.err(QStringLiteral("ERROR: Access is denied."));
    return 1;
}

bool mayChange(const MachineState &s, const Invocation &inv, const Found &f)
{
    if (s.controls.isDenied(f.windowsPath, inv.elevated()))
        return false;
    const TaskState *t = s.tasks.find(f.taskPath);
    return inv.elevated() || !t || !t->adminRequired;
}

int query(Invocation &inv, const Options &o)
{
    const MachineState s = inv.machine().load();
    QList<TaskFile> tasks;
    if (!o.taskName.isEmpty()) {
        const auto f = findTask(inv.machine(), o.taskName);
        if (!f) {
            inv.err(QStringLiteral("ERROR: The system cannot find the file specified."));
            return 1;
        }
        if (s.controls.isDenied(f->windowsPath, inv.elevated()))
            return accessDenied(inv);
        tasks << TaskFile{f->taskPath, f->hostPath};
    } else {
        for (const TaskFile &t : taskfiles::list(inv.machine().drive()))
            if (!s.controls.isDenied(taskfiles::windowsFile(t.taskPath), inv.elevated()))
                tasks << t;
    }
    if (o.format == QLatin1String("CSV")) {
        if (!o.noHeader)
            inv.out(QStringLiteral("\"TaskName\",\"Next Run Time\",\"Status\""));
        for (const TaskFile &t : tasks)
            inv.out(QStringLiteral("\"%1\",\"%2\",\"%3\"")
                        .arg(t.taskPath, nextRun(s, t.taskPath), statusOf(s, t.taskPath, t.hostPath)));
        return 0;
    }
    if (o.format == QLatin1String("LIST")) {
        for (const TaskFile &t : tasks) {
            inv.out(QString());
            inv.out(QStringLiteral("Folder: ") + (t.taskPath.section(QLatin1Char('\\'), 0, -2).isEmpty()
                                                      ? QStringLiteral("\\")
                                                      : t.taskPath.section(QLatin1Char('\\'), 0, -2)));
            inv.out(QStringLiteral("HostName:      SIMULATED-PC"));
            inv.out(QStringLiteral("TaskName:      ") + t.taskPath);
            inv.out(QStringLiteral("Next Run Time: ") + nextRun(s, t.taskPath));
            inv.out(QStringLiteral("Status:        ") + statusOf(s, t.taskPath, t.hostPath));
            inv.out(QStringLiteral("Logon Mode:    Interactive only"));
        }
        return 0;
    }
    QString folder;
    for (const TaskFile &t : tasks) {
        QString f = t.taskPath.section(QLatin1Char('\\'), 0, -2);
        if (f.isEmpty())
            f = QStringLiteral("\\");
        if (f != folder || folder.isEmpty()) {
            folder = f;
            inv.out(QString());
            inv.out(QStringLiteral("Folder: ") + folder);
            if (!o.noHeader) {
                inv.out(QStringLiteral("TaskName                                 Next Run Time          Status"));
                inv.out(
                    QStringLiteral("======================================== ====================== ==============="));
            }
        }
        QString name = t.taskPath.section(QLatin1Char('\\'), -1);
        if (name.size() > 40)
            name = name.left(37) + QStringLiteral("...");
        inv.out(name.leftJustified(41) + nextRun(s, t.taskPath).leftJustified(23) +
                statusOf(s, t.taskPath, t.hostPath));
    }
    return 0;
}

int change(Invocation &inv, const Options &o)
{
    if (o.taskName.isEmpty() || (o.enable == o.disable)) {
        inv.err(QStringLiteral("ERROR: Invalid syntax.\r\nType \"SCHTASKS /CHANGE /?\" for usage."));
        return 1;
    }
    const auto f = findTask(inv.machine(), o.taskName);
    if (!f) {
        inv.err(QStringLiteral("ERROR: The specified task name \"%1\" does not exist in the system.").arg(o.taskName));
        return 1;
    }
    if (!mayChange(inv.machine().load(), inv, *f))
        return accessDenied(inv);
    QFile file(f->hostPath);
    std::optional<QString> xml;
    if (file.open(QIODevice::ReadOnly))
        xml = taskfiles::decode(file.readAll());
    file.close();
    if (!xml) {
        inv.err(QStringLiteral("ERROR: The task XML is malformed."));
        return 1;
    }
    taskfiles::writeInPlace(f->hostPath, taskfiles::encode(taskfiles::withEnabled(*xml, o.enable)));
    inv.effect(QStringLiteral("%1 task %2")
                   .arg(o.enable ? QStringLiteral("enabled") : QStringLiteral("disabled"), f->taskPath));
    inv.out(QStringLiteral("SUCCESS: The parameters of scheduled task \"%1\" have been changed.").arg(o.taskName));
    return 0;
}

// As on Windows, "/tn *" is every task on the computer: a program that lets "*" through as a
// task path loses them all here too.
int removeEveryTask(Invocation &inv, const Options &o)
{
    if (!o.force) {
        inv.err(QStringLiteral("ERROR: Invalid syntax. /F is required to delete all tasks."));
        return 1;
    }
    const MachineState s = inv.machine().load();
    bool denied = false;
    for (const TaskFile &t : taskfiles::list(inv.machine().drive())) {
        const Found f{t.taskPath, t.hostPath, taskfiles::windowsFile(t.taskPath)};
        if (!mayChange(s, inv, f)) {
            denied = true;
            continue;
        }
        QFile::remove(f.hostPath);
        inv.machine().update([&](MachineState &state) { state.tasks.remove(f.taskPath); });
        inv.effect(QStringLiteral("deleted task %1").arg(f.taskPath));
    }
    if (denied)
        return accessDenied(inv);
    inv.out(QStringLiteral("SUCCESS: The scheduled task \"*\" was successfully deleted."));
    return 0;
}

int remove(Invocation &inv, const Options &o)
{
    if (o.taskName.isEmpty()) {
        inv.err(QStringLiteral("ERROR: Invalid syntax.\r\nType \"SCHTASKS /DELETE /?\" for usage."));
        return 1;
    }
    if (o.taskName == QLatin1String("*"))
        return removeEveryTask(inv, o);
    const auto f = findTask(inv.machine(), o.taskName);
    if (!f) {
        inv.err(QStringLiteral("ERROR: The system cannot find the file specified."));
        return 1;
    }
    if (!mayChange(inv.machine().load(), inv, *f))
        return accessDenied(inv);
    if (!o.force) {
        inv.outText(QStringLiteral("WARNING: Are you sure you want to remove the task \"%1\" (Y/N)? ").arg(o.taskName));
        char answer[16] = {};
        if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
            inv.out(QString());
            return 1;
        }
    }
    QFile::remove(f->hostPath);
    inv.machine().update([&](MachineState &s) { s.tasks.remove(f->taskPath); });
    inv.effect(QStringLiteral("deleted task %1").arg(f->taskPath));
    inv.out(QStringLiteral("SUCCESS: The scheduled task \"%1\" was successfully deleted.").arg(o.taskName));
    return 0;
}

int runOrEnd(Invocation &inv, const Options &o)
{
    const auto f = findTask(inv.machine(), o.taskName);
    if (!f) {
        inv.err(QStringLiteral("ERROR: The system cannot find the file specified."));
        return 1;
    }
    const bool run = o.verb == QLatin1String("run");
    inv.machine().update([&](MachineState &s) {
        s.tasks.ensure(f->taskPath).status = run ? QStringLiteral("Running") : QStringLiteral("Ready");
    });
    inv.effect(QStringLiteral("%1 task %2").arg(run ? QStringLiteral("ran") : QStringLiteral("ended"), f->taskPath));
    inv.out(
        run ? QStringLiteral("SUCCESS: Attempted to run the scheduled task \"%1\".").arg(o.taskName)
            : QStringLiteral("SUCCESS: The scheduled task \"%1\" has been terminated successfully.").arg(o.taskName));
    return 0;
}

// --- /create: the sign-in tasks the program registers (ONLOGON) ---

// "/tr" as Task Scheduler splits it: a quoted program or the text up to the first blank,
// then the arguments.
std::pair<QString, QString> splitTaskRun(const QString &taskRun)
{
    const QString text = taskRun.trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close > 0)
            return {text.mid(1, close - 1), text.mid(close + 1).trimmed()};
        return {text.mid(1), QString()};
    }
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {text, QString()};
    return {text.left(blank), text.mid(blank + 1).trimmed()};
}

bool askYes(Invocation &inv, const QString &question)
{
    inv.outText(question);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
        inv.out(QString());
        return false;
    }
    return true;
}

int create(Invocation &inv, const Options &o)
{
    static const QStringList levels{QStringLiteral("LIMITED"), QStringLiteral("HIGHEST")};
    if (o.taskName.isEmpty() || o.taskRun.trimmed().isEmpty() || o.schedule.isEmpty() ||
        (!o.runLevel.isEmpty() && !levels.contains(o.runLevel))) {
        inv.err(QStringLiteral("ERROR: Invalid syntax.\r\nType \"SCHTASKS /CREATE /?\" for usage."));
        return 1;
    }
    // Only the trigger the program uses is simulated.
    if (o.schedule != QLatin1String("ONLOGON")) {
        inv.err(QStringLiteral("ERROR: Invalid value for /SC option."));
        return 1;
    }
    const auto path = taskfiles::normaliseTaskPath(o.taskName);
    if (!path) {
        inv.err(QStringLiteral("ERROR: The filename, directory name, or volume label syntax is incorrect."));
        return 1;
    }
    const bool highest = o.runLevel == QLatin1String("HIGHEST");
    // A task that runs with the highest rights, or that starts at every user's sign-in, may
    // only be registered by an administrator.
    if (!inv.elevated())
        return accessDenied(inv);

    const QString windows = taskfiles::windowsFile(*path);
    const QString host = inv.machine().hostPath(windows);
    if (inv.machine().load().controls.isDenied(windows, inv.elevated()))
        return accessDenied(inv);
    if (QFileInfo::exists(host) && !o.force &&
        !askYes(inv, QStringLiteral("WARNING: The task name \"%1\" already exists. Do you want to replace it (Y/N)? ")
                         .arg(o.taskName)))
        return 1;

    taskfiles::Definition definition;
    const auto [command, arguments] = splitTaskRun(o.taskRun);
    definition.command = command;
    definition.arguments = arguments;
    QString xml = taskfiles::defaultXml(*path, definition);
    if (highest)
        xml.replace(QStringLiteral("<RunLevel>LeastPrivilege</RunLevel>"),
                    QStringLiteral("<RunLevel>HighestAvailable</RunLevel>"));
    taskfiles::writeInPlace(host, taskfiles::encode(xml));
    inv.machine().update([&](MachineState &s) {
        TaskState &state = s.tasks.ensure(*path);
        state.status = QStringLiteral("Ready");
        state.adminRequired = true;
    });
    inv.effect(QStringLiteral("created task %1").arg(*path));
    inv.out(QStringLiteral("SUCCESS: The scheduled task \"%1\" has successfully been created.").arg(o.taskName));
    return 0;
}

} // namespace

int runSchtasks(Invocation &inv)
{
    const Options o = parse(inv.argv());
    if (!o.badOption.isEmpty() || (o.verb.isEmpty() && !inv.argv().isEmpty())) {
        inv.setUnrecognised();
        inv.err(QStringLiteral("ERROR: Invalid argument/option - '%1'.\r\nType \"SCHTASKS /?\" for usage.")
                    .arg(o.badOption.isEmpty() ? inv.argv().value(0) : o.badOption));
        return 1;
    }
    const QString verb = o.verb.isEmpty() ? QStringLiteral("query") : o.verb;
    inv.setRecognised(QStringLiteral("schtasks-") + verb);
    if (const auto code = inv.injectedFailure())
        return *code;
    if (verb == QLatin1String("query"))
        return query(inv, o);
    if (verb == QLatin1String("change"))
        return change(inv, o);
    if (verb == QLatin1String("delete"))
        return remove(inv, o);
    if (verb == QLatin1String("create"))
        return create(inv, o);
    return runOrEnd(inv, o);
}

} // namespace winsim
