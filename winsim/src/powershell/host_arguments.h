#pragma once

#include <QString>
#include <QStringList>

namespace winsim::ps {

// What powershell.exe makes of its arguments. Parameters are matched without regard to
// case, with '-' or '/', and by their usual abbreviations (-nop, -noni, -ep, -ec, -c, -f).
// The first argument that is not one of its parameters starts the command: it and every
// argument after it are joined with blanks, as with -Command.
struct HostInvocation {
    enum class Mode { None, Command, EncodedCommand, File, Help };
    Mode mode = Mode::None;
    QString script;            // Command and EncodedCommand (decoded)
    QString file;              // File
    QStringList fileArguments; // File: the arguments after the path
    bool noProfile = false;
    bool nonInteractive = false;
    bool noLogo = false;
    QString executionPolicy;
    QString windowStyle;
    QString error; // not empty: powershell.exe refuses its arguments with this text
};

HostInvocation parseHostArguments(const QStringList &argv);

} // namespace winsim::ps
