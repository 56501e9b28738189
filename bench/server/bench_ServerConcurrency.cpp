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
// Each side runs kRounds rounds of kRoundSeconds, in the order pgbench, server, server, pgbench
// (for two rounds), so that a change in the load of the machine during the run weighs on both.
constexpr int kRounds = 2;
constexpr double kRoundSeconds = 5.0;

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

/// The 32 logged-in clients, each on its own thread and keep-alive connection, running the mix
/// while a round is on. Only answered requests count; a conflict ("changed by another user") is
/// an answer, a JSON-RPC error or a transport failure is not.
class ServerClients {
public:
    explicit ServerClients(int port) {
        for (int c = 0; c < kClients; ++c)
            m_threads.emplace_back([this, port, c] { runClient(port, c); });
        for (int waited = 0; m_ready.load() < kClients; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waited % 500 == 499)
                std::fprintf(stderr, "%d of %d clients logged in\n", m_ready.load(), kClients);
        }
    }
    ~ServerClients() {
        m_quit = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    bool loggedIn() const { return m_loginFailures.load() == 0; }

    /// Runs one round; returns its answered requests per second.
    double round(double seconds) {
        m_answered = 0;
        const double t0 = bench::nowSeconds();
        m_busy = kClients;
        m_running = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        m_running = false;
        // The requests in flight when the round ends are waited for and counted.
        while (m_busy.load() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return double(m_answered.load()) / (bench::nowSeconds() - t0);
    }
    long conflicts() const { return m_conflicts.load(); }
    long errors() const { return m_errors.load(); }

private:
    void runClient(int port, int c) {
        bench::Client client(port);
        const std::string object = client.login("ADMIN", kCredential);
        if (object.empty()) {
            std::fprintf(stderr, "client %d could not log in\n", c);
            ++m_loginFailures;
        }
        ++m_ready;
        std::mt19937 rng(unsigned(c) * 7919u + 1u);
        std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
        long seq = 0;
        while (!m_quit.load()) {
            if (!m_running.load() || object.empty()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            client.disconnect();
            long answered = 0;
            while (m_running.load()) {
                const json rows =
                    client.call("provider.getRecords", {{"object", object},
                                                        {"provider", "SPrvdrGnDeapiElements"},
                                                        {"params", params(pick(rng))}});
                const auto result = rows.find("result");
                if (result == rows.end() || (*result)["rows"].empty()) {
                    fail("get records", rows, client);
                    continue;
                }
                ++answered;
                std::string value = "v";
                value += std::to_string(++seq);
                json original;
                const json &fields = (*result)["fields"];
                const json &row = (*result)["rows"][0];
                for (std::size_t i = 0; i < fields.size(); ++i)
                    original[fields[i]["name"].get<std::string>()] = row[i];
                const json applied = client.call(
                    "provider.applyUpdates", {{"object", object},
                                              {"provider", "SPrvdrGnDeapiElements"},
                                              {"maxErrors", -1},
                                              {"delta",
                                               {{{"kind", "modify"},
                                                 {"original", std::move(original)},
                                                 {"values", {{"VAL_ITEM", std::move(value)}}}}}}});
                const auto done = applied.find("result");
                if (done == applied.end()) {
                    fail("apply", applied, client);
                    continue;
                }
                ++answered;
                if ((*done)["errorCount"] != 0)
                    ++m_conflicts;
            }
            m_answered += answered;
            --m_busy;
            while (!m_running.load() && !m_quit.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void fail(const char *what, const json &reply, const bench::Client &client) {
        if (m_errors++ < 3)
            std::fprintf(stderr, "%s failed: %s\n", what,
                         reply.is_discarded() ? ("transport, " + client.lastError()).c_str()
                                              : reply.dump().c_str());
    }

    std::vector<std::thread> m_threads;
    std::atomic<int> m_ready{0}, m_loginFailures{0}, m_busy{0};
    std::atomic<bool> m_running{false}, m_quit{false};
    std::atomic<long> m_answered{0}, m_conflicts{0}, m_errors{0};
};

class Pgbench {
public:
    Pgbench(int port, const QString &database, const QString &folder)
        : m_port(port), m_database(database), m_get(folder + QStringLiteral("/get.sql")),
          m_apply(folder + QStringLiteral("/apply.sql")) {
        QFile g(m_get), a(m_apply);
        g.open(QIODevice::WriteOnly);
        g.write(QStringLiteral("\\set k random(%1, %2)\n"
                               "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = :k AND "
                               "TYP_ITEM = 'E' ORDER BY SEC_ITEM;\n")
                    .arg(kFirst)
                    .arg(kFirst + kEndpoints - 1)
                    .toUtf8());
        a.open(QIODevice::WriteOnly);
        a.write(QStringLiteral(
                    "\\set k random(%1, %2)\n"
                    "UPDATE GN_DEAPI SET VAL_ITEM = 'p' WHERE COD_EMPR = 1 AND COD_ENDP = :k "
                    "AND SEC_ITEM = 0 AND VAL_ITEM IS NOT NULL;\n")
                    .arg(kFirst)
                    .arg(kFirst + kEndpoints - 1)
                    .toUtf8());
    }

    /// Runs one round; returns statements per second (0 when pgbench failed).
    double round(int seconds) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(testsupport::PostgresCluster::binDir() + QStringLiteral("/pgbench"),
                {QStringLiteral("-n"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                 QStringLiteral("postgres"), QStringLiteral("-c"), QString::number(kClients),
                 QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("-T"),
                 QString::number(seconds), QStringLiteral("-f"), m_get + QStringLiteral("@1"),
                 QStringLiteral("-f"), m_apply + QStringLiteral("@1"), m_database});
        p.waitForFinished(seconds * 1000 + 60000);
        const QString out = QString::fromLocal8Bit(p.readAll());
        static const QRegularExpression re(QStringLiteral("tps = ([0-9.]+)"));
        const auto m = re.match(out);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "pgbench: %s\n", qPrintable(out));
            return 0;
        }
        return m.captured(1).toDouble();
    }

private:
    int m_port;
    QString m_database, m_get, m_apply;
};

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
    QTemporaryDir dir;
    Pgbench pgbench(cluster.port(), address.section(u'/', -1), dir.path());

    bench::ServerProcess server;
    if (!server.start(address, {QStringLiteral("--threads"), QString::number(kClients + 4)}))
        return 1;
    ServerClients clients(server.port());
    if (!clients.loggedIn())
        return 1;
    double reference = 0, ours = 0;
    std::vector<double> pgRounds, serverRounds;
    for (int r = 0; r < 2 * kRounds; ++r) {
        // pgbench, server, server, pgbench, pgbench, ...
        if ((r % 4 == 0) || (r % 4 == 3)) {
            std::fprintf(stderr, "round %d: pgbench for %.0f s\n", r + 1, kRoundSeconds);
            pgRounds.push_back(pgbench.round(int(kRoundSeconds)));
            if (pgRounds.back() <= 0)
                return 1;
            reference += pgRounds.back() / kRounds;
        } else {
            std::fprintf(stderr, "round %d: the server for %.0f s\n", r + 1, kRoundSeconds);
            serverRounds.push_back(clients.round(kRoundSeconds));
            ours += serverRounds.back() / kRounds;
        }
    }
    const long conflicts = clients.conflicts(), errors = clients.errors();
    server.stop();
    auto list = [](const std::vector<double> &v) {
        QStringList parts;
        for (double x : v)
            parts << QString::number(x, 'f', 0);
        return parts.join(QStringLiteral(", ")).toStdString();
    };
    std::printf("32 clients, get records by key and single-row applies on PostgreSQL\n");
    std::printf("  pgbench, the same statements: %.0f statements/s (rounds: %s)\n", reference,
                list(pgRounds).c_str());
    std::printf("  gnzelto-server over loopback: %.0f requests/s (rounds: %s)\n", ours,
                list(serverRounds).c_str());
    std::printf("  %ld applies reported a conflict, %ld requests failed (not counted)\n", conflicts,
                errors);
    std::printf("  ratio %.2fx (goal >= 0.3x)\n", ours / reference);
    return errors == 0 ? 0 : 1;
}
