// Change detection: one startup or environment collection of N records (300 to 100 000) read,
// compared with a store of the same N items and its alerts queued, beside the time winsim takes
// to produce and stream the same listing through the collector. One record in a hundred has
// changed and one in a hundred is gone, so the comparison also raises and queues alerts. The
// comparison looks items up by identity: the time per item stays flat as N grows (the fitted
// complexity is reported as O(N)).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include "controllers/common/alert_queue.h"
#include "controllers/common/change_detection.h"
#include "models/environmentvariables/environment_collector.h"
#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "models/startup/startup_collector.h"
#include "bench_support.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

using Json = nlohmann::ordered_json;

const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userEnvironment = QStringLiteral("HKCU\\Environment");

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString quoted(QString field)
{
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString startupName(int i)
{
    return QStringLiteral("Updater %1").arg(i);
}

QString startupCommand(int i)
{
    return QStringLiteral("\"C:\\Program Files\\Vendor %1\\updater.exe\" --background").arg(i);
}

QString environmentValue(int i)
{
    return QStringLiteral("%USERPROFILE%\\Tools\\%1\\bin;C:\\Program Files\\Vendor %1\\bin").arg(i);
}

// Records as the collectors print them; `changed` turns one in a hundred off.
QString startupRecord(int i, bool changed)
{
    const bool enabled = !(changed && i % 100 == 7);
    return QStringList{quoted(QStringLiteral("Registry")),
                       quoted(startupName(i)),
                       quoted(startupCommand(i)),
                       quoted(userRun),
                       quoted(enabled ? QStringLiteral("True") : QStringLiteral("False")),
                       quoted(QString()),
                       quoted(QStringLiteral("Registry|") + userRun + QLatin1Char('|') + startupName(i))}
        .join(QLatin1Char(','));
}

QString environmentRecord(int i, bool changed)
{
    const QString value =
        changed && i % 100 == 7 ? environmentValue(i) + QStringLiteral(";C:\\new") : environmentValue(i);
    return quoted(QStringLiteral("User")) + QLatin1Char(',') + quoted(QStringLiteral("VAR_%1").arg(i)) +
           QLatin1Char(',') + quoted(value);
}

// The live listing: every record but one in a hundred (gone), one in a hundred changed.
QStringList liveRecords(bool startup, int count)
{
    QStringList records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 3)
            continue;
        records << (startup ? startupRecord(i, true) : environmentRecord(i, true));
    }
    return records;
}

template <class Store, class Entity> std::unique_ptr<Store> storeOf(bool startup, int count)
{
    auto store = std::make_unique<Store>(folder().filePath(QStringLiteral("bench-%1.json").arg(count)));
    for (int i = 0; i < count; ++i)
        store->add(Entity::fromCsv(startup ? startupRecord(i, false) : environmentRecord(i, false)));
    return store;
}

template <class Store, class Entity> void BM_Detection(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool startup = std::is_same_v<Entity, StartupEntity>;
    const auto store = storeOf<Store, Entity>(startup, count);
    const QStringList lines = liveRecords(startup, count);
    PendingChangeList pending;
    const auto read = [](const QString &line) { return Entity::fromCsv(line); };
    qsizetype queued = 0;
    for (auto _ : state) {
        change_detection::Outcome outcome;
        if constexpr (std::is_same_v<Entity, StartupEntity>)
            outcome = change_detection::compareStartup(*store, lines, read, {pending, 0, 0});
        else
            outcome = change_detection::compareEnvironment(*store, lines, read, {pending, 0, 0});
        AlertQueue queue;
        for (NotificationItem &alert : outcome.alerts) {
            QString key = notificationQueueKey(alert);
            queue.enqueue(QueuedAlert{std::move(key), std::move(alert), 0});
        }
        queued = queue.size();
        benchmark::DoNotOptimize(queued);
    }
    if (queued != 2 * (count / 100)) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 alerts queued").arg(queued)));
        return;
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

// One machine per source and size, its key filled with `count` values.
TestMachine &machineWith(bool startup, int count)
{
    static std::map<std::pair<bool, int>, std::unique_ptr<TestMachine>> machines;
    auto &machine = machines[{startup, count}];
    if (machine)
        return *machine;
    machine = std::make_unique<TestMachine>();
    if (!machine->ready())
        qFatal("%s", qPrintable(machine->initError()));
    const QString registryFile = machine->root() + QStringLiteral("/state/registry.json");
    QFile file(registryFile);
    Json registry =
        file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json::object();
    file.close();
    if (!registry.is_object() || !registry.contains("keys"))
        registry = Json{{"keys", Json::array()}};
    const QString key = startup ? userRun : userEnvironment;
    Json values = Json::array();
    for (int i = 0; i < count; ++i) {
        const QString name = startup ? startupName(i) : QStringLiteral("VAR_%1").arg(i);
        const QString data = startup ? startupCommand(i) : environmentValue(i);
        values.push_back(Json{{"name", name.toStdString()},
                              {"kind", startup ? "REG_SZ" : "REG_EXPAND_SZ"},
                              {"data", data.toStdString()}});
    }
    Json &keys = registry["keys"];
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (QString::fromStdString(it->value("path", "")).compare(key, Qt::CaseInsensitive) == 0) {
            keys.erase(it);
            break;
        }
    }
    keys.push_back(Json{{"path", key.toStdString()}, {"adminRequired", false}, {"values", values}});
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(registryFile));
    file.write(QByteArray::fromStdString(registry.dump()));
    return *machine;
}

// The process that produces the same listing, for scale: detection should be a small share of it.
template <class Collector> void BM_WinsimCollection(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool startup = std::is_same_v<Collector, StartupCollector>;
    TestMachine &machine = machineWith(startup, count);
    qputenv("QUORVANE_SIM_ROOT", machine.root().toLocal8Bit());
    bench::measureCollections<Collector>(state, count, false);
}

BENCHMARK(BM_Detection<StartupStore, StartupEntity>)->Apply(bench::listingSizes)->Complexity(benchmark::oN);
BENCHMARK(BM_WinsimCollection<StartupCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_Detection<EnvironmentStore, EnvironmentVariableEntity>)->Apply(bench::listingSizes)->Complexity(benchmark::oN);
BENCHMARK(BM_WinsimCollection<EnvironmentCollector>)->Apply(bench::listingSizes)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithWinsim(argc, argv);
}
