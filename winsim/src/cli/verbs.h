#pragma once

#include <QStringList>

namespace winsim {

// The whole command line after the program name: [--root DIR] VERB ... or PERSONA ...
int runCommandLine(const QStringList &args);
QString usageText();

} // namespace winsim
