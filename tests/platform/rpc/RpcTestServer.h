#pragma once

// A JSON-RPC endpoint on 127.0.0.1 for transport tests: a real cpp-httplib server (plain or TLS)
// listening on a free port in its own thread, answering POST /rpc with a handler of the test's.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class RpcTestServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit RpcTestServer(Handler handler, const QString &certFile = {},
                           const QString &keyFile = {})
        : m_handler(std::move(handler)) {
        if (certFile.isEmpty())
            m_server = std::make_unique<httplib::Server>();
        else
            m_server = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                            keyFile.toLocal8Bit().constData());
        m_server->set_keep_alive_max_count(1000);
        // Stopping waits for idle kept-alive connections; keep that wait short.
        m_server->set_keep_alive_timeout(1);
        // Without it a reply on a kept-alive connection waits for the client's delayed ACK.
        m_server->set_tcp_nodelay(true);
        m_server->Post("/rpc",
                       [this](const httplib::Request &request, httplib::Response &response) {
                           {
                               const std::lock_guard<std::mutex> lock(m_mutex);
                               m_clientPorts.insert(request.remote_port);
                               m_contentType = request.get_header_value("Content-Type");
                               m_lastBody = request.body;
                               ++m_requests;
                           }
                           m_handler(request, response);
                       });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server->is_running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~RpcTestServer() { stop(); }

    void stop() {
        if (!m_thread.joinable())
            return;
        m_server->stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    /// Connections seen, told apart by the client's port.
    int connections() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_clientPorts.size());
    }
    int requests() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::string contentType() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_contentType;
    }
    std::string lastBody() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastBody;
    }

    /// The reply to a request: `result` under the request's own id.
    static void reply(const httplib::Request &request, httplib::Response &response,
                      const nlohmann::json &result) {
        const auto call = nlohmann::json::parse(request.body);
        const nlohmann::json answer = {
            {"jsonrpc", "2.0"}, {"id", call.at("id")}, {"result", result}};
        response.set_content(answer.dump(), "application/json");
    }

private:
    Handler m_handler;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    std::set<int> m_clientPorts;
    std::string m_contentType;
    std::string m_lastBody;
    int m_requests = 0;
};
