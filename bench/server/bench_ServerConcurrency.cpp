// 8, 32 and 128 concurrent clients doing a mix of get records by key and single-row applies
// through gnzelto-server on PostgreSQL, against pgbench running the equivalent statements with as
// many clients; then 32 of them with and without 1,000 idle kept-alive connections beside them.
#include "BenchServer.h"

#include "platform/core/JsonScanner.h"
#include "server/core/Database.h"
#include "tests/support/PostgresCluster.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <random>
#include <semaphore>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
// The client counts measured against pgbench (--clients 8,32 for some of them); the idle
// connections beside 32 working clients (--no-idle leaves that part out).
constexpr int kCounts[] = {8, 32, 128};
constexpr int kMaxClients = 128;
constexpr int kIdle = 1000;
constexpr int kWorking = 32;
constexpr int kEndpoints = 10000;
constexpr int kFirst = 100;
// For each client count, each side runs kRounds rounds of kRoundSeconds, in the order pgbench,
// server, server, pgbench (for two rounds), so that a change in the load of the machine during
// the run weighs on both; the idle connections alternate the same way.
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

/// The two requests of the mix as the JSON a client writes for them (the same text
/// nlohmann-json made for them before: members in name order), made once per client.
class RequestTexts {
public:
    explicit RequestTexts(const std::string &object) {
        const json params =
            json::array({{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}},
                         {{"name", "P_COD_ENDP"}, {"type", "int16"}, {"value", 0}}});
        const std::string get =
            json{{"id", 0},
                 {"jsonrpc", "2.0"},
                 {"method", "provider.getRecords"},
                 {"params",
                  {{"object", object}, {"params", params}, {"provider", "SPrvdrGnDeapiElements"}}}}
                .dump();
        // {"id":0, ... "value":0}], ...: the id and the key are put in at their places.
        const std::size_t key = get.find("\"value\":0}]") + 8;
        m_getHead = get.substr(0, 6);
        m_getMiddle = get.substr(7, key - 7);
        m_getTail = get.substr(key + 1);
        m_applyHead = "{\"id\":";
        m_applyMiddle = ",\"jsonrpc\":\"2.0\",\"method\":\"provider.applyUpdates\",\"params\":{"
                        "\"delta\":[{\"kind\":\"modify\",\"original\":";
        m_applyTail = "}}],\"maxErrors\":-1,\"object\":" + json(object).dump() +
                      ",\"provider\":\"SPrvdrGnDeapiElements\"}}";
    }
    void getRecords(long id, int endpoint, std::string &out) {
        m_body = m_getHead;
        m_body += std::to_string(id);
        m_body += m_getMiddle;
        m_body += std::to_string(endpoint);
        m_body += m_getTail;
        out = bench::RawClient::httpRequest(m_body);
    }
    /// A modify of VAL_ITEM with every original column, as the module sends it.
    void apply(long id, const std::string &original, const std::string &value, std::string &out) {
        m_body = m_applyHead;
        m_body += std::to_string(id);
        m_body += m_applyMiddle;
        m_body += original;
        m_body += ",\"values\":{\"VAL_ITEM\":\"";
        m_body += value;
        m_body += '"';
        m_body += m_applyTail;
        out = bench::RawClient::httpRequest(m_body);
    }

private:
    std::string m_getHead, m_getMiddle, m_getTail;
    std::string m_applyHead, m_applyMiddle, m_applyTail;
    std::string m_body;
};

/// Reads a JSON-RPC reply with the repository's pull reader (its grammar checked, no tree built):
/// every member of its "result" object goes to `member(in, name)`, which reads or skips its value.
/// False when the reply is not well formed, has no result object or `member` says so.
template <typename Member> bool readResult(std::string_view reply, Member &&member) {
    try {
        platform::JsonScanner in(reply);
        std::string scratch, name;
        if (!in.enterObject())
            return false;
        do {
            if (in.key(scratch) != "result") {
                in.skipValue();
                continue;
            }
            if (!in.enterObject())
                return false;
            do {
                name = in.key(scratch);
                if (!member(in, std::string_view(name)))
                    return false;
            } while (in.nextInObject());
        } while (in.nextInObject());
        return in.atEnd();
    } catch (const platform::JsonSyntaxError &) {
        return false;
    }
}

/// Whether `reply` is a JSON-RPC result whose packet has a row; `original` becomes that row
/// as an object of its columns' values ({"COD_EMPR":1,...}); `names` is room for the field
/// names, reused.
bool readRow(std::string_view reply, std::vector<std::string> &names, std::string &original) {
    names.clear();
    bool row = false;
    std::string scratch;
    const bool read = readResult(reply, [&](platform::JsonScanner &in, std::string_view member) {
        if (member == "fields") {
            if (in.enterArray())
                do {
                    if (in.enterObject())
                        do {
                            if (in.key(scratch) == "name")
                                names.emplace_back(in.string(scratch));
                            else
                                in.skipValue();
                        } while (in.nextInObject());
                } while (in.nextInArray());
        } else if (member == "rows") {
            if (!in.enterArray())
                return false; // no row
            original = '{';
            std::size_t i = 0;
            if (in.enterArray())
                do {
                    if (i >= names.size())
                        return false;
                    if (i > 0)
                        original += ',';
                    original += '"';
                    original += names[i++];
                    original += "\":";
                    original += in.rawValue();
                } while (in.nextInArray());
            original += '}';
            row = i == names.size() && i > 0;
            while (in.nextInArray())
                in.skipValue();
        } else {
            in.skipValue();
        }
        return true;
    });
    return read && row;
}

/// Whether `reply` is an apply's JSON-RPC result; its error count in `errorCount`.
bool readErrorCount(std::string_view reply, int &errorCount) {
    bool found = false;
    const bool read = readResult(reply, [&](platform::JsonScanner &in, std::string_view member) {
        std::int64_t n = 0;
        double d = 0;
        if (member == "errorCount" && in.peek() == platform::JsonScanner::Kind::Number &&
            in.number(n, d)) {
            errorCount = int(n);
            found = true;
        } else {
            in.skipValue();
        }
        return true;
    });
    return read && found;
}

/// The logged-in clients, each on its own thread and keep-alive connection; the first `active`
/// of them run the mix while a round is on. Only answered requests count; a conflict ("changed
/// by another user") is an answer, a JSON-RPC error or a transport failure is not.
class ServerClients {
public:
    explicit ServerClients(int port) : m_latencies(kMaxClients) {
        for (int c = 0; c < kMaxClients; ++c)
            m_threads.emplace_back([this, port, c] { runClient(port, c); });
        for (int waited = 0; m_ready.load() < kMaxClients; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waited % 500 == 499)
                std::fprintf(stderr, "%d of %d clients logged in\n", m_ready.load(), kMaxClients);
        }
    }
    ~ServerClients() {
        setRunning(false, true);
        for (std::thread &t : m_threads)
            t.join();
    }
    bool loggedIn() const { return m_loginFailures.load() == 0; }

    struct Round {
        double perSecond = 0;
        double p99Ms = 0;
    };
    /// Runs one round with `active` clients; returns its answered requests per second and the
    /// 99th percentile of their latencies.
    Round round(int active, double seconds) {
        m_answered = 0;
        m_active = active;
        for (auto &l : m_latencies)
            l.clear();
        const double t0 = bench::nowSeconds();
        m_busy = active;
        setRunning(true);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        setRunning(false);
        // The requests in flight when the round ends are waited for and counted.
        while (m_busy.load() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Round r;
        r.perSecond = double(m_answered.load()) / (bench::nowSeconds() - t0);
        std::vector<double> all;
        for (const auto &l : m_latencies)
            all.insert(all.end(), l.begin(), l.end());
        if (!all.empty()) {
            const std::size_t at = std::min(all.size() - 1, all.size() * 99 / 100);
            std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(at), all.end());
            r.p99Ms = all[at] * 1000.0;
        }
        return r;
    }
    long conflicts() const { return m_conflicts.load(); }
    long errors() const { return m_errors.load(); }

private:
    void runClient(int port, int c) {
        std::string object;
        {
            bench::Client login(port);
            // The login throttle verifies at most five attempts of one user code at once: the
            // clients log in four at a time.
            m_loginGate.acquire();
            object = login.login("ADMIN", kCredential);
            m_loginGate.release();
            if (object.empty()) {
                std::fprintf(stderr, "client %d could not log in (%s)\n", c,
                             login.lastError().c_str());
                ++m_loginFailures;
            }
        }
        ++m_ready;
        std::mt19937 rng(unsigned(c) * 7919u + 1u);
        std::uniform_int_distribution<int> pick(kFirst, kFirst + kEndpoints - 1);
        std::vector<double> &latencies = m_latencies[std::size_t(c)];
        // The requests' texts are made once: each request only puts in its id, its key and
        // its value, as pgbench puts in its random key.
        bench::RawClient client(port);
        RequestTexts texts(object);
        std::string request, original;
        std::vector<std::string> names;
        long seq = 0, id = 0;
        while (!m_quit.load()) {
            if (!m_running.load() || c >= m_active.load() || object.empty()) {
                // Waits without waking: 100 clients polling every few milliseconds loaded the
                // machine that both pgbench and the server run on.
                std::unique_lock lock(m_stateMutex);
                m_stateChanged.wait(lock, [&] {
                    return m_quit.load() ||
                           (m_running.load() && c < m_active.load() && !object.empty());
                });
                continue;
            }
            client.disconnect();
            long answered = 0;
            std::string_view reply;
            const auto timed = [&](const std::string &text) {
                const double t0 = bench::nowSeconds();
                const bool ok = client.exchange(text, reply);
                latencies.push_back(bench::nowSeconds() - t0);
                return ok;
            };
            while (m_running.load()) {
                texts.getRecords(++id, pick(rng), request);
                if (!timed(request) || !readRow(reply, names, original)) {
                    fail("get records", reply, client);
                    continue;
                }
                ++answered;
                texts.apply(++id, original, "v" + std::to_string(++seq), request);
                int errorCount = 0;
                if (!timed(request) || !readErrorCount(reply, errorCount)) {
                    fail("apply", reply, client);
                    continue;
                }
                ++answered;
                if (errorCount != 0)
                    ++m_conflicts;
            }
            m_answered += answered;
            --m_busy;
            std::unique_lock lock(m_stateMutex);
            m_stateChanged.wait(lock, [&] { return !m_running.load() || m_quit.load(); });
        }
    }
    void fail(const char *what, std::string_view reply, const bench::RawClient &client) {
        if (m_errors++ < 3)
            std::fprintf(stderr, "%s failed: %s\n", what,
                         reply.empty() ? ("transport, " + client.lastError()).c_str()
                                       : std::string(reply.substr(0, 300)).c_str());
    }

    std::counting_semaphore<> m_loginGate{4};
    std::vector<std::thread> m_threads;
    std::vector<std::vector<double>> m_latencies;
    std::atomic<int> m_ready{0}, m_loginFailures{0}, m_busy{0}, m_active{0};
    void setRunning(bool running, bool quit = false) {
        {
            std::lock_guard lock(m_stateMutex);
            m_running = running;
            m_quit = quit;
        }
        m_stateChanged.notify_all();
    }

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    std::atomic<bool> m_running{false}, m_quit{false};
    std::atomic<long> m_answered{0}, m_conflicts{0}, m_errors{0};
};

/// Open connections that each made one request and then stay silent, as the windows of users
/// who are not working keep them.
class IdleConnections {
public:
    IdleConnections(int port, int count) {
        const std::string body =
            R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":{"object":"none",)"
            R"("method":"BuscarFechaServidor","args":[]}})";
        const std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                    "application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            timeval timeout{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    ssize_t(request.size())) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            m_fds.push_back(fd);
            // The whole reply: its head and the Content-Length bytes after it.
            std::string in;
            char buf[4096];
            for (;;) {
                const std::size_t head = in.find("\r\n\r\n");
                const std::size_t at = in.find("Content-Length: ");
                if (head != std::string::npos && at != std::string::npos &&
                    in.size() >= head + 4 + std::stoul(in.substr(at + 16))) {
                    ++m_answered;
                    break;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, std::size_t(n));
            }
        }
    }
    ~IdleConnections() {
        for (int fd : m_fds)
            ::close(fd);
    }
    int answered() const { return m_answered; }
    /// How many the server still holds open (a closed one reads as end of file).
    int stillOpen() const {
        int open = 0;
        for (int fd : m_fds) {
            char c;
            const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
            open += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return open;
    }

private:
    std::vector<int> m_fds;
    int m_answered = 0;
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
    double round(int clients, int seconds) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(testsupport::PostgresCluster::binDir() + QStringLiteral("/pgbench"),
                {QStringLiteral("-n"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                 QStringLiteral("postgres"), QStringLiteral("-c"), QString::number(clients),
                 QStringLiteral("-j"), QString::number(std::min(clients, 8)), QStringLiteral("-T"),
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
    // Each figure is printed as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // 1,000 idle connections and the clients need more descriptors than the usual soft limit;
    // the server started below inherits the limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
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

    // The request pool sized to the cores (a connection holds no worker while it waits).
    // (--threads N sets another size, e.g. one thread a client for a listener that holds one.)
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--threads"));
        at > 0 && at + 1 < args.size())
        threads = std::max(1, args[at + 1].toInt());
    std::vector<int> counts(std::begin(kCounts), std::end(kCounts));
    if (const qsizetype at = args.indexOf(QStringLiteral("--clients"));
        at > 0 && at + 1 < args.size()) {
        counts.clear();
        for (const QString &n : args[at + 1].split(u','))
            if (const int c = n.toInt(); c > 0 && c <= kMaxClients)
                counts.push_back(c);
    }
    const bool idlePart = !args.contains(QStringLiteral("--no-idle"));
    bench::ServerProcess server;
    if (!server.start(address, {QStringLiteral("--threads"), QString::number(threads)}))
        return 1;
    ServerClients clients(server.port());
    if (!clients.loggedIn())
        return 1;
    auto list = [](const std::vector<double> &v, int decimals = 0) {
        QStringList parts;
        for (double x : v)
            parts << QString::number(x, 'f', decimals);
        return parts.join(QStringLiteral(", ")).toStdString();
    };
    auto mean = [](const std::vector<double> &v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / double(v.size());
    };
    auto worst = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf("get records by key and single-row applies on PostgreSQL, one kept-alive "
                "connection a client, server with %d request threads\n",
                threads);
    std::printf("%8s %14s %14s %7s %10s\n", "clients", "pgbench st/s", "server req/s", "ratio",
                "p99 ms");
    double p99At8 = 0, p99At128 = 0;
    for (const int count : counts) {
        std::vector<double> pgRounds, serverRounds, p99s;
        for (int r = 0; r < 2 * kRounds; ++r) {
            // pgbench, server, server, pgbench, pgbench, ...
            if ((r % 4 == 0) || (r % 4 == 3)) {
                std::fprintf(stderr, "%d clients, round %d: pgbench for %.0f s\n", count, r + 1,
                             kRoundSeconds);
                pgRounds.push_back(pgbench.round(count, int(kRoundSeconds)));
                if (pgRounds.back() <= 0)
                    return 1;
            } else {
                std::fprintf(stderr, "%d clients, round %d: the server for %.0f s\n", count, r + 1,
                             kRoundSeconds);
                const ServerClients::Round round = clients.round(count, kRoundSeconds);
                serverRounds.push_back(round.perSecond);
                p99s.push_back(round.p99Ms);
            }
        }
        const double ratio = mean(serverRounds) / mean(pgRounds);
        std::printf("%8d %14.0f %14.0f %6.2fx %10.1f   (rounds: pgbench %s; server %s; p99 %s)\n",
                    count, mean(pgRounds), mean(serverRounds), ratio, worst(p99s),
                    list(pgRounds).c_str(), list(serverRounds).c_str(), list(p99s, 1).c_str());
        if (count == 8)
            p99At8 = worst(p99s);
        if (count == 128)
            p99At128 = worst(p99s);
    }
    std::printf("  ratio goal >= 0.5x at 32 and 128 clients; p99 at 128 is %.1fx p99 at 8 "
                "(goal <= 10x)\n",
                p99At8 > 0 ? p99At128 / p99At8 : 0.0);
    if (!idlePart) {
        const long errors = clients.errors();
        server.stop();
        return errors == 0 ? 0 : 1;
    }

    // The same working clients with and without 1,000 idle kept-alive connections beside them,
    // alternated: alone, with, with, alone, ...
    std::vector<double> alone, beside;
    int idleAnswered = 0, idleOpen = 0;
    for (int r = 0; r < 2 * kRounds; ++r) {
        if ((r % 4 == 0) || (r % 4 == 3)) {
            std::fprintf(stderr, "%d clients alone, round %d\n", kWorking, r + 1);
            alone.push_back(clients.round(kWorking, kRoundSeconds).perSecond);
        } else {
            std::fprintf(stderr, "%d clients beside %d idle connections, round %d\n", kWorking,
                         kIdle, r + 1);
            IdleConnections idle(server.port(), kIdle);
            idleAnswered = std::min(idleAnswered == 0 ? kIdle : idleAnswered, idle.answered());
            beside.push_back(clients.round(kWorking, kRoundSeconds).perSecond);
            const int open = idle.stillOpen();
            idleOpen = idleOpen == 0 ? open : std::min(idleOpen, open);
        }
    }
    const double idleRatio = mean(beside) / mean(alone);
    std::printf("%d working clients beside %d idle kept-alive connections (%d answered their "
                "request, %d still open after the round)\n",
                kWorking, kIdle, idleAnswered, idleOpen);
    std::printf("  alone %.0f requests/s (rounds: %s); beside the idle ones %.0f requests/s "
                "(rounds: %s)\n",
                mean(alone), list(alone).c_str(), mean(beside), list(beside).c_str());
    std::printf("  ratio %.2fx (goal >= 0.9x)\n", idleRatio);
    const long conflicts = clients.conflicts(), errors = clients.errors();
    server.stop();
    std::printf("  %ld applies reported a conflict, %ld requests failed (not counted)\n", conflicts,
                errors);
    return errors == 0 ? 0 : 1;
}
