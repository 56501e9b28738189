// The server's memory for large request bodies, as multiples of the bodies' size: eight 16 MiB
// bodies sent at once by sessions that have not logged in (the object id first in the body, and
// last), and one 16 MiB apply of a logged-in session. Peak (VmHWM) and what is kept afterwards
// (VmRSS), both above the server's size before the load.
#include "BenchServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const QByteArray kCredential = "bench-secret";
constexpr std::size_t kBody = 16u * 1024u * 1024u - 4096u; // just under the listener's limit
constexpr int kConcurrent = 8;
constexpr double kMiB = 1024.0 * 1024.0;

/// object.invoke of ProgramLogin whose arguments are one array of many small variants: the
/// request that cost most memory per byte before login.
std::string preLoginBody(const std::string &object, bool objectFirst) {
    std::string items;
    const std::string item = R"({"type":"int32","value":1})";
    while (items.size() + item.size() + 256 < kBody) {
        if (!items.empty())
            items += ',';
        items += item;
    }
    const std::string args = R"("args":[{"type":"array","low":0,"items":[)" + items + "]}]";
    const std::string obj = R"("object":")" + object + '"';
    return R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":{)" +
           (objectFirst ? obj + ',' + args : args + ',' + obj) + R"(,"method":"ProgramLogin"}})";
}

/// An apply inserting rows of GN_DEAPI until the body is kBody long.
std::string applyBody(const std::string &object, int *rows) {
    std::string delta;
    int n = 0;
    for (;;) {
        const std::string change = json{
            {"kind", "insert"},
            {"values",
             {{"ACT_USUA", "BENCH"},
              {"ACT_HORA", "2026-12-22T10:00:00.000"},
              {"ACT_ESTA", "A"},
              {"COD_EMPR", 1},
              {"COD_ENDP", 1000 + n / 100},
              {"SEC_ITEM", n % 100},
              {"NMB_ITEM", "item"},
              {"TYP_ITEM", "E"},
              {"TYP_DATA", "S"},
              {"VAL_ITEM", "valor " + std::to_string(n)},
              {"USE_ENDP", "N"}}}}.dump();
        if (delta.size() + change.size() + 512 > kBody)
            break;
        if (!delta.empty())
            delta += ',';
        delta += change;
        ++n;
    }
    *rows = n;
    return R"({"jsonrpc":"2.0","id":1,"method":"provider.applyUpdates","params":{"object":")" +
           object + R"(","provider":"SPrvdrGnDeapiElements","maxErrors":0,"delta":[)" + delta +
           "]}}";
}

struct Figures {
    long peakKb = 0;
    long keptKb = 0;
};

/// Peak and kept memory above `baseKb` while `load` runs.
template <typename Load> Figures measure(bench::ServerProcess &server, long baseKb, Load load) {
    server.resetPeak();
    load();
    Figures f;
    f.peakKb = server.memoryKb("VmHWM") - baseKb;
    // What stays once the requests are answered (the server trims after a large body).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.keptKb = server.memoryKb("VmRSS") - baseKb;
    return f;
}

void report(const char *what, const Figures &f, double bodiesMiB) {
    std::printf("  %s: peak +%.1f MiB (%.2fx the bodies), kept +%.1f MiB (%.2fx)\n", what,
                f.peakKb / 1024.0, f.peakKb / 1024.0 / bodiesMiB, f.keptKb / 1024.0,
                f.keptKb / 1024.0 / bodiesMiB);
}

/// A server of its own for each measure, so that none inherits another's memory.
struct Server {
    bench::ServerProcess process;
    std::string admin; // a logged-in object
    long baseKb = 0;
    bool start(const QString &db) {
        if (!process.start(db, {QStringLiteral("--threads"), QString::number(kConcurrent)}))
            return false;
        bench::Client c(process.port());
        admin = c.login("ADMIN", kCredential);
        baseKb = process.memoryKb("VmRSS");
        return !admin.empty();
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
    if (!bench::initDemo(db, kCredential)) {
        std::fprintf(stderr, "init failed\n");
        return 1;
    }
    std::printf("request bodies of %.1f MiB, %d at once before login\n", kBody / kMiB, kConcurrent);
    for (const bool objectFirst : {true, false}) {
        Server server;
        if (!server.start(db)) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        std::vector<std::string> bodies;
        std::vector<std::string> status(kConcurrent);
        for (int i = 0; i < kConcurrent; ++i) {
            bench::Client c(server.process.port());
            const json created = c.call("object.create", {{"progId", "KGnZelto.KGnZeltoDmr"}});
            bodies.push_back(
                preLoginBody(created["result"]["object"].get<std::string>(), objectFirst));
        }
        const Figures f = measure(server.process, server.baseKb, [&] {
            std::vector<std::thread> threads;
            for (int i = 0; i < kConcurrent; ++i)
                threads.emplace_back([&, i] {
                    httplib::Client c("127.0.0.1", server.process.port());
                    c.set_read_timeout(300, 0);
                    auto res = c.Post("/rpc", bodies[std::size_t(i)], "application/json");
                    status[std::size_t(i)] =
                        res ? std::to_string(res->status) + " " + res->body.substr(0, 120)
                            : httplib::to_string(res.error());
                });
            for (auto &t : threads)
                t.join();
        });
        std::printf("  server before the load: %.1f MiB\n", server.baseKb / 1024.0);
        std::printf("  before login, object id %s: HTTP %s\n", objectFirst ? "first" : "last",
                    status[0].c_str());
        report(objectFirst ? "eight bodies, object id first" : "eight bodies, object id last", f,
               kConcurrent * kBody / kMiB);
    }

    Server server;
    if (!server.start(db)) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    int rows = 0;
    const std::string apply = applyBody(server.admin, &rows);
    std::string outcome;
    const double started = bench::nowSeconds();
    const Figures f = measure(server.process, server.baseKb, [&] {
        httplib::Client c("127.0.0.1", server.process.port());
        c.set_read_timeout(600, 0);
        auto res = c.Post("/rpc", apply, "application/json");
        outcome = res ? res->body.substr(0, 120) : httplib::to_string(res.error());
    });
    std::printf("  logged in, apply of %d inserts (%.1f MiB) in %.2f s: %s\n", rows,
                apply.size() / kMiB, bench::nowSeconds() - started, outcome.c_str());
    report("one apply", f, apply.size() / kMiB);
    return 0;
}
