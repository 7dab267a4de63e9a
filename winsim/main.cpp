#include "cli/verbs.h"
#include "personas/invocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // Every answer already spells its own line ends ("\r\n" as the real programs write them); the C
    // runtime's text mode would turn each "\n" of them into another "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
#ifndef Q_OS_WIN
    // Qt decodes each argument as a text of its own and drops a leading U+FEFF as a byte-order
    // mark; on Windows the same argument arrives whole, so a name that starts with U+FEFF must too.
    args.clear();
    for (int i = 0; i < argc; ++i) {
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom);
        args.append(decoder(QByteArrayView(argv[i])));
    }
#endif
    // Started through a link named after a program ("powershell.exe"), winsim answers as it.
    const QString self = QFileInfo(args.first()).fileName();
    if (const auto persona = winsim::personaForProgram(self))
        return winsim::runCommandLine(QStringList{*persona} + args.mid(1));
    return winsim::runCommandLine(args.mid(1));
}
