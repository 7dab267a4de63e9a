#include "models/scheduledtasks/scheduled_task_api_catalogue.h"

#include <QSet>

#include <algorithm>

#include "models/base/text_utils.h"
#include "models/base/json_text.h"
#include "models/base/off_thread.h"
#include "models/exceptions/app_exception.h"
#include "models/os/file_access.h"
#include "models/os/os_commands.h"
#include "models/scheduledtasks/scheduled_task_paths.h"
#include "models/scheduledtasks/scheduled_task_xml.h"
#include "models/settings/app_settings.h"
#include "services/log.h"

const QString ScheduledTaskApiCatalogue::fallbackMessage =
    QStringLiteral("Could not retrieve tasks from Windows Task Scheduler. Available task files will be used instead.");
const QString ScheduledTaskApiCatalogue::administratorWarning =
    QStringLiteral("Administrator access is required for some Scheduled tasks");

namespace {

using Json = nlohmann::ordered_json;

const Log &catalogueLog()
{
    static const Log log(QStringLiteral("ScheduledTaskApiCatalogue"));
    return log;
}

// A collector line goes into the log as the error of its entry, cut to a readable length.
QString shown(const QString &line)
{
    constexpr qsizetype limit = 1000;
    return line.size() <= limit ? line : line.left(limit) + QStringLiteral("...");
}

QString trimmedText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return text::trimmed(json_text::fromStd(it->get<std::string>()));
}

std::optional<int> stateOf(const Json &object)
{
    const auto it = object.find("state");
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return int(it->get<long long>());
    if (it->is_string()) {
        bool ok = false;
        const int value = json_text::fromStd(it->get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

QStringList splitLines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = text::trimmed(line);
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

// Windows keeps definitions as UTF-16; the copy is written the same way, so its declaration
// ("encoding=UTF-16") stays true.
bool writeDefinitionCopy(const ScheduledTaskEntity &task, const QString &xml, const QString &storedFolder,
                         QString *error)
{
    const auto location = task_paths::storedCopyLocation(storedFolder, task.getRelativePath(), task.name);
    if (!location) {
        *error = QStringLiteral("the task path names no file below ") + storedFolder;
        return false;
    }
    const os::FileOutcome made = os::makeDirectories(location->folder);
    if (!made.ok()) {
        *error = made.error;
        return false;
    }
    const os::FileOutcome written = os::writeFile(location->file, task_xml::encodeUtf16(xml));
    if (!written.ok()) {
        *error = written.error;
        return false;
    }
    return true;
}

} // namespace

QCoro::Task<ScheduledTaskApiCatalogue::Parsed> ScheduledTaskApiCatalogue::parseOffThread(QStringList lines,
                                                                                         Options options)
{
    // Each record is a task definition to parse and a task file to look for, thousands on a
    // busy machine: read on the thread pool, so the window goes on drawing meanwhile. The error
    // texts are handed to the caller's callback here, on the caller's thread.
    struct Outcome {
        Parsed parsed;
        QStringList errors;
    };
    Options worker;
    worker.fileExists = options.fileExists;
    worker.storedFolder =
        options.storedFolder.isEmpty() ? AppSettings::scheduledStoreDirectory() : options.storedFolder;
    const auto alive = std::make_shared<char>();
    off_thread::Job<Outcome> job(
        [lines, worker]() mutable {
            Outcome outcome;
            worker.onError = [&outcome](const QString &text) { outcome.errors << text; };
            outcome.parsed = parseOutputLines(lines, worker);
            return outcome;
        },
        alive);
    Outcome outcome = co_await job;
    if (options.onError) {
        for (const QString &text : std::as_const(outcome.errors))
            options.onError(text);
    }
    co_return std::move(outcome.parsed);
}

ScheduledTaskApiCatalogue::Parsed ScheduledTaskApiCatalogue::parseOutputLines(const QStringList &lines,
                                                                              const Options &options)
{
    Parsed parsed;
    const auto report = [&](const QString &text) {
        parsed.errorReported = true;
        if (options.onError)
            options.onError(text);
    };
    const QString storedFolder =
        options.storedFolder.isEmpty() ? AppSettings::scheduledStoreDirectory() : options.storedFolder;
    QSet<QString> seen;

    for (const QString &raw : lines) {
        const QString line = text::trimmed(raw);
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char('{'))) {
            const QString text = QStringLiteral("The Task Scheduler collector returned an unexpected response.");
            catalogueLog().e(text, shown(line));
            report(text);
            continue;
        }
        try {
            const Json record = json_text::parse(line.toUtf8());
            if (!record.is_object()) {
                const QString text = QStringLiteral("The Task Scheduler collector returned an invalid task record.");
                catalogueLog().e(text, shown(line));
                report(text);
                continue;
            }
            const QString type = trimmedText(record, "type");
            if (type == QLatin1String("end")) {
                parsed.ended = true;
                continue;
            }
            if (type == QLatin1String("error")) {
                QString message = trimmedText(record, "message");
                if (message.isEmpty())
                    message = QStringLiteral("Windows Task Scheduler reported a collection error.");
                catalogueLog().e(message, trimmedText(record, "diagnostic"), trimmedText(record, "stackTrace"));
                report(message);
                continue;
            }
            if (type == QLatin1String("warning")) {
                QString message = trimmedText(record, "message");
                if (message.isEmpty())
                    message = QStringLiteral("Windows Task Scheduler reported a collection warning.");
                catalogueLog().debug(message);
                parsed.warningReported = true;
                continue;
            }
            const QString path = trimmedText(record, "path");
            const auto xmlIt = record.find("xml");
            const QString xml =
                xmlIt != record.end() && xmlIt->is_string() ? json_text::fromStd(xmlIt->get<std::string>()) : QString();
            if (path.isEmpty() || xml.isEmpty()) {
                const QString text = QStringLiteral(
                    "The Task Scheduler collector returned a task without a usable path or task definition.");
                catalogueLog().e(text, shown(line));
                report(text);
                continue;
            }
            auto task = ScheduledTaskEntity::fromApi(stateOf(record), path, xml, options.fileExists);
            const QString key = task->uri.isEmpty() ? path.toLower() : task->uri.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            parsed.tasks.push_back(task);
            if (task->fullPath.isEmpty()) {
                QString error;
                if (!writeDefinitionCopy(*task, xml, storedFolder, &error)) {
                    const QString text = QStringLiteral("Could not save a local backup of scheduled task \"") +
                                         task->uri + QStringLiteral("\".");
                    catalogueLog().e(text, error);
                    report(text);
                }
            }
        } catch (const std::exception &error) {
            const QString text = QStringLiteral("A task returned by Windows Task Scheduler could not be read.");
            catalogueLog().e(text, AppException::textOf(error));
            report(text);
        }
    }
    std::stable_sort(parsed.tasks.begin(), parsed.tasks.end(),
                     [](const auto &a, const auto &b) { return a->uri.toLower() < b->uri.toLower(); });
    return parsed;
}

QCoro::Task<std::optional<ScheduledTaskApiCatalogue::List>> ScheduledTaskApiCatalogue::loadTasks(Options options)
{
    const QStringList command = OsCommands::buildScheduledTasksListingCommand();
    try {
        QStringList lines;
        if (options.runCommand) {
            lines = co_await options.runCommand(command);
        } else {
            const CatalogueRun run = co_await runCatalogue(command, options.processes);
            requireCatalogueOutput(run, QStringLiteral("Task catalogue exited "));
            lines = splitLines(run.output) + splitLines(run.error);
        }
        Parsed parsed = co_await parseOffThread(lines, options);
        // Cut short, whatever its exit code: the tasks it names are not all of them.
        if (!parsed.ended && !lines.isEmpty())
            throw AppException(QStringLiteral("The task listing ended before its last line."));
        if (parsed.warningReported) {
            catalogueLog().warning(administratorWarning);
            if (options.onWarning)
                options.onWarning(administratorWarning);
        }
        if (parsed.tasks.empty() && (parsed.errorReported || lines.isEmpty()))
            co_return std::nullopt;
        co_return std::move(parsed.tasks);
    } catch (const std::exception &error) {
        catalogueLog().e(fallbackMessage, AppException::textOf(error));
        try {
            if (options.onError)
                options.onError(fallbackMessage);
        } catch (const std::exception &callbackError) {
            catalogueLog().e(fallbackMessage, AppException::textOf(callbackError));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ScheduledTaskApiCatalogue::List>> ScheduledTaskApiCatalogue::loadTasks()
{
    const Options defaults{};
    co_return co_await loadTasks(defaults);
}
