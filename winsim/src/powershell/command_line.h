#pragma once

#include <QString>
#include <QStringList>

namespace winsim::ps {

// How a Windows program splits the command line it was started with (the rules of
// CommandLineToArgvW and the C runtime):
// - blanks and tabs outside double quotes separate arguments;
// - 2n backslashes then a double quote: n backslashes, and the quote opens or closes a
//   quoted part; 2n+1 backslashes then a quote: n backslashes and a literal quote;
// - backslashes not followed by a quote are literal;
// - inside a quoted part, two double quotes in a row give one literal quote.
// programFirst: the first argument is a program name, where quotes only group and
// backslashes are always literal.
QStringList splitCommandLine(const QString &commandLine, bool programFirst = false);

} // namespace winsim::ps
