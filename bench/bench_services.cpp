// The services listing: reading N listing lines (300 to 100 000 services) into items, beside
// the time winsim takes to produce and stream the same listing through the collector, so
// the share of parsing in a collection shows. Every tenth description holds a line break,
// so record joining is part of both.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <map>
#include <memory>
#include <vector>

#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"
#include "models/os/program_resolver.h"
#include "models/services/service_entity.h"
#include "models/services/service_listing.h"
#include "models/services/services_collector.h"
#include "bench_support.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

using Json = nlohmann::ordered_json;

// One machine per size, with `count` services written straight into its state file.
TestMachine &machineWith(int count)
{
    static std::map<int, std::unique_ptr<TestMachine>> machines;
    auto &machine = machines[count];
    if (machine)
        return *machine;
    machine = std::make_unique<TestMachine>();
    if (!machine->ready())
        qFatal("%s", qPrintable(machine->initError()));
    Json services = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string name = "VendorService" + std::to_string(i);
        std::string description = "Keeps the vendor's components up to date, and reports their \"state\".";
        if (i % 10 == 0)
            description += "\r\nRuns at start.";
        services.push_back(Json{{"name", name},
                                {"displayName", "Vendor Service " + std::to_string(i)},
                                {"description", description},
                                {"pathName", "\"C:\\Program Files\\Vendor\\" + name + ".exe\" -k run"},
                                {"startMode", i % 3 == 0 ? "Auto" : "Manual"},
                                {"state", i % 3 == 0 ? "Running" : "Stopped"},
                                {"processId", i % 3 == 0 ? 1000 + 4 * i : 0}});
    }
    const QString path = machine->root() + QStringLiteral("/state/services.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(QByteArray::fromStdString(Json{{"services", services}}.dump()));
    return *machine;
}

void useMachine(const TestMachine &machine)
{
    qputenv("QUORVANE_SIM_ROOT", machine.root().toLocal8Bit());
}

// The listing's lines after its type and header lines, as winsim prints them.
const QStringList &listingLines(int count)
{
    static std::map<int, QStringList> lines;
    QStringList &listed = lines[count];
    if (listed.isEmpty()) {
        useMachine(machineWith(count));
        listed = OsCommands::executeCommand(OsCommands::buildServicesListingCommand()).mid(2);
    }
    return listed;
}

void BM_ParseServiceListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QStringList &lines = listingLines(count);
    for (auto _ : state) {
        ServiceRecordJoiner joiner;
        std::vector<std::shared_ptr<ServiceEntity>> items;
        items.reserve(std::size_t(count));
        for (const QString &line : lines) {
            if (std::optional<QString> record = joiner.add(line))
                items.push_back(ServiceEntity::fromCsv(*record));
        }
        if (items.size() != std::size_t(count) || items.back()->name.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 services read").arg(items.size())));
            break;
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["lines"] = double(lines.size());
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_WinsimServicesListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    useMachine(machineWith(count));
    bench::measureCollections<ServicesCollector>(state, count, true);
}

BENCHMARK(BM_ParseServiceListing)->Apply(bench::listingSizes);
BENCHMARK(BM_WinsimServicesListing)->Apply(bench::listingSizes)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithWinsim(argc, argv);
}
