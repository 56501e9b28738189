// The catalog explorer's tree from a gnzelto-server on loopback, each against the same tree built
// from the same rows already in memory, in one run:
//   company change   1,000 groups: the data module's queries reopened (groups, endpoint
//                    directory, users) and the tree rebuilt from the groups' rows, as the
//                    explorer's company change does; reference: the tree rebuilt from the rows;
//   expand group     a group of 500 endpoints filled as the explorer's expansion fills it (the
//                    tree's endpoints dataset reopened, one round trip); reference: the nodes made
//                    from the rows.
// Two floors beside them: as many round trips with empty results (a group without endpoints
// opened three times, once), i.e. what the round trips cost whatever the packets hold; and the
// same trees from the datasets already open (no round trip), i.e. what making the nodes from the
// stored rows costs over making them from rows in memory.
// Each case has a "ratio" counter against its reference, its round trips per run and the server's
// processor time per run ("server_ms", all its threads).
//
// Usage: bench_explorer [--postgresql] [Google Benchmark options]   (gnzelto-server is taken from
// this program's folder; with --postgresql the server runs on a throwaway PostgreSQL cluster)
#include "bench/support/CountedLogin.h"
#include "bench/support/ProcessCpu.h"
#include "bench/support/Ratio.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresCluster.h"

#include "catalog/CatalogNodes.h"
#include "catalog/CatalogTree.h"
#include "catalog/TDtmGnZelto.h"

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

using platform::Variant;

namespace {

constexpr int kGroups = 1000;
constexpr int kBigGroup = 1000; // the group that gets the endpoints
constexpr int kEndpoints = 500;

void set(remote::SClientDataSet *ds, const char *name, const Variant &v) {
    ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
}

bool g_postgres = false;

/// A row of a group and of an endpoint as the client would hold them in memory.
struct GroupRow {
    int code;
    QString name;
};
struct EndpointRow {
    int group, code;
    QString name, url, resource;
};

/// The server with 1,000 groups in company 1, one of them with 500 endpoints; the logged-in
/// connection, the data module, the tree and the same rows in memory.
struct Fixture {
    QTemporaryDir dir;
    ServerProcess server;
    long calls = 0;
    remote::SDCOMConnection conn;
    catalog::TDtmGnZelto dm;
    catalog::CatalogTree tree;
    QList<GroupRow> groups;
    QList<EndpointRow> endpoints;

    Fixture() {
        bench::startOnFreshDatabase(server, g_postgres, dir.filePath(QStringLiteral("bench.db")));
        bench::openCountedAndLogIn(conn, server, dir.filePath(QStringLiteral("registry.ini")),
                                   calls);

        dm.SetRemoteServer(&conn);
        dm.SetUsuario(QStringLiteral("ADMIN"));
        dm.SetEmpresa(1);
        dm.OpenDataQuerys();
        fill();
        dm.OpenDataQuerys();

        // The same rows, in memory.
        remote::SClientDataSet *g = dm.SClntGnGiapi;
        for (g->First(); !g->Eof(); g->Next())
            groups.append({g->FieldByName(QStringLiteral("COD_GRUP")).AsInteger(),
                           g->FieldByName(QStringLiteral("NMB_GRUP")).AsString()});
        openBigGroup();
        remote::SClientDataSet *e = dm.SClntGnZeltoArbol;
        const auto text = [e](const char *name) {
            return e->FieldByName(QString::fromLatin1(name)).AsString();
        };
        for (e->First(); !e->Eof(); e->Next())
            endpoints.append({e->FieldByName(QStringLiteral("COD_GRUP")).AsInteger(),
                              e->FieldByName(QStringLiteral("COD_ENDP")).AsInteger(),
                              text("NMB_ENDP"), text("URL_ENDP"), text("RES_ENDP")});
        if (groups.size() != kGroups || endpoints.size() != kEndpoints)
            qFatal("the catalog has %lld groups and %lld endpoints",
                   static_cast<long long>(groups.size()), static_cast<long long>(endpoints.size()));
        tree.resize(800, 480);
        tree.show();
    }

    /// The groups that make 1,000 with the demo's three, and 500 endpoints in one of them, each
    /// in one apply.
    void fill() {
        remote::SClientDataSet *g = dm.SClntGnGiapi;
        g->SetAutoApply(false);
        for (int code = kBigGroup; g->RecordCount() < kGroups; ++code) {
            g->Append();
            set(g, "COD_GRUP", Variant(std::int32_t(code)));
            set(g, "NMB_GRUP", Variant(QStringLiteral("Grupo de servicios %1").arg(code)));
            set(g, "DES_GRUP", Variant(QStringLiteral("Servicios del grupo %1").arg(code)));
            g->Post();
        }
        if (g->ApplyUpdates(-1) != 0)
            qFatal("the groups were not stored");
        g->SetAutoApply(true);

        dm.LocalizeDataGroupApis(kBigGroup);
        dm.InitializeEndpointData();
        remote::SClientDataSet *e = dm.SClntGnZelto;
        e->Cancel();
        e->SetAutoApply(false);
        for (int i = 0; i < kEndpoints; ++i) {
            e->Append();
            set(e, "COD_ENDP", Variant(std::int16_t(100 + i)));
            set(e, "NMB_ENDP", Variant(QStringLiteral("Consulta de servicio %1").arg(i)));
            set(e, "URL_ENDP", Variant(QStringLiteral("https://api%1.example.com").arg(i % 7)));
            set(e, "RES_ENDP", Variant(QStringLiteral("/v1/recursos/%1").arg(i)));
            set(e, "DES_ENDP", Variant(QStringLiteral("Endpoint de prueba")));
            e->Post();
        }
        if (e->ApplyUpdates(-1) != 0)
            qFatal("the endpoints were not stored");
        e->SetAutoApply(true);
    }

    /// What the explorer's expansion does with the tree's endpoints dataset: one reopening.
    void openBigGroup() { openGroup(kBigGroup); }
    void openGroup(int code) {
        remote::SClientDataSet *e = dm.SClntGnZeltoArbol;
        e->Close();
        e->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(1);
        e->ParamByName(QStringLiteral("P_COD_GRUP")).SetAsInteger(code);
        e->Open();
    }

    QTreeWidgetItem *bigGroupNode() { return tree.findGroup(kBigGroup); }
};

std::unique_ptr<Fixture> g_fixture;

/// The round trips and the server's processor time of a case, counted from its start.
struct ServerCounters {
    long calls = g_fixture->calls;
    double cpu = bench::processCpuSeconds(g_fixture->server.pid());

    void report(benchmark::State &state) const {
        if (state.iterations() == 0)
            return;
        const double runs = double(state.iterations());
        state.counters["round_trips"] = double(g_fixture->calls - calls) / runs;
        state.counters["server_ms"] =
            (bench::processCpuSeconds(g_fixture->server.pid()) - cpu) * 1000.0 / runs;
    }
};

// Reference: the tree of 1,000 groups rebuilt from the rows in memory.
void BM_GroupsFromMemory(benchmark::State &state) {
    Fixture &f = *g_fixture;
    bench::reference(state, "groups in memory", [&] {
        QList<catalog::NodeRow<catalog::TRecInfoGrupo>> nodes;
        nodes.reserve(f.groups.size());
        for (const GroupRow &r : std::as_const(f.groups))
            nodes.append({catalog::TRecInfoGrupo{r.code, r.name},
                          QStringLiteral("%1:(%2)").arg(QString::number(r.code), r.name)});
        f.tree.clear();
        f.tree.insertGroupNodes(nodes);
    });
    state.counters["nodes"] = f.tree.topLevelItemCount();
}

// The explorer's company change: the data module's queries, then the tree from the groups.
void BM_CompanyChange(benchmark::State &state) {
    Fixture &f = *g_fixture;
    const ServerCounters counters;
    bench::against(state, "groups in memory", [&] {
        f.tree.clear();
        f.dm.SetEmpresa(1);
        f.dm.OpenDataQuerys();
        f.tree.insertGroupNodes(catalog::groupNodesOf(*f.dm.SClntGnGiapi));
    });
    counters.report(state);
    if (f.tree.topLevelItemCount() != kGroups)
        state.SkipWithError("the tree does not hold every group");
}

// Floor: three round trips with empty results (the session is confined to its company, so the
// company change's own queries cannot come back empty; a group without endpoints stands in).
void BM_ThreeEmptyRoundTrips(benchmark::State &state) {
    Fixture &f = *g_fixture;
    const ServerCounters counters;
    bench::against(state, "groups in memory", [&] {
        for (int i = 0; i < 3; ++i)
            f.openGroup(kBigGroup + 1);
    });
    counters.report(state);
    if (f.dm.SClntGnZeltoArbol->RecordCount() != 0)
        state.SkipWithError("the empty group has endpoints");
}

// Floor: the tree from the groups dataset as the company change leaves it, without reopening it.
void BM_GroupsFromDataSet(benchmark::State &state) {
    Fixture &f = *g_fixture;
    bench::against(state, "groups in memory", [&] {
        f.tree.clear();
        f.tree.insertGroupNodes(catalog::groupNodesOf(*f.dm.SClntGnGiapi));
    });
    if (f.tree.topLevelItemCount() != kGroups)
        state.SkipWithError("the tree does not hold every group");
}

// Reference: the group's 500 endpoint nodes made from the rows in memory.
void BM_EndpointsFromMemory(benchmark::State &state) {
    Fixture &f = *g_fixture;
    QTreeWidgetItem *node = f.bigGroupNode();
    bench::reference(state, "endpoints in memory", [&] {
        QList<catalog::NodeRow<catalog::TRecInfoEndpoint>> nodes;
        nodes.reserve(f.endpoints.size());
        for (const EndpointRow &r : std::as_const(f.endpoints)) {
            catalog::TRecInfoEndpoint rec{1, r.group, r.code, r.name,
                                          QStringLiteral("[%1/%2]").arg(r.url, r.resource)};
            QString caption = catalog::endpointCaption(rec);
            nodes.append({std::move(rec), std::move(caption)});
        }
        catalog::CatalogTree::deleteChildren(node);
        f.tree.appendEndpointNodes(node, nodes);
    });
    state.counters["nodes"] = node->childCount();
}

// The explorer's expansion of that group: its endpoints reopened, the nodes from the rows.
void BM_ExpandGroup(benchmark::State &state) {
    Fixture &f = *g_fixture;
    QTreeWidgetItem *node = f.bigGroupNode();
    const ServerCounters counters;
    bench::against(state, "endpoints in memory", [&] {
        catalog::CatalogTree::deleteChildren(node);
        f.openBigGroup();
        f.tree.appendEndpointNodes(node, catalog::endpointNodesOf(*f.dm.SClntGnZeltoArbol, 1));
    });
    counters.report(state);
    if (node->childCount() != kEndpoints)
        state.SkipWithError("the group does not hold every endpoint");
}

// Floor: the group's nodes from the tree's endpoints dataset as the expansion leaves it, without
// reopening it.
void BM_EndpointsFromDataSet(benchmark::State &state) {
    Fixture &f = *g_fixture;
    QTreeWidgetItem *node = f.bigGroupNode();
    f.openBigGroup();
    bench::against(state, "endpoints in memory", [&] {
        catalog::CatalogTree::deleteChildren(node);
        f.tree.appendEndpointNodes(node, catalog::endpointNodesOf(*f.dm.SClntGnZeltoArbol, 1));
    });
    if (node->childCount() != kEndpoints)
        state.SkipWithError("the group does not hold every endpoint");
}

// Floor: the expansion's round trip for a group without endpoints.
void BM_ExpandEmptyGroup(benchmark::State &state) {
    Fixture &f = *g_fixture;
    QTreeWidgetItem *node = f.bigGroupNode();
    const ServerCounters counters;
    bench::against(state, "endpoints in memory", [&] {
        catalog::CatalogTree::deleteChildren(node);
        f.openGroup(kBigGroup + 1);
        f.tree.appendEndpointNodes(node, catalog::endpointNodesOf(*f.dm.SClntGnZeltoArbol, 1));
    });
    counters.report(state);
    if (node->childCount() != 0)
        state.SkipWithError("the empty group has endpoints");
}

BENCHMARK(BM_GroupsFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompanyChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeEmptyRoundTrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupsFromDataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndpointsFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandEmptyGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndpointsFromDataSet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--postgresql") == 0)
            g_postgres = true;
    benchmark::Initialize(&argc, argv);
    qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    g_fixture = std::make_unique<Fixture>();
    std::printf("catalog: %d groups, a group of %d endpoints; %s\n", kGroups, kEndpoints,
                g_postgres ? "PostgreSQL" : "SQLite");
    g_fixture->tree.insertGroupNodes(catalog::groupNodesOf(*g_fixture->dm.SClntGnGiapi));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
