// The services listing: reading N listing lines (300 to 100 000 services) into items, beside
// the time winsim takes to produce and stream the same listing through the collector, so
// the share of parsing in a collection shows. Every tenth description holds a line break,
// so record joining is part of both. Beside them: the comparison of one collection with a
// store of the same services (1 in 100 with a changed start type, 0, 1 or 10 per cent new
// ones) with its alerts queued, and the first-run baseline that fills an empty store.
//
// The collector's own streaming (cutting the output into lines, joining records) runs in this
// process, so it is counted on this side: BM_WinsimRawListing is the stand-in alone (its
// output read to the end and thrown away), BM_StreamParseCompare the whole of this side from
// the same bytes in pipe-sized chunks: lines, records, the comparison (which reads a record into
// an item only when it could say something, as the engine does) and the queue, and
// BM_StreamParseBaseline the first-run baseline the same way. BM_CompareServices and
// BM_ServicesBaseline work on items parsed long before, so they also time reading every item
// back from memory, which the engine, storing each item as it is read, never does. At 10 000
// and 100 000 each timed step starts cold, as after the stand-in's run (bench_support.h).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "controllers/common/alert_queue.h"
#include "controllers/common/change_detection.h"
#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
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

std::vector<std::shared_ptr<ServiceEntity>> parsedListing(const QStringList &lines)
{
    std::vector<std::shared_ptr<ServiceEntity>> items;
    ServiceRecordJoiner joiner;
    for (const QString &line : lines) {
        if (std::optional<QString> record = joiner.add(line))
            items.push_back(ServiceEntity::fromCsv(*record));
    }
    return items;
}

// The same records, one in a hundred set to another start type and newPercent renamed into
// services the store does not know.
std::vector<std::shared_ptr<ServiceEntity>> liveListing(const QStringList &lines, int count, int newPercent)
{
    auto items = parsedListing(lines);
    const int added = count * newPercent / 100;
    const int spacing = added > 0 ? std::max(1, count / added) : 0;
    int renamed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % 100 == 5)
            items[i]->startMode =
                items[i]->startMode == QLatin1String("Auto") ? QStringLiteral("Disabled") : QStringLiteral("Auto");
        else if (renamed < added && i % std::size_t(spacing) == 0 && i % 100 != 5) {
            items[i]->name.replace(QStringLiteral("VendorService"), QStringLiteral("FreshService"));
            ++renamed;
        }
    }
    return items;
}

void BM_CompareServices(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int newPercent = int(state.range(1));
    const QStringList &lines = listingLines(count);
    const auto stored = parsedListing(lines);
    const auto live = liveListing(lines, count, newPercent);
    PendingChangeList pending;
    const auto compare = [&](ServiceStore &store) {
        change_detection::ServiceComparison comparison(store);
        AlertQueue queue;
        for (const auto &service : live) {
            if (auto alert = comparison.compare(service, {pending, 0, 0})) {
                QString key = notificationQueueKey(*alert);
                queue.enqueue(QueuedAlert{std::move(key), std::move(*alert), 0});
            }
        }
        return queue.size();
    };
    const auto storeOf = [&] {
        auto store = std::make_unique<ServiceStore>(QStringLiteral("/nonexistent/bench-services.json"));
        for (const auto &service : stored)
            store->add(service);
        return store;
    };
    compare(*storeOf()); // warm
    qsizetype queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeOf();
        bench::startColdAtGrowthSizes(count);
        state.ResumeTiming();
        queued = compare(*store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    const qsizetype expected = qsizetype((count + 94) / 100) + count * newPercent / 100;
    if (queued != expected)
        state.SkipWithError(qPrintable(QStringLiteral("%1 alerts queued, %2 expected").arg(queued).arg(expected)));
    state.SetItemsProcessed(state.iterations() * count);
}

// Times `fill` on a new empty store each iteration (after one warm fill); the store must end
// with `count` services.
template <class Fill> void timeBaseline(benchmark::State &state, int count, Fill fill)
{
    {
        ServiceStore warm(QStringLiteral("/nonexistent/bench-services.json"));
        fill(warm);
    }
    std::size_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ServiceStore>(QStringLiteral("/nonexistent/bench-services.json"));
        bench::startColdAtGrowthSizes(count);
        state.ResumeTiming();
        stored = fill(*store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    if (stored != std::size_t(count))
        state.SkipWithError(qPrintable(QStringLiteral("%1 services stored").arg(stored)));
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ServicesBaseline(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto live = parsedListing(listingLines(count));
    const auto fill = [&](ServiceStore &store) {
        change_detection::ServiceComparison baseline(store);
        for (const auto &service : live)
            baseline.appendBaseline(service);
        return store.items().size();
    };
    timeBaseline(state, count, fill);
}

// The listing's raw output, as the pipe delivers it.
const QByteArray &rawListing(int count)
{
    static std::map<int, QByteArray> outputs;
    QByteArray &raw = outputs[count];
    if (raw.isEmpty()) {
        useMachine(machineWith(count));
        const auto start = os::resolveProgram(OsCommands::buildServicesListingCommand());
        QProcess process;
        process.setProcessEnvironment(start->environment);
        process.start(start->program, start->arguments);
        process.waitForFinished(600000);
        raw = process.readAllStandardOutput();
    }
    return raw;
}

void BM_WinsimRawListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    useMachine(machineWith(count));
    const auto start = os::resolveProgram(OsCommands::buildServicesListingCommand());
    const auto run = [&] {
        QProcess process;
        process.setProcessEnvironment(start->environment);
        process.start(start->program, start->arguments);
        qint64 bytes = 0;
        while (process.waitForReadyRead(600000))
            bytes += process.readAllStandardOutput().size();
        process.waitForFinished(600000);
        return bytes + process.readAllStandardOutput().size();
    };
    run(); // warm
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = run();
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * count);
}

// Streams the listing's bytes as the collector does, in pipe-sized chunks, through lines into
// records, each handed to `take` as soon as it is joined; answers the records read.
template <class Take> qsizetype streamListing(const QByteArray &raw, Take take)
{
    constexpr qsizetype chunk = 64 * 1024;
    OutputLineSplitter splitter;
    ServiceRecordJoiner joiner;
    int skipped = 0;
    qsizetype records = 0;
    const auto line = [&](const QString &text) {
        if (skipped < 2) {
            ++skipped;
            return;
        }
        if (std::optional<QString> record = joiner.add(text)) {
            ++records;
            take(*record);
        }
    };
    for (qsizetype at = 0; at < raw.size(); at += chunk)
        for (const QString &text : splitter.feed(raw.mid(at, chunk)))
            line(text);
    if (std::optional<QString> last = splitter.finish())
        line(*last);
    return records;
}

void BM_StreamParseCompare(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray &raw = rawListing(count);
    // The store as the last collection left it: since then one service in a hundred took
    // another start type and one in a hundred is new.
    auto stored = parsedListing(listingLines(count));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (i % 100 == 5)
            stored[i]->startMode = stored[i]->startMode == QLatin1String("Auto") ? "Disabled" : "Auto";
    }
    std::erase_if(stored, [](const auto &service) { return service->name.endsWith(QLatin1String("50")); });
    PendingChangeList pending;
    qsizetype alerts = 0;
    const change_detection::ServiceComparison::RecordReader read = [](const QString &record) {
        return ServiceEntity::fromCsv(record);
    };
    const auto collect = [&](ServiceStore &store) {
        change_detection::ServiceComparison comparison(store);
        AlertQueue queue;
        const qsizetype records = streamListing(raw, [&](const QString &record) {
            if (auto alert = comparison.compareRecord(record, {pending, 0, 0}, read)) {
                QString key = notificationQueueKey(*alert);
                queue.enqueue(QueuedAlert{std::move(key), std::move(*alert), 0});
            }
        });
        alerts = queue.size();
        return records;
    };
    const auto storeOf = [&] {
        auto store = std::make_unique<ServiceStore>(QStringLiteral("/nonexistent/bench-services.json"));
        for (const auto &service : stored)
            store->add(service);
        return store;
    };
    collect(*storeOf()); // warm
    qsizetype records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeOf();
        bench::startColdAtGrowthSizes(count);
        state.ResumeTiming();
        records = collect(*store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    if (records != count)
        state.SkipWithError(qPrintable(QStringLiteral("%1 records").arg(records)));
    state.counters["alerts"] = double(alerts);
    state.SetItemsProcessed(state.iterations() * count);
}

// The first-run baseline as the engine takes it: each service stored as its record is read.
void BM_StreamParseBaseline(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray &raw = rawListing(count);
    const auto fill = [&](ServiceStore &store) {
        change_detection::ServiceComparison baseline(store);
        streamListing(raw, [&](const QString &record) { baseline.appendBaseline(ServiceEntity::fromCsv(record)); });
        return store.items().size();
    };
    timeBaseline(state, count, fill);
}

void BM_WinsimServicesListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    useMachine(machineWith(count));
    bench::measureCollections<ServicesCollector>(state, count, true);
}

BENCHMARK(BM_ParseServiceListing)->Apply(bench::listingSizes);
BENCHMARK(BM_CompareServices)->Apply(bench::sizesWithNewShare);
BENCHMARK(BM_ServicesBaseline)->Apply(bench::listingSizes);
BENCHMARK(BM_WinsimServicesListing)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_WinsimRawListing)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_StreamParseCompare)->Apply(bench::listingSizes);
BENCHMARK(BM_StreamParseBaseline)->Apply(bench::listingSizes);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithWinsim(argc, argv);
}
