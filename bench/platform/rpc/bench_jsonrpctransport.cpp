// Cost of a call through JsonRpcTransport on loopback, as ratios against references measured in
// the same run: small calls on the kept-alive connection against the same JSON work done
// in-process, a new connection per call against the kept-alive one (plain and TLS), TLS against
// plain; a large data packet against parsing the same text in-process, and read without a tree
// (callReading) against simdjson visiting the same text in-process. Each is a Google Benchmark
// case; "ratio" is its time over the reference named in the case's comment.
// Run from a release build: bench/bench_jsonrpctransport [Google Benchmark options]

#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/JsonRpcTransport.h"

#include "bench/support/Ratio.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using json = nlohmann::json;

namespace {

/// Every value of a data packet visited, nothing built: texts as their views, numbers parsed.
std::size_t visitPacket(simdjson::ondemand::value packet) {
    std::size_t sum = 0;
    for (auto member : packet.get_object()) {
        simdjson::ondemand::value v = member.value();
        if (std::string_view(member.unescaped_key()) != "rows") {
            sum += platform::JsonDocument::skipValue(v).size();
            continue;
        }
        for (auto row : v.get_array()) {
            for (simdjson::ondemand::value cell : row.get_array()) {
                if (cell.type() == simdjson::ondemand::json_type::number)
                    sum += std::size_t(double(cell.get_double()));
                else
                    sum += std::string_view(cell.raw_json_token()).size();
            }
        }
    }
    return sum;
}

class Server {
public:
    Server(std::function<void(const httplib::Request &, httplib::Response &)> handler,
           const std::string &cert = {}, const std::string &key = {}) {
        if (cert.empty())
            m_server = std::make_unique<httplib::Server>();
        else
            m_server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        m_server->set_keep_alive_max_count(1000000);
        m_server->set_keep_alive_timeout(1);
        // Without it a kept-alive reply waits for the client's delayed ACK (about 40 ms).
        m_server->set_tcp_nodelay(true);
        m_server->Post("/rpc", std::move(handler));
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        m_server->stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The server side of a small call: parse, answer with the arguments, as a remote method does.
std::string answer(const std::string &body) {
    const auto call = json::parse(body);
    const json reply = {{"jsonrpc", "2.0"},
                        {"id", call.at("id")},
                        {"result", {{"result", true}, {"args", call.at("params").at("args")}}}};
    return reply.dump();
}

void smallHandler(const httplib::Request &request, httplib::Response &response) {
    response.set_content(answer(request.body), "application/json");
}

const json &smallParams() {
    static const json params = {
        {"object", "3f2a9c0d4b1e47a8a6c5d2e1f0b9a887"},
        {"method", "ProgramLogin"},
        {"args", {"KGnZelto", "ADMIN", json{{"type", "int16"}, {"value", 3}}, "", "", nullptr}}};
    return params;
}

bool makeCertificate(const QString &dir) {
    QProcess openssl; // its progress output is read and dropped
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              dir + "/key.pem", "-out", dir + "/cert.pem"});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

/// The text of a data packet of 100,000 rows of eight columns, prepared beforehand.
std::string packetText() {
    constexpr int rows = 100000;
    json packet = {{"fields", json::array()}, {"rows", json::array()}};
    for (int c = 0; c < 8; ++c)
        packet["fields"].push_back({{"name", "COL_" + std::to_string(c)}, {"type", "string"}});
    for (int r = 0; r < rows; ++r)
        packet["rows"].push_back({3, r, r % 97, "Endpoint " + std::to_string(r),
                                  "https://api.example.com/v1/resource/" + std::to_string(r), "E",
                                  "ADMIN", "2026-12-22T10:00:00.000"});
    return packet.dump();
}

/// The servers (plain, TLS, and one answering with the data packet) and the kept-alive
/// transports to them: made once in main().
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Server> plain, tls, bulk;
    QString plainUrl, tlsUrl;
    platform::JsonRpcTransport::Options tlsOptions;
    std::unique_ptr<platform::JsonRpcTransport> plainKept, tlsKept, bulkKept;
    std::string resultText;

    /// False when no certificate could be made.
    bool start() {
        if (!dir.isValid() || !makeCertificate(dir.path()))
            return false;
        const std::string cert = (dir.path() + "/cert.pem").toStdString();
        const std::string key = (dir.path() + "/key.pem").toStdString();
        plain = std::make_unique<Server>(smallHandler);
        tls = std::make_unique<Server>(smallHandler, cert, key);
        plainUrl = QStringLiteral("http://127.0.0.1:%1").arg(plain->port());
        tlsUrl = QStringLiteral("127.0.0.1:%1").arg(tls->port());
        tlsOptions.caFile = dir.path() + "/cert.pem";
        plainKept = std::make_unique<platform::JsonRpcTransport>(plainUrl);
        tlsKept = std::make_unique<platform::JsonRpcTransport>(tlsUrl, tlsOptions);

        resultText = packetText();
        bulk = std::make_unique<Server>(
            [this](const httplib::Request &request, httplib::Response &response) {
                const auto id = json::parse(request.body).at("id").dump();
                response.set_content(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" +
                                         resultText + "}",
                                     "application/json");
            });
        bulkKept = std::make_unique<platform::JsonRpcTransport>(
            QStringLiteral("http://127.0.0.1:%1").arg(bulk->port()));
        return true;
    }
};

std::unique_ptr<Fixture> g_fixture;

const json &packetParams() {
    static const json params = {{"object", "1"}, {"provider", "SPrvdrGnDeapi"}};
    return params;
}

// Small calls (object.invoke). The reference: the same JSON work without HTTP (encode, decode,
// answer, decode).
void BM_SmallInProcessJsonOnly(benchmark::State &state) {
    bench::reference(state, "in-process", [] {
        const json request = {
            {"jsonrpc", "2.0"}, {"id", 1}, {"method", "object.invoke"}, {"params", smallParams()}};
        const auto reply = json::parse(answer(request.dump()));
        benchmark::DoNotOptimize(reply.at("result"));
    });
}

// HTTP on the kept-alive connection, against the in-process JSON work; the reference of the two
// that follow.
void BM_SmallHttpKeptAlive(benchmark::State &state) {
    platform::JsonRpcTransport &kept = *g_fixture->plainKept;
    const double seconds =
        bench::timeEach(state, [&] { kept.call("object.invoke", smallParams()); });
    bench::setRatio(state, "in-process", seconds);
    bench::keepReference("http kept-alive", seconds);
}

// A new connection each call, against HTTP kept alive.
void BM_SmallHttpNewConnection(benchmark::State &state) {
    bench::against(state, "http kept-alive", [] {
        platform::JsonRpcTransport once(g_fixture->plainUrl);
        once.call("object.invoke", smallParams());
    });
}

// HTTPS on the kept-alive connection, against HTTP kept alive; the reference of the next.
void BM_SmallHttpsKeptAlive(benchmark::State &state) {
    platform::JsonRpcTransport &kept = *g_fixture->tlsKept;
    const double seconds =
        bench::timeEach(state, [&] { kept.call("object.invoke", smallParams()); });
    bench::setRatio(state, "http kept-alive", seconds);
    bench::keepReference("https kept-alive", seconds);
}

// HTTPS with a new connection each call, against HTTPS kept alive.
void BM_SmallHttpsNewConnection(benchmark::State &state) {
    bench::against(state, "https kept-alive", [] {
        platform::JsonRpcTransport once(g_fixture->tlsUrl, g_fixture->tlsOptions);
        once.call("object.invoke", smallParams());
    });
}

// The data packet. The reference: its text parsed into a tree in-process.
void BM_PacketParseInProcess(benchmark::State &state) {
    const std::string &text = g_fixture->resultText;
    bench::reference(state, "parse", [&] { benchmark::DoNotOptimize(json::parse(text)); });
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

// The packet over HTTP (kept alive) into a tree, against parsing it in-process.
void BM_PacketOverHttp(benchmark::State &state) {
    platform::JsonRpcTransport &kept = *g_fixture->bulkKept;
    bench::against(state, "parse", [&] {
        benchmark::DoNotOptimize(kept.call("provider.getRecords", packetParams()));
    });
    state.SetBytesProcessed(state.iterations() * std::int64_t(g_fixture->resultText.size()));
}

// The reference of reading without a tree: simdjson visiting every value of the text in-process.
void BM_PacketVisitInProcess(benchmark::State &state) {
    std::string padded = g_fixture->resultText;
    std::size_t sum = 0;
    bench::reference(state, "visit", [&] {
        platform::JsonDocument document(platform::JsonDocument::padded(padded));
        document.read([&](platform::JsonValue &v) { sum += visitPacket(v); });
    });
    state.counters["checksum"] = double(sum % 10);
    state.SetBytesProcessed(state.iterations() * std::int64_t(g_fixture->resultText.size()));
}

// The packet read over HTTP without a tree (callReading), against the visit in-process.
void BM_PacketReadOverHttp(benchmark::State &state) {
    platform::JsonRpcTransport &kept = *g_fixture->bulkKept;
    std::size_t sum = 0;
    bench::against(state, "visit", [&] {
        kept.callReading("provider.getRecords", packetParams(),
                         [&](platform::JsonValue &v) { sum += visitPacket(v); });
    });
    state.counters["checksum"] = double(sum % 10);
    state.SetBytesProcessed(state.iterations() * std::int64_t(g_fixture->resultText.size()));
}

BENCHMARK(BM_SmallInProcessJsonOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallHttpKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallHttpNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallHttpsKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallHttpsNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PacketParseInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketVisitInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketReadOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_fixture = std::make_unique<Fixture>();
    if (!g_fixture->start()) {
        std::fprintf(stderr, "cannot make a test certificate with openssl\n");
        return 1;
    }
    std::printf(
        "small call: object.invoke, %zu-byte request\n",
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":})").size() +
            smallParams().dump().size());
    std::printf("data packet: 100000 rows, %.1f MB of JSON\n",
                double(g_fixture->resultText.size()) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
