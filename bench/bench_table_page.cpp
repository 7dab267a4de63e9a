// The data table as the user drives it, on the real page and the real table: a keystroke in the
// Startup Apps and Services pages' search at 10 000 items, clearing a narrowed search at 10 000 and
// 100 000 (the rows come back scattered, in thousands of runs), and the table alone taking
// back many scattered runs of rows. Each step is timed until the window has painted its next
// frame, the table's layout after the change included, and printed beside its budget. Run
// from a Release build; QT_QPA_PLATFORM is set to offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "controllers/common/central_event_processor.h"
#include "bench_startup_entries.h"
#include "controllers/home/table_tab_session.h"
#include "support/engine_harness.h"
#include "support/views/scripted_prompts.h"
#include "views/pages/services_page.h"
#include "views/pages/startup_apps_page.h"
#include "views/widgets/custom_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// What each benchmark measured against its budget, printed once every benchmark has run.
std::vector<std::string> &verdicts()
{
    static std::vector<std::string> lines;
    return lines;
}

struct Times {
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void verdict(const char *what, long rows, const char *statistic, double figure, double budget)
{
    char line[256];
    std::snprintf(line, sizeof line, "%-40s %7ld rows  %-6s %9.1f ms  budget %7.0f ms  %s", what, rows, statistic,
                  figure, budget, figure <= budget ? "within" : "OVER");
    verdicts().emplace_back(line);
}

// Until the change is on screen: the queued work (the table's layout) done, then one frame.
void settle(QWidget &window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

// The services as a collection lists them (name, start mode, state): the page collects them
// when it opens and replaces the store's with what it found.
void fillServices(EngineHarness &harness, int count)
{
    const QStringList vendors{"Northwind", "Contoso", "Fabrikam", "Litware", "Adatum", "Tailspin"};
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const int n = int((std::uint64_t(i) * 2654435761u) % std::uint64_t(count));
        lines << QStringLiteral("%1UpdateSvc%2,%3,%4")
                     .arg(vendors[n % vendors.size()])
                     .arg(n)
                     .arg(i % 3 ? QStringLiteral("Manual") : QStringLiteral("Auto"))
                     .arg(i % 2 ? QStringLiteral("Running") : QStringLiteral("Stopped"));
    }
    harness.sources().setOutput(PolledSource::services, lines);
}

void fillStartup(EngineHarness &harness, int count)
{
    bench::fillStartupStore(harness.engine(), count);
}

// A list page over `count` stored items, shown at a common window size, sorted by name.
template <class Page> struct ShownPage {
    EngineHarness harness;
    TableTabSession session;
    ScriptedPrompts prompts;
    std::unique_ptr<Page> page;

    bool open(int count, void (*fill)(EngineHarness &, int))
    {
        if (!harness.start({false, false, false, false}))
            return false;
        fill(harness, count);
        session.sortColumn = Page::nameColumn;
        typename Page::Context context;
        context.engine = &harness.engine();
        context.session = &session;
        context.prompts = &prompts;
        page = std::make_unique<Page>(context);
        page->resize(1280, 800);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return false;
        settle(*page);
        return QTest::qWaitFor([&] { return int(page->state().visible().size()) == count; }, 120000);
    }

    double type(const QString &text)
    {
        const auto start = Clock::now();
        page->searchField()->setText(text);
        settle(*page);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

// One character typed or erased at a time: "9" narrows the list to about a third, each further
// digit to a tenth of that, and the way back widens it again.
template <class Page> void pageKeystrokes(benchmark::State &state, const char *what, void (*fill)(EngineHarness &, int))
{
    ShownPage<Page> shown;
    if (!shown.open(int(state.range(0)), fill)) {
        state.SkipWithError("the page was not shown with every item");
        return;
    }
    const QStringList steps{"9", "90", "9", "", "1", "12", "1", ""};
    Times times;
    int step = 0;
    for (auto _ : state) {
        const double ms = shown.type(steps[step++ % steps.size()]);
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = times.median();
    state.counters["worst_ms"] = times.worst();
    verdict(what, long(state.range(0)), "median", times.median(), 16);
    verdict(what, long(state.range(0)), "worst", times.worst(), 50);
}

void BM_PageKeystroke(benchmark::State &state)
{
    pageKeystrokes<StartupAppsPage>(state, "page keystroke", fillStartup);
}
BENCHMARK(BM_PageKeystroke)->Arg(10000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ServicesPageKeystroke(benchmark::State &state)
{
    pageKeystrokes<ServicesPage>(state, "services page keystroke", fillServices);
}
BENCHMARK(BM_ServicesPageKeystroke)->Arg(10000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// BackSpace on a one-character search: every row the search hid comes back between the shown ones.
void BM_PageClearSearch(benchmark::State &state)
{
    ShownPage<StartupAppsPage> shown;
    if (!shown.open(int(state.range(0)), fillStartup)) {
        state.SkipWithError("the page was not shown");
        return;
    }
    Times times;
    for (auto _ : state) {
        shown.type(QStringLiteral("9"));
        const double ms = shown.type(QString());
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = times.worst();
    if (state.range(0) >= 100000)
        verdict("page clearing a search", long(state.range(0)), "worst", times.worst(), 1000);
    else
        verdict("page clearing a search", long(state.range(0)), "worst", times.worst(), 50);
}
BENCHMARK(BM_PageClearSearch)->Arg(10000)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Item {
    QString key;
    QString name;
    QString kind;
};
using ItemModel = KeyedTableModel<Item>;

// The table alone: every third row shown, then all of them again, the two thirds coming back
// in as many runs as there were shown rows.
void BM_TableInsertManyRuns(benchmark::State &state)
{
    const int count = int(state.range(0));
    std::vector<Item> all;
    all.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        all.push_back({QStringLiteral("key-%1").arg(i), QStringLiteral("Item %1").arg(i),
                       i % 3 ? QStringLiteral("Registry") : QStringLiteral("Folder")});
    std::vector<Item> third;
    for (int i = 0; i < count; i += 3)
        third.push_back(all[std::size_t(i)]);
    ItemModel model([](const Item &item) { return item.key; },
                    [](const Item &a, const Item &b) { return a.name == b.name && a.kind == b.kind; },
                    QList<ItemModel::Column>{
                        {QStringLiteral("Name"), TableCellKind::text,
                         [](const Item &item, int role) -> QVariant {
                             return role == Qt::DisplayRole ? QVariant(item.name) : QVariant();
                         }},
                        {QStringLiteral("Type"), TableCellKind::text, [](const Item &item, int role) -> QVariant {
                             return role == Qt::DisplayRole ? QVariant(item.kind) : QVariant();
                         }}});
    CustomTable table(QStringLiteral("bench"), nullptr);
    table.setModel(&model);
    QList<TableColumnSpec> columns(2);
    columns[0].label = QStringLiteral("Name");
    columns[0].preferredWidth = 300;
    columns[1].label = QStringLiteral("Type");
    for (const Item &item : all)
        columns[1].sampleValues << item.kind; // measured, as a page's automatic column is
    table.setColumns(columns);
    table.resize(1000, 700);
    table.show();
    if (!QTest::qWaitForWindowExposed(&table)) {
        state.SkipWithError("the table was not shown");
        return;
    }
    Times times;
    for (auto _ : state) {
        model.setRows(third);
        settle(table);
        const auto start = Clock::now();
        model.setRows(all);
        settle(table);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = times.worst();
    verdict("table taking back scattered runs", count, "worst", times.worst(), count >= 100000 ? 1000 : 50);
}
BENCHMARK(BM_TableInsertManyRuns)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    for (const std::string &line : verdicts())
        std::printf("%s\n", line.c_str());
    return 0;
}
