#include "powershell/start_process.h"

#include "powershell/command_line.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "machine/state_files.h"
#include <QThread>

namespace winsim::ps {

QString joinArgumentList(const PsValue &argumentList)
{
    return argumentList.items.join(QLatin1Char(' '));
}

QString winsimExecutable()
{
    const QString self = QCoreApplication::applicationFilePath();
    if (QFileInfo(self).fileName() == QLatin1String("winsim"))
        return self;
    const QString fromEnv = qEnvironmentVariable("QUORVANE_WINSIM");
    return fromEnv.isEmpty() ? self : fromEnv;
}

namespace {

ErrorRecord startError(const CommandAst &command, const QString &reason)
{
    return commandError(command, QStringLiteral("This command cannot be run due to the error: %1").arg(reason),
                        QStringLiteral("InvalidOperation"), {}, QStringLiteral("InvalidOperationException"),
                        QStringLiteral("InvalidOperationException"));
}

// The answer to the consent prompt; a delayed prompt stays up until the control changes.
Consent askConsent(Machine &machine)
{
    while (true) {
        const Consent c = machine.load().controls.consent;
        if (c != Consent::Delay)
            return c;
        QThread::msleep(50);
    }
}

} // namespace

StartedProgram startProgram(PsContext &ctx, const CommandAst &command, const StartRequest &request)
{
    const auto persona = personaForProgram(request.filePath);
    if (!persona)
        throw TerminatingError(startError(command, QStringLiteral("The system cannot find the file specified.")));
    bool elevated = ctx.elevated();
    if (request.runAs && !elevated) {
        const Consent answer = askConsent(ctx.machine());
        if (answer == Consent::Refuse) {
            ctx.invocation.setConsent(QStringLiteral("refused"));
            ctx.invocation.effect(QStringLiteral("consent refused for %1").arg(request.filePath));
            throw TerminatingError(startError(command, QStringLiteral("The operation was canceled by the user.")));
        }
        ctx.invocation.setConsent(QStringLiteral("accepted"));
        elevated = true;
    }
    StartedProgram started;
    started.persona = *persona;
    started.elevated = elevated;
    started.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (elevated)
        env.insert(QStringLiteral("WINSIM_ELEVATED"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("WINSIM_ELEVATED"));
    // A Windows command line is UTF-16 and carries a lone surrogate; this one passes through
    // Linux's UTF-8 argv, so the arguments go escaped as the state files hold such a text and
    // the started persona reads them back (cli/verbs.cpp).
    env.insert(QStringLiteral("WINSIM_ESCAPED_ARGV"), QStringLiteral("1"));
    started.process->setProcessEnvironment(env);
    if (request.noNewWindow) {
        started.process->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        started.process->setStandardOutputFile(QProcess::nullDevice());
        started.process->setStandardErrorFile(QProcess::nullDevice());
    }
    started.process->setStandardInputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--root"), ctx.machine().root(), *persona};
    for (const QString &argument : splitCommandLine(request.commandLine))
        args << escapeLoneSurrogates(argument);
    started.process->start(winsimExecutable(), args);
    if (!started.process->waitForStarted(-1))
        throw TerminatingError(startError(command, started.process->errorString()));
    ctx.invocation.effect(QStringLiteral("started %1%2%3")
                              .arg(*persona,
                                   request.commandLine.isEmpty() ? QString() : QLatin1Char(' ') + request.commandLine,
                                   elevated ? QStringLiteral(" (elevated)") : QString()));
    return started;
}

PsValue startProcess(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p =
        ctx.bind(command, {{QStringLiteral("FilePath"), {QStringLiteral("PSPath"), QStringLiteral("Path")}, false, 0},
                           {QStringLiteral("ArgumentList"), {QStringLiteral("Args")}, false, 1},
                           {QStringLiteral("Verb")},
                           {QStringLiteral("WindowStyle")},
                           {QStringLiteral("WorkingDirectory")},
                           {QStringLiteral("Credential"), {QStringLiteral("RunAs")}},
                           {QStringLiteral("RedirectStandardOutput"), {QStringLiteral("RSO")}},
                           {QStringLiteral("RedirectStandardError"), {QStringLiteral("RSE")}},
                           {QStringLiteral("RedirectStandardInput"), {QStringLiteral("RSI")}},
                           {QStringLiteral("Wait"), {}, true},
                           {QStringLiteral("PassThru"), {}, true},
                           {QStringLiteral("NoNewWindow"), {QStringLiteral("nnw")}, true},
                           {QStringLiteral("LoadUserProfile"), {QStringLiteral("Lup")}, true},
                           {QStringLiteral("UseNewEnvironment"), {}, true}});
    if (p.on(QStringLiteral("NoNewWindow")) && p.has(QStringLiteral("Verb"))) {
        throw TerminatingError(commandError(command,
                                            QStringLiteral("Parameter set cannot be resolved using the specified named "
                                                           "parameters."),
                                            QStringLiteral("InvalidArgument"), {},
                                            QStringLiteral("ParameterBindingException"),
                                            QStringLiteral("AmbiguousParameterSet")));
    }
    if (p.on(QStringLiteral("NoNewWindow")) && p.has(QStringLiteral("WindowStyle"))) {
        throw TerminatingError(commandError(command,
                                            QStringLiteral("Parameters \"-NoNewWindow\" and \"-WindowStyle\" cannot be "
                                                           "specified at the same time."),
                                            QStringLiteral("InvalidOperation"), {},
                                            QStringLiteral("InvalidOperationException"),
                                            QStringLiteral("InvalidOperationException")));
    }
    StartRequest request;
    request.filePath = p.text(QStringLiteral("FilePath"));
    request.commandLine = joinArgumentList(p.value(QStringLiteral("ArgumentList")));
    request.runAs = p.text(QStringLiteral("Verb")).compare(QLatin1String("RunAs"), Qt::CaseInsensitive) == 0;
    request.noNewWindow = p.on(QStringLiteral("NoNewWindow"));
    StartedProgram started = startProgram(ctx, command, request);
    const bool passThru = p.on(QStringLiteral("PassThru"));
    const QString id = QString::number(started.process->processId());
    auto tracked = std::make_shared<TrackedProcess>();
    tracked->elevated = started.elevated;
    tracked->persona = started.persona;
    if (p.on(QStringLiteral("Wait"))) {
        started.process->waitForFinished(-1);
        tracked->exitCode = started.process->exitStatus() == QProcess::NormalExit ? started.process->exitCode() : 1;
    } else if (!passThru) {
        // The program goes on when this PowerShell ends, as a started process on Windows does.
        started.process->closeReadChannel(QProcess::StandardOutput);
        started.process.release()->setParent(nullptr);
        return PsValue::null();
    } else {
        tracked->process = std::move(started.process);
    }
    if (!passThru)
        return PsValue::null();
    ctx.processes[id] = tracked;
    return PsValue::objects(QStringLiteral("Process"), {id});
}

PsValue stopProcess(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(command, {{QStringLiteral("Id"), {}, false, 0},
                                                 {QStringLiteral("Name"), {QStringLiteral("ProcessName")}},
                                                 {QStringLiteral("InputObject")},
                                                 {QStringLiteral("Force"), {}, true},
                                                 {QStringLiteral("PassThru"), {}, true}});
    if (!p.has(QStringLiteral("Id")))
        throw UnsupportedStatement(QStringLiteral("Stop-Process without -Id"));
    for (const QString &id : p.value(QStringLiteral("Id")).items) {
        const auto found = ctx.processes.find(id);
        if (found == ctx.processes.end() || !found->second->process ||
            found->second->process->state() == QProcess::NotRunning) {
            ctx.error(commandError(command,
                                   QStringLiteral("Cannot find a process with the process identifier %1.").arg(id),
                                   QStringLiteral("ObjectNotFound"), id, QStringLiteral("ProcessCommandException"),
                                   QStringLiteral("NoProcessFoundForGivenId"), QStringLiteral("Int32")),
                      ctx.actionFor(p));
            continue;
        }
        // A process of an administrator is out of reach of one that is not elevated.
        if (found->second->elevated && !ctx.elevated()) {
            ctx.error(commandError(command,
                                   QStringLiteral("Cannot stop process \"%1 (%2)\" because of the following "
                                                  "error: Access is denied")
                                       .arg(found->second->persona, id),
                                   QStringLiteral("CloseError"), id, QStringLiteral("ProcessCommandException"),
                                   QStringLiteral("CouldNotStopProcess"), QStringLiteral("Process")),
                      ctx.actionFor(p));
            continue;
        }
        QProcess &process = *found->second->process;
        process.kill();
        process.waitForFinished(-1);
        found->second->exitCode = -1;
        ctx.invocation.effect(QStringLiteral("stopped process %1").arg(id));
    }
    return PsValue::null();
}

} // namespace winsim::ps
