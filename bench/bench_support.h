#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstddef>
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

// The sizes whose times are compared for growth, t(100 000) / t(10 000), start each timed step
// with the processor caches cleared, as a poll finds them: the stand-in's run has come between
// this poll and the last. Otherwise the store that 10 000 items are rebuilt into outside the
// timing would still sit in the last-level cache, which 100 000 items outgrow, and the ratio
// would measure that cache rather than the work. At 300, compared with the stand-in's own
// repeated runs, clearing would cost a hundred times the step it precedes, so it is left out.
inline bool startsCold(int count)
{
    return count >= 10000;
}

inline void startColdAtGrowthSizes(int count)
{
    if (!startsCold(count))
        return;
    static std::vector<unsigned char> junk = [] {
#ifdef _SC_LEVEL3_CACHE_SIZE
        const long lastLevel = sysconf(_SC_LEVEL3_CACHE_SIZE);
#else
        const long lastLevel = 0;
#endif
        return std::vector<unsigned char>(
            std::max<std::size_t>(std::size_t(64) << 20, lastLevel > 0 ? 2 * std::size_t(lastLevel) : 0));
    }();
    for (std::size_t at = 0; at < junk.size(); at += 64)
        ++junk[at];
    benchmark::DoNotOptimize(junk.data());
    benchmark::ClobberMemory();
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
#ifdef __GLIBC__
    // Freed memory stays with the process, at every size: glibc otherwise hands the top of the
    // heap back once more than a threshold is free, and raises that threshold only after it has
    // freed a large block, so whether a step maps its listing afresh, at several microseconds a
    // page here, would depend on the sizes run before it in this process rather than on the work.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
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
