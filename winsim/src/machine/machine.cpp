#include "machine/machine.h"

#include "machine/environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace winsim {

Machine::Machine(QString root) : _root(QDir::cleanPath(QDir(root).absolutePath())), _drive(_root)
{
}

std::optional<QString> Machine::rootFromEnvironment()
{
    const QString root = qEnvironmentVariable("QUORVANE_SIM_ROOT");
    if (root.isEmpty())
        return std::nullopt;
    return root;
}

MachineState Machine::load() const
{
    StateLock lock(stateDir(), StateLock::Mode::Shared);
    return loadUnlocked();
}

MachineState Machine::loadUnlocked() const
{
    MachineState s;
    s.registry = readRegistry();
    s.services = ServiceTable::fromJson(readJsonFile(statePath(QStringLiteral("services.json")), Json::object()));
    s.tasks = TaskTable::fromJson(readJsonFile(statePath(QStringLiteral("tasks.json")), Json::object()));
    s.controls = readControls();
    return s;
}

Registry Machine::readRegistry() const
{
    return Registry::fromJson(readJsonFile(statePath(QStringLiteral("registry.json")), Json::object()));
}

Controls Machine::readControls() const
{
    return Controls::fromJson(readJsonFile(statePath(QStringLiteral("controls.json")), Json::object()));
}

void Machine::saveUnlocked(MachineState &s) const
{
    if (s.registry.dirty()) {
        writeJsonFileAtomically(statePath(QStringLiteral("registry.json")), s.registry.toJson());
        s.registry.markClean();
    }
    if (s.services.dirty()) {
        writeJsonFileAtomically(statePath(QStringLiteral("services.json")), s.services.toJson());
        s.services.markClean();
    }
    if (s.tasks.dirty()) {
        writeJsonFileAtomically(statePath(QStringLiteral("tasks.json")), s.tasks.toJson());
        s.tasks.markClean();
    }
    if (s.controls.dirty) {
        writeJsonFileAtomically(statePath(QStringLiteral("controls.json")), s.controls.toJson());
        s.controls.dirty = false;
    }
}

void Machine::appendJournal(const Json &line) const
{
    StateLock lock(stateDir(), StateLock::Mode::Exclusive);
    QFile file(statePath(QStringLiteral("journal.jsonl")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw MachineError(QStringLiteral("cannot append to the journal"));
    file.write(QByteArray::fromStdString(line.dump() + "\n"));
}

QList<Json> Machine::journal() const
{
    StateLock lock(stateDir(), StateLock::Mode::Shared);
    QList<Json> lines;
    QFile file(statePath(QStringLiteral("journal.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        try {
            lines << Json::parse(line.constData(), line.constData() + line.size());
        } catch (const std::exception &) {
            // A line cut by a crash is skipped rather than hiding every later line.
        }
    }
    return lines;
}

void Machine::clearJournal() const
{
    StateLock lock(stateDir(), StateLock::Mode::Exclusive);
    QFile::remove(statePath(QStringLiteral("journal.jsonl")));
}

bool Machine::isInitialised() const
{
    return QFileInfo::exists(statePath(QStringLiteral("machine.json")));
}

QString Machine::userStartupFolder()
{
    return environment::userProfile() +
           QStringLiteral("\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
}

QString Machine::commonStartupFolder()
{
    return QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp");
}

void Machine::wipe() const
{
    QDir dir(_root);
    if (!dir.exists())
        return;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return;
    if (!isInitialised())
        throw MachineError(
            QStringLiteral("%1 is not empty and holds no winsim machine; refusing to replace it").arg(_root));
    for (const QString &entry : entries) {
        if (!entry.startsWith(QLatin1String("drive_")) && entry != QLatin1String("state"))
            throw MachineError(
                QStringLiteral("%1 holds %2, which winsim did not make; refusing to replace it").arg(_root, entry));
    }
    for (const QString &entry : entries)
        QDir(dir.filePath(entry)).removeRecursively();
}

void Machine::initialiseEmpty() const
{
    const QStringList folders = {
        QStringLiteral("C:\\Windows\\System32\\Tasks"),
        QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0"),
        QStringLiteral("C:\\Windows\\SysWOW64"),
        QStringLiteral("C:\\Program Files"),
        QStringLiteral("C:\\Program Files (x86)"),
        environment::userProfile() + QStringLiteral("\\AppData\\Roaming"),
        environment::userProfile() + QStringLiteral("\\AppData\\Local\\Temp"),
        environment::userProfile() + QStringLiteral("\\Desktop"),
        QStringLiteral("C:\\Users\\Public"),
        userStartupFolder(),
        commonStartupFolder(),
    };
    for (const QString &f : folders)
        QDir().mkpath(hostPath(f));
    // The programs the runners start by full path; present as files so path checks find them.
    for (const QString &exe :
         {QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"),
          QStringLiteral("C:\\Windows\\System32\\schtasks.exe"), QStringLiteral("C:\\Windows\\System32\\sc.exe"),
          QStringLiteral("C:\\Windows\\System32\\cmd.exe"), QStringLiteral("C:\\Windows\\System32\\taskmgr.exe"),
          QStringLiteral("C:\\Windows\\System32\\mmc.exe"), QStringLiteral("C:\\Windows\\System32\\services.msc"),
          QStringLiteral("C:\\Windows\\System32\\taskschd.msc"), QStringLiteral("C:\\Windows\\explorer.exe")}) {
        QFile f(hostPath(exe));
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write("MZ");
    }
    update([](MachineState &s) {
        for (const QString &key :
             {QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"),
              QStringLiteral(
                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"),
              QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"),
              QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"),
              QStringLiteral(
                  "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"),
              QStringLiteral("HKCU\\Software\\Classes\\Local "
                             "Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData"),
              QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services"), environment::userKey(),
              environment::machineKey()})
            s.registry.ensureKey(key);
        s.controls.dirty = true;
        s.services.touch();
        s.tasks.touch();
    });
    Json marker;
    marker["winsim"] = 1;
    marker["created"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    writeJsonFileAtomically(statePath(QStringLiteral("machine.json")), marker);
}

bool Machine::processElevated(const Controls &controls)
{
    return controls.elevated || qEnvironmentVariable("WINSIM_ELEVATED") == QLatin1String("1");
}

} // namespace winsim
