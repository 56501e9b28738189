// One-row lookups through gnzelto-server on SQLite over one kept-alive connection: the server's
// processor time per request (user and system, from /proc/PID/stat, over a fixed number of
// requests), against SQLite doing the same lookup in this process with a statement prepared once.
// Two kinds of request: a fixed provider by key, and client text with a parameter (which runs
// confined to the session's companies on a connection of its own). The same requests are also
// handed to the server core in this process (RequestHandler, no HTTP), timed by this thread's
// processor clock, which shows what the core costs apart from the listener. On PostgreSQL (when
// installed) the same requests over HTTP, with the processor time of the server's backends too.
#include "BenchServer.h"
#include "bench/support/CpuTime.h"
#include "bench/support/HttpFloor.h"

#include "server/core/Database.h"
#include "server/core/RequestHandler.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ServerHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
constexpr int kEndpoints = 10000;
constexpr int kFirst = 100;
constexpr int kRequests = 20000;
constexpr int kWarmUp = 500;
const char *kClientText = "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = :E";

void seed(const QString &address) {
    server::Database db(address);
    db.begin();
    db.exec(QStringLiteral(
                "WITH RECURSIVE s(g) AS (SELECT %1 UNION ALL SELECT g + 1 FROM s WHERE g < %2) "
                "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
                "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, USE_ENDP) SELECT 'BENCH', "
                "'2026-12-22T10:00:00.000', 'A', 1, g, 0, 'item', 'E', 'S', 'v', 'N' FROM s")
                .arg(kFirst)
                .arg(kFirst + kEndpoints - 1));
    db.commit();
    db.exec(QStringLiteral("ANALYZE"));
}

/// Thread switches of all a process's threads so far (voluntary and not), from
/// /proc/PID/task/*/status: a request that wakes a second thread shows as two a request or more.
long contextSwitches(qint64 pid) {
    long sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return sum;
}

/// Processor time (user + system) of a process so far, in seconds.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/// SQLite itself: the same row by key, prepared once, stepped and read column by column.
double sqliteReference(const QString &file) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM GN_DEAPI WHERE COD_EMPR = ?1 AND COD_ENDP = ?2 AND "
                       "TYP_ITEM = 'E' ORDER BY SEC_ITEM",
                       -1, &st, nullptr);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
    std::size_t bytes = 0;
    const double t0 = bench::rusageSeconds(RUSAGE_SELF);
    for (int i = 0; i < kRequests; ++i) {
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_int(st, 2, pick(rng));
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                bytes += std::size_t(sqlite3_column_bytes(st, c));
        sqlite3_reset(st);
    }
    const double t = bench::rusageSeconds(RUSAGE_SELF) - t0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return bytes ? t / kRequests : 0;
}

json request(const std::string &object, bool clientText, int endpoint) {
    json p{{"object", object}};
    if (clientText) {
        p["provider"] = "DtsPTemporal";
        p["commandText"] = kClientText;
        p["params"] = json::array({{{"name", "E"}, {"type", "int32"}, {"value", endpoint}}});
    } else {
        p["provider"] = "SPrvdrGnDeapiElements";
        p["params"] =
            json::array({{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}},
                         {{"name", "P_COD_ENDP"}, {"type", "int16"}, {"value", endpoint}}});
    }
    return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "provider.getRecords"}, {"params", p}};
}

/// `n` connections to the server that send nothing.
std::vector<int> openIdle(int port, int n) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

/// Server processor seconds per request; negative when a request failed. `backends` are
/// further processes whose processor time counts (PostgreSQL's, for the server's connections).
double measure(bench::ServerProcess &server, bench::Client &client, const std::string &object,
               bool clientText, const QList<qint64> &backends = {}) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
    std::size_t requestBytes = 0, replyBytes = 0; // bodies, as bench_http_floor takes them
    auto one = [&] {
        const std::string body = request(object, clientText, pick(rng)).dump();
        const std::string text = client.post(json::parse(body));
        requestBytes = body.size();
        replyBytes = text.size();
        const json reply = json::parse(text, nullptr, false);
        const auto result = reply.find("result");
        if (result == reply.end() || (*result)["rows"].size() != 1) {
            std::fprintf(stderr, "request failed: %s\n", reply.dump().substr(0, 300).c_str());
            return false;
        }
        return true;
    };
    for (int i = 0; i < kWarmUp; ++i)
        if (!one())
            return -1;
    auto backendCpu = [&] {
        double sum = 0;
        for (qint64 pid : backends)
            sum += cpuSeconds(pid);
        return sum;
    };
    const double t0 = cpuSeconds(server.pid());
    const long s0 = contextSwitches(server.pid());
    const double b0 = backendCpu();
    const double w0 = bench::nowSeconds();
    for (int i = 0; i < kRequests; ++i)
        if (!one())
            return -1;
    const double wall = bench::nowSeconds() - w0;
    const double cpu = (cpuSeconds(server.pid()) - t0) / kRequests;
    const double switches = double(contextSwitches(server.pid()) - s0) / kRequests;
    std::printf("  %s: server CPU %.1f us per request, %.1f us per request round trip, %.2f "
                "thread switches per request (bodies of %zu and %zu bytes)\n",
                clientText ? "client text  " : "fixed provider", cpu * 1e6, wall / kRequests * 1e6,
                switches, requestBytes, replyBytes);
    if (!backends.isEmpty())
        std::printf("                  database backends' CPU %.1f us per request\n",
                    (backendCpu() - b0) / kRequests * 1e6);
    return cpu;
}

/// The server core in this process: processor seconds of this thread per request.
double measureInProcess(bool clientText) {
    testsupport::ServerHarness h(QStringLiteral("sqlite"));
    seed(h.address());
    const std::string object = h.login(QStringLiteral("ADMIN")).toStdString();
    if (object.empty())
        return -1;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
    // The bodies are made before the clock starts: only the handler is timed.
    std::vector<QByteArray> bodies;
    bodies.reserve(kWarmUp + kRequests);
    for (int i = 0; i < kWarmUp + kRequests; ++i)
        bodies.push_back(QByteArray::fromStdString(request(object, clientText, pick(rng)).dump()));
    const QString peer = QStringLiteral("127.0.0.1");
    auto one = [&](int i) {
        return h.handler().handle(bodies[std::size_t(i)], peer).contains("\"result\"");
    };
    for (int i = 0; i < kWarmUp; ++i)
        if (!one(i))
            return -1;
    const double t0 = threadCpuSeconds();
    for (int i = kWarmUp; i < kWarmUp + kRequests; ++i)
        if (!one(i))
            return -1;
    const double cpu = (threadCpuSeconds() - t0) / kRequests;
    std::printf("  %s in process (server core, no HTTP): %.1f us per request\n",
                clientText ? "client text  " : "fixed provider", cpu * 1e6);
    return cpu;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // --threads N: the server's request pool (its default otherwise); --idle N: that many
    // connections open beside the client's, silent (a suite's idle users); --no-postgres leaves
    // out the PostgreSQL part; --in-process runs only the in-process cases.
    QStringList serverOptions;
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--in-process"))) {
        // Only the server core in this process, for a profiler's view of it.
        return measureInProcess(false) < 0 || measureInProcess(true) < 0 ? 1 : 0;
    }
    if (const qsizetype at = args.indexOf(QStringLiteral("--threads"));
        at > 0 && at + 1 < args.size())
        serverOptions << QStringLiteral("--threads") << args[at + 1];
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const QString sqlite = QStringLiteral("sqlite:") + file;
    if (!bench::initDemo(sqlite, kCredential))
        return 1;
    seed(sqlite);
    const double reference = sqliteReference(file);
    bench::ServerProcess server;
    if (!server.start(sqlite, serverOptions)) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    int idle = 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--idle")); at > 0 && at + 1 < args.size())
        idle = std::max(0, args[at + 1].toInt());
    const std::vector<int> idleConnections = openIdle(server.port(), idle);
    bench::Client client(server.port());
    const std::string object = client.login("ADMIN", kCredential);
    if (object.empty())
        return 1;
    std::printf("SQLite one-row lookup, %d requests on one connection (%zu idle beside it)\n",
                kRequests, idleConnections.size());
    std::printf("  reference (sqlite3 in this process, prepared once): %.2f us per lookup\n",
                reference * 1e6);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    std::printf(
        "  placement: client and server may run on %d processor%s%s\n", cpus, cpus == 1 ? "" : "s",
        cpus == 1 ? " (one core: a wake-up crosses no core)" : " (taskset -c N puts both on one)");
    // The floor under the server's figure, in the same placement, before and after it: a
    // minimal epoll server answering requests and replies of the lookup's sizes.
    const auto exchangeAlone = [] {
        return bench::httpfloor::run(true, bench::httpfloor::request(253),
                                     bench::httpfloor::reply(949), kRequests)
            .cpu;
    };
    const double floorBefore = exchangeAlone();
    const double fixed = measure(server, client, object, false);
    const double text = measure(server, client, object, true);
    const double floorAfter = exchangeAlone();
    const double floorMean = (floorBefore + floorAfter) / 2;
    std::printf("  the HTTP exchange alone (bench_http_floor's epoll server): %.1f us before, "
                "%.1f us after\n",
                floorBefore * 1e6, floorAfter * 1e6);
    std::printf("  above it: fixed provider %.1f us, client text %.1f us per request\n",
                (fixed - floorMean) * 1e6, (text - floorMean) * 1e6);
    for (int fd : idleConnections)
        ::close(fd);
    server.stop();
    const double fixedCore = measureInProcess(false);
    const double textCore = measureInProcess(true);
    if (fixed < 0 || text < 0 || fixedCore < 0 || textCore < 0)
        return 1;
    std::printf("  fixed provider: %.0fx the reference (goal: <= 60 us of server CPU)\n",
                fixed / reference);
    std::printf("  client text:    %.0fx the reference\n", text / reference);

    if (args.contains(QStringLiteral("--no-postgres")))
        return 0;
    if (testsupport::PostgresCluster::binDir().isEmpty()) {
        std::printf("PostgreSQL: not installed, skipped\n");
        return 0;
    }
    const QString pg = testsupport::PostgresCluster::shared().createDatabase();
    if (pg.isEmpty() || !bench::initDemo(pg, kCredential))
        return 1;
    seed(pg);
    bench::ServerProcess pgServer;
    if (!pgServer.start(pg, serverOptions)) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    bench::Client pgClient(pgServer.port());
    const std::string pgObject = pgClient.login("ADMIN", kCredential);
    if (pgObject.empty())
        return 1;
    // Both of the worker's connections open, then their backends are known.
    for (bool clientText : {false, true})
        if (!pgClient.call("provider.getRecords", request(pgObject, clientText, kFirst)["params"])
                 .contains("result"))
            return 1;
    QList<qint64> backends;
    {
        server::Database db(pg);
        QSqlQuery q = db.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = "
                                             "current_database() AND pid <> pg_backend_pid()"));
        while (q.next())
            backends << q.value(0).toLongLong();
    }
    std::printf("PostgreSQL one-row lookup, %d requests on one connection (%lld backends)\n",
                kRequests, qlonglong(backends.size()));
    if (measure(pgServer, pgClient, pgObject, false, backends) < 0 ||
        measure(pgServer, pgClient, pgObject, true, backends) < 0)
        return 1;
    pgServer.stop();
    return 0;
}
