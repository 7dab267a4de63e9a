#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <vector>

#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "models/os/ui_message.h"
#include "support/await_task.h"

namespace bench {

// With --benchmark_repetitions, the fastest repetition beside the median: on a shared machine
// other work only ever adds time, so ratios of the fastest runs move least from run to run.
inline benchmark::internal::Benchmark *withFastest(benchmark::internal::Benchmark *b)
{
    return b->ComputeStatistics("min", [](const std::vector<double> &times) {
        return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
    });
}

// The sizes every listing benchmark runs at.
inline void listingSizes(benchmark::internal::Benchmark *b)
{
    withFastest(b->Arg(300)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond));
}

// The sizes of a comparison with a store of as many items, and the share of new records in it.
inline void sizesWithNewShare(benchmark::internal::Benchmark *b)
{
    for (int newPercent : {0, 1, 10})
        for (int count : {300, 10000, 100000})
            b->Args({count, newPercent});
    withFastest(b->ArgNames({"items", "new_percent"})->Unit(benchmark::kMillisecond));
}

// Runs a collector over the simulated machine (QUORVANE_SIM_ROOT) once per iteration, counting the
// records it streams: the time winsim takes to produce a listing, beside which parsing is measured.
// `exactCount`: the collector must stream exactly `count` records, not at least `count`.
// One untimed collection first warms the machine folder, the file cache and winsim itself.
template <class Collector> void measureCollections(benchmark::State &state, int count, bool exactCount)
{
    BackgroundProcessManager processes;
    {
        Collector warm([](const UIMessage &) {}, processes);
        awaitTask(warm.execute(), 600000);
    }
    for (auto _ : state) {
        int records = 0;
        QString completion;
        Collector collector(
            [&](const UIMessage &message) {
                if (message.type == MessageType::LOG)
                    ++records;
                else
                    completion = message.text;
            },
            processes);
        awaitTask(collector.execute(), 600000);
        const bool countOk = exactCount ? records == count : records >= count;
        if (completion != QLatin1String("Success.") || !countOk) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 records, %2").arg(records).arg(completion)));
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// main() of a benchmark that starts winsim: the winsim built beside it, unless one is named.
inline int runWithWinsim(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("QUORVANE_WINSIM"))
        qputenv("QUORVANE_WINSIM", os::winsimExecutable().toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
