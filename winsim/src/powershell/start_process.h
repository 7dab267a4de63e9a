#pragma once

#include "powershell/context.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace winsim::ps {

// The command line Start-Process hands the program: the -ArgumentList items joined with
// blanks, without quoting; a single string as it is.
QString joinArgumentList(const PsValue &argumentList);

// The winsim executable that plays the started programs.
QString winsimExecutable();

struct StartRequest {
    QString filePath;
    QString commandLine; // after joinArgumentList
    bool runAs = false;  // -Verb RunAs
    bool noNewWindow = false;
};

// A started program. Its output reaches this process's output only with -NoNewWindow, as a
// program in a new (or hidden) console window writes to that window.
struct StartedProgram {
    std::unique_ptr<QProcess> process;
    QString persona;
    bool elevated = false;
};

// Asks the simulated consent for -Verb RunAs (when not elevated already), then starts the
// program as its winsim persona. Throws TerminatingError for a program Windows would not
// find and for a refused consent ("The operation was canceled by the user.").
StartedProgram startProgram(PsContext &ctx, const CommandAst &command, const StartRequest &request);

// Start-Process with -FilePath, -ArgumentList, -Verb, -WindowStyle, -NoNewWindow, -Wait,
// -PassThru. With -Wait it waits for the program; without, the program goes on alone.
// -PassThru gives a Process object ($p.ExitCode, $p.Id, $p.WaitForExit(ms)).
PsValue startProcess(PsContext &ctx, const CommandAst &command);

// Stop-Process -Id of a process this script started; others are not found.
PsValue stopProcess(PsContext &ctx, const CommandAst &command);

} // namespace winsim::ps
