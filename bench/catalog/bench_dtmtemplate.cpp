// The data module's request template of a large endpoint (2,000 elements, 200 of them arrays
// nested up to 6 deep) from a gnzelto-server on loopback (SQLite), three ways in one run:
//   per-parent  one query per array (TemplateFetch::PerParent);
//   grouped     one query of the endpoint's rows, grouped in memory (TemplateFetch::Grouped);
//   in memory   the same rows already held by the client, rendered by the builder (reference).
// Prints round trips per build, the median time of each and its ratio to the reference; exits 1
// when the texts differ.
//
// Usage: bench_dtmtemplate [runs] [postgresql]   (gnzelto-server is taken from this program's
// folder; with "postgresql" the server runs on a throwaway PostgreSQL cluster instead of SQLite)
#include "bench/support/CountingChannel.h"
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using platform::Variant;

namespace {

void set(remote::SClientDataSet *ds, const char *name, const Variant &v) {
    ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
}

/// 2,000 elements of endpoint 3: 200 arrays by depth (60, 50, 40, 25, 15, 10), each below an
/// array of the depth above, and 1,800 scalars spread over the top level and the arrays. One
/// apply, so it is one transaction.
void fill(catalog::TDtmGnZelto &dm) {
    QRandomGenerator rng(20261222);
    remote::SClientDataSet *el = dm.SClntGnDeapiElements;
    el->SetAutoApply(false);
    int next = 0;
    std::vector<std::vector<int>> arrays(6);
    const auto add = [&](const char *type, int parent) {
        el->Append();
        set(el, "SEC_ITEM", Variant(std::int16_t(next)));
        set(el, "NMB_ITEM", Variant(QStringLiteral("campo_%1").arg(next)));
        set(el, "TYP_DATA", Variant(type));
        set(el, "SEC_ITCT", parent < 0 ? Variant::null() : Variant(std::int16_t(parent)));
        if (QByteArray(type) == "A") {
            set(el, "USE_ENDP", Variant::null());
        } else if (rng.bounded(5) == 0) {
            set(el, "USE_ENDP", Variant("S"));
            set(el, "END_CODE", Variant(std::int16_t(1 + rng.bounded(2))));
        } else {
            set(el, "USE_ENDP", Variant("N"));
            set(el, "VAL_ITEM", Variant(QStringLiteral("valor \"%1\"").arg(rng.bounded(100000))));
        }
        el->Post();
        return next++;
    };
    const int perDepth[] = {60, 50, 40, 25, 15, 10};
    for (int depth = 0; depth < 6; ++depth)
        for (int i = 0; i < perDepth[depth]; ++i) {
            const int parent =
                depth == 0 ? -1 : arrays[depth - 1][rng.bounded(int(arrays[depth - 1].size()))];
            arrays[depth].push_back(add("A", parent));
        }
    std::vector<int> all;
    for (const auto &a : arrays)
        all.insert(all.end(), a.begin(), a.end());
    while (next < 2000)
        add("S", rng.bounded(10) == 0 ? -1 : all[rng.bounded(int(all.size()))]);
    if (el->ApplyUpdates(-1) != 0)
        qFatal("the elements were not stored");
    el->SetAutoApply(true);
}

/// The floor of any way that reads the rows from the database: sqlite3 in this process reading
/// the endpoint's rows (each value in its own type) on a connection kept
/// open, no server at all.
double sqliteFloorMs(sqlite3 *db) {
    QElapsedTimer t;
    t.start();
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
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (bytes == 0)
        qFatal("no rows read");
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    qputenv("GNZELTO_BUILD_DIR", (QCoreApplication::applicationDirPath() + "/..").toUtf8());
    QTemporaryDir dir;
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

    long calls = 0;
    remote::SDCOMConnection conn;
    conn.SetName(QStringLiteral("DCOMCnction"));
    conn.SetRegistryFile(dir.filePath(QStringLiteral("registry.ini")));
    conn.SetChannelFactory([&calls](const QString &computer) {
        return std::make_unique<bench::CountingChannel>(
            std::make_unique<platform::JsonRpcTransport>(computer), calls);
    });
    conn.SetComputerName(server.url());
    conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
    conn.SetServerName(QLatin1String(platform::ClassRegistry::RemoteServerProgId));
    conn.Open();
    const Variant request = Variant::arrayOf(
        {Variant(""), Variant("ADMIN"), Variant(QString::fromLatin1(ServerProcess::credential())),
         Variant("C"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
         Variant("DCOM")});
    QList<Variant> args{request, Variant::null(), Variant("")};
    if (conn.AppServer().Invoke(QStringLiteral("ProgramLogin"), args).toInt() != 0)
        qFatal("login refused");

    catalog::TDtmGnZelto dm;
    dm.SetRemoteServer(&conn);
    dm.SetUsuario(QStringLiteral("ADMIN"));
    dm.SetEmpresa(1);
    dm.OpenDataQuerys();
    dm.LocalizeDataGroupApis(20);
    dm.LocalizeEndpointApis(3);
    dm.OpenInfoDataElementsFromDataBase();
    fill(dm);
    dm.OpenInfoDataElementsFromDataBase();

    using Fetch = catalog::TDtmGnZelto::TemplateFetch;
    // The reference: every row of the endpoint already on the client, one list per parent.
    dm.setTemplateFetch(Fetch::Grouped);
    const QString expected = dm.BuildJsonRequest();

    std::vector<double> perParent, grouped, inMemory, fetchOnly, walkOnly, floor;
    sqlite3 *direct = nullptr;
    if (!postgres && sqlite3_open_v2(dir.filePath(QStringLiteral("bench.db")).toUtf8().constData(),
                                     &direct, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open the database file");
    long perParentCalls = 0, groupedCalls = 0;
    QString perParentText, groupedText, memoryText;
    // The rows of the endpoint once, for the in-memory reference (the same query grouped builds
    // on).
    QList<catalog::TemplateItem> rows;
    {
        remote::SClientDataSet all;
        all.SetRemoteServer(&conn);
        all.SetProviderName(QStringLiteral("DtsPTemporal"));
        all.SetSQL({QStringLiteral("Select * from GN_DEAPI"),
                    QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
                    QStringLiteral("   and COD_ENDP = :P_COD_ENDP")});
        all.Params()
            .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_EMPR"))
            .SetAsInteger(1);
        all.Params()
            .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_ENDP"))
            .SetAsInteger(3);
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
    const auto lookup = [&dm](qint16 code) {
        const Variant v = dm.SClntInfoGnZelto->Lookup(QStringLiteral("COD_ENDP"), Variant(code),
                                                      QStringLiteral("NMB_ENDP"));
        return v.isNull() ? QString() : v.toString();
    };

    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        dm.setTemplateFetch(Fetch::PerParent);
        long before = calls;
        t.start();
        perParentText = dm.BuildJsonRequest();
        perParent.push_back(t.nsecsElapsed() / 1e6);
        perParentCalls = calls - before;

        dm.setTemplateFetch(Fetch::Grouped);
        before = calls;
        t.start();
        groupedText = dm.BuildJsonRequest();
        grouped.push_back(t.nsecsElapsed() / 1e6);
        groupedCalls = calls - before;

        {
            // The floor of the grouped way: the one query alone, and a walk of the open
            // element dataset reading the builder's columns.
            remote::SClientDataSet again;
            again.SetRemoteServer(&conn);
            again.SetProviderName(QStringLiteral("DtsPTemporal"));
            again.SetSQL({QStringLiteral("Select * from GN_DEAPI"),
                          QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
                          QStringLiteral("   and COD_ENDP = :P_COD_ENDP")});
            again.Params()
                .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_EMPR"))
                .SetAsInteger(1);
            again.Params()
                .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_ENDP"))
                .SetAsInteger(3);
            t.start();
            again.Open();
            fetchOnly.push_back(t.nsecsElapsed() / 1e6);
            remote::SClientDataSet *el = dm.SClntGnDeapiElements;
            const platform::Field &name = el->FieldByName(QStringLiteral("NMB_ITEM"));
            qsizetype chars = 0;
            t.start();
            for (el->First(); !el->Eof(); el->Next())
                chars += name.AsString().size();
            walkOnly.push_back(t.nsecsElapsed() / 1e6);
            if (chars == 0)
                std::printf("no names\n");
        }

        if (direct)
            floor.push_back(sqliteFloorMs(direct));

        t.start();
        catalog::GroupedTemplateSource source(rows);
        catalog::JsonRequestBuilder builder(source, lookup);
        memoryText = builder.buildJsonRequest();
        inMemory.push_back(t.nsecsElapsed() / 1e6);
    }

    const double ref = median(inMemory);
    std::printf("endpoint: %lld elements; %s; %d runs, medians\n",
                static_cast<long long>(rows.size()), postgres ? "PostgreSQL" : "SQLite", runs);
    std::printf("  in memory   %9.3f ms  1.00x  0 round trips\n", ref);
    std::printf("  grouped     %9.3f ms  %5.2fx  %ld round trips (element dataset already open)\n",
                median(grouped), median(grouped) / ref, groupedCalls);
    std::printf("    of which the query of %lld rows alone %9.3f ms; a walk of the element dataset "
                "%9.3f ms\n",
                static_cast<long long>(rows.size()), median(fetchOnly), median(walkOnly));
    if (!floor.empty())
        std::printf("    floor: sqlite3 reading the same rows in this process, no server %9.3f ms "
                    "%5.2fx\n",
                    median(floor), median(floor) / ref);
    std::printf("  per-parent  %9.3f ms  %5.2fx  %ld round trips\n", median(perParent),
                median(perParent) / ref, perParentCalls);
    sqlite3_close(direct);
    const bool same =
        perParentText == expected && groupedText == expected && memoryText == expected;
    std::printf("  texts %s (%lld characters)\n", same ? "identical" : "DIFFER",
                static_cast<long long>(expected.size()));
    return same ? 0 : 1;
}
