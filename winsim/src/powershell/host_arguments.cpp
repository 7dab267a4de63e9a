#include "powershell/host_arguments.h"

#include "powershell/encoded_command.h"

namespace winsim::ps {
namespace {

enum class Param {
    Command,
    EncodedCommand,
    ExecutionPolicy,
    File,
    NoProfile,
    NonInteractive,
    NoLogo,
    NoExit,
    WindowStyle,
    InputFormat,
    OutputFormat,
    Sta,
    Mta,
    Version,
    PSConsoleFile,
    ConfigurationName,
    Help,
    Unknown
};

struct ParamName {
    Param param;
    const char *name;
    const char *aliases[4];
};

// In this order a bare prefix is tried, so "-e" is -EncodedCommand and "-c" -Command.
const ParamName names[] = {
    {Param::Command, "command", {nullptr}},
    {Param::EncodedCommand, "encodedcommand", {"e", "ec", nullptr}},
    {Param::ExecutionPolicy, "executionpolicy", {"ex", "ep", nullptr}},
    {Param::File, "file", {nullptr}},
    {Param::NoProfile, "noprofile", {"nop", nullptr}},
    {Param::NonInteractive, "noninteractive", {"noni", nullptr}},
    {Param::NoLogo, "nologo", {"nol", nullptr}},
    {Param::NoExit, "noexit", {"noe", nullptr}},
    {Param::WindowStyle, "windowstyle", {"w", nullptr}},
    {Param::InputFormat, "inputformat", {"if", "inp", nullptr}},
    {Param::OutputFormat, "outputformat", {"of", "o", nullptr}},
    {Param::Sta, "sta", {nullptr}},
    {Param::Mta, "mta", {nullptr}},
    {Param::Version, "version", {"v", nullptr}},
    {Param::PSConsoleFile, "psconsolefile", {nullptr}},
    {Param::ConfigurationName, "configurationname", {"config", nullptr}},
    {Param::Help, "help", {"?", "h", nullptr}},
};

Param classify(const QString &arg)
{
    if (arg.size() < 2 || (arg.at(0) != QLatin1Char('-') && arg.at(0) != QLatin1Char('/')))
        return Param::Unknown;
    const QString word = arg.mid(1).toLower();
    for (const ParamName &p : names) {
        if (word == QLatin1String(p.name))
            return p.param;
        for (const char *const *a = p.aliases; *a; ++a)
            if (word == QLatin1String(*a))
                return p.param;
    }
    for (const ParamName &p : names)
        if (QString::fromLatin1(p.name).startsWith(word))
            return p.param;
    return Param::Unknown;
}

} // namespace

HostInvocation parseHostArguments(const QStringList &argv)
{
    HostInvocation inv;
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString &arg = argv.at(i);
        const Param p = classify(arg);
        auto next = [&](const QString &missing) -> std::optional<QString> {
            if (i + 1 >= argv.size()) {
                inv.error = missing;
                return std::nullopt;
            }
            return argv.at(++i);
        };
        switch (p) {
        case Param::NoProfile:
            inv.noProfile = true;
            break;
        case Param::NonInteractive:
            inv.nonInteractive = true;
            break;
        case Param::NoLogo:
            inv.noLogo = true;
            break;
        case Param::NoExit:
        case Param::Sta:
        case Param::Mta:
            break;
        case Param::Help:
            inv.mode = HostInvocation::Mode::Help;
            return inv;
        case Param::ExecutionPolicy: {
            const auto v = next(QStringLiteral("Cannot process the execution policy because of a missing policy. "
                                               "A policy must follow -ExecutionPolicy."));
            if (!v)
                return inv;
            inv.executionPolicy = *v;
            break;
        }
        case Param::WindowStyle: {
            const auto v = next(QStringLiteral("Cannot process the command because of a missing parameter. "
                                               "A window style must follow -WindowStyle."));
            if (!v)
                return inv;
            inv.windowStyle = *v;
            break;
        }
        case Param::InputFormat:
        case Param::OutputFormat:
        case Param::Version:
        case Param::PSConsoleFile:
        case Param::ConfigurationName:
            if (!next(QStringLiteral("Cannot process the command because of a missing parameter. "
                                     "A value must follow %1.")
                          .arg(arg)))
                return inv;
            break;
        case Param::EncodedCommand: {
            const auto v = next(QStringLiteral("Cannot process the command because of a missing parameter. "
                                               "A command must follow -EncodedCommand."));
            if (!v)
                return inv;
            const auto script = decodeCommand(*v);
            if (!script) {
                inv.error =
                    QStringLiteral("Cannot process the command because the value specified with "
                                   "-EncodedCommand is not properly encoded. The value must be Base64 encoded.");
                return inv;
            }
            inv.mode = HostInvocation::Mode::EncodedCommand;
            inv.script = *script;
            return inv;
        }
        case Param::File: {
            const auto v = next(QStringLiteral("Cannot process the command because of a missing parameter. "
                                               "A file path must follow -File."));
            if (!v)
                return inv;
            inv.mode = HostInvocation::Mode::File;
            inv.file = *v;
            inv.fileArguments = argv.mid(i + 1);
            return inv;
        }
        case Param::Command:
            if (i + 1 >= argv.size()) {
                inv.error = QStringLiteral("Cannot process the command because of a missing parameter. "
                                           "A command must follow -Command.");
                return inv;
            }
            inv.mode = HostInvocation::Mode::Command;
            inv.script = argv.mid(i + 1).join(QLatin1Char(' '));
            return inv;
        case Param::Unknown:
            inv.mode = HostInvocation::Mode::Command;
            inv.script = argv.mid(i).join(QLatin1Char(' '));
            return inv;
        }
    }
    return inv;
}

} // namespace winsim::ps
