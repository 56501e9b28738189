// Get records of 100,000 GN_DEAPI rows from gnzelto-server over loopback, against reading the same
// rows straight from the database: SQLite in this process, PostgreSQL with psql's COPY TO STDOUT.
// Also the server's peak memory while it serves the packet, against the packet's size.
#include "BenchServer.h"

#include "server/core/Database.h"
#include "tests/support/PostgresCluster.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
constexpr int kRows = 100000;
constexpr int kRuns = 5;
const char *kQuery = "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1";

void seed(const QString &address) {
    server::Database db(address);
    const bool pg = db.engine() == server::Database::Engine::PostgreSQL;
    const QString series = pg ? QStringLiteral("generate_series(0, %1) AS s(g)").arg(kRows - 1 - 7)
                              : QStringLiteral("s");
    const QString with =
        pg ? QString()
           : QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 "
                            "FROM s WHERE g < %1) ")
                 .arg(kRows - 1 - 7);
    const QString concat =
        pg ? QStringLiteral("'elemento_' || g") : QStringLiteral("'elemento_' || g");
    db.begin();
    db.exec(with + QStringLiteral(
                       "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, "
                       "SEC_ITEM, NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, "
                       "END_CODE, VAL_ENDP) SELECT 'BENCH', '2026-12-22T10:00:00.000', 'A', 1, "
                       "100 + g / 100, g % 100, %1, 'E', 'S', 'valor de prueba ' || g, NULL, 'N', "
                       "NULL, NULL FROM %2")
                       .arg(concat, series));
    db.commit();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double sqliteReference(const QString &file) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const double t0 = bench::nowSeconds();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr);
        std::size_t bytes = 0;
        std::vector<std::string> row;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            row.resize(std::size_t(n));
            for (int c = 0; c < n; ++c) {
                const unsigned char *text = sqlite3_column_text(st, c);
                row[std::size_t(c)] = text ? reinterpret_cast<const char *>(text) : "";
                bytes += row[std::size_t(c)].size();
            }
        }
        sqlite3_finalize(st);
        times.push_back(bench::nowSeconds() - t0);
        if (bytes == 0)
            std::fprintf(stderr, "no rows read\n");
    }
    sqlite3_close(db);
    return median(times);
}

double psqlReference(int port, const QString &database) {
    std::vector<double> times;
    const QString psql = testsupport::PostgresCluster::binDir() + QStringLiteral("/psql");
    for (int run = 0; run < kRuns; ++run) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const double t0 = bench::nowSeconds();
        p.start(psql, {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(port), QStringLiteral("-U"), QStringLiteral("postgres"),
                       QStringLiteral("-d"), database, QStringLiteral("-c"),
                       QStringLiteral("COPY (%1) TO STDOUT").arg(QLatin1String(kQuery))});
        p.waitForFinished(120000);
        times.push_back(bench::nowSeconds() - t0);
    }
    return median(times);
}

struct ServerFigures {
    double seconds = 0;
    double secondsWithParse = 0;
    std::size_t packetBytes = 0;
    std::size_t rows = 0;
    long peakExtraKb = 0;
};

ServerFigures measureServer(const QString &address) {
    ServerFigures f;
    bench::ServerProcess server;
    if (!server.start(address)) {
        std::fprintf(stderr, "server did not start\n");
        return f;
    }
    bench::Client client(server.port());
    const std::string object = client.login("ADMIN", kCredential);
    const json request{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "provider.getRecords"},
        {"params", {{"object", object}, {"provider", "DtsPTemporal"}, {"commandText", kQuery}}}};
    // The login's credential hash peaks far above the server's idle size: start the peak afresh.
    server.resetPeak();
    const long rssBefore = server.memoryKb("VmRSS");
    const long hwmBefore = server.memoryKb("VmHWM");
    std::string body = client.post(request); // first: also the memory figure
    const long hwmAfter = server.memoryKb("VmHWM");
    f.peakExtraKb = hwmAfter - std::max(rssBefore, 0L);
    if (hwmBefore > hwmAfter)
        f.peakExtraKb = 0;
    f.packetBytes = body.size();
    std::vector<double> times, parsed;
    for (int run = 0; run < kRuns; ++run) {
        const double t0 = bench::nowSeconds();
        body = client.post(request);
        const double t1 = bench::nowSeconds();
        const json reply = json::parse(body);
        const double t2 = bench::nowSeconds();
        f.rows = reply["result"]["rows"].size();
        times.push_back(t1 - t0);
        parsed.push_back(t2 - t0);
    }
    f.seconds = median(times);
    f.secondsWithParse = median(parsed);
    server.stop();
    return f;
}

void report(const char *engine, const char *reference, double ref, const ServerFigures &f) {
    std::printf("%s: %zu rows, packet %.1f MiB\n", engine, f.rows,
                double(f.packetBytes) / 1048576.0);
    std::printf("  reference (%s): %.3f s\n", reference, ref);
    std::printf("  get records over loopback: %.3f s  ratio %.2fx (goal <= 3x)\n", f.seconds,
                f.seconds / ref);
    std::printf("  ... including the client's JSON parse: %.3f s  ratio %.2fx\n",
                f.secondsWithParse, f.secondsWithParse / ref);
    std::printf(
        "  server peak memory above its idle size: %.1f MiB = %.2fx the packet (goal <= 3x)\n",
        double(f.peakExtraKb) / 1024.0, double(f.peakExtraKb) * 1024.0 / double(f.packetBytes));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const QString sqlite = QStringLiteral("sqlite:") + file;
    if (!bench::initDemo(sqlite, kCredential))
        return 1;
    seed(sqlite);
    report("SQLite", "sqlite3 in one process", sqliteReference(file), measureServer(sqlite));

    if (testsupport::PostgresCluster::binDir().isEmpty()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }
    testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
    const QString pg = cluster.createDatabase();
    if (pg.isEmpty() || !bench::initDemo(pg, kCredential))
        return 1;
    seed(pg);
    const QString database = pg.section(QLatin1Char('/'), -1);
    report("PostgreSQL", "psql COPY TO STDOUT", psqlReference(cluster.port(), database),
           measureServer(pg));
    return 0;
}
