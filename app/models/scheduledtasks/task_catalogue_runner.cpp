#include "models/scheduledtasks/task_catalogue_runner.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <memory>

#include "models/base/text_utils.h"
#include "models/exceptions/app_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"

QCoro::Task<CatalogueRun> runCatalogue(QStringList command, BackgroundProcessManager *processes)
{
    auto process = std::make_unique<QProcess>();
    if (const std::optional<QString> failure = OsCommands::startProcess(*process, command))
        throw AppException(*failure);
    if (processes)
        processes->registerProcess(process.get());
    // Unregistered on every way out of this frame, the process is destroyed with it.
    struct Unregister {
        BackgroundProcessManager *processes;
        QProcess *process;
        ~Unregister()
        {
            if (processes)
                processes->unregisterProcess(process);
        }
    } unregister{processes, process.get()};

    const std::chrono::milliseconds noLimit(-1);
    co_await qCoro(process.get()).waitForFinished(noLimit);
    CatalogueRun run;
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.output = OsCommands::decodeOutput(process->readAllStandardOutput());
    run.error = OsCommands::decodeOutput(process->readAllStandardError());
    co_return run;
}

void requireCatalogueOutput(const CatalogueRun &run, const QString &exitedText)
{
    if (run.exitCode == 0 || !text::trimmed(run.output).isEmpty())
        return;
    const QString error = text::trimmed(run.error);
    throw AppException(error.isEmpty() ? exitedText + QString::number(run.exitCode) : error);
}
