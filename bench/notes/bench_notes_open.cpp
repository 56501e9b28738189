// Opening the notes window on a form with 10,000 notes, against opening the same rows (the window's
// own query and order) in a bare client dataset, both from gnzelto-server over loopback HTTP on the
// same SQLite file. The window is opened through its entry operation up to the modal step (a driver
// that closes it at once), so the figure holds the window's creation, its lists and its datasets.
// Usage: bench_notes_open [notes]
#include "notes/TFrmNotas.h"
#include "bench/notes/SeededServer.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"

#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/ModalDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using platform::Variant;

namespace {

constexpr int kRuns = 9;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class CloseAtOnce : public platform::ModalDriver {
public:
    int runDialog(QDialog &) override { return 0; }
    platform::MessageButton messageBox(const platform::MessageBoxSpec &) override {
        return platform::MessageButton::Ok;
    }
};

QString seedText(int notes) {
    return QStringLiteral(
               "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
               "INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, "
               "CUM_ALER, TEM_NOTA, COR_ALER, USU_NOTA, USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2, "
               "MOS_NOTA, LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA) SELECT 'FrmBench', g, NULL, "
               "NULL, "
               "'N', 'U', 'N', 'Tema de la nota ' || g, 'N', 'ADMIN', 'ADMIN', "
               "'2026-12-22T10:00:00.000', 'Primera linea ' || g, 'Segunda linea', 'S', "
               "'Texto libre de la nota ' || g, 'ADMIN', '2026-12-22T10:00:00.000', 'A' FROM s")
        .arg(notes);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int notes = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (qEnvironmentVariableIsEmpty("GNZELTO_BUILD_DIR"))
        qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    ServerProcess server;
    bench::startSeeded(server, file, seedText(notes));
    remote::SDCOMConnection conn;
    if (testsupport::openAndLogIn(conn, server.url(),
                                  dir.filePath(QStringLiteral("registry.ini"))) != 0) {
        std::fprintf(stderr, "login refused\n");
        return 1;
    }

    CloseAtOnce driver;
    platform::setModalDriver(&driver);
    remote::SClientDataSet bare(QStringLiteral("QryBare"));
    bare.SetRemoteServer(&conn);
    bare.SetProviderName(QStringLiteral("DtsPTemporal"));
    bare.SetCommandText(QStringLiteral("SELECT * FROM GN_NOTAS WHERE FOR_NOTA = 'FrmBench'"));

    // Alternating rounds, so that the machine's load weighs on both alike.
    std::vector<double> window, dataset, creation, sameQuery;
    remote::SClientDataSet query(QStringLiteral("QryQuery"));
    query.SetRemoteServer(&conn);
    query.SetProviderName(QStringLiteral("DtsPGnNotas"));
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        {
            notes::TFrmNotas frm;
            frm.PGenerarNotas(nullptr, &conn, QStringLiteral("ADMIN"), QStringLiteral("FrmBench"),
                              QStringLiteral("Banco"), QString(), QString(), QString());
        }
        window.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        { notes::TFrmNotas frm; }
        creation.push_back(double(t.nsecsElapsed()) / 1e6);
        bare.Close();
        t.restart();
        bare.Open();
        dataset.push_back(double(t.nsecsElapsed()) / 1e6);
        rows = bare.RecordCount();
        if (run == 0) {
            notes::TFrmNotas frm;
            frm.PGenerarNotas(nullptr, &conn, QStringLiteral("ADMIN"), QStringLiteral("FrmBench"),
                              QStringLiteral("Banco"), QString(), QString(), QString());
            query.SetCommandText(frm.QryGnNotas->CommandText());
            query.Params() = frm.QryGnNotas->Params();
        }
        query.Close();
        t.restart();
        query.Open();
        sameQuery.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    platform::setModalDriver(nullptr);
    const double w = median(window), d = median(dataset);
    std::printf("notes: %d (bare dataset read %d)\n", notes, rows);
    std::printf("notes window open: %.1f ms (median of %d)\n", w, kRuns);
    std::printf("  creating and freeing a window that is not shown: %.1f ms\n", median(creation));
    std::printf("  the window's own query in a bare dataset: %.1f ms\n", median(sameQuery));
    std::printf("bare dataset open (SELECT * of the form's notes, unordered): %.1f ms\n", d);
    // The same rows are the window's own rows: its query, in its order, in a bare dataset.
    const double same = median(sameQuery);
    std::printf("ratio window / the same rows in a bare dataset: %.2f (target <= 2)\n",
                same > 0 ? w / same : 0.0);
    std::printf("ratio window / the unordered SELECT *: %.2f\n", d > 0 ? w / d : 0.0);
    return 0;
}
