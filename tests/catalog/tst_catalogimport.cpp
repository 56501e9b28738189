// Importing OpenAPI documents into a group on a real gnzelto-server, SQLite and PostgreSQL:
// export, import and export again give the same document; a second import updates what the
// first created and keeps what users added; a refused change leaves nothing applied.
#include "tests/catalog/CatalogSession.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "catalog/CatalogInterop.h"
#include "catalog/export/CatalogExporter.h"
#include "catalog/export/ExportModel.h"

#include "remote/ServerObject.h"

#include "platform/core/Exception.h"

#include <QTest>

using platform::Variant;

// Every test has a _data slot that gives one row per database engine, and each row starts a
// CatalogSession of its own. No test sees the endpoints another one created, so codes such as 4 or
// 9 can be written out in the expectations.
class TstCatalogImport : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void reimportKeepsWhatUsersAdded_data();
    void reimportKeepsWhatUsersAdded();
    void refusedChangeLeavesNothing_data();
    void refusedChangeLeavesNothing();
};

namespace {

// Loads the group from the server at each call, so comparing two results compares what is stored,
// not what a dataset still holds in memory.
QString openApi(catalog::TDtmGnZelto &dm, int group) {
    return catalog::CatalogExporter::openApi(dm.LoadExportCatalog(group));
}

/// "path type value" of an endpoint's items, "/" between parent names, in SEC_ITEM order.
QStringList itemLines(catalog::TDtmGnZelto &dm, int endpoint) {
    // Selects by endpoint code, with 0 given as the group. The endpoint has to exist, because the
    // first entry of the result is used without a look at the size.
    const catalog::ExportCatalog c = dm.LoadExportCatalog(0, endpoint);
    QStringList out;
    const auto &items = c.endpoints.front().items;
    for (const catalog::ExportItem &item : items) {
        QString path = item.NMB_ITEM;
        // Climbs from the item to the top level, putting each parent's name in front, so "edad"
        // under "datos" becomes datos/edad. It counts on each parent being among the endpoint's
        // own items and on the chain having an end.
        for (auto up = item.SEC_ITCT; up;) {
            const auto parent = std::find_if(items.begin(), items.end(),
                                             [&](const auto &i) { return i.SEC_ITEM == *up; });
            path = parent->NMB_ITEM + u'/' + path;
            up = parent->SEC_ITCT;
        }
        // An item without a literal value shows "-", as "datos" does in "E datos X -". Items that
        // take their value from an endpoint look the same, so their source has to be compared
        // separately.
        out << item.TYP_ITEM + u' ' + path + u' ' + item.TYP_DATA + u' ' +
                   item.VAL_ITEM.value_or(QStringLiteral("-"));
    }
    return out;
}

// A template: %1 is the summary, %2 the example of "edad" and %3 further members of "datos". %3
// directly follows the closing brace of "edad", so a text put there must begin with a comma, and
// an empty one leaves the JSON valid.
const char kDocument[] = R"({"openapi":"3.0.3","info":{"title":"Altas","version":"1"},
  "servers":[{"url":"https://altas.example.com"}],
  "paths":{"/altas":{"post":{"summary":"%1","parameters":[{"name":"X-Canal","in":"header","example":"web"}],
    "requestBody":{"content":{"application/json":{"schema":{"type":"object","properties":{
      "nombre":{"type":"string","example":"Ana"},
      "datos":{"type":"object","properties":{"edad":{"type":"integer","example":%2}%3}}}}}}}}}}})";

} // namespace

// Adds the rows that the test reads as `engine`.
void TstCatalogImport::roundTrip_data() {
    testsupport::ServerHarness::addEngineRows();
}

// Group 10 of the demo (basic login, a bearer token and a value from it, arrays in arrays)
// plus an endpoint with a path parameter, a query, a header from an endpoint and a form body:
// exported, deleted, imported into the same group, exported again.
void TstCatalogImport::roundTrip() {
    QFETCH(QString, engine);
    CatalogSession s;
    if (!s.start(engine))
        GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
    // Comes back with the record still open for changes, so the token can be set before Post. The
    // address ends in a slash and the path begins with one, and the path has both a parameter and
    // a query, so the round trip has to keep all of these apart.
    remote::SClientDataSet *ep =
        s.endpoint(10, 9, "Consulta", QStringLiteral("https://pagos.example.com/"),
                   "/items/{id}?vista=corta&orden=1", "R", "F");
    s.set(ep, "AUT_TOKN", Variant("literal"));
    ep->Post();
    // Turns to the items of endpoint 9; the item() calls below add to that endpoint. The endpoint
    // itself is posted before this.
    s.items(10, 9);
    // No literal value and no parent: the last two arguments make the header take "id" from
    // endpoint 1.
    s.item(s.dm->SClntGnDepaiHeader, "X-Ref", "S", Variant::null(), Variant::null(),
           Variant(std::int16_t(1)), "id");
    s.item(s.dm->SClntGnDepaiHeader, "X-Lote", "I", Variant("7"));
    // The ampersand separates fields in a form body and the accent is outside ASCII, so a slip in
    // escaping or encoding would show as a difference between the exports.
    s.item(s.dm->SClntGnDeapiElements, "nombre", "S", Variant("José & hijos"));
    s.dm->OpenInfoAPISFromDataBase();

    const QString first = openApi(*s.dm, 10);
    // Removes the group's three endpoints, so that the import has to create everything from the
    // document alone. Each one is made the current endpoint before it is deleted.
    for (int code : {1, 2, 9}) {
        s.dm->LocalizeEndpointApis(code);
        s.dm->DeleteEndpointFromDataBase(code);
    }
    s.dm->OpenInfoAPISFromDataBase();
    const catalog::ImportReport created =
        catalog::CatalogInterop::importOpenApi(*s.dm, 10, first.toUtf8());
    // The endpoints return under their old codes 1, 2 and 9, though the demo's endpoint 3 is still
    // there and numbering from the next free code would give others. References such as the one
    // from X-Ref to endpoint 1 depend on that.
    QCOMPARE(created.created, (QList<qint16>{1, 2, 9}));
    // Equal as text, so nothing the export writes was lost, reordered or changed by the import.
    QCOMPARE(openApi(*s.dm, 10), first);

    // The same document over the endpoints it has just created. All three must be recognised and
    // reported as unchanged, with none updated or created a second time.
    const catalog::ImportReport again =
        catalog::CatalogInterop::importOpenApi(*s.dm, 10, first.toUtf8());
    QVERIFY(again.created.isEmpty());
    QVERIFY(again.updated.isEmpty());
    QCOMPARE(again.unchanged, (QList<qint16>{1, 2, 9}));
    QCOMPARE(openApi(*s.dm, 10), first);
}

void TstCatalogImport::reimportKeepsWhatUsersAdded_data() {
    testsupport::ServerHarness::addEngineRows();
}

void TstCatalogImport::reimportKeepsWhatUsersAdded() {
    QFETCH(QString, engine);
    CatalogSession s;
    if (!s.start(engine))
        GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
    // The first version of the document: "edad" has the example 30 and "datos" has no further
    // members.
    const QByteArray v1 = QString::fromLatin1(kDocument).arg("Alta", "30", "").toUtf8();
    const catalog::ImportReport first = catalog::CatalogInterop::importOpenApi(*s.dm, 20, v1);
    QCOMPARE(first.created, QList<qint16>{4}); // after the demo's 1 to 3
    // The header is item 0, followed by "nombre" 1, "datos" 2 and "edad" 3. The steps below rely
    // on these numbers.
    QCOMPARE(itemLines(*s.dm, 4), (QStringList{"H X-Canal S web", "E nombre S Ana", "E datos X -",
                                               "E datos/edad I 30"}));

    // What a user adds: an element under "datos", and a value taken from endpoint 1.
    s.items(20, 4);
    // The last argument is the parent, so 2 puts "nota" under "datos".
    s.item(s.dm->SClntGnDeapiElements, "nota", "S", Variant("mía"), Variant(std::int16_t(2)));
    // Headers are in a dataset of their own, so the first record among the elements is "nombre".
    // Edit works on the current record, hence the move before it.
    s.dm->SClntGnDeapiElements->First();
    s.dm->SClntGnDeapiElements->Edit();
    s.set(s.dm->SClntGnDeapiElements, "USE_ENDP", Variant("S"));
    s.set(s.dm->SClntGnDeapiElements, "END_CODE", Variant(std::int16_t(1)));
    s.set(s.dm->SClntGnDeapiElements, "VAL_ENDP", Variant("nombre"));
    s.dm->SClntGnDeapiElements->Post();

    // The second version changes the summary, raises the example to 31 and adds "correo" under
    // "datos".
    const QByteArray v2 =
        QString::fromLatin1(kDocument)
            .arg("Alta de clientes", "31", R"(,"correo":{"type":"string","format":"email"})")
            .toUtf8();
    const catalog::ImportReport second = catalog::CatalogInterop::importOpenApi(*s.dm, 20, v2);
    QVERIFY(second.created.isEmpty());
    // Endpoint 4 is updated although its summary, which becomes its name, has changed. The match
    // therefore does not rest on the name.
    QCOMPARE(second.updated, QList<qint16>{4});
    // "nombre" shows "-" because the link set by the user outlives the example "Ana", which the
    // document still has. "nota" is unknown to the document and stays, and "correo" is numbered
    // after it. "edad" has no such change by a user and takes the new 31.
    QCOMPARE(itemLines(*s.dm, 4),
             (QStringList{"H X-Canal S web", "E nombre S -", "E datos X -", "E datos/edad I 31",
                          "E datos/nota S mía", "E datos/correo S -"}));
    const catalog::ExportCatalog group = s.dm->LoadExportCatalog(20);
    QCOMPARE(group.endpoints.size(), 2); // Empleados and the import
    QCOMPARE(group.endpoints.back().NMB_ENDP, QStringLiteral("Alta de clientes"));
    // Item 1 is "nombre". itemLines does not show sources, so the link to endpoint 1 is compared
    // here.
    QCOMPARE(group.endpoints.back().items.at(1).END_CODE, std::optional<qint16>(1));
}

void TstCatalogImport::refusedChangeLeavesNothing_data() {
    testsupport::ServerHarness::addEngineRows();
}

// The endpoint's insert succeeds, its second item repeats the first's key: nothing stays.
void TstCatalogImport::refusedChangeLeavesNothing() {
    QFETCH(QString, engine);
    CatalogSession s;
    if (!s.start(engine))
        GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
    // A list of changes as the server takes it: each has a kind and the values by column name.
    // Code 77 is not in use, so this insert is valid on its own.
    const nlohmann::json endpoint =
        nlohmann::json::array({{{"kind", "insert"},
                                {"values",
                                 {{"ACT_USUA", "ADMIN"},
                                  {"ACT_HORA", "2026-12-24T10:00:00.000"},
                                  {"ACT_ESTA", "A"},
                                  {"COD_EMPR", 1},
                                  {"COD_ENDP", 77},
                                  {"COD_GRUP", 20},
                                  {"NMB_ENDP", "x"},
                                  {"MET_ENDP", "P"},
                                  {"URL_ENDP", "https://x.example.com"},
                                  {"RES_ENDP", "/x"},
                                  {"AUT_ENDP", "N"},
                                  {"DES_ENDP", "x"},
                                  {"BDY_FRMT", "J"},
                                  {"AUT_UENP", "N"}}}}});
    // COD_EMPR, COD_ENDP and SEC_ITEM form the key of an item, so sending this object twice makes
    // the second insert a duplicate.
    const nlohmann::json item = {{"ACT_USUA", "ADMIN"}, {"ACT_HORA", "2026-12-24T10:00:00.000"},
                                 {"ACT_ESTA", "A"},     {"COD_EMPR", 1},
                                 {"COD_ENDP", 77},      {"SEC_ITEM", 0},
                                 {"NMB_ITEM", "a"},     {"TYP_ITEM", "E"},
                                 {"TYP_DATA", "S"},     {"VAL_ITEM", "v"}};
    const nlohmann::json items = nlohmann::json::array(
        {{{"kind", "insert"}, {"values", item}}, {{"kind", "insert"}, {"values", item}}});
    // The command name is followed by pairs of a provider and its changes. The endpoint comes
    // before its items, so it is already inserted when the second item fails.
    const Variant request = Variant::arrayOf({Variant("AplicarCambios"), Variant("SPrvdrGnZelto"),
                                              Variant(QString::fromStdString(endpoint.dump())),
                                              Variant("SPrvdrGnDeapiElements"),
                                              Variant(QString::fromStdString(items.dump()))});
    // The second argument is an empty slot that the call fills with its answer.
    QList<Variant> args{request, Variant()};
    // The call itself returns 1 although the changes are refused. The refusal is reported in the
    // answer slot, so this value alone does not tell whether anything was applied.
    QCOMPARE(s.conn.AppServer().Invoke(QStringLiteral("Generic"), args).toInt(), 1);
    const QString error = platform::varToStr(args.at(1).at(0));
    // The text names the provider and the position of the change, counted from 1: the repeated
    // item is change 2.
    QVERIFY2(error.startsWith(QLatin1String("SPrvdrGnDeapiElements, change 2: ")),
             qPrintable(error));
    // Reads the endpoints again before the lookup, as the local rows would not tell what the
    // server kept. Finding no 77 shows that the insert that had succeeded was undone as well.
    s.dm->OpenInfoAPISFromDataBase();
    QVERIFY(s.dm->SClntInfoGnZelto
                ->Lookup(QStringLiteral("COD_ENDP"), Variant(77), QStringLiteral("COD_ENDP"))
                .isNull());

    // Another company's rows are refused as by the providers.
    nlohmann::json other = endpoint;
    // The same valid insert with only the company changed, so the company is the one reason left
    // for a refusal.
    other[0]["values"]["COD_EMPR"] = 2;
    QList<Variant> args2{Variant::arrayOf({Variant("AplicarCambios"), Variant("SPrvdrGnZelto"),
                                           Variant(QString::fromStdString(other.dump()))}),
                         Variant()};
    QCOMPARE(s.conn.AppServer().Invoke(QStringLiteral("Generic"), args2).toInt(), 1);
    QVERIFY(platform::varToStr(args2.at(1).at(0)).contains(QLatin1String("company 2")));
}

QTEST_GUILESS_MAIN(TstCatalogImport)
#include "tst_catalogimport.moc"
