#include "models/os/os_commands.h"

#include <QRegularExpression>

#include <qcoro/qcoroprocess.h>

#include "models/os/program_resolver.h"
#include "services/log.h"

namespace {

const Log &osLog()
{
    static const Log log(QStringLiteral("OsCommands"));
    return log;
}

QString timeoutText(const std::optional<QString> &message)
{
    return OsCommands::errorText(message.value_or(QStringLiteral("The operation timed out.")));
}

} // namespace

QString OsCommands::errorText(const QString &message)
{
    static const QString prefix = QStringLiteral("ERROR: ");
    return message.startsWith(prefix) ? message : prefix + message;
}

QString OsCommands::decodeOutput(const QByteArray &bytes)
{
    // fromUtf8 drops a leading byte-order mark itself.
    return QString::fromUtf8(bytes);
}

QStringList OsCommands::combineCommandOutput(const QString &standardOutput, const QString &standardError)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QString all = standardOutput + QLatin1Char('\n') + standardError;
    QStringList lines;
    for (const QString &piece : all.split(lineBreak)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

std::optional<QString> OsCommands::startProcess(QProcess &process, const QStringList &command)
{
    if (command.isEmpty())
        return errorText(QStringLiteral("The command is empty."));
    const std::optional<os::ProgramStart> start = os::resolveProgram(command);
    if (!start)
        return errorText(
            QStringLiteral("Failed to start %1: The system cannot find the file specified.").arg(command.first()));
    process.setProcessEnvironment(start->environment);
    process.start(start->program, start->arguments);
    // Starting is quick on both systems (CreateProcess returns, exec reports back); waiting
    // here keeps the failure on this call instead of a later signal.
    if (!process.waitForStarted(-1))
        return errorText(QStringLiteral("Failed to start %1: %2").arg(command.first(), process.errorString()));
    process.closeWriteChannel();
    return std::nullopt;
}

QStringList OsCommands::executeCommand(const QStringList &command)
{
    QProcess process;
    if (const std::optional<QString> failure = startProcess(process, command)) {
        osLog().e(*failure);
        return {*failure};
    }
    process.waitForFinished(-1);
    return combineCommandOutput(decodeOutput(process.readAllStandardOutput()),
                                decodeOutput(process.readAllStandardError()));
}

QCoro::Task<QStringList> OsCommands::_executeCommandAsync(QStringList command, AsyncCommandOptions options)
{
    // Owned by this frame: a caller that drops the task still leaves no child behind.
    auto process = std::make_unique<QProcess>();
    if (const std::optional<QString> failure = startProcess(*process, command)) {
        osLog().e(*failure);
        co_return QStringList{*failure};
    }
    const std::chrono::milliseconds limit = options.timeout.value_or(std::chrono::milliseconds(-1));
    const bool ended = co_await qCoro(process.get()).waitForFinished(limit);
    if (!ended) {
        process->kill();
        const std::chrono::milliseconds reapLimit(5000);
        co_await qCoro(process.get()).waitForFinished(reapLimit);
        const QString text = timeoutText(options.timeoutMessage);
        osLog().info(text + QStringLiteral(" (") + command.first() + QLatin1Char(')'));
        co_return QStringList{text};
    }
    co_return combineCommandOutput(decodeOutput(process->readAllStandardOutput()),
                                   decodeOutput(process->readAllStandardError()));
}
