#include "personas/personas.h"

#include "powershell/command_line.h"
#include "powershell/start_process.h"

#include <QFileInfo>
#include <QProcess>

namespace winsim {

int exitStatus(int windowsCode)
{
    return windowsCode >= 0 && windowsCode <= 255 ? windowsCode : 1;
}

int runChildPersona(Invocation &inv, const QString &persona, const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(ps::winsimExecutable(), QStringList{QStringLiteral("--root"), inv.machine().root(), persona} + args);
    if (!child.waitForStarted(-1))
        return 1;
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

namespace {

QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

} // namespace

int runCmd(Invocation &inv)
{
    const QStringList &a = inv.argv();
    qsizetype i = 0;
    while (i < a.size() && a.at(i).startsWith(QLatin1Char('/')) &&
           a.at(i).compare(QLatin1String("/c"), Qt::CaseInsensitive) != 0 &&
           a.at(i).compare(QLatin1String("/k"), Qt::CaseInsensitive) != 0)
        ++i; // /d /q /s and the like
    if (i >= a.size()) {
        inv.setRecognised(QStringLiteral("cmd-shell"));
        inv.effect(QStringLiteral("opened a command prompt"));
        return 0;
    }
    // cmd takes the rest of its command line as one command.
    const QString line = a.mid(i + 1).join(QLatin1Char(' ')).trimmed();
    QStringList words = ps::splitCommandLine(line);
    if (words.isEmpty()) {
        inv.setRecognised(QStringLiteral("cmd-shell"));
        return 0;
    }
    const QString first = words.first();
    if (first.compare(QLatin1String("echo"), Qt::CaseInsensitive) == 0) {
        inv.setRecognised(QStringLiteral("cmd-echo"));
        inv.out(line.mid(4).trimmed());
        return 0;
    }
    if (first.compare(QLatin1String("exit"), Qt::CaseInsensitive) == 0) {
        inv.setRecognised(QStringLiteral("cmd-exit"));
        const QString code = words.value(words.size() - 1);
        return exitStatus(code.toInt());
    }
    if (first.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0) {
        words.removeFirst();
        if (!words.isEmpty() && line.mid(5).trimmed().startsWith(QLatin1Char('"')))
            words.removeFirst(); // the window title
        if (words.isEmpty())
            return 0;
    }
    const auto persona = personaForProgram(words.first());
    if (!persona) {
        inv.setUnrecognised();
        inv.err(QStringLiteral("'%1' is not recognized as an internal or external command,\r\noperable program or "
                               "batch file.")
                    .arg(first));
        return 1;
    }
    inv.setRecognised(QStringLiteral("cmd-run"));
    if (const auto code = inv.injectedFailure())
        return *code;
    QStringList args = words.mid(1);
    if (*persona == QLatin1String("mmc") && words.first().endsWith(QLatin1String(".msc"), Qt::CaseInsensitive))
        args.prepend(words.first());
    inv.effect(QStringLiteral("ran %1").arg(words.join(QLatin1Char(' '))));
    return runChildPersona(inv, *persona, args);
}

int runExplorer(Invocation &inv)
{
    inv.setRecognised(QStringLiteral("explorer"));
    if (const auto code = inv.injectedFailure())
        return *code;
    const QString line = inv.argv().join(QLatin1Char(' ')).trimmed();
    if (line.isEmpty()) {
        inv.effect(QStringLiteral("opened a File Explorer window"));
        return 0;
    }
    const bool select = line.startsWith(QLatin1String("/select,"), Qt::CaseInsensitive);
    const QString path = unquoted(select ? line.mid(8) : line);
    const QString host = inv.machine().hostPath(path);
    if (host.isEmpty() || !QFileInfo::exists(host)) {
        // Explorer opens the user's Documents instead of a path it cannot find.
        inv.effect(QStringLiteral("path not found: %1").arg(path));
        return 1;
    }
    inv.effect(select ? QStringLiteral("selected %1").arg(path) : QStringLiteral("opened folder %1").arg(path));
    return 0;
}

int runTaskmgr(Invocation &inv)
{
    inv.setRecognised(QStringLiteral("taskmgr"));
    if (const auto code = inv.injectedFailure())
        return *code;
    inv.effect(QStringLiteral("opened Task Manager"));
    return 0;
}

int runMmc(Invocation &inv)
{
    inv.setRecognised(QStringLiteral("mmc"));
    if (const auto code = inv.injectedFailure())
        return *code;
    const QString snapIn = unquoted(inv.argv().value(0));
    if (snapIn.isEmpty()) {
        inv.effect(QStringLiteral("opened an empty management console"));
        return 0;
    }
    const QString windows =
        snapIn.contains(QLatin1Char('\\')) ? snapIn : QStringLiteral("C:\\Windows\\System32\\") + snapIn;
    if (!QFileInfo::exists(inv.machine().hostPath(windows))) {
        inv.err(QStringLiteral("MMC cannot open the file %1.").arg(snapIn));
        return 1;
    }
    inv.effect(QStringLiteral("opened %1 in the management console").arg(windows.section(QLatin1Char('\\'), -1)));
    return 0;
}

int runPersona(Machine &machine, const QString &persona, const QStringList &argv)
{
    Invocation inv(machine, persona, argv);
    int code = 1;
    try {
        if (persona == QLatin1String("powershell"))
            code = runPowerShell(inv);
        else if (persona == QLatin1String("schtasks"))
            code = runSchtasks(inv);
        else if (persona == QLatin1String("sc"))
            code = runSc(inv);
        else if (persona == QLatin1String("cmd"))
            code = runCmd(inv);
        else if (persona == QLatin1String("explorer"))
            code = runExplorer(inv);
        else if (persona == QLatin1String("taskmgr"))
            code = runTaskmgr(inv);
        else
            code = runMmc(inv);
    } catch (const MachineError &e) {
        inv.err(QStringLiteral("winsim: ") + e.text());
        code = 1;
    }
    inv.setExitCode(exitStatus(code));
    inv.writeJournal();
    return inv.exitCode();
}

} // namespace winsim
