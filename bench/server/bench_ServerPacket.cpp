// Get records of 100,000 GN_DEAPI rows from gnzelto-server over loopback, against reading the same
// rows straight from the database: SQLite in this process, PostgreSQL with psql's COPY TO STDOUT.
// Also the server's peak memory while it serves the packet, against the packet's size, and on
// SQLite the packet's text written in this process by the server's packet writer (no HTTP), which
// shows the writer's own cost over reading the rows. Each way of each engine is a Google Benchmark
// case ("ratio": over the engine's reference); PostgreSQL's cases only when its programs are
// installed.
// Usage: bench_server_packet [Google Benchmark options]
#include "BenchServer.h"

#include "bench/support/Ratio.h"

#include "server/core/Database.h"
#include "server/core/PacketWriter.h"
#include "server/core/ReplyText.h"
#include "server/core/TableSpec.h"
#include "tests/support/PostgresCluster.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
constexpr int kRows = 100000;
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

/// sqlite3 in this process reading the rows as text; returns the bytes read.
std::size_t sqliteRead(sqlite3 *db) {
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
    return bytes;
}

/// The packet of the rows written by the server's packet writer in this process; returns its size.
std::size_t writePacket(server::Database &db) {
    QSqlQuery q = db.exec(QString::fromLatin1(kQuery));
    const QList<server::PacketField> fields =
        server::PacketWriter::describe(q, server::findTable(QStringLiteral("GN_DEAPI")), {});
    server::ReplyText out;
    server::PacketWriter::write(q, fields, out);
    return out.size();
}

/// psql copying the rows to its standard output (thrown away); false when it failed.
bool psqlCopy(int port, const QString &database) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(testsupport::PostgresCluster::binDir() + QStringLiteral("/psql"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port), QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-d"), database, QStringLiteral("-c"),
             QStringLiteral("COPY (%1) TO STDOUT").arg(QLatin1String(kQuery))});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// One engine's server, logged in, with the request of the packet and its memory figures.
struct Engine {
    explicit Engine(std::string engine) : name(std::move(engine)) {}
    std::string name;
    bench::ServerProcess server;
    std::unique_ptr<bench::Client> client;
    json request;
    std::size_t packetBytes = 0;
    long peakExtraKb = 0;

    bool start(const QString &address) {
        if (!server.start(address)) {
            std::fprintf(stderr, "%s: server did not start\n", name.c_str());
            return false;
        }
        client = std::make_unique<bench::Client>(server.port());
        const std::string object = client->login("ADMIN", kCredential);
        request = {{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "provider.getRecords"},
                   {"params",
                    {{"object", object}, {"provider", "DtsPTemporal"}, {"commandText", kQuery}}}};
        // The login's credential hash peaks far above the server's idle size: start the peak
        // afresh.
        server.resetPeak();
        const long rssBefore = server.memoryKb("VmRSS");
        const long hwmBefore = server.memoryKb("VmHWM");
        const std::string body = client->post(request); // the first: the memory figure
        const long hwmAfter = server.memoryKb("VmHWM");
        peakExtraKb = hwmBefore > hwmAfter ? 0 : hwmAfter - std::max(rssBefore, 0L);
        packetBytes = body.size();
        if (body.empty()) {
            std::fprintf(stderr, "%s: no reply: %s\n", name.c_str(), client->lastError().c_str());
            return false;
        }
        std::printf("%s: packet %.1f MiB; server peak memory above its idle size: %.1f MiB = "
                    "%.2fx the packet (goal <= 3x)\n",
                    name.c_str(), double(packetBytes) / 1048576.0, double(peakExtraKb) / 1024.0,
                    double(peakExtraKb) * 1024.0 / double(packetBytes));
        return true;
    }
};

/// Get records over loopback against the engine's reference; with `parse`, the client's JSON
/// parse of the reply included. Goal: ratio <= 3 without the parse.
void getRecords(benchmark::State &state, Engine &e, bool parse) {
    // A connection idle longer than the server's keep-alive time fails its first call: a new
    // one, opened untimed.
    e.client->disconnect();
    e.client->post(e.request);
    std::size_t rows = 0;
    bench::against(state, e.name, [&] {
        const std::string body = e.client->post(e.request);
        if (parse)
            rows = json::parse(body)["result"]["rows"].size();
        else
            benchmark::DoNotOptimize(body.data());
    });
    if (!parse)
        rows = json::parse(e.client->post(e.request))["result"]["rows"].size();
    state.counters["rows"] = double(rows);
    if (rows < std::size_t(kRows))
        state.SkipWithError("rows missing from the packet");
}

void registerGetRecords(Engine &e) {
    benchmark::RegisterBenchmark((e.name + "/get_records_over_loopback").c_str(),
                                 [&e](benchmark::State &state) { getRecords(state, e, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((e.name + "/get_records_and_client_parse").c_str(),
                                 [&e](benchmark::State &state) { getRecords(state, e, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const QString sqliteAddress = QStringLiteral("sqlite:") + file;
    if (!bench::initDemo(sqliteAddress, kCredential))
        return 1;
    seed(sqliteAddress);
    Engine sqlite("SQLite");
    if (!sqlite.start(sqliteAddress))
        return 1;
    sqlite3 *direct = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &direct, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "cannot open the database file\n");
        return 1;
    }
    // The reference: sqlite3 in this process.
    benchmark::RegisterBenchmark("SQLite/sqlite3_in_one_process",
                                 [direct](benchmark::State &state) {
                                     std::size_t bytes = 0;
                                     bench::reference(state, "SQLite",
                                                      [&] { bytes = sqliteRead(direct); });
                                     if (bytes == 0)
                                         state.SkipWithError("no rows read");
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    server::Database inProcess(sqliteAddress);
    benchmark::RegisterBenchmark("SQLite/packet_writer_in_process",
                                 [&inProcess](benchmark::State &state) {
                                     std::size_t bytes = 0;
                                     bench::against(state, "SQLite",
                                                    [&] { bytes = writePacket(inProcess); });
                                     state.counters["bytes"] = double(bytes);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    registerGetRecords(sqlite);

    Engine postgres("PostgreSQL");
    if (testsupport::PostgresCluster::binDir().isEmpty()) {
        std::printf("PostgreSQL: not installed, skipped\n");
    } else {
        testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
        const QString pg = cluster.createDatabase();
        if (pg.isEmpty() || !bench::initDemo(pg, kCredential))
            return 1;
        seed(pg);
        if (!postgres.start(pg))
            return 1;
        const QString database = pg.section(QLatin1Char('/'), -1);
        // The reference: psql's COPY TO STDOUT, a whole psql process each time.
        benchmark::RegisterBenchmark("PostgreSQL/psql_copy_to_stdout",
                                     [&cluster, database](benchmark::State &state) {
                                         bool ok = true;
                                         bench::reference(state, "PostgreSQL", [&] {
                                             ok = psqlCopy(cluster.port(), database) && ok;
                                         });
                                         if (!ok)
                                             state.SkipWithError("psql failed");
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        registerGetRecords(postgres);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(direct);
    return 0;
}
