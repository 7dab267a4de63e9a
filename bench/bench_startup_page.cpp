// Opening the Startup Apps page until its first frame is painted, with 10 000 stored entries
// beside an empty store: the filter, the sort, the rows diffed into the table and the rows in
// view drawn. Run from a Release build with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "support/engine_harness.h"
#include "support/views/scripted_prompts.h"
#include "views/pages/startup_apps_page.h"

namespace {

void fill(CentralEventProcessor &engine, int count)
{
    const QStringList vendors{"Northwind", "Contoso", "Fabrikam", "Litware", "Adatum", "Tailspin"};
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<StartupEntity>();
        const int n = int((std::uint64_t(i) * 2654435761u) % std::uint64_t(count));
        entry->startupType = i % 3 == 0 ? QStringLiteral("Folder") : QStringLiteral("Registry");
        entry->name = QStringLiteral("%1 Updater %2").arg(vendors[n % vendors.size()]).arg(n);
        entry->command = QStringLiteral("\"C:\\Program Files\\%1\\updater%2.exe\" --background")
                             .arg(vendors[n % vendors.size()])
                             .arg(n);
        entry->applicationPathName = entry->command;
        entry->location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        entry->publisher = vendors[n % vendors.size()];
        entry->identity = QStringLiteral("id-%1").arg(i);
        engine.startupStore().add(entry);
    }
}

void BM_OpenStartupPageFirstFrame(benchmark::State &state)
{
    EngineHarness harness;
    if (!harness.start({false, false, false, false})) {
        state.SkipWithError("the engine did not start");
        return;
    }
    fill(harness.engine(), int(state.range(0)));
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
