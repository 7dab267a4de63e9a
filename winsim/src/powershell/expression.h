#pragma once

#include "powershell/context.h"

namespace winsim::ps {

// PowerShell expressions as the program's scripts write them:
// - operands: literals, variables, (a command or expression), @(...), [Type]::Member, casts;
// - members: .Property, .Method(args), ::StaticMember on the objects winsim knows (RegistryKey
//   from [Microsoft.Win32.Registry], Process from Start-Process -PassThru, Service, the error
//   record of a catch block);
// - operators: -not/!, + (text), -eq -ne -like -notlike -match -notmatch -contains
//   -notcontains, -and -or; a comma list is an array.
// A .NET method that fails raises a terminating error ("Exception calling ..."), as
// PowerShell reports it. Anything else throws UnsupportedStatement.
PsValue evaluate(PsContext &ctx, const QList<Token> &tokens);

// Whether a value token needs evaluate() rather than a plain literal reading: a variable with
// members, a type, an operator, or a group holding a command or an operator.
bool needsEvaluation(const Token &token);

// if (cond) {..} elseif (cond) {..} else {..}, starting at the token after "if". As a statement
// the chosen block runs; as a value ($x = if ...) its expression is the result.
PsValue runIf(PsContext &ctx, const QList<Token> &tokens, bool asValue);

// The effect lines the journal records for registry writes, shared by the provider cmdlets
// and the .NET methods so both read alike.
QString setValueEffect(const QString &key, const RegistryValue &value);
QString removedValueEffect(const QString &key, const QString &name);

} // namespace winsim::ps
