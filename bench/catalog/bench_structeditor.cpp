// The request structure editor on a large endpoint (2,000 elements, 200 of them arrays nested up
// to 6 deep) from a gnzelto-server on loopback (SQLite): each click on the elements navigator
// rebuilds the JSON template, and this program counts the round trips of a click and times it
// against rendering the same rows already held by the client (the reference, "ratio" counter).
// Cases: Next/Prior (the move costs nothing, the template one query), Last/First, Refresh (the
// element dataset read again, then the template); and a click's two parts alone, the data
// module's template and the memo given its text. Exits 1 when a click's template differs from
// the data module's.
//
// Usage: bench_structeditor [--postgresql] [Google Benchmark options]   (gnzelto-server is taken
// from this program's folder)
#include "bench/support/CountedLogin.h"
#include "bench/support/LargeEndpoint.h"
#include "bench/support/Ratio.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresCluster.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/TFrmRequestStruct.h"
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "controls/TKNavegador.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using controls::TKNavegador;
using platform::Variant;

namespace {

bool g_postgres = false;
bool g_differ = false;

/// The server, the logged-in connection, the data module on the endpoint's 2,000 elements, the
/// editor opened on them and the endpoint's rows held by the client.
struct Fixture {
    QTemporaryDir dir;
    ServerProcess server;
    long calls = 0;
    remote::SDCOMConnection conn;
    catalog::TDtmGnZelto dm;
    std::unique_ptr<catalog::TFrmRequestStruct> editor;
    QString expected;
    QList<catalog::TemplateItem> rows;

    Fixture() {
        bench::startOnFreshDatabase(server, g_postgres, dir.filePath(QStringLiteral("bench.db")));
        bench::openCountedAndLogIn(conn, server, dir.filePath(QStringLiteral("registry.ini")),
                                   calls);

        bench::openOnLargeEndpoint(dm, conn);

        // As the explorer opens the editor: the first template, then the dialog.
        editor = std::make_unique<catalog::TFrmRequestStruct>(dm, &conn);
        expected = dm.BuildJsonRequest();
        editor->SetTemplate(expected);
        editor->show();

        // The endpoint's rows once, for the in-memory reference.
        remote::SClientDataSet all;
        all.SetRemoteServer(&conn);
        all.SetProviderName(QStringLiteral("DtsPTemporal"));
        all.SetSQL({QStringLiteral("Select * from GN_DEAPI"),
                    QStringLiteral(" Where COD_EMPR = 1 and COD_ENDP = 3"),
                    QStringLiteral(" Order by SEC_ITEM")});
        all.Open();
        const auto opt = [&](const char *n) -> std::optional<QString> {
            const platform::Field &f = all.FieldByName(QString::fromLatin1(n));
            return f.IsNull() ? std::nullopt : std::optional<QString>(f.AsString());
        };
        const auto opt16 = [&](const char *n) -> std::optional<qint16> {
            const platform::Field &f = all.FieldByName(QString::fromLatin1(n));
            return f.IsNull() ? std::nullopt : std::optional<qint16>(qint16(f.AsInteger()));
        };
        for (all.First(); !all.Eof(); all.Next()) {
            catalog::TemplateItem t;
            t.SEC_ITEM = qint16(all.FieldByName(QStringLiteral("SEC_ITEM")).AsInteger());
            t.NMB_ITEM = all.FieldByName(QStringLiteral("NMB_ITEM")).AsString();
            t.TYP_DATA = all.FieldByName(QStringLiteral("TYP_DATA")).AsString();
            t.VAL_ITEM = opt("VAL_ITEM");
            t.USE_ENDP = opt("USE_ENDP");
            t.SEC_ITCT = opt16("SEC_ITCT");
            t.END_CODE = opt16("END_CODE");
            rows.append(t);
        }
    }

    QString endpointName(qint16 code) {
        const Variant v = dm.SClntInfoGnZelto->Lookup(QStringLiteral("COD_ENDP"), Variant(code),
                                                      QStringLiteral("NMB_ENDP"));
        return v.isNull() ? QString() : v.toString();
    }

    TKNavegador &navigator() { return *editor->KNvgdrElements; }
};

std::unique_ptr<Fixture> g_fixture;

// The reference: the endpoint's rows already on the client, rendered by the builder.
void BM_InMemory(benchmark::State &state) {
    Fixture &f = *g_fixture;
    const auto lookup = [&f](qint16 code) { return f.endpointName(code); };
    QString text;
    bench::reference(state, "in memory", [&] {
        catalog::GroupedTemplateSource source(f.rows);
        text = catalog::JsonRequestBuilder(source, lookup).buildJsonRequest();
    });
    if (text != f.expected) {
        g_differ = true;
        state.SkipWithError("the reference's text differs from the data module's");
    }
    state.counters["round_trips"] = 0;
}

/// Clicks `a` and `b` on the elements navigator in turn (so each click moves), with the round
/// trips per click and the template checked after the last.
void clicks(benchmark::State &state, TKNavegador::Button a, TKNavegador::Button b) {
    Fixture &f = *g_fixture;
    TKNavegador &nav = f.navigator();
    bool second = false;
    const long before = f.calls;
    bench::against(state, "in memory", [&] {
        nav.btnClick(second ? b : a);
        second = !second;
    });
    if (state.iterations() > 0)
        state.counters["round_trips"] = double(f.calls - before) / double(state.iterations());
    if (f.editor->TemplateText() != f.expected) {
        g_differ = true;
        state.SkipWithError("the template after the click differs from the data module's");
    }
}

// The parts of a click: the data module's template alone (one query, grouped), and the memo
// given the text alone.
void BM_TemplateAlone(benchmark::State &state) {
    Fixture &f = *g_fixture;
    QString text;
    const long before = f.calls;
    bench::against(state, "in memory", [&] { text = f.dm.BuildJsonRequest(); });
    if (state.iterations() > 0)
        state.counters["round_trips"] = double(f.calls - before) / double(state.iterations());
    if (text != f.expected) {
        g_differ = true;
        state.SkipWithError("the text differs from the reference's");
    }
}
void BM_MemoAlone(benchmark::State &state) {
    Fixture &f = *g_fixture;
    bench::against(state, "in memory", [&] { f.editor->SetTemplate(f.expected); });
}

void BM_ClickNextPrior(benchmark::State &state) {
    clicks(state, TKNavegador::Next, TKNavegador::Prior);
}
void BM_ClickLastFirst(benchmark::State &state) {
    clicks(state, TKNavegador::Last, TKNavegador::First);
}
void BM_ClickRefresh(benchmark::State &state) {
    clicks(state, TKNavegador::Refresh, TKNavegador::Refresh);
}

BENCHMARK(BM_InMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickNextPrior)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickLastFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    if (g_differ) {
        std::fprintf(stderr, "bench_structeditor: a template differs\n");
        return 1;
    }
    return 0;
}
