#pragma once

#include "powershell/context.h"

#include <functional>

namespace winsim::ps {

// A cmdlet: binds its parameters, acts, prints; returns its output objects (for "$x = ...").
using Cmdlet = std::function<PsValue(PsContext &, const CommandAst &)>;

// The cmdlets winsim carries out, by name or alias (any case); nullptr for others.
const Cmdlet *findCmdlet(const QString &name);

// Runs a script's statements with winsim's cmdlets: assignments of literals and of cmdlet
// results, pipelines ending in Out-Null, try/catch, exit N, $ErrorActionPreference.
// Anything else throws UnsupportedStatement: a recogniser that lets such a script through
// must carry it out itself.
void executeScript(PsContext &ctx);
void executeStatements(PsContext &ctx, const QList<StatementAst> &statements);

} // namespace winsim::ps
