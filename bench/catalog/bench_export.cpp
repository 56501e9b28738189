// The export of a 1,000-endpoint catalog (8 items each, 3 of them nested) from a gnzelto-server
// on loopback (SQLite, or PostgreSQL with "postgresql"), against serialising the same rows
// already in memory, in one run:
//   from server  LoadExportCatalog (the company's endpoints and items) + the format's writer;
//   in memory    the writer alone on the rows loaded once (reference).
// Prints the round trips of a load, the median time of each way per format and the ratio.
//
// Usage: bench_export [runs] [postgresql]   (gnzelto-server is taken from this program's folder)
#include "bench/support/CountedLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresCluster.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/export/CatalogExporter.h"
#include "catalog/export/ExportModel.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using platform::Variant;

namespace {

// Fills a fresh database through the data module and then times each export format two ways, load
// plus write against write alone. main starts the server, logs in, lets fill store the endpoints
// and then their items, and loads the catalog once as the in-memory rows. Each format's writer
// then runs on a newly loaded catalog and on those kept rows, in turn within each run. The texts
// of both ways are compared, and a difference decides the exit code.
constexpr int kEndpoints = 1000;
// Codes run from 1001 to 2000, which fits the 16-bit integers they are cast to in fill.
constexpr int kFirst = 1001;

void set(remote::SClientDataSet *ds, const char *name, const Variant &v) {
    ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
}

/// Endpoints kFirst.. of group 10, basic and bearer-from-endpoint in turn, each with a header and
/// a nested JSON body; two applies.
void fill(catalog::TDtmGnZelto &dm) {
    dm.LocalizeDataGroupApis(10);
    dm.LocalizeEndpointApis(1);
    remote::SClientDataSet *ep = dm.SClntGnZelto;
    // With automatic apply off, the posted rows wait for the single ApplyUpdates after the loop.
    ep->SetAutoApply(false);
    for (int i = 0; i < kEndpoints; ++i) {
        ep->Append();
        const int code = kFirst + i;
        set(ep, "COD_ENDP", Variant(std::int16_t(code)));
        set(ep, "NMB_ENDP", Variant(QStringLiteral("Servicio %1").arg(code)));
        set(ep, "URL_ENDP", Variant(QStringLiteral("https://api%1.example.com").arg(i % 7)));
        set(ep, "RES_ENDP", Variant(QStringLiteral("/v1/recurso/%1").arg(code)));
        set(ep, "DES_ENDP", Variant(QStringLiteral("Servicio de prueba %1").arg(code)));
        // Even i takes the first branch, so 1001, 1003 and so on get "B" and 1002, 1004 and so on
        // get "R", 500 of each.
        if (i % 2 == 0) {
            set(ep, "AUT_ENDP", Variant("B"));
            set(ep, "AUT_USUA", Variant("usuario"));
            set(ep, "AUT_PASS", Variant("clave"));
        } else {
            set(ep, "AUT_ENDP", Variant("R"));
            set(ep, "AUT_UENP", Variant("S"));
            set(ep, "AUT_CNDP", Variant(std::int16_t(1)));
            set(ep, "AUT_ITEM", Variant("access_token"));
        }
        ep->Post();
    }
    if (ep->ApplyUpdates(0) != 0)
        qFatal("the endpoints were not applied");
    ep->SetAutoApply(true);

    // Items carry the code of their endpoint in COD_ENDP, so the endpoints are applied before any
    // item is added.
    dm.OpenInfoDataElementsFromDataBase();
    remote::SClientDataSet *el = dm.SClntGnDeapiElements;
    el->SetAutoApply(false);
    for (int i = 0; i < kEndpoints; ++i) {
        const int code = kFirst + i;
        // Appends one item of the current endpoint. sec numbers it within that endpoint, and
        // parent is the sec of the array that holds it, or null at the top level.
        const auto add = [&](int sec, const char *kind, const char *name, const char *type,
                             const Variant &value, const Variant &parent) {
            el->Append();
            set(el, "COD_ENDP", Variant(std::int16_t(code)));
            set(el, "SEC_ITEM", Variant(std::int16_t(sec)));
            set(el, "TYP_ITEM", Variant(kind));
            set(el, "NMB_ITEM", Variant(name));
            set(el, "TYP_DATA", Variant(type));
            set(el, "SEC_ITCT", parent);
            // A null value marks an array here: USE_ENDP is set to null and VAL_ITEM is left
            // unset.
            if (value.isNull()) {
                set(el, "USE_ENDP", Variant::null());
            } else {
                set(el, "USE_ENDP", Variant("N"));
                set(el, "VAL_ITEM", value);
            }
            el->Post();
        };
        const Variant none = Variant::null();
        add(0, "H", "X-Canal", "S", Variant("web"), none);
        // The value has double quotes inside it, as in Cliente "1001", which JSON text has to
        // escape.
        add(1, "E", "nombre", "S", Variant(QStringLiteral("Cliente \"%1\"").arg(code)), none);
        add(2, "E", "monto", "F", Variant("120.50"), none);
        add(3, "E", "fecha", "D", Variant("2026-12-24"), none);
        add(4, "E", "items", "A", none, none);
        // Items 5 and 6 sit in array 4 and item 7 in array 6, giving the path items, detalle,
        // valor. Each parent is added before its children.
        add(5, "E", "codigo", "I", Variant(QString::number(code)), Variant(std::int16_t(4)));
        add(6, "E", "detalle", "A", none, Variant(std::int16_t(4)));
        add(7, "E", "valor", "F", Variant("3.25"), Variant(std::int16_t(6)));
    }
    if (el->ApplyUpdates(0) != 0)
        qFatal("the items were not applied");
    el->SetAutoApply(true);
}

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty.
// Eleven samples give the sixth smallest; an even count gives the upper middle one, such as the
// third of four, without averaging.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Zero, negative or non-numeric text becomes 1 run, so median has at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    // Declared before the server and the connection, so it is destroyed after them and the folder
    // outlasts both.
    QTemporaryDir dir;
    // Read only as the second argument, so a run count has to come before it.
    const bool postgres = argc > 2 && QByteArray(argv[2]) == "postgresql";
    QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
    if (postgres) {
        testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
        if (!cluster.isRunning())
            qFatal("PostgreSQL cluster did not start: %s", qPrintable(cluster.errorString()));
        db = cluster.createDatabase();
    }
    QString output;
    if (!ServerProcess::init(db, &output))
        qFatal("gnzelto-server init failed: %s", qPrintable(output));
    ServerProcess server;
    if (!server.start(db))
        qFatal("gnzelto-server did not start: %s", qPrintable(server.log()));

    // The count keeps rising after the login, so it is declared before conn and outlives it.
    long calls = 0;
    remote::SDCOMConnection conn;
    bench::openCountedAndLogIn(conn, server, dir.filePath(QStringLiteral("registry.ini")), calls);

    catalog::TDtmGnZelto dm;
    dm.SetRemoteServer(&conn);
    dm.SetUsuario(QStringLiteral("ADMIN"));
    dm.SetEmpresa(1);
    dm.OpenDataQuerys();
    fill(dm);
    // Opens the queries again now that fill has stored its rows.
    dm.OpenDataQuerys();

    // Taking the difference around one load leaves the calls of the login and of fill out of the
    // figure.
    const long before = calls;
    const catalog::ExportCatalog rows = dm.LoadExportCatalog();
    const long roundTrips = calls - before;
    using Writer = std::function<QString(const catalog::ExportCatalog &)>;
    const std::vector<std::pair<const char *, Writer>> formats{
        {"openapi",
         [](const catalog::ExportCatalog &c) { return catalog::CatalogExporter::openApi(c); }},
        {"postman",
         [](const catalog::ExportCatalog &c) {
             return catalog::CatalogExporter::postman(c, catalog::SecretPolicy::AsVariables);
         }},
        {"curl",
         [](const catalog::ExportCatalog &c) {
             return catalog::CatalogExporter::curl(c, catalog::SecretPolicy::AsVariables);
         }},
    };
    std::printf("catalog: %lld endpoints; %s; %d runs, medians; a load takes %ld round trips\n",
                static_cast<long long>(rows.endpoints.size()), postgres ? "PostgreSQL" : "SQLite",
                runs, roundTrips);
    bool same = true;
    for (const auto &[name, write] : formats) {
        std::vector<double> fromServer, inMemory;
        QString a, b;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            // The load is inside the timed span; restarting the timer below keeps it out of the
            // in-memory time.
            a = write(dm.LoadExportCatalog());
            fromServer.push_back(double(t.nsecsElapsed()) / 1e6);
            t.start();
            b = write(rows);
            inMemory.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // a and b hold the texts of the last run, so each format is compared once, and one
        // mismatch keeps same false.
        same = same && a == b;
        // The ratio divides the two medians: 30 ms from the server over 10 ms in memory prints
        // 3.00x.
        std::printf(
            "  %-8s in memory %9.3f ms 1.00x; from server %9.3f ms %5.2fx (%lld characters)\n",
            name, median(inMemory), median(fromServer), median(fromServer) / median(inMemory),
            static_cast<long long>(a.size()));
    }
    std::printf("  texts %s\n", same ? "identical" : "DIFFER");
    return same ? 0 : 1;
}
