#include "models/os/program_resolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include "models/os/host_paths.h"

#ifndef Q_OS_WIN

namespace os {
namespace {

struct StandIn {
    QString hostProgram;
    QStringList leadingArguments;
};

QHash<QString, StandIn> &extraPrograms()
{
    static QHash<QString, StandIn> programs;
    return programs;
}

bool isPersona(const QString &key)
{
    static const QStringList personas = {
        QStringLiteral("powershell"), QStringLiteral("schtasks"), QStringLiteral("sc"),  QStringLiteral("cmd"),
        QStringLiteral("explorer"),   QStringLiteral("taskmgr"),  QStringLiteral("mmc"),
    };
    return personas.contains(key);
}

} // namespace

QString winsimExecutable()
{
    const QString fromEnv = qEnvironmentVariable("QUORVANE_WINSIM");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("winsim"));
}

std::optional<ProgramStart> resolveProgram(const QStringList &command)
{
    if (command.isEmpty())
        return std::nullopt;
    const QString key = programKey(command.first());
    ProgramStart start;
    start.environment = QProcessEnvironment::systemEnvironment();
    // The child must act on the same machine as the in-process stand-ins, also when the
    // root is the build's default and the variable is unset.
    start.environment.insert(QStringLiteral("QUORVANE_SIM_ROOT"), simulatedRoot());
    if (auto it = extraPrograms().constFind(key); it != extraPrograms().constEnd()) {
        start.program = it->hostProgram;
        start.arguments = it->leadingArguments + command.mid(1);
        return start;
    }
    if (!isPersona(key))
        return std::nullopt;
    start.program = winsimExecutable();
    start.arguments = QStringList{key} + command.mid(1);
    return start;
}

void setSimulatedProgram(const QString &name, const QString &hostProgram, const QStringList &leadingArguments)
{
    extraPrograms().insert(programKey(name), StandIn{hostProgram, leadingArguments});
}

void resetSimulatedPrograms()
{
    extraPrograms().clear();
}

} // namespace os

#endif
