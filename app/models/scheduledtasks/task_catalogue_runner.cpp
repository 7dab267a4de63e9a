#include "models/scheduledtasks/task_catalogue_runner.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <memory>

#include "models/base/text_utils.h"
#include "models/exceptions/app_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"

QCoro::Task<CatalogueRun> runCatalogue(QStringList command, BackgroundProcessManager *processes,
                                       std::chrono::milliseconds limit)
{
    auto process = std::make_unique<QProcess>();
    if (const std::optional<QString> failure = OsCommands::startProcess(*process, command))
        throw AppException(*failure);
    if (processes)
        processes->registerProcess(process.get());
    // Unregistered on every way out of this frame, the process is destroyed with it; a registry
    // that went meanwhile (it killed the process as it went) is not reached.
    struct Unregister {
        BackgroundProcessManager *processes;
        std::weak_ptr<const int> registry;
        QProcess *process;
        ~Unregister()
        {
            if (processes && !registry.expired())
                processes->unregisterProcess(process);
        }
    } unregister{processes, processes ? processes->lifetime() : std::weak_ptr<const int>(), process.get()};

    const bool ended = co_await qCoro(process.get()).waitForFinished(limit);
    if (!ended && process->state() != QProcess::NotRunning) {
        // A catalogue that hangs would hold the task store's baseline, and with it the start-up.
        process->kill();
        const std::chrono::milliseconds reapLimit(5000);
        co_await qCoro(process.get()).waitForFinished(reapLimit);
        throw AppException(QStringLiteral("The task catalogue did not end within %1 seconds and was stopped.")
                               .arg(QString::number(double(limit.count()) / 1000.0)));
    }
    CatalogueRun run;
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.output = OsCommands::decodeOutput(process->readAllStandardOutput(), command);
    run.error = OsCommands::decodeOutput(process->readAllStandardError(), command);
    co_return run;
}

void requireCatalogueOutput(const CatalogueRun &run, const QString &exitedText)
{
    if (run.exitCode == 0 || !text::trimmed(run.output).isEmpty())
        return;
    const QString error = text::trimmed(run.error);
    throw AppException(error.isEmpty() ? exitedText + QString::number(run.exitCode) : error);
}
