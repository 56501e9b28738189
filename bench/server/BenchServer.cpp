#include "BenchServer.h"

#include "bench/support/ProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <chrono>
#include <csignal>

namespace bench {

using nlohmann::json;

namespace {
QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gnzelto-server");
}
} // namespace

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServerProcess::ServerProcess() : m_process(std::make_unique<QProcess>()) {}
ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start(const QString &db, const QStringList &extra) {
    m_process->setProgram(program());
    m_process->setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                            extra);
    // The request log goes to a file: a pipe nobody reads would stop the server once full.
    m_log = std::make_unique<QTemporaryFile>();
    m_log->open();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_log->fileName());
    m_process->start();
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 300 && m_port == 0 && m_process->state() == QProcess::Running; ++i) {
        m_process->waitForFinished(100);
        QFile f(m_log->fileName());
        f.open(QIODevice::ReadOnly);
        const auto m = re.match(QString::fromLocal8Bit(f.read(4096)));
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
    }
    return m_port != 0;
}

qint64 ServerProcess::pid() const {
    return m_process->processId();
}

long ServerProcess::memoryKb(const char *key) const {
    return bench::processMemoryKb(key, pid());
}

void ServerProcess::resetPeak() const {
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void ServerProcess::stop() {
    if (m_process->state() != QProcess::Running)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(20000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool initDemo(const QString &db, const QByteArray &credential) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNZELTO_DEMO_CREDENTIAL"), QString::fromLatin1(credential));
    p.setProcessEnvironment(env);
    p.start(program(),
            {QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo")});
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Client::Client(int port) : m_http("127.0.0.1", port) {
    m_http.set_keep_alive(true);
    m_http.set_tcp_nodelay(true);
    m_http.set_read_timeout(300, 0);
}

std::string Client::post(const json &request) {
    auto res = m_http.Post("/rpc", request.dump(), "application/json");
    if (!res) {
        m_lastError = httplib::to_string(res.error());
        return {};
    }
    return std::move(res->body);
}

json Client::call(const std::string &method, const json &params) {
    const std::string body =
        post({{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}});
    return json::parse(body, nullptr, false);
}

std::string Client::login(const char *user, const QByteArray &credential) {
    const json created = call("object.create", {{"progId", "KGnZelto.KGnZeltoDmr"}});
    if (!created.contains("result"))
        return {};
    const std::string object = created["result"]["object"].get<std::string>();
    const json request{{"type", "array"},
                       {"low", 0},
                       {"items",
                        {"",
                         user,
                         credential.toStdString(),
                         "D",
                         {{"type", "int32"}, {"value", 1}},
                         "KGnZelto",
                         "127.0.0.1",
                         "DCOM"}}};
    const json r =
        call("object.invoke",
             {{"object", object}, {"method", "ProgramLogin"}, {"args", {request, nullptr, ""}}});
    if (!r.contains("result") || r["result"]["result"]["value"] != 0)
        return {};
    return object;
}

} // namespace bench
