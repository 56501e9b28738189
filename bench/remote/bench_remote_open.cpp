// Opening 100,000 GN_DEAPI rows through SClientDataSet from gnzelto-server over loopback HTTP,
// against the server core answering the same request in-process on the same file; the same open
// through the in-process local object against QtSql reading the file; then 1,000 posts with
// auto-apply: round trips and time per post. Also the client's peak memory during the first open
// of each way, against the size of the packet's text.
// Usage: bench_remote_open [rows]
#include "remote/EmbeddedServer.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "bench/support/CountingChannel.h"
#include "tests/remote/ServerProcess.h"

#include "server/core/Database.h"
#include "server/core/RequestHandler.h"
#include "server/core/ServerConfig.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using platform::Variant;

namespace {

constexpr int kRuns = 9;
constexpr int kPosts = 1000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char *kQuery = "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1";

nlohmann::json call(server::RequestHandler &h, const std::string &method,
                    const nlohmann::json &params) {
    const nlohmann::json request{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const QByteArray reply = h.handle(QByteArray::fromStdString(request.dump()));
    return nlohmann::json::parse(reply.constBegin(), reply.constEnd());
}

/// The references: the server core answering the same getRecords in-process (request text in,
/// reply text out), and QtSql reading the same rows straight from the file.
class Reference {
public:
    explicit Reference(const QString &file)
        : m_db(QStringLiteral("sqlite:") + file), m_handler(m_db, server::ServerConfig()) {
        const std::string object =
            call(m_handler, "object.create",
                 {{"classId", platform::ClassRegistry::RemoteServerClassId}})["result"]["object"];
        const nlohmann::json login = ServerProcess::loginRequest("DCOM");
        call(m_handler, "object.invoke",
             {{"object", object}, {"method", "ProgramLogin"}, {"args", {login, nullptr, ""}}});
        m_body = QByteArray::fromStdString(nlohmann::json{
            {"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "provider.getRecords"},
            {"params", {{"object", object}, {"provider", "DtsPTemporal"}, {"commandText", kQuery}}}}
                                               .dump());
        m_direct = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        m_direct.setDatabaseName(file);
        m_direct.open();
    }

    double coreMs() {
        QElapsedTimer t;
        t.start();
        m_bytes = std::size_t(m_handler.handle(m_body).size());
        return double(t.nsecsElapsed()) / 1e6;
    }

    double qtsqlMs() {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(m_direct);
        q.setForwardOnly(true);
        q.exec(QString::fromLatin1(kQuery));
        const int columns = q.record().count();
        std::vector<QVariant> values(static_cast<std::size_t>(columns));
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                values[std::size_t(c)] = q.value(c);
        }
        return double(t.nsecsElapsed()) / 1e6;
    }

    std::size_t replyBytes() const { return m_bytes; }

private:
    server::Database m_db;
    server::RequestHandler m_handler;
    QByteArray m_body;
    QSqlDatabase m_direct;
    std::size_t m_bytes = 0;
};

/// A field of /proc/self/status in KiB (VmRSS, VmHWM), -1 when it cannot be read.
long memoryKb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toLong();
    return -1;
}

/// The process's peak memory above its size before `open`, in KiB (the peak is reset first).
template <typename F> long peakAboveKb(F &&open) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = memoryKb("VmRSS");
    open();
    return memoryKb("VmHWM") - before;
}

bool seed(const QString &file, int rows) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(file);
    if (!db.open())
        return false;
    QSqlQuery q(db);
    // SEC_ITEM is 16-bit: 100 items per endpoint.
    return q.exec(
        QStringLiteral(
            "WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
            "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
            "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, VAL_ENDP) "
            "SELECT 'BENCH', '2026-12-22T10:00:00.000', 'A', 1, 1000 + g / 100, g % 100, "
            "'elemento_' || g, 'E', 'S', 'valor de prueba ' || g, NULL, 'N', NULL, NULL FROM s")
            .arg(rows - 1));
}

void login(remote::SDCOMConnection &conn) {
    const Variant request = Variant::arrayOf(
        {Variant(""), Variant("ADMIN"), Variant(QString::fromLatin1(ServerProcess::credential())),
         Variant("C"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
         Variant("DCOM")});
    QList<Variant> args{request, Variant::null(), Variant("")};
    conn.AppServer().Invoke(QStringLiteral("ProgramLogin"), args);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    QString output;
    if (!ServerProcess::init(QStringLiteral("sqlite:") + file, &output) || !seed(file, rows)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(output));
        return 1;
    }
    ServerProcess server;
    if (!server.start(QStringLiteral("sqlite:") + file)) {
        std::fprintf(stderr, "gnzelto-server did not start: %s\n", qPrintable(server.log()));
        return 1;
    }

    long roundTrips = 0;
    remote::SDCOMConnection conn;
    conn.SetName(QStringLiteral("DCOMCnction"));
    conn.SetComputerName(server.url());
    conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
    conn.SetChannelFactory([&roundTrips](const QString &computer) {
        return std::make_unique<bench::CountingChannel>(
            std::make_unique<platform::JsonRpcTransport>(computer), roundTrips);
    });
    login(conn);

    // The same open through the in-process local object (protocol SQLITE) on the same file.
    remote::EmbeddedServer::Install();
    remote::SDCOMConnection local;
    local.SetName(QStringLiteral("DCOMCnction"));
    local.SetServerGUID(QLatin1String(platform::ClassRegistry::LocalServerClassId));
    local.SetServerName(QLatin1String(platform::ClassRegistry::LocalServerProgId));
    local.Open();
    QList<Variant> appserver{Variant("SQLITE"), Variant(file)};
    local.AppServer().Invoke(QStringLiteral("Set_Appserver"), appserver);
    login(local);

    remote::SClientDataSet ds(QStringLiteral("SClntGnDeapi"));
    ds.SetRemoteServer(&conn);
    ds.SetProviderName(QStringLiteral("DtsPTemporal"));
    ds.SetCommandText(QString::fromLatin1(kQuery));
    remote::SClientDataSet localDs(QStringLiteral("SClntGnDeapi"));
    localDs.SetRemoteServer(&local);
    localDs.SetProviderName(ds.ProviderName());
    localDs.SetCommandText(ds.CommandText());
    Reference reference(file);
    reference.coreMs(); // the reply's size

    // Peak memory of the first open each way: the reply text, the reader's own buffers and the
    // rows the dataset keeps.
    const long httpPeakKb = peakAboveKb([&] { ds.Open(); });
    ds.Close();
    const long localPeakKb = peakAboveKb([&] { localDs.Open(); });
    localDs.Close();

    // The four ways one after the other in each round, so that the machine's load at any
    // moment weighs on all of them alike.
    std::vector<double> open, core, localOpen, qtsql;
    int opened = 0, localOpened = 0;
    for (int run = 0; run < kRuns; ++run) {
        ds.Close();
        QElapsedTimer t;
        t.start();
        ds.Open();
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        opened = ds.RecordCount();
        ds.Close();
        core.push_back(reference.coreMs());
        localDs.Close();
        t.start();
        localDs.Open();
        localOpen.push_back(double(t.nsecsElapsed()) / 1e6);
        localOpened = localDs.RecordCount();
        localDs.Close();
        qtsql.push_back(reference.qtsqlMs());
    }
    std::printf("open %d rows through SClientDataSet over loopback HTTP: %.1f ms (median of %d)\n",
                opened, median(open), kRuns);
    std::printf("server core answering in-process (%zu bytes):     %.1f ms  -> ratio %.2f "
                "(goal <= 2)\n",
                reference.replyBytes(), median(core), median(open) / median(core));
    std::printf("open %d rows through the in-process local object:  %.1f ms\n", localOpened,
                median(localOpen));
    std::printf("QtSql reading the same rows from the file:          %.1f ms  -> ratio %.2f "
                "(goal <= 1.5)\n",
                median(qtsql), median(localOpen) / median(qtsql));

    const double packetKb = double(reference.replyBytes()) / 1024.0;
    std::printf("client peak memory during the open over HTTP:       %.1f MiB = %.2fx the packet "
                "text\n",
                double(httpPeakKb) / 1024.0, double(httpPeakKb) / packetKb);
    std::printf("client peak memory during the in-process open:      %.1f MiB = %.2fx the packet "
                "text\n",
                double(localPeakKb) / 1024.0, double(localPeakKb) / packetKb);

    // 1,000 posts with auto-apply.
    remote::SClientDataSet groups(QStringLiteral("SClntGnGiapi"));
    groups.SetRemoteServer(&conn);
    groups.SetProviderName(QStringLiteral("SPrvdrGnGiapi"));
    groups.Params()
        .CreateParam(platform::FieldType::Int16, QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(1);
    groups.Open();
    const long before = roundTrips;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPosts; ++i) {
        groups.Append();
        groups.FieldByName(QStringLiteral("ACT_USUA")).SetAsString(QStringLiteral("BENCH"));
        groups.FieldByName(QStringLiteral("ACT_HORA"))
            .SetValue(Variant(QDateTime::currentDateTime()));
        groups.FieldByName(QStringLiteral("ACT_ESTA")).SetAsString(QStringLiteral("A"));
        groups.FieldByName(QStringLiteral("COD_EMPR")).SetAsInteger(1);
        groups.FieldByName(QStringLiteral("COD_GRUP")).SetAsInteger(1000 + i);
        groups.FieldByName(QStringLiteral("NMB_GRUP"))
            .SetAsString(QStringLiteral("Grupo %1").arg(i));
        groups.FieldByName(QStringLiteral("DES_GRUP")).SetAsString(QStringLiteral("Prueba"));
        groups.FieldByName(QStringLiteral("IND_ACTI")).SetAsString(QStringLiteral("A"));
        groups.Post();
    }
    const double postMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("%d posts with auto-apply: %ld round trips, %.3f ms per post, change log %d\n",
                kPosts, roundTrips - before, postMs / kPosts, groups.ChangeCount());
    return 0;
}
