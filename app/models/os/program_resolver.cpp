#include "models/os/program_resolver.h"

#include <algorithm>

namespace os {

QString programKey(const QString &program)
{
    QString name = program.trimmed();
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    name = name.toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name;
}

#ifdef Q_OS_WIN

std::optional<ProgramStart> resolveProgram(const QStringList &command)
{
    if (command.isEmpty())
        return std::nullopt;
    return ProgramStart{command.first(), command.mid(1), QProcessEnvironment::systemEnvironment()};
}

QString winsimExecutable()
{
    return {};
}

void setSimulatedProgram(const QString &, const QString &, const QStringList &)
{
}
void resetSimulatedPrograms()
{
}

#endif

} // namespace os
