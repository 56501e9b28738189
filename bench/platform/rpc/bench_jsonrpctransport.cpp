// Cost of a call through JsonRpcTransport on loopback, as ratios against references measured in
// the same run: small calls on the kept-alive connection against a new connection per call (plain
// and TLS) and against the same JSON work done in-process; a large data packet against parsing the
// same text in-process, and read without a tree (callReading) against simdjson visiting the same
// text in-process. Run from a release build: bench/bench_jsonrpctransport [calls]

#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/JsonRpcTransport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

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

// Median microseconds per call over `rounds` rounds of `calls` calls.
double medianMicros(int rounds, int calls, const std::function<void()> &call) {
    std::vector<double> perCall;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            call();
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        perCall.push_back(took.count() / calls);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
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

} // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    constexpr int rounds = 5;
    QTemporaryDir dir;
    if (!dir.isValid() || !makeCertificate(dir.path())) {
        std::fprintf(stderr, "cannot make a test certificate with openssl\n");
        return 1;
    }
    const std::string cert = (dir.path() + "/cert.pem").toStdString();
    const std::string key = (dir.path() + "/key.pem").toStdString();

    Server plain(smallHandler);
    Server tls(smallHandler, cert, key);
    const QString plainUrl = QStringLiteral("http://127.0.0.1:%1").arg(plain.port());
    const QString tlsUrl = QStringLiteral("127.0.0.1:%1").arg(tls.port());
    platform::JsonRpcTransport::Options tlsOptions;
    tlsOptions.caFile = dir.path() + "/cert.pem";

    // Reference: the same JSON work without HTTP (encode, decode, answer, decode).
    const double inProcess = medianMicros(rounds, calls, [] {
        const json request = {
            {"jsonrpc", "2.0"}, {"id", 1}, {"method", "object.invoke"}, {"params", smallParams()}};
        const auto reply = json::parse(answer(request.dump()));
        (void)reply.at("result");
    });
    platform::JsonRpcTransport plainKept(plainUrl);
    const double plainReused =
        medianMicros(rounds, calls, [&] { plainKept.call("object.invoke", smallParams()); });
    const double plainFresh = medianMicros(rounds, calls / 5, [&] {
        platform::JsonRpcTransport once(plainUrl);
        once.call("object.invoke", smallParams());
    });
    platform::JsonRpcTransport tlsKept(tlsUrl, tlsOptions);
    const double tlsReused =
        medianMicros(rounds, calls, [&] { tlsKept.call("object.invoke", smallParams()); });
    const double tlsFresh = medianMicros(rounds, calls / 5, [&] {
        platform::JsonRpcTransport once(tlsUrl, tlsOptions);
        once.call("object.invoke", smallParams());
    });

    std::printf(
        "small call (object.invoke, %zu-byte request), median of %d rounds\n",
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":})").size() +
            smallParams().dump().size(),
        rounds);
    std::printf("  in-process JSON only            %9.1f us\n", inProcess);
    std::printf("  http, kept-alive connection     %9.1f us  %6.1fx in-process\n", plainReused,
                plainReused / inProcess);
    std::printf("  http, new connection each call  %9.1f us  %6.2fx kept-alive\n", plainFresh,
                plainFresh / plainReused);
    std::printf("  https, kept-alive connection    %9.1f us  %6.2fx http kept-alive\n", tlsReused,
                tlsReused / plainReused);
    std::printf("  https, new connection each call %9.1f us  %6.1fx https kept-alive\n", tlsFresh,
                tlsFresh / tlsReused);

    // A large data packet: 100,000 rows of eight columns, sent as text prepared beforehand.
    constexpr int rows = 100000;
    json packet = {{"fields", json::array()}, {"rows", json::array()}};
    for (int c = 0; c < 8; ++c)
        packet["fields"].push_back({{"name", "COL_" + std::to_string(c)}, {"type", "string"}});
    for (int r = 0; r < rows; ++r)
        packet["rows"].push_back({3, r, r % 97, "Endpoint " + std::to_string(r),
                                  "https://api.example.com/v1/resource/" + std::to_string(r), "E",
                                  "ADMIN", "2026-12-22T10:00:00.000"});
    const std::string resultText = packet.dump();
    Server bulk([&](const httplib::Request &request, httplib::Response &response) {
        const auto id = json::parse(request.body).at("id").dump();
        response.set_content(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + resultText + "}",
                             "application/json");
    });
    platform::JsonRpcTransport bulkKept(QStringLiteral("http://127.0.0.1:%1").arg(bulk.port()));
    const double parseOnly = medianMicros(rounds, 1, [&] {
        const auto parsed = json::parse(resultText);
        (void)parsed;
    });
    const double overHttp = medianMicros(rounds, 1, [&] {
        const auto got =
            bulkKept.call("provider.getRecords", {{"object", "1"}, {"provider", "SPrvdrGnDeapi"}});
        (void)got;
    });
    std::string padded = resultText;
    std::size_t sum = 0;
    const double visitOnly = medianMicros(rounds, 1, [&] {
        platform::JsonDocument document(platform::JsonDocument::padded(padded));
        document.read([&](platform::JsonValue &v) { sum += visitPacket(v); });
    });
    const double readOverHttp = medianMicros(rounds, 1, [&] {
        bulkKept.callReading("provider.getRecords",
                             {{"object", "1"}, {"provider", "SPrvdrGnDeapi"}},
                             [&](platform::JsonValue &v) { sum += visitPacket(v); });
    });
    std::printf("data packet, %d rows, %.1f MB of JSON, median of %d\n", rows,
                double(resultText.size()) / 1e6, rounds);
    std::printf("  parse in-process                %9.1f ms\n", parseOnly / 1000);
    std::printf("  over http (kept-alive)          %9.1f ms  %6.2fx parse in-process\n",
                overHttp / 1000, overHttp / parseOnly);
    std::printf("  visit without a tree in-process %9.1f ms  (checksum %zu)\n", visitOnly / 1000,
                sum % 10);
    std::printf("  read over http (callReading)    %9.1f ms  %6.2fx visit in-process\n",
                readOverHttp / 1000, readOverHttp / visitOnly);
    return 0;
}
