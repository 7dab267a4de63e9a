// Store files: loading and saving stores of 1 000 to 100 000 items, beside a bare
// nlohmann::ordered_json::parse of the same file, so the cost of building items shows as
// the ratio of the two, and beside a bare dump of the same document written the same way
// (indent of two, temporary file renamed over the old one). "bytes_per_item" is the heap that
// a loaded store holds per item, "resident_mb" the process with it loaded, "peak_mb" the most
// the process held while loading. Loads and saves run on worker threads; the figures are the
// caller's wait for them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <map>
#include <memory>

#include "models/base/json_text.h"
#include "models/os/powershell_text.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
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

QString csvField(const QString &text)
{
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A record as the services listing prints it: 31 fields, the CIM columns filled as Windows
// fills them, a description of about a hundred characters, and the name's Base64 last.
std::shared_ptr<ServiceEntity> serviceItem(int i)
{
    const QString name = QStringLiteral("VendorService%1").arg(i);
    const QString display = QStringLiteral("Vendor Service %1").arg(i);
    const bool shared = i % 3 == 0;
    const QString path = shared ? QStringLiteral("C:\\Windows\\system32\\svchost.exe -k netsvcs -p")
                                : QStringLiteral("\"C:\\Program Files\\Vendor\\Service %1\\svc.exe\" -k run").arg(i);
    const QString mode = i % 4 == 0 ? QStringLiteral("Manual") : QStringLiteral("Auto");
    const QString state = mode == QLatin1String("Auto") ? QStringLiteral("Running") : QStringLiteral("Stopped");
    const QString running = state == QLatin1String("Running") ? QStringLiteral("True") : QStringLiteral("False");
    const QStringList fields = {
        name,
        QStringLiteral("OK"),
        QStringLiteral("0"),
        QStringLiteral("False"),
        QStringLiteral("Normal"),
        path,
        shared ? QStringLiteral("Share Process") : QStringLiteral("Own Process"),
        mode,
        display,
        QStringLiteral("Keeps the components of vendor product %1 up to date and reports their state to the console.")
            .arg(i),
        QString(),
        QStringLiteral("Win32_Service"),
        running,
        QStringLiteral("Win32_ComputerSystem"),
        QStringLiteral("DESKTOP-4F2K9QX"),
        QStringLiteral("False"),
        running,
        display,
        QStringLiteral("0"),
        i % 2 ? QStringLiteral("NT AUTHORITY\\LocalService") : QStringLiteral("LocalSystem"),
        state,
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("False"),
        state == QLatin1String("Running") ? QString::number(1000 + 4 * i) : QStringLiteral("0"),
        QStringLiteral("0"),
        QString(),
        QStringLiteral("root/cimv2:Win32_Service"),
        QStringLiteral("Microsoft.Management.Infrastructure.CimPropertiesCollection"),
        QStringLiteral("Microsoft.Management.Infrastructure.CimSystemProperties"),
        powershell::utf16Base64(name),
    };
    QStringList record;
    for (const QString &field : fields)
        record << csvField(field);
    return ServiceEntity::fromCsv(record.join(QLatin1Char(',')));
}

// Waits as the GUI thread does while a store works on a worker: idle in its event loop.
// (awaitTask spins, which on a busy machine takes a core from the worker it waits for.)
void finish(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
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
        finish(store.save());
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
    // The memory of one load, untimed: giving the heap back to the system before each timed load
    // would time the page faults of a cold heap, which the bare parse beside it never pays.
    malloc_trim(0);
    resetPeak();
    const std::size_t before = heapInUse();
    auto store = std::make_unique<Store>(path);
    finish(store->load());
    const double bytesPerItem = double(heapInUse() - before) / count;
    const double peak = peakMegabytes();
    malloc_trim(0);
    const double resident = residentMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
        store = std::make_unique<Store>(path);
        finish(store->load());
        benchmark::DoNotOptimize(store->items().size());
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
        finish(loaded.load());
        for (const auto &item : loaded.items())
            store.add(item);
    }
    finish(store.save()); // warm, and the backup exists from here on as in a running program
    for (auto _ : state)
        finish(store.save());
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Store> void BM_BareDump(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = readAll(storeFile<Store>(count));
    const auto value = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    const QString target = folder().filePath(QStringLiteral("dump-%1").arg(count));
    const auto dump = [&] {
        QSaveFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write(json_text::dumpBytes(value, 2));
        file.commit();
    };
    dump(); // warm
    for (auto _ : state)
        dump();
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Store> void BM_BareParse(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString path = storeFile<Store>(count);
    const auto parse = [&] {
        const QByteArray bytes = readAll(path);
        auto value = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        benchmark::DoNotOptimize(value.size());
    };
    parse(); // warm
    for (auto _ : state)
        parse();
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
