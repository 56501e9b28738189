// The data module's request template of a large endpoint (2,000 elements, 200 of them arrays
// nested up to 6 deep) from a gnzelto-server on loopback (SQLite), three ways in one run:
//   per-parent  one query per array (TemplateFetch::PerParent);
//   grouped     one query of the endpoint's rows, grouped in memory (TemplateFetch::Grouped);
//   in memory   the same rows already held by the client, rendered by the builder (reference).
// Each way is a Google Benchmark case with its round trips per build and a "ratio" counter against
// the reference; the grouped way's parts too (its query alone, a walk of the element dataset),
// and on SQLite the floor of any way reading the rows (sqlite3 in this process, last). Exits 1 when
// the texts differ.
//
// Usage: bench_dtmtemplate [--postgresql] [Google Benchmark options]   (gnzelto-server is taken
// from this program's folder; with --postgresql the server runs on a throwaway PostgreSQL
// cluster instead of SQLite)
#include "bench/support/CountedLogin.h"
#include "bench/support/LargeEndpoint.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresCluster.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

#include "bench/support/Ratio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using platform::Variant;

namespace {

/// The floor of any way that reads the rows from the database: sqlite3 in this process reading
/// the endpoint's rows (each value in its own type) on a connection kept open, no server at all.
/// Returns the bytes of the values read.
std::size_t sqliteFloor(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = 3", -1, &st,
                       nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                bytes += std::size_t(sqlite3_column_int64(st, c) != 0);
                break;
            case SQLITE_TEXT:
                sqlite3_column_text(st, c);
                bytes += std::size_t(sqlite3_column_bytes(st, c));
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(st);
    return bytes;
}

/// The query the grouped way builds on: every row of the endpoint.
void setEndpointQuery(remote::SClientDataSet &ds, remote::SDCOMConnection &conn) {
    ds.SetRemoteServer(&conn);
    ds.SetProviderName(QStringLiteral("DtsPTemporal"));
    ds.SetSQL({QStringLiteral("Select * from GN_DEAPI"),
               QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
               QStringLiteral("   and COD_ENDP = :P_COD_ENDP")});
    ds.Params()
        .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_EMPR"))
        .SetAsInteger(1);
    ds.Params()
        .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_ENDP"))
        .SetAsInteger(3);
}

bool g_postgres = false;

/// The server, the logged-in connection, the data module with the endpoint's 2,000 elements and
/// the same rows held by the client: made once in main(), freed before the application.
struct Fixture {
    QTemporaryDir dir;
    ServerProcess server;
    long calls = 0;
    remote::SDCOMConnection conn;
    catalog::TDtmGnZelto dm;
    QString expected;
    QList<catalog::TemplateItem> rows;
    sqlite3 *direct = nullptr;

    Fixture() {
        bench::startOnFreshDatabase(server, g_postgres, dir.filePath(QStringLiteral("bench.db")));
        bench::openCountedAndLogIn(conn, server, dir.filePath(QStringLiteral("registry.ini")),
                                   calls);

        bench::openOnLargeEndpoint(dm, conn);

        dm.setTemplateFetch(catalog::TDtmGnZelto::TemplateFetch::Grouped);
        expected = dm.BuildJsonRequest();

        if (!g_postgres &&
            sqlite3_open_v2(dir.filePath(QStringLiteral("bench.db")).toUtf8().constData(), &direct,
                            SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            qFatal("cannot open the database file");

        // The rows of the endpoint once, for the in-memory reference (the same query grouped
        // builds on).
        remote::SClientDataSet all;
        setEndpointQuery(all, conn);
        all.Open();
        for (all.First(); !all.Eof(); all.Next()) {
            catalog::TemplateItem t;
            t.SEC_ITEM = qint16(all.FieldByName(QStringLiteral("SEC_ITEM")).AsInteger());
            t.NMB_ITEM = all.FieldByName(QStringLiteral("NMB_ITEM")).AsString();
            t.TYP_DATA = all.FieldByName(QStringLiteral("TYP_DATA")).AsString();
            const auto opt = [&](const char *n) -> std::optional<QString> {
                const platform::Field &f = all.FieldByName(QString::fromLatin1(n));
                return f.IsNull() ? std::nullopt : std::optional<QString>(f.AsString());
            };
            const auto opt16 = [&](const char *n) -> std::optional<qint16> {
                const platform::Field &f = all.FieldByName(QString::fromLatin1(n));
                return f.IsNull() ? std::nullopt : std::optional<qint16>(qint16(f.AsInteger()));
            };
            t.VAL_ITEM = opt("VAL_ITEM");
            t.USE_ENDP = opt("USE_ENDP");
            t.SEC_ITCT = opt16("SEC_ITCT");
            t.END_CODE = opt16("END_CODE");
            rows.append(t);
        }
    }
    ~Fixture() { sqlite3_close(direct); }

    QString endpointName(qint16 code) {
        const Variant v = dm.SClntInfoGnZelto->Lookup(QStringLiteral("COD_ENDP"), Variant(code),
                                                      QStringLiteral("NMB_ENDP"));
        return v.isNull() ? QString() : v.toString();
    }
};

std::unique_ptr<Fixture> g_fixture;
bool g_differ = false;

void check(benchmark::State &state, const QString &text) {
    if (text != g_fixture->expected) {
        g_differ = true;
        state.SkipWithError("the text differs from the reference's");
    }
}

using Clock = std::chrono::steady_clock;
using Fetch = catalog::TDtmGnZelto::TemplateFetch;

// The reference: every row of the endpoint already on the client, rendered by the builder.
void BM_InMemory(benchmark::State &state) {
    Fixture &f = *g_fixture;
    const auto lookup = [&f](qint16 code) { return f.endpointName(code); };
    QString text;
    bench::reference(state, "in memory", [&] {
        catalog::GroupedTemplateSource source(f.rows);
        text = catalog::JsonRequestBuilder(source, lookup).buildJsonRequest();
    });
    check(state, text);
    state.counters["round_trips"] = 0;
}

/// A build of the data module by `fetch`, with its round trips per build.
void buildBy(benchmark::State &state, Fetch fetch) {
    Fixture &f = *g_fixture;
    f.dm.setTemplateFetch(fetch);
    QString text;
    const long before = f.calls;
    bench::against(state, "in memory", [&] { text = f.dm.BuildJsonRequest(); });
    check(state, text);
    if (state.iterations() > 0)
        state.counters["round_trips"] = double(f.calls - before) / double(state.iterations());
}

// One query of the endpoint's rows, grouped in memory (the element dataset already open).
void BM_Grouped(benchmark::State &state) {
    buildBy(state, Fetch::Grouped);
}

// The grouped way's query alone: a dataset of the endpoint's rows opened.
void BM_GroupedQueryAlone(benchmark::State &state) {
    Fixture &f = *g_fixture;
    qsizetype count = 0;
    bench::againstManually(state, "in memory", [&] {
        remote::SClientDataSet again;
        setEndpointQuery(again, f.conn);
        const auto start = Clock::now();
        again.Open();
        const double seconds = bench::secondsSince(start);
        count = again.RecordCount();
        return seconds;
    });
    state.counters["rows"] = double(count);
}

// The grouped way's walk of the open element dataset, reading the builder's columns.
void BM_ElementDatasetWalk(benchmark::State &state) {
    remote::SClientDataSet *el = g_fixture->dm.SClntGnDeapiElements;
    const platform::Field &name = el->FieldByName(QStringLiteral("NMB_ITEM"));
    qsizetype chars = 0;
    bench::against(state, "in memory", [&] {
        for (el->First(); !el->Eof(); el->Next())
            chars += name.AsString().size();
    });
    if (chars == 0)
        state.SkipWithError("no names");
}

// The floor of any way reading the rows: sqlite3 in this process, no server (SQLite only).
void BM_SqliteFloor(benchmark::State &state) {
    Fixture &f = *g_fixture;
    std::size_t bytes = 0;
    bench::against(state, "in memory", [&] { bytes = sqliteFloor(f.direct); });
    if (bytes == 0)
        state.SkipWithError("no rows read");
}

// One query per array.
void BM_PerParent(benchmark::State &state) {
    buildBy(state, Fetch::PerParent);
}

BENCHMARK(BM_InMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedQueryAlone)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ElementDatasetWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerParent)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--postgresql") == 0)
            g_postgres = true;
    benchmark::Initialize(&argc, argv);
    qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    g_fixture = std::make_unique<Fixture>();
    std::printf("endpoint: %lld elements; %s; template %lld characters\n",
                static_cast<long long>(g_fixture->rows.size()),
                g_postgres ? "PostgreSQL" : "SQLite",
                static_cast<long long>(g_fixture->expected.size()));
    if (g_fixture->direct) // SQLite: the floor, after the ways
        benchmark::RegisterBenchmark("BM_SqliteFloor", BM_SqliteFloor)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    if (g_differ) {
        std::fprintf(stderr, "bench_dtmtemplate: the texts differ\n");
        return 1;
    }
    return 0;
}
