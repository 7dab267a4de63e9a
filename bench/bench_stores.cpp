// Store files: loading and saving stores of 1 000 to 100 000 items, beside a bare
// nlohmann::ordered_json::parse of the same file, so the cost of building items shows as
// the ratio of the two, and beside a bare dump of the same document written the same way
// (indent of two, temporary file renamed over the old one). "bytes_per_item" is the heap that
// a loaded store holds per item, "resident_mb" the process with it loaded, "peak_mb" the most
// the process held while loading. Loads and saves run on worker threads; the figures are the
// caller's wait for them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <map>
#include <memory>

#include "models/base/json_text.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "support/await_task.h"
#include "support/test_support.h"

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::shared_ptr<StartupEntity> startupItem(int i)
{
    auto item = std::make_shared<StartupEntity>();
    item->name = QStringLiteral("Updater %1").arg(i);
    item->identity =
        QStringLiteral("Registry|HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|Updater %1").arg(i);
    item->location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    item->publisher = QStringLiteral("Vendor Corporation");
    item->command = item->applicationPathName =
        QStringLiteral("\"C:\\Program Files\\Vendor\\Updater %1\\updater.exe\" --background").arg(i);
    return item;
}

std::shared_ptr<ServiceEntity> serviceItem(int i)
{
    auto item = std::make_shared<ServiceEntity>();
    item->name = QStringLiteral("VendorService%1").arg(i);
    item->caption = item->displayName = QStringLiteral("Vendor Service %1").arg(i);
    item->pathName = item->applicationPathName = QStringLiteral("C:\\Program Files\\Vendor\\svc%1.exe -k run").arg(i);
    item->description = QStringLiteral("Keeps the vendor's components up to date and reports their state.");
    item->startMode = QStringLiteral("Auto");
    item->state = QStringLiteral("Running");
    item->serviceType = QStringLiteral("Own Process");
    item->startName = QStringLiteral("LocalSystem");
    item->delayedAutoStart = QStringLiteral("False");
    item->creationClassName = item->cimClass = QStringLiteral("Win32_Service");
    item->systemName = QStringLiteral("DESKTOP-1");
    for (const auto &column : ServiceEntity::columns())
        item->row << item.get()->*column.field;
    return item;
}

template <class Store> QString storeFile(int count)
{
    static std::map<int, QString> files;
    auto &path = files[count];
    if (path.isEmpty()) {
        path = folder().filePath(QStringLiteral("%1-%2.json").arg(typeid(Store).name()).arg(count));
        Store store(path);
        for (int i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<Store, StartupStore>)
                store.add(startupItem(i));
            else
                store.add(serviceItem(i));
        }
        awaitTask(store.save(), 600000);
    }
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// The process's resident set in MB, from /proc (0 where there is none).
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The process's peak resident set in MB since the last resetPeak() (0 where there is none).
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

template <class Store> void BM_LoadStore(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString path = storeFile<Store>(count);
    double bytesPerItem = 0;
    double resident = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        resetPeak();
        state.ResumeTiming();
        const std::size_t before = heapInUse();
        auto store = std::make_unique<Store>(path);
        awaitTask(store->load(), 600000);
        bytesPerItem = double(heapInUse() - before) / count;
        state.PauseTiming();
        peak = peakMegabytes();
        malloc_trim(0);
        resident = residentMegabytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->items().size());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_item"] = bytesPerItem;
    // With the store loaded, after the load's garbage went back to the system.
    state.counters["resident_mb"] = resident;
    // The most the process held while it loaded (the file, what is decoded of it, the items).
    state.counters["peak_mb"] = peak;
    state.counters["file_bytes"] = double(QFile(path).size());
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Store> void BM_SaveStore(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString source = storeFile<Store>(count);
    Store store(folder().filePath(QStringLiteral("save-%1").arg(count)));
    {
        Store loaded(source);
        awaitTask(loaded.load(), 600000);
        for (const auto &item : loaded.items())
            store.add(item);
    }
    for (auto _ : state)
        awaitTask(store.save(), 600000);
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Store> void BM_BareDump(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = readAll(storeFile<Store>(count));
    const auto value = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    const QString target = folder().filePath(QStringLiteral("dump-%1").arg(count));
    for (auto _ : state) {
        QSaveFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write(json_text::dumpBytes(value, 2));
        file.commit();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Store> void BM_BareParse(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString path = storeFile<Store>(count);
    for (auto _ : state) {
        const QByteArray bytes = readAll(path);
        auto value = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        benchmark::DoNotOptimize(value.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BareParse<StartupStore>)->Apply(sizes);
BENCHMARK(BM_LoadStore<StartupStore>)->Apply(sizes);
BENCHMARK(BM_BareDump<StartupStore>)->Apply(sizes);
BENCHMARK(BM_SaveStore<StartupStore>)->Apply(sizes);
BENCHMARK(BM_BareParse<ServiceStore>)->Apply(sizes);
BENCHMARK(BM_LoadStore<ServiceStore>)->Apply(sizes);
BENCHMARK(BM_BareDump<ServiceStore>)->Apply(sizes);
BENCHMARK(BM_SaveStore<ServiceStore>)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScopedSimRoot root; // the store log lands in a throwaway machine
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
