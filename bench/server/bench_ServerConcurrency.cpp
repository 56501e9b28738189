// 32 concurrent clients doing a mix of get records by key and single-row applies through
// gnzelto-server on PostgreSQL, against pgbench running the equivalent statements with 32 clients.
#include "BenchServer.h"

#include "server/core/Database.h"
#include "tests/support/PostgresCluster.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
constexpr int kClients = 32;
constexpr int kEndpoints = 10000;
constexpr int kFirst = 100;
constexpr double kSeconds = 10.0;

void seed(const QString &address) {
    server::Database db(address);
    db.exec(QStringLiteral(
                "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
                "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, USE_ENDP) SELECT 'BENCH', "
                "'2026-12-22T10:00:00.000', 'A', 1, g, 0, 'item', 'E', 'S', 'v', 'N' FROM "
                "generate_series(%1, %2) AS s(g)")
                .arg(kFirst)
                .arg(kFirst + kEndpoints - 1));
    db.exec(QStringLiteral("ANALYZE"));
}

json params(int endpoint) {
    return json::array({{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}},
                        {{"name", "P_COD_ENDP"}, {"type", "int16"}, {"value", endpoint}}});
}

double serverThroughput(int port, long *errors) {
    std::atomic<long> requests{0}, failed{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            bench::Client client(port);
            const std::string object = client.login("ADMIN", kCredential);
            ++ready;
            std::mt19937 rng(unsigned(c) * 7919u + 1u);
            std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
            while (!go.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            long n = 0, bad = 0;
            while (!stop.load()) {
                const int k = pick(rng);
                const json rows =
                    client.call("provider.getRecords", {{"object", object},
                                                        {"provider", "SPrvdrGnDeapiElements"},
                                                        {"params", params(k)}});
                ++n;
                if (!rows.contains("result") || rows["result"]["rows"].empty()) {
                    if (!bad)
                        std::fprintf(stderr, "get records failed: %s\n", rows.dump().c_str());
                    ++bad;
                    continue;
                }
                json original;
                const json &fields = rows["result"]["fields"];
                for (std::size_t i = 0; i < fields.size(); ++i)
                    original[fields[i]["name"].get<std::string>()] = rows["result"]["rows"][0][i];
                const json applied =
                    client.call("provider.applyUpdates",
                                {{"object", object},
                                 {"provider", "SPrvdrGnDeapiElements"},
                                 {"maxErrors", -1},
                                 {"delta",
                                  {{{"kind", "modify"},
                                    {"original", original},
                                    {"values", {{"VAL_ITEM", "v" + std::to_string(n)}}}}}}});
                ++n;
                if (!applied.contains("result")) {
                    if (!bad)
                        std::fprintf(stderr, "apply failed: %s\n", applied.dump().c_str());
                    ++bad;
                }
            }
            requests += n;
            failed += bad;
        });
    }
    for (int waited = 0; ready.load() < kClients; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waited % 500 == 499)
            std::fprintf(stderr, "%d of %d clients logged in\n", ready.load(), kClients);
    }
    const double t0 = bench::nowSeconds();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = bench::nowSeconds() - t0;
    *errors = failed.load();
    return double(requests.load()) / elapsed;
}

double pgbenchThroughput(int port, const QString &database, const QString &folder) {
    const QString get = folder + QStringLiteral("/get.sql");
    const QString apply = folder + QStringLiteral("/apply.sql");
    QFile g(get), a(apply);
    g.open(QIODevice::WriteOnly);
    g.write(QStringLiteral("\\set k random(%1, %2)\n"
                           "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = :k AND "
                           "TYP_ITEM = 'E' ORDER BY SEC_ITEM;\n")
                .arg(kFirst)
                .arg(kFirst + kEndpoints - 1)
                .toUtf8());
    g.close();
    a.open(QIODevice::WriteOnly);
    a.write(
        QStringLiteral("\\set k random(%1, %2)\n"
                       "UPDATE GN_DEAPI SET VAL_ITEM = 'p' WHERE COD_EMPR = 1 AND COD_ENDP = :k "
                       "AND SEC_ITEM = 0 AND VAL_ITEM IS NOT NULL;\n")
            .arg(kFirst)
            .arg(kFirst + kEndpoints - 1)
            .toUtf8());
    a.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testsupport::PostgresCluster::binDir() + QStringLiteral("/pgbench"),
            {QStringLiteral("-n"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
             QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-c"), QString::number(kClients),
             QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("-T"),
             QString::number(int(kSeconds)), QStringLiteral("-f"), get + QStringLiteral("@1"),
             QStringLiteral("-f"), apply + QStringLiteral("@1"), database});
    p.waitForFinished(int(kSeconds * 1000) + 60000);
    const QString out = QString::fromLocal8Bit(p.readAll());
    static const QRegularExpression re(QStringLiteral("tps = ([0-9.]+)"));
    const auto m = re.match(out);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "pgbench: %s\n", qPrintable(out));
        return 0;
    }
    return m.captured(1).toDouble();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (testsupport::PostgresCluster::binDir().isEmpty()) {
        std::printf("PostgreSQL is not installed\n");
        return 1;
    }
    testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
    const QString address = cluster.createDatabase();
    if (address.isEmpty() || !bench::initDemo(address, kCredential))
        return 1;
    seed(address);
    std::fprintf(stderr, "seeded; running pgbench for %.0f s\n", kSeconds);
    QTemporaryDir dir;
    const double reference =
        pgbenchThroughput(cluster.port(), address.section(u'/', -1), dir.path());

    bench::ServerProcess server;
    if (!server.start(address, {QStringLiteral("--threads"), QString::number(kClients + 4)}))
        return 1;
    std::fprintf(stderr, "pgbench done; running the server for %.0f s\n", kSeconds);
    long errors = 0;
    const double ours = serverThroughput(server.port(), &errors);
    server.stop();
    std::printf("32 clients, get records by key and single-row applies on PostgreSQL\n");
    std::printf("  pgbench, the same statements: %.0f statements/s\n", reference);
    std::printf(
        "  gnzelto-server over loopback: %.0f requests/s (%ld reported conflicts or errors)\n",
        ours, errors);
    std::printf("  ratio %.2fx (goal >= 0.3x)\n", ours / reference);
    return 0;
}
