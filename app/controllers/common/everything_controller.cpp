#include "controllers/common/everything_controller.h"

#include <exception>

#include "controllers/common/central_event_processor.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "services/log.h"

namespace {

template <class Store, class Build>
void appendRows(std::vector<EverythingRow> &rows, const Store *store, Build build, const char *kind)
{
    if (!store)
        return;
    try {
        for (const auto &item : store->items())
            rows.push_back(build(item));
    } catch (const std::exception &error) {
        Log(QStringLiteral("EverythingController"))
            .e(QStringLiteral("Failed to build the rows of ") + QLatin1String(kind), error);
    }
}

} // namespace

std::vector<EverythingRow> EverythingController::collectRows(const EverythingSources &sources)
{
    std::vector<EverythingRow> rows;
    appendRows(rows, sources.services, &EverythingRow::fromService, "services");
    appendRows(rows, sources.scheduledTasks, &EverythingRow::fromScheduledTask, "scheduled tasks");
    appendRows(rows, sources.startup, &EverythingRow::fromStartup, "startup programs");
    appendRows(rows, sources.environment, &EverythingRow::fromEnvironment, "environment variables");
    return rows;
}

std::vector<EverythingRow> EverythingController::collectRows(CentralEventProcessor *engine)
{
    if (!engine)
        return {};
    EverythingSources sources;
    sources.services = &engine->serviceStore();
    sources.scheduledTasks = &engine->scheduledTaskStore();
    sources.startup = &engine->startupStore();
    sources.environment = &engine->environmentStore();
    return collectRows(sources);
}
