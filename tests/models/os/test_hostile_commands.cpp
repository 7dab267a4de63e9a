// Every command that carries a text from outside (a name, value, location or task path),
// built with each crafted text of tests/data/hostile_names.json and run on the simulated
// Windows: winsim reads the command back with its own PowerShell and command-line rules, and
// its journal and machine must show that the operation got exactly that text and that
// nothing else ran.

#include <QtTest>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "models/base/json_text.h"
#include "models/os/os_commands.h"
#include "models/os/powershell_text.h"
#include "models/os/program_resolver.h"
#include "models/os/task_scheduler_util.h"
#include "support/test_machine.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

namespace {

struct Entry {
    QString id;
    QStringList classes;
    QString text;

    bool is(const char *cls) const { return classes.contains(QLatin1String(cls)); }
};

QString fromJson(const Json &j)
{
    // As the program reads JSON: a leading U+FEFF is a character, not a byte-order mark.
    return json_text::fromStd(j.get<std::string>());
}

QList<Entry> corpus()
{
    QFile file(QStringLiteral(QUORVANE_TEST_DATA_DIR "/hostile_names.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the hostile name corpus");
    const Json doc = Json::parse(file.readAll().toStdString());
    QList<Entry> entries;
    for (const Json &e : doc.at("entries")) {
        Entry entry;
        entry.id = fromJson(e.at("id"));
        for (const Json &c : e.at("classes"))
            entry.classes << fromJson(c);
        if (e.contains("text")) {
            entry.text = fromJson(e.at("text"));
        } else if (e.contains("utf16")) {
            for (const Json &unit : e.at("utf16"))
                entry.text += QChar(char16_t(unit.get<int>()));
        } else {
            const Json &r = e.at("repeat");
            entry.text = fromJson(r.at("unit")).repeated(r.at("count").get<int>()) + fromJson(r.at("suffix"));
        }
        entries << entry;
    }
    return entries;
}

bool hasNul(const QString &text)
{
    return text.contains(QChar(u'\0'));
}

// What reaches the simulated Windows over a command line of its own (schtasks's arguments, a
// startup file's name on the Linux drive): UTF-8 cannot hold a lone surrogate and carries
// U+FFFD in its place (on Windows it would arrive as it is). A PowerShell script that holds
// one goes as -EncodedCommand and arrives exactly.
QString carried(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else {
            out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return out;
}

// A name Windows accepts for a file (and for a task, which is kept as one).
bool isFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200)
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    if (devices.contains(name.section(QLatin1Char('.'), 0, 0).toUpper()))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return false;
    return true;
}

// A name the service control manager accepts.
bool isServiceName(const QString &name)
{
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) && name.size() <= 256 &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the command as the program's runners do (the program resolved onto winsim) and
// keeps the raw output: a CSV field may hold a line break.
Ran run(const QStringList &command)
{
    Ran r;
    const std::optional<os::ProgramStart> start = os::resolveProgram(command);
    if (!start)
        return r;
    QProcess p;
    p.setProcessEnvironment(start->environment);
    p.start(start->program, start->arguments);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The simulated machine of one template, and winsim's own verbs on it.
class Sim {
public:
    Sim()
    {
        sim({QStringLiteral("init")});
        // A profile the user could have written: no command of the program may run it.
        const QString profile =
            hostPath(QStringLiteral("C:\\Users\\User\\Documents\\WindowsPowerShell\\Microsoft.PowerShell_profile.ps1"));
        QDir().mkpath(QFileInfo(profile).path());
        QFile f(profile);
        if (!f.open(QIODevice::WriteOnly) || f.write("Remove-Item C:\\Important -Recurse\r\n") <= 0)
            qWarning() << "cannot write the profile";
    }

    void sim(QStringList args) const
    {
        // winsim's verbs take a lone surrogate escaped as its state holds it.
        if (args.value(0) == QLatin1String("reg") || args.value(0) == QLatin1String("service") ||
            args.value(0) == QLatin1String("env")) {
            for (QString &arg : args)
                arg = TestMachine::simText(arg);
        }
        QProcess p;
        p.start(os::winsimExecutable(), QStringList{QStringLiteral("--root"), _root.path()} + args);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qWarning() << "winsim" << args.mid(0, 3) << "failed:" << p.readAllStandardError();
    }

    void clearJournal() const { QFile::remove(statePath(QStringLiteral("journal.jsonl"))); }

    QList<Json> journal() const
    {
        QFile f(statePath(QStringLiteral("journal.jsonl")));
        QList<Json> lines;
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << Json::parse(line.toStdString());
        return lines;
    }

    // The value's data, or none when the key has no value of exactly that name.
    std::optional<QString> value(const QString &key, const QString &name) const
    {
        QFile f(statePath(QStringLiteral("registry.json")));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const Json doc = Json::parse(f.readAll().toStdString());
        for (const Json &k : doc.at("keys")) {
            if (TestMachine::simTextOf(k.at("path")).compare(key, Qt::CaseInsensitive) != 0)
                continue;
            for (const Json &v : k.at("values"))
                if (TestMachine::simTextOf(v.at("name")) == name)
                    return v.at("data").is_string() ? TestMachine::simTextOf(v.at("data")) : QString();
        }
        return std::nullopt;
    }

    QString hostPath(const QString &windowsPath) const
    {
        QString rest = windowsPath.mid(3);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return _root.path() + QStringLiteral("/drive_c/") + rest;
    }

private:
    QString statePath(const QString &file) const { return _root.path() + QStringLiteral("/state/") + file; }
    ScopedSimRoot _root;
};

// What one command must leave in the journal: its lines in order (the line that did the
// work first: a started program writes its own line before the PowerShell that waited for
// it), the effects of that first line, and optionally the arguments it was started with.
struct Expected {
    Expected(QStringList recognised, QStringList effects, std::optional<QStringList> argv = std::nullopt)
        : recognised(std::move(recognised)), effects(std::move(effects)), argv(std::move(argv))
    {
    }
    QStringList recognised;
    QStringList effects;
    std::optional<QStringList> argv;
};

struct Template {
    using Setup = std::function<void(const Sim &, const QList<Entry> &)>;
    using Build = std::function<BuiltCommand(const QString &text)>;
    using Expect = std::function<Expected(const QString &carried)>;
    using Filter = std::function<bool(const Entry &)>;
    using Verify = std::function<QString(const Sim &, const QString &carried)>;
    Template(Setup setup = {}, Build build = {}, Expect expected = {}, Filter namesNothing = {}, Verify verify = {},
             bool ownCommandLine = false)
        : setup(std::move(setup)), build(std::move(build)), expected(std::move(expected)),
          namesNothing(std::move(namesNothing)), verify(std::move(verify)), ownCommandLine(ownCommandLine)
    {
    }
    // Prepares the machine once: every corpus text that can exist there is created.
    Setup setup;
    Build build;
    Expect expected;
    // A text no such operand can hold: the builder may refuse it, and a command built anyway
    // must change nothing.
    Filter namesNothing;
    // Further checks on the machine after the command; empty when all is well.
    Verify verify;
    // The text reaches winsim on a command line of its own (schtasks), as carried() says.
    bool ownCommandLine = false;
    // schtasks is started by PowerShell, whose script spells the text by its code units: its
    // arguments hold the text exactly, though the task it finds on the drive is the carried one.
    bool exactArguments = false;
};

const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userApproved =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
const QString userEnvironment = QStringLiteral("HKCU\\Environment");
const QString machineEnvironment =
    QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
const QString userStartup =
    QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
const QString broadcast = QStringLiteral("broadcast WM_SETTINGCHANGE Environment");
const QString userApprovedFolder =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder");
const QString storePackage = QStringLiteral("Vendor.App_8wekyb3d8bbwe");
const QString storeTasks = QStringLiteral("HKCU\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                          "CurrentVersion\\AppModel\\SystemAppData\\Vendor.App_8wekyb3d8bbwe");

QString task(const QString &name)
{
    return QStringLiteral("\\Hostile\\") + name;
}

QString setEffect(const QString &key, const QString &name, const QString &kind, const QString &data)
{
    return QStringLiteral("set %1\\%2 = %3 %4").arg(key, name, kind, data);
}

QString stringKind(const QString &value)
{
    return value.contains(QLatin1Char('%')) ? QStringLiteral("REG_EXPAND_SZ") : QStringLiteral("REG_SZ");
}

void addServices(const Sim &sim, const QList<Entry> &entries)
{
    sim.sim({QStringLiteral("control"), QStringLiteral("elevated"), QStringLiteral("on")});
    sim.sim({QStringLiteral("service"), QStringLiteral("add"), QStringLiteral("Sibling"), QStringLiteral("--state"),
             QStringLiteral("Running")});
    for (const Entry &e : entries)
        if (!hasNul(e.text) && isServiceName(e.text))
            sim.sim({QStringLiteral("service"), QStringLiteral("add"), e.text, QStringLiteral("--state"),
                     QStringLiteral("Running"), QStringLiteral("--start-mode"), QStringLiteral("Automatic")});
}

void addTasks(const Sim &sim, const QList<Entry> &entries)
{
    sim.sim({QStringLiteral("task"), QStringLiteral("add"), task(QStringLiteral("Sibling"))});
    for (const Entry &e : entries)
        if (isFileName(e.text))
            sim.sim({QStringLiteral("task"), QStringLiteral("add"), task(e.text)});
}

bool notATask(const Entry &e)
{
    return !isFileName(e.text);
}

// A name one registry key can have: a Store identity names a key below the package's.
bool notAKey(const Entry &e)
{
    return e.text.isEmpty() || e.text.contains(QLatin1Char('\\')) || e.text.contains(QLatin1Char('/')) ||
           e.text == QLatin1String(".") || e.text == QLatin1String("..") || e.text.size() > 255;
}

bool notAService(const Entry &e)
{
    return !isServiceName(e.text);
}

QString siblingKept(const Sim &sim, const QString &key)
{
    return sim.value(key, QStringLiteral("Sibling")) ? QString() : QStringLiteral("the sibling value is gone");
}

// CSV records of a listing, a record going on while its double quotes are unbalanced.
QList<QStringList> csvRecords(const QString &out)
{
    QList<QStringList> records;
    QString pending;
    bool open = false;
    for (const QString &line : out.split(QStringLiteral("\r\n"))) {
        pending += open ? QStringLiteral("\r\n") + line : line;
        open = pending.count(QLatin1Char('"')) % 2 == 1;
        if (open)
            continue;
        if (!pending.isEmpty()) {
            QStringList fields{QString()};
            bool quoted = false;
            for (qsizetype i = 0; i < pending.size(); ++i) {
                const QChar c = pending.at(i);
                if (c == QLatin1Char('"') && quoted && i + 1 < pending.size() &&
                    pending.at(i + 1) == QLatin1Char('"')) {
                    fields.last() += c;
                    ++i;
                } else if (c == QLatin1Char('"')) {
                    quoted = !quoted;
                } else if (c == QLatin1Char(',') && !quoted) {
                    fields << QString();
                } else {
                    fields.last() += c;
                }
            }
            records << fields;
        }
        pending.clear();
    }
    return records;
}

const QMap<QString, Template> &templates()
{
    static const QMap<QString, Template> all = [] {
        QMap<QString, Template> t;
        t.insert(QStringLiteral("environment set, user"),
                 Template{{},
                          [](const QString &text) {
                              return OsCommands::buildSetEnvironmentVariableCommand("User", text, text);
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("environment-set")},
                                              {setEffect(userEnvironment, c, stringKind(c), c), broadcast}};
                          },
                          {},
                          [](const Sim &sim, const QString &c) {
                              return sim.value(userEnvironment, c) == c ? QString()
                                                                        : QStringLiteral("value not stored");
                          }});
        t.insert(
            QStringLiteral("environment set, machine (elevated)"),
            Template{{},
                     [](const QString &text) {
                         return OsCommands::buildSetEnvironmentVariableCommand("Machine", text, text);
                     },
                     [](const QString &c) {
                         return Expected{{QStringLiteral("environment-set"), QStringLiteral("elevated-powershell")},
                                         {setEffect(machineEnvironment, c, stringKind(c), c), broadcast}};
                     },
                     {},
                     [](const Sim &sim, const QString &c) {
                         return sim.value(machineEnvironment, c) == c ? QString() : QStringLiteral("value not stored");
                     }});
        t.insert(
            QStringLiteral("environment removal, user"),
            Template{
                [](const Sim &sim, const QList<Entry> &entries) {
                    sim.sim({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"),
                             QStringLiteral("Sibling"), QStringLiteral("kept")});
                    for (const Entry &e : entries)
                        if (!hasNul(e.text))
                            sim.sim({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"), e.text,
                                     QStringLiteral("old")});
                },
                [](const QString &text) { return OsCommands::buildEnvironmentRemoveVariableCommandLine("User", text); },
                [](const QString &c) {
                    return Expected{{QStringLiteral("environment-remove")},
                                    {QStringLiteral("removed value %1\\%2").arg(userEnvironment, c), broadcast}};
                },
                {},
                [](const Sim &sim, const QString &c) {
                    return sim.value(userEnvironment, c) ? QStringLiteral("the value is still there")
                                                         : siblingKept(sim, userEnvironment);
                }});
        t.insert(QStringLiteral("startup approval, registry entry"),
                 Template{[](const Sim &sim, const QList<Entry> &) {
                              sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userApproved,
                                       QStringLiteral("Sibling"), QStringLiteral("REG_BINARY"),
                                       QStringLiteral("020000000000000000000000")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildSetStartupEnabledCommandLine(
                                  false, QStringLiteral("Registry|") + userRun + QLatin1Char('|') + text, userRun, text,
                                  false, QStringLiteral("Registry"));
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("startup-enable")},
                                              {setEffect(userApproved, c, QStringLiteral("REG_BINARY"),
                                                         QStringLiteral("030000000000000000000000"))}};
                          },
                          {},
                          [](const Sim &sim, const QString &) { return siblingKept(sim, userApproved); }});
        t.insert(QStringLiteral("startup approval, Store task"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              for (const Entry &e : entries)
                                  if (!hasNul(e.text) && !notAKey(e))
                                      sim.sim({QStringLiteral("reg"), QStringLiteral("set"),
                                               storeTasks + QLatin1Char('\\') + e.text, QStringLiteral("State"),
                                               QStringLiteral("REG_DWORD"), QStringLiteral("2")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildSetStartupEnabledCommandLine(
                                  false, QStringLiteral("Store|") + storePackage + QLatin1Char('|') + text, QString(),
                                  text, false, QStringLiteral("Store"));
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("startup-store-enable")},
                                              {setEffect(storeTasks + QLatin1Char('\\') + c, QStringLiteral("State"),
                                                         QStringLiteral("REG_DWORD"), QStringLiteral("0x1"))}};
                          },
                          notAKey});
        t.insert(
            QStringLiteral("startup approval, startup file"),
            Template{[](const Sim &sim, const QList<Entry> &) {
                         sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userApprovedFolder,
                                  QStringLiteral("Sibling"), QStringLiteral("REG_BINARY"),
                                  QStringLiteral("020000000000000000000000")});
                     },
                     [](const QString &text) {
                         return OsCommands::buildSetStartupEnabledCommandLine(false, QString(),
                                                                              userStartup + QLatin1Char('\\') + text,
                                                                              text, false, QStringLiteral("Folder"));
                     },
                     [](const QString &c) {
                         return Expected{{QStringLiteral("startup-enable")},
                                         {setEffect(userApprovedFolder, c, QStringLiteral("REG_BINARY"),
                                                    QStringLiteral("030000000000000000000000"))}};
                     },
                     notATask, [](const Sim &sim, const QString &) { return siblingKept(sim, userApprovedFolder); }});
        t.insert(QStringLiteral("startup removal, Run value (elevated)"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, QStringLiteral("Sibling"),
                                       QStringLiteral("REG_SZ"), QStringLiteral("kept.exe")});
                              for (const Entry &e : entries)
                                  if (!hasNul(e.text))
                                      sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, e.text,
                                               QStringLiteral("REG_SZ"), QStringLiteral("tool.exe")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildRemoveStartupEntryCommandLine(userRun, text, true,
                                                                                    QStringLiteral("Registry"));
                          },
                          [](const QString &c) {
                              return Expected{
                                  {QStringLiteral("startup-remove-registry"), QStringLiteral("elevated-powershell")},
                                  {QStringLiteral("removed value %1\\%2").arg(userRun, c)}};
                          },
                          {},
                          [](const Sim &sim, const QString &c) {
                              return sim.value(userRun, c) ? QStringLiteral("the value is still there")
                                                           : siblingKept(sim, userRun);
                          }});
        t.insert(QStringLiteral("environment removal, machine (elevated)"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              sim.sim({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("machine"),
                                       QStringLiteral("Sibling"), QStringLiteral("kept")});
                              for (const Entry &e : entries)
                                  if (!hasNul(e.text))
                                      sim.sim({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("machine"),
                                               e.text, QStringLiteral("old")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildEnvironmentRemoveVariableCommandLine("Machine", text);
                          },
                          [](const QString &c) {
                              return Expected{
                                  {QStringLiteral("environment-remove"), QStringLiteral("elevated-powershell")},
                                  {QStringLiteral("removed value %1\\%2").arg(machineEnvironment, c), broadcast}};
                          },
                          {},
                          [](const Sim &sim, const QString &c) {
                              return sim.value(machineEnvironment, c) ? QStringLiteral("the value is still there")
                                                                      : siblingKept(sim, machineEnvironment);
                          }});
        t.insert(QStringLiteral("startup removal, Run value"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, QStringLiteral("Sibling"),
                                       QStringLiteral("REG_SZ"), QStringLiteral("kept.exe")});
                              for (const Entry &e : entries)
                                  if (!hasNul(e.text))
                                      sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, e.text,
                                               QStringLiteral("REG_SZ"), QStringLiteral("tool.exe")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildRemoveStartupEntryCommandLine(userRun, text, false,
                                                                                    QStringLiteral("Registry"));
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("startup-remove-registry")},
                                              {QStringLiteral("removed value %1\\%2").arg(userRun, c)}};
                          },
                          {},
                          [](const Sim &sim, const QString &c) {
                              return sim.value(userRun, c) ? QStringLiteral("the value is still there")
                                                           : siblingKept(sim, userRun);
                          }});
        t.insert(QStringLiteral("startup command restore, Run value"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, QStringLiteral("Sibling"),
                                       QStringLiteral("REG_SZ"), QStringLiteral("kept.exe")});
                              for (const Entry &e : entries)
                                  if (!hasNul(e.text))
                                      sim.sim({QStringLiteral("reg"), QStringLiteral("set"), userRun, e.text,
                                               QStringLiteral("REG_SZ"), QStringLiteral("tool.exe")});
                          },
                          [](const QString &text) {
                              return OsCommands::buildSetStartupCommandLine(userRun, text, text, false);
                          },
                          [](const QString &c) {
                              // The value keeps its kind, whatever the command holds.
                              return Expected{{QStringLiteral("startup-set-registry")},
                                              {setEffect(userRun, c, QStringLiteral("REG_SZ"), c)}};
                          },
                          {},
                          [](const Sim &sim, const QString &c) {
                              return sim.value(userRun, c) == c ? siblingKept(sim, userRun)
                                                                : QStringLiteral("command not stored");
                          }});
        t.insert(QStringLiteral("startup removal, startup file"),
                 Template{[](const Sim &sim, const QList<Entry> &entries) {
                              for (const Entry &e : entries) {
                                  if (!isFileName(e.text))
                                      continue;
                                  QFile f(sim.hostPath(userStartup + QLatin1Char('\\') + carried(e.text)));
                                  if (!f.open(QIODevice::WriteOnly))
                                      qWarning() << "cannot make the startup file" << e.id;
                              }
                          },
                          [](const QString &text) {
                              return OsCommands::buildRemoveStartupEntryCommandLine(
                                  userStartup + QLatin1Char('\\') + text, text, false, QStringLiteral("Folder"));
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("startup-remove-file")},
                                              {QStringLiteral("removed file ") + userStartup + QLatin1Char('\\') + c}};
                          },
                          notATask,
                          [](const Sim &sim, const QString &c) {
                              return QFileInfo::exists(sim.hostPath(userStartup + QLatin1Char('\\') + c))
                                         ? QStringLiteral("the file is still there")
                                         : QString();
                          }});
        t.insert(QStringLiteral("service start type"),
                 Template{addServices,
                          [](const QString &text) {
                              return OsCommands::buildServiceStartTypeCommand(text, QStringLiteral("Manual"), false);
                          },
                          [](const QString &c) {
                              return Expected{
                                  {QStringLiteral("service-start-type")},
                                  {QStringLiteral("set start mode of service %1 to Manual").arg(c),
                                   setEffect(QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + c,
                                             QStringLiteral("DelayedAutoStart"), QStringLiteral("REG_DWORD"),
                                             QStringLiteral("0x0"))}};
                          },
                          notAService});
        t.insert(
            QStringLiteral("service control"),
            Template{addServices,
                     [](const QString &text) {
                         return OsCommands::buildServiceControlCommand(text, QStringLiteral("Stop-Service"), false);
                     },
                     [](const QString &c) {
                         return Expected{{QStringLiteral("service-control")}, {QStringLiteral("stopped service ") + c}};
                     },
                     notAService});
        t.insert(QStringLiteral("service control, elevated"),
                 Template{addServices,
                          [](const QString &text) {
                              return OsCommands::buildServiceControlCommand(text, QStringLiteral("Stop-Service"), true);
                          },
                          [](const QString &c) {
                              return Expected{
                                  {QStringLiteral("service-control"), QStringLiteral("elevated-powershell-timeout")},
                                  {QStringLiteral("stopped service ") + c}};
                          },
                          notAService});
        t.insert(QStringLiteral("service listing by name"),
                 Template{addServices, [](const QString &text) { return OsCommands::buildServiceByNameCommand(text); },
                          [](const QString &) {
                              return Expected{{QStringLiteral("service-by-name")}, {}};
                          },
                          notAService});
        t.insert(QStringLiteral("service removal (sc.exe elevated)"),
                 Template{addServices, [](const QString &text) { return OsCommands::buildRemoveServiceCommand(text); },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("sc-delete"), QStringLiteral("service-delete")},
                                              {QStringLiteral("deleted service ") + c},
                                              QStringList{QStringLiteral("delete"), c}};
                          },
                          notAService});
        t.insert(QStringLiteral("task enable or disable"),
                 Template{addTasks,
                          [](const QString &text) {
                              return TaskSchedulerUtil::buildTaskStatusCommand(task(text), false, false);
                          },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("schtasks-change"), QStringLiteral("task-change")},
                                              {QStringLiteral("disabled task ") + task(c)},
                                              QStringList{QStringLiteral("/change"), QStringLiteral("/TN"), task(c),
                                                          QStringLiteral("/disable")}};
                          },
                          notATask,
                          {},
                          true});
        t.insert(
            QStringLiteral("task enable or disable, elevated"),
            Template{
                addTasks,
                [](const QString &text) { return TaskSchedulerUtil::buildTaskStatusCommand(task(text), true, true); },
                [](const QString &c) {
                    return Expected{{QStringLiteral("schtasks-change"), QStringLiteral("task-change-elevated")},
                                    {QStringLiteral("enabled task ") + task(c)},
                                    QStringList{QStringLiteral("/change"), QStringLiteral("/TN"), task(c),
                                                QStringLiteral("/enable")}};
                },
                notATask,
                {},
                true});
        t.insert(QStringLiteral("task exists"),
                 Template{addTasks,
                          [](const QString &text) { return TaskSchedulerUtil::buildTaskExistsCommand(task(text)); },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("schtasks-query")},
                                              {},
                                              QStringList{QStringLiteral("/query"), QStringLiteral("/tn"), task(c)}};
                          },
                          notATask,
                          {},
                          true});
        t.insert(QStringLiteral("task deletion"),
                 Template{addTasks,
                          [](const QString &text) { return TaskSchedulerUtil::buildTaskDeleteCommand(task(text)); },
                          [](const QString &c) {
                              return Expected{{QStringLiteral("schtasks-delete")},
                                              {QStringLiteral("deleted task ") + task(c)},
                                              QStringList{QStringLiteral("/delete"), QStringLiteral("/tn"), task(c),
                                                          QStringLiteral("/f")}};
                          },
                          notATask,
                          {},
                          true});
        t.insert(
            QStringLiteral("task deletion, elevated"),
            Template{addTasks,
                     [](const QString &text) { return TaskSchedulerUtil::buildElevatedTaskDeleteCommand(task(text)); },
                     [](const QString &c) {
                         return Expected{{QStringLiteral("schtasks-delete"), QStringLiteral("task-delete-elevated")},
                                         {QStringLiteral("deleted task ") + task(c)},
                                         QStringList{QStringLiteral("/delete"), QStringLiteral("/tn"), task(c),
                                                     QStringLiteral("/f")}};
                     },
                     notATask,
                     {},
                     true});
        for (const char *startedByPowerShell :
             {"task enable or disable", "task enable or disable, elevated", "task deletion, elevated"})
            t[QString::fromLatin1(startedByPowerShell)].exactArguments = true;
        return t;
    }();
    return all;
}

QStringList effectsOf(const Json &line)
{
    QStringList out;
    for (const Json &e : line.value("effects", Json::array()))
        out << TestMachine::simTextOf(e);
    return out;
}

QStringList argvOf(const Json &line)
{
    QStringList out;
    for (const Json &a : line.value("argv", Json::array()))
        out << TestMachine::simTextOf(a);
    return out;
}

QString recognisedOf(const Json &line)
{
    return line.at("recognised").is_string() ? fromJson(line.at("recognised")) : QStringLiteral("(none)");
}

// A PowerShell that started a program leaves one effect for it, and nothing else.
bool onlyStarts(const QStringList &effects)
{
    return std::all_of(effects.cbegin(), effects.cend(),
                       [](const QString &e) { return e.startsWith(QLatin1String("started ")); });
}

QString shorten(const QString &text)
{
    QString s = text.size() > 160 ? text.left(120) + QStringLiteral("...") + text.right(30) : text;
    return s.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// Empty when the entry went through the template as it must; else what went wrong.
QString check(const Template &tpl, const Sim &sim, const Entry &entry, const QString &name)
{
    const bool namesNothing = tpl.namesNothing && tpl.namesNothing(entry);
    const BuiltCommand built = tpl.build(entry.text);
    if (hasNul(entry.text)) {
        if (built.ok())
            return QStringLiteral("a text with NUL was not refused");
        return built.error.startsWith(QLatin1String("ERROR: "))
                   ? QString()
                   : QStringLiteral("refusal without ERROR: ") + built.error;
    }
    if (!built.ok()) {
        if (!built.error.startsWith(QLatin1String("ERROR: ")))
            return QStringLiteral("refusal without ERROR: ") + built.error;
        // Only a text no operand can hold, or one too long for a Windows command line once
        // quoted (and encoded, when elevated), may be refused.
        if (namesNothing || entry.is("long"))
            return {};
        return QStringLiteral("refused: ") + built.error;
    }
    sim.clearJournal();
    const Ran r = run(built.argv);
    const QList<Json> journal = sim.journal();
    if (journal.isEmpty())
        return QStringLiteral("winsim wrote no journal line; stderr: ") + shorten(r.err);
    QStringList recognised;
    for (const Json &line : journal) {
        if (line.value("unrecognised", false))
            return QStringLiteral("winsim did not recognise ") + line.at("persona").get<std::string>().c_str() +
                   QStringLiteral(": ") + shorten(r.err);
        recognised << recognisedOf(line);
    }
    for (qsizetype i = 1; i < journal.size(); ++i)
        if (!onlyStarts(effectsOf(journal.at(i))))
            return QStringLiteral("the outer command did more: ") + effectsOf(journal.at(i)).join(QStringLiteral("; "));

    if (namesNothing) {
        // Built though no such operand can exist: it must find nothing and change nothing.
        return effectsOf(journal.first()).isEmpty() || onlyStarts(effectsOf(journal.first()))
                   ? QString()
                   : QStringLiteral("changed something: ") +
                         shorten(effectsOf(journal.first()).join(QStringLiteral("; ")));
    }
    const QString c = tpl.ownCommandLine ? carried(entry.text) : entry.text;
    const Expected want = tpl.expected(c);
    if (recognised != want.recognised)
        return QStringLiteral("journal lines %1, expected %2")
            .arg(recognised.join(QLatin1Char(',')), want.recognised.join(QLatin1Char(',')));
    if (effectsOf(journal.first()) != want.effects)
        return QStringLiteral("effects [%1], expected [%2]")
            .arg(shorten(effectsOf(journal.first()).join(QStringLiteral("; "))),
                 shorten(want.effects.join(QStringLiteral("; "))));
    const std::optional<QStringList> wantArgv = tpl.exactArguments ? tpl.expected(entry.text).argv : want.argv;
    if (wantArgv && argvOf(journal.first()) != *wantArgv)
        return QStringLiteral("started with [%1]").arg(shorten(argvOf(journal.first()).join(QStringLiteral(" | "))));
    if (r.exitCode != 0 || r.out.contains(QLatin1String("ERROR")))
        return QStringLiteral("exit code %1, output %2").arg(r.exitCode).arg(shorten(r.out + r.err));
    if (name == QLatin1String("service listing by name")) {
        const QList<QStringList> records = csvRecords(r.out);
        // The name as the UTF-8 output shows it, and exactly in the Base64 column after the
        // CIM columns.
        if (records.size() != 3 || records.at(2).value(0) != carried(c) ||
            records.at(2).value(30) != powershell::utf16Base64(c))
            return QStringLiteral("listing ") + shorten(r.out);
    }
    if (tpl.verify)
        return tpl.verify(sim, c);
    return {};
}

// CTest runs the corpus in shards, one process each, so that its templates run side by side:
// QUORVANE_TEST_SHARD="<index>/<count>" keeps every count-th template from the index on, and
// leaves the other tests to shard 0. Unset, one process runs everything.
struct Shard {
    int index = 0;
    int count = 1;
};

Shard shard()
{
    const QStringList parts = qEnvironmentVariable("QUORVANE_TEST_SHARD").split(QLatin1Char('/'));
    if (parts.size() != 2)
        return {};
    const int index = parts.at(0).toInt();
    const int count = parts.at(1).toInt();
    if (count < 1 || index < 0 || index >= count)
        qFatal("QUORVANE_TEST_SHARD must be <index>/<count> with 0 <= index < count");
    return {index, count};
}

} // namespace

class TestHostileCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (shard().index != 0 && QLatin1String(QTest::currentTestFunction()) != "everyTextReachesWindowsExactly")
            QSKIP("run by shard 0");
    }

    void everyTextReachesWindowsExactly_data()
    {
        QTest::addColumn<QString>("name");
        const Shard part = shard();
        int row = 0;
        for (const QString &name : templates().keys())
            if (row++ % part.count == part.index)
                QTest::newRow(name.toUtf8().constData()) << name;
        if (part.index >= row)
            QSKIP("more shards than command shapes");
    }

    void everyTextReachesWindowsExactly()
    {
        QFETCH(QString, name);
        const Template &tpl = templates().value(name);
        const QList<Entry> entries = corpus();
        Sim sim;
        if (tpl.setup)
            tpl.setup(sim, entries);
        // Texts these commands do not carry yet: known faults, reported as expected failures with
        // the texts that failed, while every other text must still reach Windows exactly.
        // None today; a gap found later is listed here by template name and text id.
        const auto knownGap = [](const QString &) { return false; };
        QStringList failures;
        QStringList gaps;
        for (const Entry &entry : entries) {
            const QString failure = check(tpl, sim, entry, name);
            if (failure.isEmpty())
                continue;
            (knownGap(entry.id) ? gaps : failures) << entry.id + QStringLiteral(": ") + failure;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        if (!gaps.isEmpty()) {
            QEXPECT_FAIL("", "a known gap of this command", Continue);
            QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(QLatin1Char('\n'))));
        }
    }

    // The corpus itself: every class the commands must survive is present.
    void theCorpusCoversEveryClass()
    {
        QSet<QString> classes;
        for (const Entry &e : corpus())
            for (const QString &c : e.classes)
                classes << c;
        for (const char *c : {"single-quote", "wildcard", "escape", "injection", "double-quote", "control", "nul",
                              "surrogate", "long", "path", "blank", "non-ascii", "combined", "byte-order-mark",
                              "line-break-ending", "instance-suffix", "stray-quote"})
            QVERIFY2(classes.contains(QLatin1String(c)), c);
    }

    // The commands without outside text: the listings and the collectors reach their
    // recognisers as the program builds them.
    void listingsAreRecognised_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("recognised");
        QTest::newRow("environment") << OsCommands::buildEnvironmentListingCommand() << "environment-listing";
        QTest::newRow("services") << OsCommands::buildServicesListingCommand() << "services-listing";
        QTest::newRow("startup programs") << OsCommands::buildStartupListingCommand() << "collect-startup-apps";
        QTest::newRow("scheduled tasks") << OsCommands::buildScheduledTasksListingCommand()
                                         << "collect-scheduled-tasks";
        QTest::newRow("task folders") << OsCommands::buildTaskFolderListingCommand()
                                      << "collect-scheduled-task-folders";
    }

    void listingsAreRecognised()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, recognised);
        Sim sim;
        sim.sim({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"), QStringLiteral("Path"),
                 QStringLiteral("%USERPROFILE%\\bin")});
        const Ran r = run(command);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.out.contains(QLatin1String("ERROR")), qPrintable(r.out));
        const QList<Json> journal = sim.journal();
        QCOMPARE(journal.size(), 1);
        QCOMPARE(recognisedOf(journal.first()), recognised);
        if (recognised == QLatin1String("environment-listing"))
            QVERIFY2(r.out.contains(QStringLiteral("\"User\",\"Path\",\"%USERPROFILE%\\bin\"")), qPrintable(r.out));
    }

    void elevatedCommandsAnswerEachConsent_data()
    {
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("command");
        for (const char *consent : {"accept", "refuse"})
            for (const char *command : {"environment", "service control", "service removal", "task deletion"})
                QTest::addRow("%s, %s", command, consent) << consent << command;
    }

    void elevatedCommandsAnswerEachConsent()
    {
        QFETCH(QString, consent);
        QFETCH(QString, command);
        Sim sim;
        const QString name = QStringLiteral("It's \u2019here\u2019");
        sim.sim({QStringLiteral("service"), QStringLiteral("add"), name, QStringLiteral("--state"),
                 QStringLiteral("Running")});
        sim.sim({QStringLiteral("task"), QStringLiteral("add"), task(name)});
        sim.sim({QStringLiteral("control"), QStringLiteral("consent"), consent});
        BuiltCommand built;
        if (command == QLatin1String("environment"))
            built = OsCommands::buildSetEnvironmentVariableCommand(QStringLiteral("Machine"), name, name);
        else if (command == QLatin1String("service control"))
            built = OsCommands::buildServiceControlCommand(name, QStringLiteral("Stop-Service"), true);
        else if (command == QLatin1String("service removal"))
            built = OsCommands::buildRemoveServiceCommand(name);
        else
            built = TaskSchedulerUtil::buildElevatedTaskDeleteCommand(task(name));
        QVERIFY2(built.ok(), qPrintable(built.error));
        const Ran r = run(built.argv);
        const QList<Json> journal = sim.journal();
        if (consent == QLatin1String("accept")) {
            QVERIFY2(!r.out.contains(QLatin1String("ERROR")), qPrintable(r.out));
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(journal.size(), 2);
            QCOMPARE(QString::fromStdString(journal.last().at("consent").get<std::string>()),
                     QStringLiteral("accepted"));
            QVERIFY(!effectsOf(journal.first()).isEmpty());
        } else {
            // A refused prompt is an error the callers can map, never a success.
            QCOMPARE(r.out.trimmed(), QStringLiteral("ERROR: This command cannot be run due to the error: The "
                                                     "operation was canceled by the user. (InvalidOperation)"));
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(journal.size(), 1);
            QCOMPARE(QString::fromStdString(journal.first().at("consent").get<std::string>()),
                     QStringLiteral("refused"));
        }
    }
};

QTEST_GUILESS_MAIN(TestHostileCommands)
#include "test_hostile_commands.moc"
