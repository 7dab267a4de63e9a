#include "personas/invocation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cstdio>

namespace winsim {

Invocation::Invocation(Machine &machine, QString persona, QStringList argv)
    : _machine(machine), _persona(std::move(persona)), _argv(std::move(argv))
{
    const MachineState state = _machine.load();
    _elevated = Machine::processElevated(state.controls);
    _oemCodePage = state.controls.oemCodePage;
}

int Invocation::outputCodePage() const
{
    return _utf8Output ? codepages::utf8 : _oemCodePage;
}

void Invocation::out(const QString &line)
{
    outText(line + QStringLiteral("\r\n"));
}

void Invocation::outText(const QString &text)
{
    const QByteArray bytes = codepages::encode(outputCodePage(), text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Invocation::err(const QString &text)
{
    QByteArray bytes = codepages::encode(outputCodePage(), text);
    if (!bytes.endsWith('\n'))
        bytes += "\r\n";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

std::optional<int> Invocation::injectedFailure()
{
    QStringList kinds;
    if (!_recognised.isEmpty())
        kinds << _recognised;
    kinds << _persona;
    const auto failure = _machine.update([&](MachineState &s) { return s.controls.takeFailure(kinds); });
    if (!failure)
        return std::nullopt;
    _effects << QStringLiteral("injected failure for %1").arg(failure->kind);
    if (!failure->stdoutText.isEmpty())
        out(failure->stdoutText);
    if (!failure->stderrText.isEmpty())
        err(failure->stderrText);
    if (failure->hangMs != 0) {
        // The line is written first: a hung process is usually killed and writes nothing after.
        _effects << (failure->hangMs < 0 ? QStringLiteral("hanging until killed")
                                         : QStringLiteral("hanging for %1 ms").arg(failure->hangMs));
        _exitCode = failure->exitCode;
        writeJournal();
        if (failure->hangMs < 0) {
            while (true)
                QThread::sleep(3600);
        }
        QThread::msleep(ulong(failure->hangMs));
    }
    return failure->exitCode;
}

Json Invocation::journalLine() const
{
    Json line;
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    line["persona"] = stateText(_persona);
    Json argv = Json::array();
    for (const QString &a : _argv)
        argv.push_back(stateText(a));
    line["argv"] = argv;
    line["recognised"] = _recognised.isEmpty() ? Json() : Json(stateText(_recognised));
    line["elevated"] = _elevated;
    line["consent"] = _consent ? Json(_consent->toStdString()) : Json();
    Json effects = Json::array();
    for (const QString &e : _effects)
        effects.push_back(stateText(e));
    line["effects"] = effects;
    line["exitCode"] = _exitCode;
    if (_unrecognised)
        line["unrecognised"] = true;
    line["pid"] = qint64(QCoreApplication::applicationPid());
    return line;
}

void Invocation::writeJournal()
{
    if (_journalWritten)
        return;
    _journalWritten = true;
    _machine.appendJournal(journalLine());
}

std::optional<QString> personaForProgram(const QString &program)
{
    QString name = program.trimmed();
    if (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')) && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
    name = name.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".msc")))
        return QStringLiteral("mmc");
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    static const QStringList personas = {
        QStringLiteral("powershell"), QStringLiteral("schtasks"), QStringLiteral("sc"), QStringLiteral("cmd"),
        QStringLiteral("explorer"),   QStringLiteral("taskmgr"),  QStringLiteral("mmc")};
    if (personas.contains(name))
        return name;
    return std::nullopt;
}

} // namespace winsim
