// Appends into an in-memory dataset with the change log on, against the same appends with the
// log off in the same run (ratio). Goal: logging costs a constant factor, not a factor growing
// with the number of logged rows. Also the time to build the delta of those changes (what
// ApplyUpdates sends) and to cancel them.
// Usage: bench_change_log [--rows=N] [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "platform/core/Variant.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

int g_rows = 100000;

/// A dataset of two columns with `rows` rows appended, the change log on or off.
std::unique_ptr<DataSet> appended(int rows, bool logChanges) {
    auto ds = std::make_unique<DataSet>();
    Field &code = ds->AddField(QStringLiteral("COD_ITEM"), FieldType::Int32);
    Field &name = ds->AddField(QStringLiteral("NMB_ITEM"), FieldType::String, 60);
    ds->CreateDataSet();
    ds->SetLogChanges(logChanges);
    for (int i = 0; i < rows; ++i) {
        ds->Append();
        code.SetAsInteger(i);
        name.SetAsString(QStringLiteral("item %1").arg(i));
        ds->Post();
    }
    if (ds->RecordCount() != rows || ds->ChangeCount() != (logChanges ? rows : 0))
        std::abort();
    return ds;
}

void BM_AppendLogOff(benchmark::State &state) {
    bench::reference(state, "log off", [] { benchmark::DoNotOptimize(appended(g_rows, false)); });
    state.SetItemsProcessed(state.iterations() * g_rows);
}

void BM_AppendLogOn(benchmark::State &state) {
    bench::against(state, "log off", [] { benchmark::DoNotOptimize(appended(g_rows, true)); });
    state.SetItemsProcessed(state.iterations() * g_rows);
}

void BM_DeltaOfLoggedInserts(benchmark::State &state) {
    const std::unique_ptr<DataSet> ds = appended(g_rows, true);
    for (auto _ : state) {
        const qsizetype changes = ds->Delta().size();
        if (changes != g_rows)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * g_rows);
}

void BM_CancelLoggedInserts(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DataSet> ds = appended(g_rows, true);
        state.ResumeTiming();
        ds->CancelUpdates();
        if (ds->RecordCount() != 0)
            std::abort();
        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_rows);
}

BENCHMARK(BM_AppendLogOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLogOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaOfLoggedInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLoggedInserts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
