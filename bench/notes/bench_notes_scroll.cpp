// Scrolling a 100,000-row grid with the notes button bound to its dataset, against the same grid
// without the button, in alternated rounds on one server (gnzelto-server over loopback HTTP on a
// SQLite file). Each step moves one record and paints the grid; with the button bound, the step
// also holds the button's check of the record's notes. The round trips during the scroll are
// counted: the goal is at most one per record change and the scroll at most 1.5 times the one
// without the button.
// Usage: bench_notes_scroll [steps] [notes]
#include "notes/TKNotas.h"

#include "bench/support/CountedLogin.h"
#include "bench/notes/SeededServer.h"
#include "controls/TTandorDBgrid.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"
#include "tests/remote/ServerProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// `notes` notes of the bench's form on the field COD_ENDP, on every tenth record.
QString seedText(int notes) {
    return QStringLiteral(
               "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
               "INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, "
               "CUM_ALER, TEM_NOTA, COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, MOS_NOTA, "
               "ACT_USUA, ACT_HORA, ACT_ESTA) SELECT 'FRMBENCH', g, 'COD_ENDP', CAST(g * 10 AS "
               "TEXT), "
               "'N', 'U', 'N', 'Nota ' || g, 'N', 'ADMIN', 'ADMIN', '2026-12-22T10:00:00.000', "
               "'Primera linea', 'S', 'ADMIN', '2026-12-22T10:00:00.000', 'A' FROM s")
        .arg(notes);
}

void fill(DataSet &ds) {
    ds.AddField(QStringLiteral("COD_ENDP"), FieldType::Int32);
    ds.AddField(QStringLiteral("NMB_ENDP"), FieldType::String, 40);
    ds.AddField(QStringLiteral("URL_ENDP"), FieldType::String, 80);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    ds.DisableControls();
    for (int i = 1; i <= kRows; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("COD_ENDP")).SetAsInteger(i);
        ds.FieldByName(QStringLiteral("NMB_ENDP"))
            .SetAsString(QStringLiteral("Consulta %1").arg(i));
        ds.FieldByName(QStringLiteral("URL_ENDP"))
            .SetAsString(QStringLiteral("https://api.example/rrhh/v1/recurso/%1").arg(i));
        ds.Post();
    }
    ds.EnableControls();
}

/// Milliseconds for `steps` record changes from the first record, each painted.
double scroll(DataSet &ds, controls::TTandorDBgrid &grid, int steps) {
    ds.First();
    grid.grab();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < steps; ++i) {
        ds.Next();
        grid.grab();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int notes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    if (qEnvironmentVariableIsEmpty("GNZELTO_BUILD_DIR"))
        qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    ServerProcess server;
    bench::startSeeded(server, file, seedText(notes));
    long calls = 0;
    remote::SDCOMConnection conn;
    bench::openCountedAndLogIn(conn, server, dir.filePath(QStringLiteral("registry.ini")), calls);

    DataSet plainSet(QStringLiteral("SClntPlain")), notedSet(QStringLiteral("SClntNoted"));
    fill(plainSet);
    fill(notedSet);
    DataSource plainSource, notedSource;
    plainSource.SetDataSet(&plainSet);
    notedSource.SetDataSet(&notedSet);
    controls::TTandorDBgrid plainGrid, notedGrid;
    for (controls::TTandorDBgrid *g : {&plainGrid, &notedGrid}) {
        g->resize(800, 600);
        g->show();
    }
    plainGrid.setDataSource(&plainSource);
    notedGrid.setDataSource(&notedSource);
    notes::TKNotas button;
    button.SetServidor(&conn);
    button.SetUsuario(QStringLiteral("ADMIN"));
    button.SetForma(QStringLiteral("FrmBench"));
    button.SetCampo(QStringLiteral("COD_ENDP"));
    button.SetDataSet(&notedSet);

    std::vector<double> without, with;
    long trips = 0;
    int shown = 0;
    for (int round = 0; round < kRounds; ++round) {
        without.push_back(scroll(plainSet, plainGrid, steps));
        const long before = calls;
        int noted = 0;
        notedSet.First();
        notedGrid.grab();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < steps; ++i) {
            notedSet.Next();
            notedGrid.grab();
            noted += button.ShowsNotes() ? 1 : 0;
        }
        with.push_back(double(t.nsecsElapsed()) / 1e6);
        trips = calls - before;
        shown = noted;
    }
    const double a = median(without), b = median(with);
    std::printf("rows: %d; notes of the form: %d; steps per scroll: %d; rounds: %d (medians)\n",
                kRows, notes, steps, kRounds);
    std::printf("scroll without the notes button: %.1f ms (%.3f ms a record)\n", a, a / steps);
    std::printf("scroll with the notes button:    %.1f ms (%.3f ms a record)\n", b, b / steps);
    std::printf("round trips during one scroll: %ld for %d record changes (%.2f each); records "
                "shown with notes: %d\n",
                trips, steps + 1, double(trips) / (steps + 1), shown);
    std::printf("ratio with / without: %.2f (target <= 1.5)\n", a > 0 ? b / a : 0.0);
    return 0;
}
