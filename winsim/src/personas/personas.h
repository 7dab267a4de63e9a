#pragma once

#include "personas/invocation.h"

namespace winsim {

// Each answers one program's command line and returns its exit code. They record what they
// recognised and did on the invocation; runPersona writes the journal line.
int runPowerShell(Invocation &inv);
int runSchtasks(Invocation &inv);
int runSc(Invocation &inv);
int runCmd(Invocation &inv);
int runExplorer(Invocation &inv);
int runTaskmgr(Invocation &inv);
int runMmc(Invocation &inv);

// Starts another persona as its own winsim process (what cmd /C does), output forwarded.
int runChildPersona(Invocation &inv, const QString &persona, const QStringList &args);

// Exit codes above 255 do not survive a Linux exit status; they arrive as 1.
int exitStatus(int windowsCode);

} // namespace winsim
