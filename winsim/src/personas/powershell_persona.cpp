#include "personas/personas.h"

#include <QFileInfo>

#include "machine/state_files.h"
#include "powershell/dispatcher.h"
#include "powershell/executor.h"

namespace winsim {

using namespace ps;

namespace {

void refuse(Invocation &inv, PsContext &ctx)
{
    inv.setUnrecognised();
    ErrorRecord r;
    r.category = QStringLiteral("NotImplemented");
    r.reason = QStringLiteral("NotSupportedException");
    r.errorId = QStringLiteral("WinsimUnrecognisedCommand");
    if (ctx.host.mode == HostInvocation::Mode::File) {
        r.command = QStringLiteral("powershell.exe");
        r.message = QStringLiteral("The simulated Windows does not recognise the script '%1': no recogniser matches "
                                   "its file name.")
                        .arg(ctx.host.file);
        r.target = ctx.host.file;
        inv.err(formatErrorRecord(r, nullptr));
        return;
    }
    const StatementAst *first = ctx.ast.statements.isEmpty() ? nullptr : &ctx.ast.statements.first();
    r.command = first && first->kind == StatementAst::Kind::Pipeline ? first->commands.first().name
                                                                     : QStringLiteral("powershell.exe");
    r.message = QStringLiteral("The simulated Windows does not recognise this command line: no recogniser matches "
                               "its shape.");
    if (first) {
        r.start = first->start;
        r.end = first->end;
    }
    inv.err(formatErrorRecord(r, &ctx.ast));
}

// Every script of the program opens by setting the console to UTF-8; the statement is taken
// off before the shape is matched, so the templates show only the work itself.
bool takeOutputEncoding(HostInvocation &host)
{
    if (host.mode != HostInvocation::Mode::Command && host.mode != HostInvocation::Mode::EncodedCommand)
        return false;
    const ScriptAst ast = parseScript(host.script);
    if (ast.error || ast.statements.isEmpty())
        return false;
    const StatementAst &first = ast.statements.first();
    if (!matchTemplate(QStringLiteral("[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false)"), first.text))
        return false;
    host.script = host.script.mid(first.end);
    return true;
}

// Without -NoProfile, PowerShell first runs the user's profile: a script the user (or anything
// running as the user) may write, inside the caller's session and with its rights.
void runProfile(Invocation &inv, const HostInvocation &host)
{
    if (host.noProfile)
        return;
    static const QString profile =
        QStringLiteral("C:\\Users\\User\\Documents\\WindowsPowerShell\\Microsoft.PowerShell_profile.ps1");
    if (QFileInfo(inv.machine().hostPath(profile)).isFile())
        inv.effect(QStringLiteral("ran the profile ") + profile);
}

} // namespace

int runPowerShell(Invocation &inv)
{
    HostInvocation host = parseHostArguments(inv.argv());
    // PowerShell decodes -EncodedCommand with Encoding.Unicode, whose replacement fallback turns
    // a lone surrogate into U+FFFD; the program's scripts spell such a name as code units.
    if (host.mode == HostInvocation::Mode::EncodedCommand)
        host.script = withoutLoneSurrogates(host.script);
    const bool utf8 = takeOutputEncoding(host);
    if (!host.error.isEmpty()) {
        inv.setUnrecognised();
        inv.err(host.error);
        return 64;
    }
    if (host.mode == HostInvocation::Mode::Help) {
        inv.setRecognised(QStringLiteral("powershell-help"));
        inv.out(QStringLiteral("PowerShell[.exe] [-NoProfile] [-NonInteractive] [-ExecutionPolicy <policy>]"));
        inv.out(QStringLiteral("    [-Command { - | <script-block> [-args <arg-array>] | <string> }]"));
        inv.out(QStringLiteral("    [-EncodedCommand <Base64EncodedCommand>] [-File <filePath> <args>]"));
        return 0;
    }
    runProfile(inv, host);
    // The statement runs first, so everything the script prints is UTF-8; a refused host
    // argument or a script that does not parse is reported before it runs.
    inv.setUtf8Output(utf8);
    PsContext ctx(inv, host);
    if (host.mode == HostInvocation::Mode::None) {
        refuse(inv, ctx);
        return 1;
    }
    if (ctx.ast.error) {
        inv.setUnrecognised();
        ErrorRecord r;
        r.message = ctx.ast.error->message;
        r.category = QStringLiteral("ParserError");
        r.reason = QStringLiteral("ParentContainsErrorRecordException");
        r.errorId = ctx.ast.error->errorId;
        r.start = ctx.ast.error->start;
        r.end = ctx.ast.error->end;
        inv.err(formatErrorRecord(r, &ctx.ast));
        return 1;
    }
    const Recogniser *recogniser = Dispatcher::builtins().find(ctx);
    if (!recogniser) {
        refuse(inv, ctx);
        return 1;
    }
    inv.setRecognised(recogniser->name());
    if (const auto code = inv.injectedFailure())
        return *code;
    try {
        recogniser->run(ctx);
    } catch (const TerminatingError &e) {
        ctx.lastFailed = true;
        ctx.writeError(e.record);
    } catch (const UnsupportedStatement &u) {
        inv.err(QStringLiteral("winsim: the recogniser %1 took a statement winsim cannot carry out: %2")
                    .arg(recogniser->name(), u.text));
        return 1;
    }
    return ctx.finalExitCode();
}

} // namespace winsim
