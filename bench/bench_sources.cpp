// Startup and environment listings: reading N collector records (300 to 100 000) into items,
// beside the time winsim takes to produce and stream the same number of records through the
// collector on a simulated machine, so the share of parsing in a collection shows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <map>
#include <memory>
#include <vector>

#include "models/environmentvariables/environment_collector.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "models/startup/startup_collector.h"
#include "models/startup/startup_entity.h"
#include "bench_support.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

using Json = nlohmann::ordered_json;

const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userEnvironment = QStringLiteral("HKCU\\Environment");

QString startupCommand(int i)
{
    return QStringLiteral("\"C:\\Program Files\\Vendor %1\\updater.exe\" --background --channel=stable,beta").arg(i);
}

QString environmentValue(int i)
{
    return QStringLiteral("%USERPROFILE%\\Tools\\%1\\bin;C:\\Program Files\\Vendor %1\\bin;%SystemRoot%\\system32")
        .arg(i);
}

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
    auto &machine = machines[{key, count}];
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
    Json values = Json::array();
    const bool startup = key == userRun;
    for (int i = 0; i < count; ++i) {
        const QString name = startup ? QStringLiteral("Updater %1").arg(i) : QStringLiteral("VAR_%1").arg(i);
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

template <class Collector> void BM_WinsimListing(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool startup = std::is_same_v<Collector, StartupCollector>;
    TestMachine &machine = machineWith(startup ? userRun : userEnvironment, count);
    qputenv("QUORVANE_SIM_ROOT", machine.root().toLocal8Bit());
    bench::measureCollections<Collector>(state, count, false);
}

BENCHMARK(BM_ParseRecords<StartupEntity>)->Apply(bench::listingSizes);
BENCHMARK(BM_WinsimListing<StartupCollector>)->Apply(bench::listingSizes)->Iterations(3);
BENCHMARK(BM_ParseRecords<EnvironmentVariableEntity>)->Apply(bench::listingSizes);
BENCHMARK(BM_WinsimListing<EnvironmentCollector>)->Apply(bench::listingSizes)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithWinsim(argc, argv);
}
