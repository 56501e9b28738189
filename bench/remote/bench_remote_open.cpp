// Opening 100,000 GN_DEAPI rows through SClientDataSet from gnzelto-server over loopback HTTP,
// against the server core answering the same request in-process on the same file; the same open
// through the in-process local object against QtSql reading the file; then 1,000 posts with
// auto-apply: round trips and time per post. Also the client's peak memory during the first open
// of each way, against the size of the packet's text. Each timing is a Google Benchmark case; the
// opens carry a "ratio" counter against their reference (the server core, QtSql).
// Usage: bench_remote_open [--rows=N] [Google Benchmark options]
#include "remote/EmbeddedServer.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "bench/support/CountingChannel.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Ratio.h"
#include "tests/remote/ServerProcess.h"

#include "server/core/Database.h"
#include "server/core/RequestHandler.h"
#include "server/core/ServerConfig.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using platform::Variant;

namespace {

constexpr int kPosts = 1000;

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

    void core() { m_bytes = std::size_t(m_handler.handle(m_body).size()); }

    void qtsql() {
        QSqlQuery q(m_direct);
        q.setForwardOnly(true);
        q.exec(QString::fromLatin1(kQuery));
        const int columns = q.record().count();
        std::vector<QVariant> values(static_cast<std::size_t>(columns));
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                values[std::size_t(c)] = q.value(c);
        }
    }

    std::size_t replyBytes() const { return m_bytes; }

private:
    server::Database m_db;
    server::RequestHandler m_handler;
    QByteArray m_body;
    QSqlDatabase m_direct;
    std::size_t m_bytes = 0;
};

/// The process's peak memory above its size before `open`, in KiB (the peak is reset first).
template <typename F> long peakAboveKb(F &&open) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = bench::processMemoryKb("VmRSS");
    open();
    return bench::processMemoryKb("VmHWM") - before;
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

int g_rows = 100000;

/// The database file, the server on it, the connections over HTTP and to the in-process local
/// object, a dataset on each and the references: made once in main().
struct Fixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("bench.db"));
    ServerProcess server;
    long roundTrips = 0;
    remote::SDCOMConnection conn;
    remote::SDCOMConnection local;
    remote::SClientDataSet ds{QStringLiteral("SClntGnDeapi")};
    remote::SClientDataSet localDs{QStringLiteral("SClntGnDeapi")};
    std::unique_ptr<Reference> reference;
    long httpPeakKb = 0;
    long localPeakKb = 0;

    /// False (and a message on stderr) when the database or the server cannot be prepared.
    bool start() {
        QString output;
        if (!ServerProcess::init(QStringLiteral("sqlite:") + file, &output) ||
            !seed(file, g_rows)) {
            std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(output));
            return false;
        }
        if (!server.start(QStringLiteral("sqlite:") + file)) {
            std::fprintf(stderr, "gnzelto-server did not start: %s\n", qPrintable(server.log()));
            return false;
        }
        conn.SetName(QStringLiteral("DCOMCnction"));
        conn.SetComputerName(server.url());
        conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
        conn.SetChannelFactory([this](const QString &computer) {
            return std::make_unique<bench::CountingChannel>(
                std::make_unique<platform::JsonRpcTransport>(computer), roundTrips);
        });
        login(conn);

        // The same open through the in-process local object (protocol SQLITE) on the same file.
        remote::EmbeddedServer::Install();
        local.SetName(QStringLiteral("DCOMCnction"));
        local.SetServerGUID(QLatin1String(platform::ClassRegistry::LocalServerClassId));
        local.SetServerName(QLatin1String(platform::ClassRegistry::LocalServerProgId));
        local.Open();
        QList<Variant> appserver{Variant("SQLITE"), Variant(file)};
        local.AppServer().Invoke(QStringLiteral("Set_Appserver"), appserver);
        login(local);

        ds.SetRemoteServer(&conn);
        ds.SetProviderName(QStringLiteral("DtsPTemporal"));
        ds.SetCommandText(QString::fromLatin1(kQuery));
        localDs.SetRemoteServer(&local);
        localDs.SetProviderName(ds.ProviderName());
        localDs.SetCommandText(ds.CommandText());
        reference = std::make_unique<Reference>(file);
        reference->core(); // the reply's size

        // Peak memory of the first open each way: the reply text, the reader's own buffers and
        // the rows the dataset keeps.
        httpPeakKb = peakAboveKb([&] { ds.Open(); });
        ds.Close();
        localPeakKb = peakAboveKb([&] { localDs.Open(); });
        localDs.Close();
        return true;
    }
};

std::unique_ptr<Fixture> g_fixture;

/// Times the open of `ds` (closed again, untimed, after each) and checks the seeded rows came (the
/// demonstration data adds a few of its own).
void timeOpens(benchmark::State &state, remote::SClientDataSet &ds, const std::string &reference) {
    int opened = 0;
    bench::againstManually(state, reference, [&] {
        const auto start = std::chrono::steady_clock::now();
        ds.Open();
        const double seconds = bench::secondsSince(start);
        opened = ds.RecordCount();
        ds.Close();
        return seconds;
    });
    state.counters["rows"] = opened;
    if (opened < g_rows)
        state.SkipWithError("not every row was opened");
}

// The reference of the open over HTTP: the server core answering the same request in-process.
void BM_ServerCoreInProcess(benchmark::State &state) {
    Reference &r = *g_fixture->reference;
    bench::reference(state, "server core", [&] { r.core(); });
    state.counters["reply_bytes"] = double(r.replyBytes());
}

// The open through SClientDataSet over loopback HTTP. Goal: ratio <= 2.
void BM_OpenOverHttp(benchmark::State &state) {
    timeOpens(state, g_fixture->ds, "server core");
}

// The reference of the in-process open: QtSql reading the same rows from the file.
void BM_QtSqlRead(benchmark::State &state) {
    Reference &r = *g_fixture->reference;
    bench::reference(state, "qtsql", [&] { r.qtsql(); });
}

// The open through the in-process local object. Goal: ratio <= 1.5.
void BM_OpenInProcessLocalObject(benchmark::State &state) {
    timeOpens(state, g_fixture->localDs, "qtsql");
}

// Posts with auto-apply over HTTP, one an iteration: round trips per post and the change log
// left behind (0: each post applied).
void BM_PostWithAutoApply(benchmark::State &state) {
    Fixture &f = *g_fixture;
    remote::SClientDataSet groups(QStringLiteral("SClntGnGiapi"));
    groups.SetRemoteServer(&f.conn);
    groups.SetProviderName(QStringLiteral("SPrvdrGnGiapi"));
    groups.Params()
        .CreateParam(platform::FieldType::Int16, QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(1);
    groups.Open();
    const long before = f.roundTrips;
    int i = 0;
    for (auto _ : state) {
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
        ++i;
    }
    state.counters["round_trips_per_post"] = double(f.roundTrips - before) / double(i);
    state.counters["change_log"] = groups.ChangeCount();
}

BENCHMARK(BM_ServerCoreInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOverHttp)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QtSqlRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInProcessLocalObject)->Unit(benchmark::kMillisecond)->UseManualTime();
// A fixed count: each post stores a new group under its own key.
BENCHMARK(BM_PostWithAutoApply)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kPosts);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    g_fixture = std::make_unique<Fixture>();
    if (!g_fixture->start())
        return 1;
    const Fixture &f = *g_fixture;
    const double packetKb = double(f.reference->replyBytes()) / 1024.0;
    std::printf("rows: %d GN_DEAPI rows, a packet of %zu bytes\n", g_rows,
                f.reference->replyBytes());
    std::printf("client peak memory during the open over HTTP:       %.1f MiB = %.2fx the packet "
                "text\n",
                double(f.httpPeakKb) / 1024.0, double(f.httpPeakKb) / packetKb);
    std::printf("client peak memory during the in-process open:      %.1f MiB = %.2fx the packet "
                "text\n",
                double(f.localPeakKb) / 1024.0, double(f.localPeakKb) / packetKb);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
