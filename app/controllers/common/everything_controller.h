#pragma once

#include <vector>

#include "models/common/everything_row.h"

class CentralEventProcessor;
class EnvironmentStore;
class ScheduledTaskStore;
class ServiceStore;
class StartupStore;

// The four stores the combined rows are read from; a missing store contributes nothing.
struct EverythingSources {
    const ServiceStore *services = nullptr;
    const ScheduledTaskStore *scheduledTasks = nullptr;
    const StartupStore *startup = nullptr;
    const EnvironmentStore *environment = nullptr;
};

class EverythingController {
public:
    // Services, then scheduled tasks, startup programs and environment variables, each in store
    // order. A row that cannot be built skips the rest of its store; the rows so far stay.
    static std::vector<EverythingRow> collectRows(const EverythingSources &sources);
    // The engine's four stores; none while there is no engine.
    static std::vector<EverythingRow> collectRows(CentralEventProcessor *engine);
};
