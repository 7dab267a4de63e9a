#pragma once

#include "powershell/context.h"

#include <functional>

namespace winsim::ps {

// A cmdlet: binds its parameters, acts, prints; returns its output objects (for "$x = ...").
using Cmdlet = std::function<PsValue(PsContext &, const CommandAst &)>;

// The cmdlets winsim carries out, by name or alias (any case); nullptr for others.
const Cmdlet *findCmdlet(const QString &name);

// Runs a script's statements with winsim's cmdlets: assignments (literals, cmdlet results,
// expressions, if-values), pipelines of a cmdlet followed by Where-Object and Out-Null,
// expression statements (method calls), if/elseif/else, try/catch/finally, throw, exit N,
// $ErrorActionPreference. Statements of a few known shapes that have no effect on the
// simulated machine (the console encoding, the environment broadcast) are recorded and
// passed over. Anything else throws UnsupportedStatement: a recogniser that lets such a
// script through must carry it out itself.
void executeScript(PsContext &ctx);
void executeStatements(PsContext &ctx, const QList<StatementAst> &statements);

// The value of a command written inside an expression, "(Test-Path -LiteralPath $p)": its
// output objects, nothing printed.
PsValue runCommandValue(PsContext &ctx, const QList<Token> &tokens);

} // namespace winsim::ps
