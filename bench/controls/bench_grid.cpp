// The data grid over 100,000 rows: time to show the first page and to jump to the last row,
// against a plain QTableView over a QStandardItemModel holding the same values, in one run.
// Both views are the same size and painted synchronously (grab) so each figure includes the
// paint. Goal: the grid at most 1.5 times the plain view. Usage: bench_grid [rows] [rounds]

#include "controls/TTandorDBgrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString nameOf(int i) {
    return QStringLiteral("Consulta de nómina %1").arg(i);
}
QString urlOf(int i) {
    return QStringLiteral("https://api.example/rrhh/v1/recurso/%1").arg(i);
}

struct Timing {
    double show = 0;
    double last = 0;
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

    DataSet ds(QStringLiteral("SClntGnDeapi"));
    ds.AddField(QStringLiteral("COD_EMPR"), FieldType::Int16);
    ds.AddField(QStringLiteral("COD_ENDP"), FieldType::Int32);
    ds.AddField(QStringLiteral("NMB_ENDP"), FieldType::String, 40);
    ds.AddField(QStringLiteral("URL_ENDP"), FieldType::String, 80);
    ds.AddField(QStringLiteral("MET_ENDP"), FieldType::String, 6);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    ds.DisableControls();
    QStandardItemModel standard(rows, 5);
    for (int i = 0; i < rows; ++i) {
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
    DataSource source;
    source.SetDataSet(&ds);

    const QSize size(800, 600);
    auto runGrid = [&]() {
        Timing t;
        ds.First();
        auto start = Clock::now();
        controls::TTandorDBgrid grid;
        grid.resize(size);
        grid.setDataSource(&source);
        grid.show();
        grid.grab();
        t.show = msSince(start);
        start = Clock::now();
        ds.Last();
        grid.grab();
        t.last = msSince(start);
        if (grid.currentIndex().row() != rows - 1)
            std::fprintf(stderr, "grid did not follow the last record\n");
        return t;
    };
    auto runPlain = [&]() {
        Timing t;
        auto start = Clock::now();
        QTableView view;
        view.resize(size);
        view.setModel(&standard);
        view.show();
        view.grab();
        t.show = msSince(start);
        start = Clock::now();
        const QModelIndex last = standard.index(rows - 1, 0);
        view.setCurrentIndex(last);
        view.scrollTo(last);
        view.grab();
        t.last = msSince(start);
        return t;
    };

    runGrid(); // warm-up: fonts, style, caches
    runPlain();
    std::vector<double> gridShow, gridLast, plainShow, plainLast;
    for (int r = 0; r < rounds; ++r) {
        const Timing g = runGrid();
        const Timing p = runPlain();
        gridShow.push_back(g.show);
        gridLast.push_back(g.last);
        plainShow.push_back(p.show);
        plainLast.push_back(p.last);
    }
    const double gs = median(gridShow), gl = median(gridLast);
    const double ps = median(plainShow), pl = median(plainLast);
    std::printf("rows: %d, rounds: %d, view %dx%d\n", rows, rounds, size.width(), size.height());
    std::printf(
        "show first page: grid %.2f ms, QTableView+QStandardItemModel %.2f ms, ratio %.2f\n", gs,
        ps, gs / ps);
    std::printf(
        "jump to last row: grid %.2f ms, QTableView+QStandardItemModel %.2f ms, ratio %.2f\n", gl,
        pl, gl / pl);
    std::printf("goal: ratio <= 1.5 for both\n");
    return 0;
}
