// Startup and environment listings: reading N collector records (300 to 100 000) into items,
// beside the time winsim takes to produce and stream the same number of records through the
// collector on a simulated machine, so the share of parsing in a collection shows.
//
// As for services, this side's own streaming is counted on this side: BM_WinsimRawListing is
// the stand-in alone (its output read to the end and thrown away), BM_StreamParseCompare the
// whole of this side from the same bytes in pipe-sized chunks: lines, records joined by their
// quote balance, items, the comparison with a store of the same items, and the queue. At
// 10 000 and 100 000 each timed step starts cold, as after the stand-in's run (bench_support.h).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controllers/common/alert_queue.h"
#include "controllers/common/change_detection.h"
#include "controllers/common/pending_changes.h"
#include "models/environmentvariables/environment_collector.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/os_commands.h"
#include "models/os/program_resolver.h"
#include "models/startup/startup_collector.h"
#include "models/startup/startup_entity.h"
#include "bench_support.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

using Json = nlohmann::ordered_json;

// Besides naming the registry key, this string is the switch in machineWith(): a key equal to it
// gets startup values, and any other key gets environment values.
const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userEnvironment = QStringLiteral("HKCU\\Environment");

// The text holds both quotes and a comma, so a record built from it parses correctly only if the
// reader honours quoting; a plain split on commas would cut it before "beta".
QString startupCommand(int i)
{
    return QStringLiteral("\"C:\\Program Files\\Vendor %1\\updater.exe\" --background --channel=stable,beta").arg(i);
}

// One arg() call fills both %1 markers, so 7 gives Tools\7\bin and Vendor 7\bin. %USERPROFILE% and
// %SystemRoot% stay as they are because no digit follows their percent signs.
QString environmentValue(int i)
{
    return QStringLiteral("%USERPROFILE%\\Tools\\%1\\bin;C:\\Program Files\\Vendor %1\\bin;%SystemRoot%\\system32")
        .arg(i);
}

// The field comes by value, so the doubling changes a local copy. For example, a"b becomes "a""b",
// and an empty field becomes a bare pair of quotes.
QString quoted(QString field)
{
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

// Records as the collectors print them: every field quoted, quotes doubled.
QStringList startupRecords(int count)
{
    QStringList records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Updater %1").arg(i);
        records << QStringList{quoted(QStringLiteral("Registry")),
                               quoted(name),
                               quoted(startupCommand(i)),
                               quoted(userRun),
                               quoted(QStringLiteral("True")),
                               quoted(QString()),
                               quoted(QStringLiteral("Registry|") + userRun + QLatin1Char('|') + name)}
                       .join(QLatin1Char(','));
    }
    return records;
}

QStringList environmentRecords(int count)
{
    QStringList records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records << quoted(QStringLiteral("User")) + QLatin1Char(',') + quoted(QStringLiteral("VAR_%1").arg(i)) +
                       QLatin1Char(',') + quoted(environmentValue(i));
    return records;
}

// The records are made before the loop, so the timed part is fromCsv, filling the vector and
// freeing the items at the end of each pass. An Entity other than StartupEntity gets environment
// records.
template <class Entity> void BM_ParseRecords(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QStringList records =
        std::is_same_v<Entity, StartupEntity> ? startupRecords(count) : environmentRecords(count);
    for (auto _ : state) {
        std::vector<std::shared_ptr<Entity>> items;
        items.reserve(records.size());
        for (const QString &record : records)
            items.push_back(Entity::fromCsv(record));
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// One machine per source and size, its key filled with `count` string values.
TestMachine &machineWith(const QString &key, int count)
{
    static std::map<std::pair<QString, int>, std::unique_ptr<TestMachine>> machines;
    // This is a reference to the map's slot, null on the first request for a key and size;
    // assigning to it below fills the cache. The machines live until the program exits, so the
    // returned references stay valid.
    auto &machine = machines[{key, count}];
    if (machine)
        return *machine;
    machine = std::make_unique<TestMachine>();
    if (!machine->ready())
        qFatal("%s", qPrintable(machine->initError()));
    const QString registryFile = machine->root() + QStringLiteral("/state/registry.json");
    QFile file(registryFile);
    // Parsing runs with exceptions off: malformed text yields a discarded value, which is not an
    // object. That case, an unreadable file and a document without "keys" all end in the same
    // fresh document below.
    Json registry =
        file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json::object();
    file.close();
    if (!registry.is_object() || !registry.contains("keys"))
        registry = Json{{"keys", Json::array()}};
    Json values = Json::array();
    const bool startup = key == userRun;
    for (int i = 0; i < count; ++i) {
        const QString name = startup ? QStringLiteral("Updater %1").arg(i) : QStringLiteral("VAR_%1").arg(i);
        const QString data = startup ? startupCommand(i) : environmentValue(i);
        // Environment data carries %...% references, which Windows keeps in REG_EXPAND_SZ values;
        // the startup commands have none and are plain REG_SZ.
        values.push_back(Json{{"name", name.toStdString()},
                              {"kind", startup ? "REG_SZ" : "REG_EXPAND_SZ"},
                              {"data", data.toStdString()}});
    }
    Json &keys = registry["keys"];
    // An entry already there for this key is dropped first, so the path is not listed twice; case
    // is ignored, as in registry paths. The loop must stop after erase(), which invalidates the
    // iterator.
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (QString::fromStdString(it->value("path", "")).compare(key, Qt::CaseInsensitive) == 0) {
            keys.erase(it);
            break;
        }
    }
    keys.push_back(Json{{"path", key.toStdString()}, {"adminRequired", false}, {"values", values}});
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(registryFile));
    // The file is flushed and closed when it goes out of scope on return, so callers start their
    // processes only after the registry is fully written.
    file.write(QByteArray::fromStdString(registry.dump()));
    return *machine;
}

template <class Collector> void BM_WinsimListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool startup = std::is_same_v<Collector, StartupCollector>;
    TestMachine &machine = machineWith(startup ? userRun : userEnvironment, count);
    qputenv("QUORVANE_SIM_ROOT", machine.root().toLocal8Bit());
    bench::measureCollections<Collector>(state, count, false);
}

template <class Collector> QStringList listingCommand()
{
    return std::is_same_v<Collector, StartupCollector> ? OsCommands::buildStartupListingCommand()
                                                       : OsCommands::buildEnvironmentListingCommand();
}

// The variable is process-wide and the machines are cached, so it is set on each call, even for a
// known machine: the previous benchmark may have left it on another size or source.
template <class Collector> void useMachineFor(int count)
{
    const bool startup = std::is_same_v<Collector, StartupCollector>;
    TestMachine &machine = machineWith(startup ? userRun : userEnvironment, count);
    qputenv("QUORVANE_SIM_ROOT", machine.root().toLocal8Bit());
}

// The listing's raw output, as the pipe delivers it.
template <class Collector> const QByteArray &rawListing(int count)
{
    // Each Collector instantiation has its own map, so the count alone is enough as a key. Later
    // insertions do not move the entries, which lets BM_StreamParseCompare hold a reference to
    // one.
    static std::map<int, QByteArray> outputs;
    QByteArray &raw = outputs[count];
    if (raw.isEmpty()) {
        useMachineFor<Collector>(count);
        const auto start = os::resolveProgram(listingCommand<Collector>());
        QProcess process;
        process.setProcessEnvironment(start->environment);
        process.start(start->program, start->arguments);
        // QProcess keeps draining the pipe into its buffer while it waits, so a listing larger
        // than the pipe does not block the child. The limit is ten minutes.
        process.waitForFinished(600000);
        raw = process.readAllStandardOutput();
    }
    return raw;
}

template <class Collector> void BM_WinsimRawListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    useMachineFor<Collector>(count);
    const auto start = os::resolveProgram(listingCommand<Collector>());
    // Each run starts a new process, so the time covers its launch and exit as well as the output.
    const auto run = [&] {
        QProcess process;
        process.setProcessEnvironment(start->environment);
        process.start(start->program, start->arguments);
        qint64 bytes = 0;
        // Reading as data arrives keeps the listing from piling up in memory. The loop ends when
        // no more data comes, and the last read below adds what was still buffered at exit.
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

// The collectors' records: the runner's own joining by quote balance, after the one header line.
class QuoteBalancedRecords {
public:
    std::optional<QString> add(const QString &line)
    {
        // The first line fed in is dropped before it reaches the joiner. The count belongs to the
        // object, so each listing needs a new one, as records() makes; a reused object would take
        // the next header for data.
        if (_skipped < 1) {
            ++_skipped;
            return std::nullopt;
        }
        return _joiner.add(line);
    }

private:
    int _skipped = 0;
    RecordJoiner _joiner{RecordJoiner::Mode::quoteBalance};
};

template <class Entity, class Store, class Collector> void BM_StreamParseCompare(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray &raw = rawListing<Collector>(count);
    const bool startup = std::is_same_v<Entity, StartupEntity>;
    PendingChangeList pending;
    // Cuts fall anywhere, even inside a line, so the splitter has to carry the rest over to the
    // next feed. A listing of 150 000 bytes comes as 65 536, 65 536 and 18 928, since mid() stops
    // at the end.
    constexpr qsizetype chunk = 64 * 1024;
    const change_detection::LineReader<Entity> read = [](const QString &record) { return Entity::fromCsv(record); };
    const auto records = [&] {
        OutputLineSplitter splitter;
        QuoteBalancedRecords joiner;
        QStringList joined;
        joined.reserve(count);
        const auto take = [&](const QString &line) {
            if (std::optional<QString> record = joiner.add(line))
                joined.append(std::move(*record));
        };
        for (qsizetype at = 0; at < raw.size(); at += chunk)
            for (const QString &line : splitter.feed(raw.mid(at, chunk)))
                take(line);
        // A last line without a line break only comes out here; without this step its record would
        // be lost.
        if (std::optional<QString> last = splitter.finish())
            take(*last);
        return joined;
    };
    const QStringList listed = records();
    // Items are parsed anew for each store, so whatever a comparison does to one store cannot
    // carry over into the next pass. The store is filled in memory and is neither loaded nor saved
    // here.
    const auto storeOf = [&] {
        auto store = std::make_unique<Store>(QStringLiteral("/nonexistent/bench-listing.json"));
        for (const QString &record : listed)
            store->add(Entity::fromCsv(record));
        return store;
    };
    const auto collect = [&](Store &store) {
        const QStringList lines = records();
        const change_detection::Context context{pending, 0, 0};
        change_detection::Outcome outcome;
        // Only the branch for this Entity is instantiated, so neither compare function has to
        // compile against the other kind of store.
        if constexpr (std::is_same_v<Entity, StartupEntity>)
            outcome = change_detection::compareStartup(store, lines, read, context);
        else
            outcome = change_detection::compareEnvironment(store, lines, read, context);
        AlertQueue queue;
        for (NotificationItem &alert : outcome.alerts) {
            // The key is taken while the alert is still whole; the next line moves the alert into
            // the queue.
            QString key = notificationQueueKey(alert);
            queue.enqueue(QueuedAlert{std::move(key), std::move(alert), 0});
        }
        return outcome.keptItems;
    };
    collect(*storeOf()); // warm
    qsizetype kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeOf();
        // This comes after the store is built and right before the clock resumes, so that building
        // the store does not undo the cold start.
        bench::startColdAtGrowthSizes(count);
        state.ResumeTiming();
        kept = collect(*store);
        state.PauseTiming();
        // Freeing the store's items is kept off the clock; left to the end of the loop body, it
        // would be timed.
        store.reset();
        state.ResumeTiming();
    }
    // The machine may hold values of its own beside the benchmark's.
    if (kept < count)
        state.SkipWithError(
            qPrintable(QStringLiteral("%1 %2 records").arg(kept).arg(startup ? "startup" : "environment")));
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ParseRecords<StartupEntity>)->Apply(bench::listingSizes);
// Passes that launch processes are fixed at three; for the in-process benchmarks the library picks
// the count itself.
BENCHMARK(BM_WinsimListing<StartupCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_WinsimRawListing<StartupCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_StreamParseCompare<StartupEntity, StartupStore, StartupCollector>)->Apply(bench::listingSizes);
BENCHMARK(BM_ParseRecords<EnvironmentVariableEntity>)->Apply(bench::listingSizes);
BENCHMARK(BM_WinsimListing<EnvironmentCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_WinsimRawListing<EnvironmentCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_StreamParseCompare<EnvironmentVariableEntity, EnvironmentStore, EnvironmentCollector>)
    ->Apply(bench::listingSizes);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithWinsim(argc, argv);
}
