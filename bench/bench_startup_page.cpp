// Opening the Startup Apps page until its first frame is painted, with 10 000 stored entries
// beside an empty store: the filter, the sort, the rows diffed into the table and the rows in
// view drawn. Run from a Release build with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "bench_startup_entries.h"
#include "controllers/home/table_tab_session.h"
#include "support/engine_harness.h"
#include "support/views/scripted_prompts.h"
#include "views/pages/startup_apps_page.h"

namespace {

void BM_OpenStartupPageFirstFrame(benchmark::State &state)
{
    EngineHarness harness;
    if (!harness.start({false, false, false, false})) {
        state.SkipWithError("the engine did not start");
        return;
    }
    bench::fillStartupStore(harness.engine(), int(state.range(0)));
    TableTabSession session;
    session.sortColumn = StartupAppsPage::nameColumn;
    ScriptedPrompts prompts;
    for (auto _ : state) {
        StartupAppsPage::Context context;
        context.engine = &harness.engine();
        context.session = &session;
        context.prompts = &prompts;
        auto page = std::make_unique<StartupAppsPage>(context);
        page->resize(1280, 800);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) {
            state.SkipWithError("the page was not shown");
            return;
        }
        page->repaint();
        benchmark::DoNotOptimize(page->state().visible().size());
        state.PauseTiming();
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStartupPageFirstFrame)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
