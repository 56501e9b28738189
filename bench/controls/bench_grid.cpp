// The data grid over 100,000 rows: time to show the first page and to jump to the last row,
// against a plain QTableView over a QStandardItemModel holding the same values, in one run.
// Both views are the same size and painted synchronously (grab) so each figure includes the
// paint; each way's plain view is the reference of the grid's case ("ratio" counter). Goal: the
// grid at most 1.5 times the plain view.
// Usage: bench_grid [--rows=N] [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "controls/TTandorDBgrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

QString nameOf(int i) {
    return QStringLiteral("Consulta de nómina %1").arg(i);
}
QString urlOf(int i) {
    return QStringLiteral("https://api.example/rrhh/v1/recurso/%1").arg(i);
}

int g_rows = 100000;
const QSize kSize(800, 600);

/// The same rows in a dataset (for the grid) and in a QStandardItemModel (for the plain view).
struct Fixture {
    DataSet ds{QStringLiteral("SClntGnDeapi")};
    QStandardItemModel standard{g_rows, 5};
    DataSource source;

    Fixture() {
        ds.AddField(QStringLiteral("COD_EMPR"), FieldType::Int16);
        ds.AddField(QStringLiteral("COD_ENDP"), FieldType::Int32);
        ds.AddField(QStringLiteral("NMB_ENDP"), FieldType::String, 40);
        ds.AddField(QStringLiteral("URL_ENDP"), FieldType::String, 80);
        ds.AddField(QStringLiteral("MET_ENDP"), FieldType::String, 6);
        ds.CreateDataSet();
        ds.SetLogChanges(false);
        ds.DisableControls();
        for (int i = 0; i < g_rows; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("COD_EMPR")).SetAsInteger(3);
            ds.FieldByName(QStringLiteral("COD_ENDP")).SetAsInteger(i + 1);
            ds.FieldByName(QStringLiteral("NMB_ENDP")).SetAsString(nameOf(i + 1));
            ds.FieldByName(QStringLiteral("URL_ENDP")).SetAsString(urlOf(i + 1));
            ds.FieldByName(QStringLiteral("MET_ENDP")).SetAsString(i % 3 ? "GET" : "POST");
            ds.Post();
            standard.setItem(i, 0, new QStandardItem(QStringLiteral("3")));
            standard.setItem(i, 1, new QStandardItem(QString::number(i + 1)));
            standard.setItem(i, 2, new QStandardItem(nameOf(i + 1)));
            standard.setItem(i, 3, new QStandardItem(urlOf(i + 1)));
            standard.setItem(i, 4, new QStandardItem(QString::fromLatin1(i % 3 ? "GET" : "POST")));
        }
        ds.EnableControls();
        source.SetDataSet(&ds);
    }
};

/// Made in main() after the application and freed before it.
std::unique_ptr<Fixture> g_fixture;

Fixture &fixture() {
    return *g_fixture;
}

/// The grid on the first record, shown and painted.
std::unique_ptr<controls::TTandorDBgrid> shownGrid() {
    Fixture &f = fixture();
    auto grid = std::make_unique<controls::TTandorDBgrid>();
    grid->resize(kSize);
    grid->setDataSource(&f.source);
    grid->show();
    grid->grab();
    return grid;
}

/// The plain view, shown and painted.
std::unique_ptr<QTableView> shownPlainView() {
    auto view = std::make_unique<QTableView>();
    view->resize(kSize);
    view->setModel(&fixture().standard);
    view->show();
    view->grab();
    return view;
}

// Show the first page: each view built, shown and painted (its destruction not timed).
void BM_PlainViewShowFirstPage(benchmark::State &state) {
    bench::referenceManually(state, "show", [] {
        const auto start = Clock::now();
        const std::unique_ptr<QTableView> view = shownPlainView();
        return bench::secondsSince(start);
    });
}

void BM_GridShowFirstPage(benchmark::State &state) {
    Fixture &f = fixture();
    bench::againstManually(state, "show", [&] {
        f.ds.First();
        const auto start = Clock::now();
        const std::unique_ptr<controls::TTandorDBgrid> grid = shownGrid();
        return bench::secondsSince(start);
    });
}

// Jump to the last row of a view already shown, and paint it.
void BM_PlainViewJumpToLastRow(benchmark::State &state) {
    Fixture &f = fixture();
    bench::referenceManually(state, "jump", [&] {
        const std::unique_ptr<QTableView> view = shownPlainView();
        const auto start = Clock::now();
        const QModelIndex last = f.standard.index(g_rows - 1, 0);
        view->setCurrentIndex(last);
        view->scrollTo(last);
        view->grab();
        return bench::secondsSince(start);
    });
}

void BM_GridJumpToLastRow(benchmark::State &state) {
    Fixture &f = fixture();
    bool followed = true;
    bench::againstManually(state, "jump", [&] {
        f.ds.First();
        const std::unique_ptr<controls::TTandorDBgrid> grid = shownGrid();
        const auto start = Clock::now();
        f.ds.Last();
        grid->grab();
        const double seconds = bench::secondsSince(start);
        followed = followed && grid->currentIndex().row() == g_rows - 1;
        return seconds;
    });
    if (!followed)
        state.SkipWithError("the grid did not follow the last record");
}

BENCHMARK(BM_PlainViewShowFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GridShowFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PlainViewJumpToLastRow)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GridJumpToLastRow)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    g_fixture = std::make_unique<Fixture>(); // the rows are filled before any timing
    std::printf("rows: %d, view %dx%d; goal: ratio <= 1.5 for both\n", g_rows, kSize.width(),
                kSize.height());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
