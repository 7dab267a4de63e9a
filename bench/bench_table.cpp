// The data table per keystroke: filtering and sorting 10 000 and 100 000 rows by the search
// text and bringing the page model to the result by its keyed diff, beside a bare
// std::stable_sort of the same row keys. The 10 000-row keystroke must stay within one frame
// (16 ms) in a Release build.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <vector>

#include "models/common/everything_row.h"
#include "views/page_table_model.h"
#include "views/widgets/table_geometry.h"

namespace {

std::vector<EverythingRow> rows(int count)
{
    std::vector<EverythingRow> result;
    result.reserve(std::size_t(count));
    const QStringList vendors{"Northwind", "Contoso", "Fabrikam", "Litware", "Adatum", "Tailspin"};
    for (int i = 0; i < count; ++i) {
        EverythingRow row;
        row.source = SourceTypeEnum(i % 4);
        // Scrambled so that the sort has work to do.
        const int n = int((std::uint64_t(i) * 2654435761u) % std::uint64_t(count));
        row.name = QStringLiteral("%1 Updater %2").arg(vendors[n % vendors.size()]).arg(n);
        row.detail =
            QStringLiteral("C:\\Program Files\\%1\\updater%2.exe --background").arg(vendors[n % vendors.size()]).arg(n);
        row.status = i % 3 ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
        row.selectionKey = QStringLiteral("key|%1").arg(i);
        result.push_back(row);
    }
    return result;
}

KeyedTableModel<EverythingRow> *model()
{
    static auto *m = new KeyedTableModel<EverythingRow>(
        [](const EverythingRow &r) { return r.selectionKey; },
        [](const EverythingRow &a, const EverythingRow &b) { return a.sameContentAs(b); },
        QList<KeyedTableModel<EverythingRow>::Column>{
            {QStringLiteral("Name"), TableCellKind::text, [](const EverythingRow &r, int role) -> QVariant {
                 return role == Qt::DisplayRole ? QVariant(r.name) : QVariant();
             }}});
    return m;
}

const QSet<SourceTypeEnum> allKinds{SourceTypeEnum::service, SourceTypeEnum::SCHEDULED_TASK,
                                    SourceTypeEnum::ENVIRONMENT_VARIABLE, SourceTypeEnum::STARTUP_APPLICATION};

// One keystroke: the search narrows from "u" to "upd" and back, so each step filters all rows,
// sorts what is left by name and diffs the model against the new list.
void BM_KeystrokeFilterSortDiff(benchmark::State &state)
{
    const std::vector<EverythingRow> all = rows(int(state.range(0)));
    const QStringList queries{"u", "up", "upd", "up"};
    auto *m = model();
    m->setRows(all);
    int step = 0;
    for (auto _ : state) {
        std::vector<EverythingRow> shown = EverythingRow::filter(allKinds, queries[step++ % queries.size()], all);
        table_geometry::sortByString<EverythingRow>(step % 2 == 0, shown,
                                                    [](const EverythingRow &r) { return r.name; });
        m->setRows(std::move(shown));
        benchmark::DoNotOptimize(m->rowCount());
    }
    m->setRows({});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same without the model, to show the diff's share.
void BM_KeystrokeFilterSort(benchmark::State &state)
{
    const std::vector<EverythingRow> all = rows(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        std::vector<EverythingRow> shown = EverythingRow::filter(allKinds, QStringLiteral("up"), all);
        table_geometry::sortByString<EverythingRow>(++step % 2 == 0, shown,
                                                    [](const EverythingRow &r) { return r.name; });
        benchmark::DoNotOptimize(shown.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: a bare stable sort of the lower-cased row keys.
void BM_BareStableSortOfKeys(benchmark::State &state)
{
    const std::vector<EverythingRow> all = rows(int(state.range(0)));
    std::vector<QString> keys;
    for (const EverythingRow &r : all)
        keys.push_back(r.name.toLower());
    for (auto _ : state) {
        std::vector<QString> copy = keys;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_KeystrokeFilterSortDiff)->Apply(sizes);
BENCHMARK(BM_KeystrokeFilterSort)->Apply(sizes);
BENCHMARK(BM_BareStableSortOfKeys)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
