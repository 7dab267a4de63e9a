#include "cli/verbs.h"
#include "personas/invocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Started through a link named after a program ("powershell.exe"), winsim answers as it.
    const QString self = QFileInfo(args.first()).fileName();
    if (const auto persona = winsim::personaForProgram(self))
        return winsim::runCommandLine(QStringList{*persona} + args.mid(1));
    return winsim::runCommandLine(args.mid(1));
}
