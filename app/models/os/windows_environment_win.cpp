// The Windows side of the environment seam: the Win32 answers, turned into Qt texts.
#include "models/os/windows_environment.h"

#ifdef Q_OS_WIN

#include "models/os/windows/win32_environment.h"

namespace os {

std::optional<QString> windowsVariable(const QString &name)
{
    if (auto value = win32::environmentVariable(name.toStdWString()))
        return QString::fromStdWString(*value);
    return std::nullopt;
}

QString knownRoamingFolder()
{
    return QString::fromStdWString(win32::knownRoamingFolder());
}

QString temporaryFolder()
{
    return QString::fromStdWString(win32::temporaryFolder());
}

void setSimulatedVariable(const QString &, const std::optional<QString> &)
{
}
void setSimulatedKnownRoamingFolder(const QString &)
{
}
void resetSimulatedVariables()
{
}

} // namespace os

#endif
