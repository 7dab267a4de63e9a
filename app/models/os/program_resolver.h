#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace os {

// What the runners actually start for a command (item 0 the program, the rest its arguments).
struct ProgramStart {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// On Windows the command is started as given. Elsewhere the Windows programs the program uses
// (powershell, schtasks, sc, cmd, explorer, taskmgr, mmc) are answered by winsim, started as
// "<winsim> <persona> <arg1> ..." on the simulated machine; item 0 may carry a Windows folder
// and ".exe" and is matched without regard to case. Any other program does not exist there:
// the answer is none, and the runner reports that it cannot start it.
std::optional<ProgramStart> resolveProgram(const QStringList &command);

// The name item 0 is matched by: its file name in lower case without ".exe".
QString programKey(const QString &program);

// The winsim executable: $QUORVANE_WINSIM, else "winsim" beside the running executable.
QString winsimExecutable();

// Tests stand in further programs (or replace a persona) with host programs: item 0 named
// `name` starts `hostProgram` with `leadingArguments` before the command's own arguments.
// Not used on Windows.
void setSimulatedProgram(const QString &name, const QString &hostProgram, const QStringList &leadingArguments = {});
void resetSimulatedPrograms();

} // namespace os
