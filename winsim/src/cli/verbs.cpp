#include "cli/verbs.h"

#include "machine/demo_machine.h"
#include "machine/environment.h"
#include "machine/machine.h"
#include "machine/state_files.h"
#include "personas/invocation.h"
#include "powershell/dispatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace winsim {
namespace {

void print(const QString &text)
{
    const QByteArray b = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void printErr(const QString &text)
{
    const QByteArray b = (QStringLiteral("winsim: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

struct UsageError {
    QString text;
};

// Options of the form --name VALUE (or --flag) after the positional words.
struct Args {
    QStringList words;
    QMap<QString, QString> options;
    QStringList flags;
};

Args splitArgs(const QStringList &in, const QStringList &valued)
{
    Args a;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QString &w = in.at(i);
        if (w.startsWith(QLatin1String("--")) && w.size() > 2) {
            const QString name = w.mid(2);
            if (valued.contains(name)) {
                if (i + 1 >= in.size())
                    throw UsageError{QStringLiteral("%1 needs a value").arg(w)};
                a.options.insert(name, in.at(++i));
            } else {
                a.flags << name;
            }
        } else {
            a.words << w;
        }
    }
    return a;
}

QString need(const Args &a, qsizetype index, const QString &what)
{
    if (index >= a.words.size())
        throw UsageError{QStringLiteral("missing %1").arg(what)};
    return a.words.at(index);
}

// What "recognised" can be in the journal: the recognisers' names and the other personas'.
QStringList knownFailureKinds()
{
    static const QStringList kinds = [] {
        QStringList all;
        for (const auto &r : ps::Dispatcher::builtins().recognisers())
            all << r->name();
        for (const char *verb : {"query", "change", "delete", "run", "end"})
            all << QStringLiteral("schtasks-") + QLatin1String(verb);
        for (const char *command : {"delete", "start", "stop", "qc", "query"})
            all << QStringLiteral("sc-") + QLatin1String(command);
        // A persona's own name fails every one of its runs.
        for (const char *persona : {"powershell", "schtasks", "sc", "cmd", "explorer", "taskmgr", "mmc"})
            all << QLatin1String(persona);
        all << QStringLiteral("powershell-help") << QStringLiteral("cmd-shell") << QStringLiteral("cmd-echo")
            << QStringLiteral("cmd-exit") << QStringLiteral("cmd-run") << QStringLiteral("explorer")
            << QStringLiteral("taskmgr") << QStringLiteral("mmc");
        all.removeDuplicates();
        return all;
    }();
    return kinds;
}

QString canonicalKey(const QString &key)
{
    const auto c = Registry::canonicalPath(key);
    if (!c)
        throw UsageError{QStringLiteral("not a registry key: %1 (start with HKCU\\ or HKLM\\)").arg(key)};
    return *c;
}

RegistryValue parseValue(const QString &name, const QString &kindName, const QString &data)
{
    const auto kind = regKindFromName(kindName);
    if (!kind)
        throw UsageError{QStringLiteral("unknown kind %1 (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, "
                                        "REG_MULTI_SZ)")
                             .arg(kindName)};
    RegistryValue v;
    v.name = name == QLatin1String("(Default)") || name == QLatin1String("@") ? QString() : name;
    v.kind = *kind;
    bool ok = true;
    switch (*kind) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        v.text = data;
        break;
    case ValueKind::MultiString:
        v.lines = data.split(QStringLiteral("\\0"));
        break;
    case ValueKind::DWord:
    case ValueKind::QWord:
        v.number = data.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? data.mid(2).toULongLong(&ok, 16)
                                                                             : data.toULongLong(&ok, 10);
        if (*kind == ValueKind::DWord && v.number > 0xFFFFFFFFull)
            ok = false;
        break;
    case ValueKind::Binary:
        if (data.contains(QLatin1Char(','))) {
            for (const QString &part : data.split(QLatin1Char(','))) {
                const uint b = part.trimmed().toUInt(&ok, 0);
                if (!ok || b > 255) {
                    ok = false;
                    break;
                }
                v.bytes.append(char(b));
            }
        } else {
            QString hex = data;
            hex.remove(QLatin1Char(' '));
            static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
            ok = hexDigits.match(hex).hasMatch();
            v.bytes = QByteArray::fromHex(hex.toLatin1());
        }
        break;
    }
    if (!ok)
        throw UsageError{QStringLiteral("%1 is not valid data for %2").arg(data, kindName)};
    return v;
}

int regVerb(Machine &m, const Args &a)
{
    const QString sub = need(a, 1, QStringLiteral("reg set|delete|query|admin"));
    const QString key = canonicalKey(need(a, 2, QStringLiteral("KEY")));
    if (sub == QLatin1String("set")) {
        const RegistryValue v =
            parseValue(need(a, 3, QStringLiteral("NAME")), need(a, 4, QStringLiteral("KIND")), a.words.value(5));
        if (a.words.size() < 6)
            throw UsageError{QStringLiteral("missing DATA")};
        m.update([&](MachineState &s) { s.registry.setValue(key, v); });
        return 0;
    }
    if (sub == QLatin1String("delete")) {
        const bool done = m.update([&](MachineState &s) {
            return a.words.size() > 3 ? s.registry.removeValue(key, a.words.at(3)) : s.registry.removeKey(key);
        });
        if (!done) {
            printErr(QStringLiteral("no such key or value"));
            return 1;
        }
        return 0;
    }
    if (sub == QLatin1String("admin")) {
        const QString onOff = need(a, 3, QStringLiteral("on|off"));
        m.update([&](MachineState &s) { s.registry.setAdminRequired(key, onOff == QLatin1String("on")); });
        return 0;
    }
    if (sub == QLatin1String("query")) {
        const MachineState s = m.load();
        const RegistryKey *k = s.registry.key(key);
        if (!k) {
            print(QStringLiteral("ERROR: The system was unable to find the specified registry key or value."));
            return 1;
        }
        print(QString());
        print(Registry::longHiveName(k->path) +
              (k->adminRequired ? QStringLiteral("    (administrator needed)") : QString()));
        for (const RegistryValue &v : k->values)
            print(
                QStringLiteral("    %1    %2    %3")
                    .arg(v.name.isEmpty() ? QStringLiteral("(Default)") : v.name, regKindName(v.kind), v.regDisplay()));
        print(QString());
        for (const QString &child : s.registry.subKeyNames(k->path))
            print(Registry::longHiveName(k->path) + QLatin1Char('\\') + child);
        return 0;
    }
    throw UsageError{QStringLiteral("unknown reg verb %1").arg(sub)};
}

int serviceVerb(Machine &m, const Args &a)
{
    const QString sub = need(a, 1, QStringLiteral("service add|set|delete|list"));
    if (sub == QLatin1String("list")) {
        const MachineState state = m.load();
        for (const Service &s : state.services.all())
            print(QStringLiteral("%1\t%2\t%3\t%4").arg(s.name, s.startMode, s.state, s.displayName));
        return 0;
    }
    const QString name = need(a, 2, QStringLiteral("NAME"));
    if (name.isEmpty())
        throw UsageError{QStringLiteral("a service name cannot be empty")};
    if (sub == QLatin1String("add")) {
        Service s;
        s.name = name;
        s.displayName = a.options.value(QStringLiteral("display"), name);
        s.description = a.options.value(QStringLiteral("description"));
        s.pathName = a.options.value(QStringLiteral("path"), QStringLiteral("C:\\Program Files\\%1\\%1.exe").arg(name));
        bool delayed = false;
        if (a.options.contains(QStringLiteral("start-mode"))) {
            const auto mode = normaliseStartMode(a.options.value(QStringLiteral("start-mode")), &delayed);
            if (!mode)
                throw UsageError{
                    QStringLiteral("not a start mode: %1").arg(a.options.value(QStringLiteral("start-mode")))};
            s.startMode = *mode;
        }
        if (a.options.contains(QStringLiteral("state")))
            s.setField(QStringLiteral("state"), a.options.value(QStringLiteral("state")));
        m.update([&](MachineState &st) {
            st.services.add(s);
            st.registry.ensureKey(serviceKeyPath(name));
            if (delayed)
                st.registry.setValue(serviceKeyPath(name), RegistryValue::dword(QStringLiteral("DelayedAutoStart"), 1));
        });
        return 0;
    }
    if (sub == QLatin1String("delete")) {
        const bool removed = m.update([&](MachineState &st) {
            st.registry.removeKey(serviceKeyPath(name));
            return st.services.remove(name);
        });
        if (!removed) {
            printErr(QStringLiteral("no service %1").arg(name));
            return 1;
        }
        return 0;
    }
    if (sub == QLatin1String("set")) {
        const QString field = need(a, 3, QStringLiteral("FIELD"));
        const QString value = need(a, 4, QStringLiteral("VALUE"));
        return m.update([&](MachineState &st) {
            Service *s = st.services.find(name);
            if (!s) {
                printErr(QStringLiteral("no service %1").arg(name));
                return 1;
            }
            if (field.compare(QLatin1String("delayedAutoStart"), Qt::CaseInsensitive) == 0) {
                const bool on =
                    value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                st.registry.setValue(serviceKeyPath(s->name),
                                     RegistryValue::dword(QStringLiteral("DelayedAutoStart"), on));
                return 0;
            }
            bool delayed = false;
            if (field.compare(QLatin1String("startMode"), Qt::CaseInsensitive) == 0 &&
                normaliseStartMode(value, &delayed) && delayed)
                st.registry.setValue(serviceKeyPath(s->name),
                                     RegistryValue::dword(QStringLiteral("DelayedAutoStart"), 1));
            if (!s->setField(field, value))
                throw UsageError{QStringLiteral("unknown field %1 (%2, delayedAutoStart)")
                                     .arg(field, Service::fieldNames().join(QStringLiteral(", ")))};
            st.services.touch();
            return 0;
        });
    }
    throw UsageError{QStringLiteral("unknown service verb %1").arg(sub)};
}

int taskVerb(Machine &m, const Args &a)
{
    const QString sub = need(a, 1, QStringLiteral("task add|enable|disable|delete|status|list"));
    if (sub == QLatin1String("list")) {
        const MachineState s = m.load();
        for (const TaskFile &t : taskfiles::list(m.drive())) {
            QFile f(t.hostPath);
            std::optional<bool> enabled;
            if (f.open(QIODevice::ReadOnly))
                if (const auto xml = taskfiles::decode(f.readAll()))
                    enabled = taskfiles::enabledIn(*xml);
            const TaskState *st = s.tasks.find(t.taskPath);
            print(QStringLiteral("%1\t%2\t%3")
                      .arg(t.taskPath, enabled.value_or(true) ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                           st ? st->status : QStringLiteral("Ready")));
        }
        return 0;
    }
    const QString givenPath = need(a, 2, QStringLiteral("TASKPATH"));
    // Task names are names: ".." would reach a file outside the task folder. Checked on the
    // text as given, before normalising could fold the segments away.
    for (const QString &segment : givenPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw UsageError{QStringLiteral("a task path cannot hold . or .. segments: %1").arg(givenPath)};
    const auto taskPath = taskfiles::normaliseTaskPath(givenPath);
    if (!taskPath)
        throw UsageError{QStringLiteral("not a task path")};
    const QString windows = taskfiles::windowsFile(*taskPath);
    const QString host = m.hostPath(windows);
    if (sub == QLatin1String("add")) {
        QString xml;
        if (a.options.contains(QStringLiteral("xml"))) {
            QFile f(a.options.value(QStringLiteral("xml")));
            if (!f.open(QIODevice::ReadOnly))
                throw UsageError{QStringLiteral("cannot read %1").arg(f.fileName())};
            const auto decoded = taskfiles::decode(f.readAll());
            if (!decoded)
                throw UsageError{QStringLiteral("%1 is not UTF-8 or UTF-16 text").arg(f.fileName())};
            xml = *decoded;
        } else {
            taskfiles::Definition d;
            d.command = a.options.value(QStringLiteral("command"), d.command);
            d.arguments = a.options.value(QStringLiteral("arguments"));
            d.description = a.options.value(QStringLiteral("description"));
            d.enabled = !a.flags.contains(QStringLiteral("disabled"));
            xml = taskfiles::defaultXml(*taskPath, d);
        }
        taskfiles::writeInPlace(host, taskfiles::encode(xml));
        m.update([&](MachineState &s) {
            TaskState &t = s.tasks.ensure(*taskPath);
            t.adminRequired = a.flags.contains(QStringLiteral("admin"));
        });
        return 0;
    }
    if (!QFileInfo(host).isFile()) {
        printErr(QStringLiteral("no task %1").arg(*taskPath));
        return 1;
    }
    if (sub == QLatin1String("enable") || sub == QLatin1String("disable")) {
        QFile f(host);
        f.open(QIODevice::ReadOnly);
        const auto xml = taskfiles::decode(f.readAll());
        f.close();
        if (!xml)
            throw MachineError(QStringLiteral("the task file is not readable text"));
        taskfiles::writeInPlace(host, taskfiles::encode(taskfiles::withEnabled(*xml, sub == QLatin1String("enable"))));
        return 0;
    }
    if (sub == QLatin1String("delete")) {
        QFile::remove(host);
        m.update([&](MachineState &s) { s.tasks.remove(*taskPath); });
        return 0;
    }
    if (sub == QLatin1String("status")) {
        const QString status = need(a, 3, QStringLiteral("Ready|Running|Queued"));
        m.update([&](MachineState &s) { s.tasks.ensure(*taskPath).status = status; });
        return 0;
    }
    throw UsageError{QStringLiteral("unknown task verb %1").arg(sub)};
}

int envVerb(Machine &m, const Args &a)
{
    const QString sub = need(a, 1, QStringLiteral("env set|delete|list"));
    if (sub == QLatin1String("list")) {
        const MachineState s = m.load();
        for (const QString &scope : {QStringLiteral("User"), QStringLiteral("Machine")}) {
            if (const RegistryKey *k = s.registry.key(*environment::keyForScope(scope)))
                for (const RegistryValue &v : k->values)
                    print(QStringLiteral("%1\t%2\t%3\t%4").arg(scope, v.name, regKindName(v.kind), v.regDisplay()));
        }
        return 0;
    }
    const auto key = environment::keyForScope(need(a, 2, QStringLiteral("user|machine")));
    if (!key)
        throw UsageError{QStringLiteral("the scope is user or machine")};
    const QString name = need(a, 3, QStringLiteral("NAME"));
    if (sub == QLatin1String("set")) {
        if (a.words.size() < 5)
            throw UsageError{QStringLiteral("missing VALUE")};
        const QString value = a.words.at(4);
        const bool expand = a.options.contains(QStringLiteral("kind"))
                                ? a.options.value(QStringLiteral("kind"))
                                          .compare(QLatin1String("REG_EXPAND_SZ"), Qt::CaseInsensitive) == 0
                                : value.contains(QLatin1Char('%'));
        m.update([&](MachineState &s) { s.registry.setValue(*key, RegistryValue::string(name, value, expand)); });
        return 0;
    }
    if (sub == QLatin1String("delete")) {
        if (!m.update([&](MachineState &s) { return s.registry.removeValue(*key, name); })) {
            printErr(QStringLiteral("no variable %1").arg(name));
            return 1;
        }
        return 0;
    }
    throw UsageError{QStringLiteral("unknown env verb %1").arg(sub)};
}

int controlVerb(Machine &m, const Args &a)
{
    const QString sub = need(a, 1, QStringLiteral("control consent|elevated|codepage|fail|protect|unprotect|show"));
    if (sub == QLatin1String("show")) {
        print(QString::fromStdString(m.load().controls.toJson().dump(2)));
        return 0;
    }
    if (sub == QLatin1String("consent")) {
        const QString v = need(a, 2, QStringLiteral("accept|refuse|delay"));
        const Consent c = v == QLatin1String("accept")   ? Consent::Accept
                          : v == QLatin1String("refuse") ? Consent::Refuse
                          : v == QLatin1String("delay")
                              ? Consent::Delay
                              : throw UsageError{QStringLiteral("consent is accept, refuse or delay")};
        m.update([&](MachineState &s) {
            s.controls.consent = c;
            s.controls.dirty = true;
        });
        return 0;
    }
    if (sub == QLatin1String("elevated")) {
        const QString v = need(a, 2, QStringLiteral("on|off"));
        if (v != QLatin1String("on") && v != QLatin1String("off"))
            throw UsageError{QStringLiteral("elevated is on or off")};
        m.update([&](MachineState &s) {
            s.controls.elevated = v == QLatin1String("on");
            s.controls.dirty = true;
        });
        return 0;
    }
    if (sub == QLatin1String("codepage")) {
        const QString v = need(a, 2, QStringLiteral("437|850|65001"));
        bool ok = false;
        const int page = v.toInt(&ok);
        if (!ok || !codepages::isSupported(page))
            throw UsageError{QStringLiteral("codepage is 437, 850 or 65001")};
        m.update([&](MachineState &s) {
            s.controls.oemCodePage = page;
            s.controls.dirty = true;
        });
        return 0;
    }
    if (sub == QLatin1String("fail")) {
        const QString kind = need(a, 2, QStringLiteral("KIND"));
        // A mistyped kind would inject a failure that never fires, and the test would pass
        // without testing anything.
        if (!knownFailureKinds().contains(kind))
            throw UsageError{QStringLiteral("unknown failure kind %1 (one of: %2)")
                                 .arg(kind, knownFailureKinds().join(QStringLiteral(", ")))};
        if (a.words.value(3) == QLatin1String("off")) {
            m.update([&](MachineState &s) { s.controls.clearFailure(kind); });
            return 0;
        }
        InjectedFailure f;
        f.kind = kind;
        bool ok = true;
        f.exitCode = a.options.value(QStringLiteral("exit"), QStringLiteral("1")).toInt(&ok);
        f.stdoutText = a.options.value(QStringLiteral("stdout"));
        f.stderrText = a.options.value(QStringLiteral("stderr"));
        if (a.options.contains(QStringLiteral("hang")))
            f.hangMs = a.options.value(QStringLiteral("hang")) == QLatin1String("forever")
                           ? -1
                           : a.options.value(QStringLiteral("hang")).toInt(&ok);
        if (a.options.contains(QStringLiteral("times")))
            f.remaining = a.options.value(QStringLiteral("times")).toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--exit, --hang and --times take numbers (--hang forever)")};
        m.update([&](MachineState &s) { s.controls.setFailure(f); });
        return 0;
    }
    if (sub == QLatin1String("protect") || sub == QLatin1String("unprotect")) {
        const QString path = need(a, 2, QStringLiteral("PATH"));
        m.update([&](MachineState &s) {
            auto &list = s.controls.protectedPaths;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const ProtectedPath &p) {
                                          return DrivePaths::comparable(p.path) == DrivePaths::comparable(path);
                                      }),
                       list.end());
            if (sub == QLatin1String("protect"))
                list << ProtectedPath{path, a.flags.contains(QStringLiteral("even-elevated"))};
            s.controls.dirty = true;
        });
        return 0;
    }
    throw UsageError{QStringLiteral("unknown control verb %1").arg(sub)};
}

int journalVerb(Machine &m, const Args &a)
{
    if (a.flags.contains(QStringLiteral("clear"))) {
        m.clearJournal();
        return 0;
    }
    QList<Json> lines = m.journal();
    if (a.options.contains(QStringLiteral("tail"))) {
        bool ok = false;
        const int n = a.options.value(QStringLiteral("tail")).toInt(&ok);
        if (!ok || n < 0)
            throw UsageError{QStringLiteral("--tail takes a count")};
        lines = lines.mid(qMax<qsizetype>(0, lines.size() - n));
    }
    for (const Json &l : lines)
        print(QString::fromStdString(l.dump()));
    return 0;
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "winsim: the simulated Windows.\n"
        "\n"
        "usage: winsim [--root DIR] VERB ...      (DIR defaults to $QUORVANE_SIM_ROOT)\n"
        "\n"
        "  init [--demo] [--force]                 make an empty machine (or the demo machine) at DIR;\n"
        "                                          --force replaces a machine already there\n"
        "  reg set KEY NAME KIND DATA              KIND: REG_SZ REG_EXPAND_SZ REG_DWORD REG_QWORD REG_BINARY "
        "REG_MULTI_SZ\n"
        "                                          (REG_BINARY: 2,0,0 or 020000; NAME (Default) or @: the default "
        "value)\n"
        "  reg delete KEY [NAME]                   delete a value, or the key with everything below it\n"
        "  reg query KEY                           print a key's values and subkeys\n"
        "  reg admin KEY on|off                    whether writing the key needs an elevated process\n"
        "  service add NAME [--display TEXT] [--start-mode MODE] [--state STATE] [--path CMD] [--description TEXT]\n"
        "                                          MODE: Automatic, Automatic (Delayed Start), Manual, Disabled, Boot, "
        "System\n"
        "  service set NAME FIELD VALUE            FIELD: displayName, startMode, state, pathName, description,\n"
        "                                          delayedAutoStart, startName, acceptPause, acceptStop, "
        "adminRequired, ...\n"
        "  service delete NAME | service list\n"
        "  task add TASKPATH [--xml FILE] [--command CMD] [--arguments ARGS] [--description TEXT] [--disabled] "
        "[--admin]\n"
        "  task enable|disable|delete TASKPATH | task status TASKPATH Ready|Running|Queued | task list\n"
        "  env set user|machine NAME VALUE [--kind REG_SZ|REG_EXPAND_SZ]   (a VALUE with % is REG_EXPAND_SZ)\n"
        "  env delete user|machine NAME | env list\n"
        "  control consent accept|refuse|delay     the answer to the next consent prompts (delay: wait until changed)\n"
        "  control elevated on|off                 whether the program's processes run elevated\n"
        "  control codepage 437|850|65001          the console's (OEM) code page (default 850)\n"
        "  control fail KIND [--exit N] [--stdout TEXT] [--stderr TEXT] [--hang MS|forever] [--times N]\n"
        "  control fail KIND off                   KIND: a persona (powershell, schtasks, ...) or a recognised name\n"
        "  control protect PATH [--even-elevated] | control unprotect PATH | control show\n"
        "  journal [--tail N] [--clear]            print the journal (one JSON line per persona run)\n"
        "\n"
        "  PERSONA ARG...                          run as powershell, schtasks, sc, cmd, explorer, taskmgr or mmc\n"
        "                                          (what the program starts; logged in DIR/state/journal.jsonl)\n");
}

int runCommandLine(const QStringList &argsIn)
{
    QStringList args = argsIn;
    std::optional<QString> root;
    if (!args.isEmpty() && args.first() == QLatin1String("--root")) {
        if (args.size() < 2) {
            printErr(QStringLiteral("--root needs a folder"));
            return 2;
        }
        root = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("help")) {
        print(usageText());
        return args.isEmpty() ? 2 : 0;
    }
    if (!root)
        root = Machine::rootFromEnvironment();
    if (!root) {
        printErr(QStringLiteral("no machine: pass --root DIR or set QUORVANE_SIM_ROOT"));
        return 2;
    }
    Machine machine(*root);
    const QString verb = args.first();
    // A mistyped root would otherwise answer as an empty machine, and every listing as empty.
    if (verb != QLatin1String("init") && !QFileInfo(*root).isDir()) {
        printErr(QStringLiteral("no machine at %1: the folder does not exist (winsim init makes one)").arg(*root));
        return 2;
    }
    if (const auto persona = personaForProgram(verb); persona && !verb.contains(QLatin1Char('\\'))) {
        QStringList argv = args.mid(1);
        // Started by winsim's own Start-Process, which escapes what UTF-8 cannot carry.
        if (qEnvironmentVariableIsSet("WINSIM_ESCAPED_ARGV")) {
            for (QString &arg : argv)
                arg = unescapeLoneSurrogates(arg);
        }
        return runPersona(machine, *persona, argv);
    }
    // A name with a lone surrogate, which a command line cannot carry, is given escaped as the
    // state files hold it. A task's name is a file name on this drive, which cannot hold one.
    if (verb == QLatin1String("reg") || verb == QLatin1String("service") || verb == QLatin1String("env")) {
        for (QString &arg : args)
            arg = unescapeLoneSurrogates(arg);
    }
    try {
        const Args a =
            splitArgs(args, {QStringLiteral("display"), QStringLiteral("start-mode"), QStringLiteral("state"),
                             QStringLiteral("path"), QStringLiteral("description"), QStringLiteral("xml"),
                             QStringLiteral("command"), QStringLiteral("arguments"), QStringLiteral("kind"),
                             QStringLiteral("exit"), QStringLiteral("stdout"), QStringLiteral("stderr"),
                             QStringLiteral("hang"), QStringLiteral("times"), QStringLiteral("tail")});
        if (verb == QLatin1String("init")) {
            if (machine.isInitialised() && !a.flags.contains(QStringLiteral("force"))) {
                printErr(QStringLiteral("%1 already holds a machine; init --force replaces it").arg(*root));
                return 1;
            }
            machine.wipe();
            machine.initialiseEmpty();
            if (a.flags.contains(QStringLiteral("demo")))
                buildDemoMachine(machine);
            return 0;
        }
        if (verb == QLatin1String("reg"))
            return regVerb(machine, a);
        if (verb == QLatin1String("service"))
            return serviceVerb(machine, a);
        if (verb == QLatin1String("task"))
            return taskVerb(machine, a);
        if (verb == QLatin1String("env"))
            return envVerb(machine, a);
        if (verb == QLatin1String("control"))
            return controlVerb(machine, a);
        if (verb == QLatin1String("journal"))
            return journalVerb(machine, a);
        throw UsageError{QStringLiteral("unknown verb %1 (winsim --help lists them)").arg(verb)};
    } catch (const UsageError &e) {
        printErr(e.text);
        return 2;
    } catch (const MachineError &e) {
        printErr(e.text());
        return 1;
    }
}

} // namespace winsim
