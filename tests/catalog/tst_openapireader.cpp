// Reading OpenAPI documents of several shapes into the catalog's requests, and refusing what the
// catalog cannot hold with a message that names the place.
#include "catalog/interop/OpenApiReader.h"

#include "platform/core/Exception.h"

#include <QTest>

// Hands whole OpenAPI texts to OpenApiReader::read in two data-driven tests. For each row of
// shapes_data(), shapes() flattens the one imported endpoint into a head string and a list of item
// lines and compares both with the row's. For each row of refused_data(), refused() expects read()
// to throw with a message containing the row's text. The json() helper and the body lambda built
// on it wrap fragments into a full document, so a row shows little beyond what it is about. Qt
// Test runs each _data slot before the slot it feeds.
class TstOpenApiReader : public QObject {
    Q_OBJECT

private slots:
    void shapes_data();
    void shapes();
    void refused_data();
    void refused();
};

using catalog::ImportedDocument;
using catalog::ImportedEndpoint;
using catalog::OpenApiReader;

namespace {

// "kind path type[=value][<endpoint.item]" per item, "/" between parent names.
QStringList itemsOf(const ImportedEndpoint &e) {
    QStringList out;
    // Runs parallel to e.items: paths[i] is the full path of item i. A parent must therefore stand
    // before its children. In the first row "edad" is item 5 with parent 4, so paths[4] turns it
    // into "cliente/edad". A negative parent marks a top-level item.
    QStringList paths;
    for (const catalog::ImportedItem &item : e.items) {
        const QString path = item.parent >= 0 ? paths[item.parent] + u'/' + item.name : item.name;
        paths << path;
        QString line = item.kind + u' ' + path + u' ' + item.type;
        // An item without a value gets no "=", which keeps it apart from an item whose value is an
        // empty string and whose line would end in a bare "=".
        if (item.value)
            line += u'=' + *item.value;
        if (item.source)
            line +=
                QStringLiteral("<%1.%2").arg(*item.source).arg(item.sourceItem.value_or(QString()));
        out << line;
    }
    return out;
}

// The server address ends in a slash while the rows expect it without one, since the resource
// brings its own. The text stops after a comma, so what follows must begin with a key.
const char kHead[] = "{\"openapi\":\"3.1.0\",\"info\":{\"title\":\"t\",\"version\":\"1\"},"
                     "\"servers\":[{\"url\":\"https://api.example.com/v1/\"}],";

// Closes just the outermost brace, the one kHead opens. The fragment has to balance its own braces
// and must not end in a comma.
QByteArray json(const char *rest) {
    return QByteArray(kHead) + rest + '}';
}

} // namespace

void TstOpenApiReader::shapes_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("endpoint"); // url resource auth body
    QTest::addColumn<QStringList>("items");

    // The query parameter ends up in the resource, while the Accept header and the path parameter
    // leave no item. Body values come from the media type's example where it has them; it lacks
    // "cliente", so "edad" takes 30 from its own schema. "ref" is bound to endpoint 7, and the
    // placeholder in the example must not show up as its value.
    QTest::newRow("nested objects, header, query, bearer from an endpoint")
        << json(R"("paths":{"/pagos/{id}":{"post":{"summary":"Crear pago",
             "x-gnzelto-token-from":{"endpoint":7,"item":"access_token"},
             "security":[{"b":[]}],
             "parameters":[{"name":"X-Canal","in":"header","schema":{"type":"string"},"example":"web"},
               {"name":"Accept","in":"header"},{"name":"vista","in":"query","required":true,"example":"corta"},
               {"name":"id","in":"path","required":true}],
             "requestBody":{"content":{"application/json":{"schema":{"type":"object","properties":{
               "nombre":{"type":"string"},"monto":{"type":"number"},"fecha":{"type":"string","format":"date"},
               "cliente":{"type":"object","properties":{"edad":{"type":"integer","example":30}}},
               "ref":{"type":"string","x-gnzelto-value-from":{"endpoint":7,"item":"id"}}}},
               "example":{"nombre":"Ana","monto":120.5,"fecha":"2026-12-24","ref":"{{x}}"}}}}}}},
             "components":{"securitySchemes":{"b":{"type":"http","scheme":"bearer"}}})")
        << "https://api.example.com/v1 /pagos/{id}?vista=corta R J token 7.access_token"
        << QStringList{"H X-Canal S=web",      "E nombre S=Ana", "E monto F=120.5",
                       "E fecha D=2026-12-24", "E cliente X",    "E cliente/edad I=30",
                       "E ref S<7.id"};
    // References are followed at three places: the request body, its schema and the array's
    // element. An element object gets no line of its own; its properties hang directly under the
    // array. The values 5 and 1.5 come from the element objects inside the example arrays.
    QTest::newRow("arrays in arrays and $refs")
        << json(
               R"("paths":{"/lotes":{"post":{"requestBody":{"$ref":"#/components/requestBodies/Lote"}}}},
             "components":{"requestBodies":{"Lote":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Lote"},
               "example":{"items":[{"codigo":5,"detalle":[{"valor":1.5}]}]}}}}},
               "schemas":{"Lote":{"type":"object","properties":{"items":{"type":"array","items":{"$ref":"#/components/schemas/Item"}}}},
               "Item":{"type":"object","properties":{"codigo":{"type":"integer"},"detalle":{"type":"array",
                 "items":{"type":"object","properties":{"valor":{"type":"number"}}}}}}}})")
        << "https://api.example.com/v1 /lotes N J"
        << QStringList{"E items A", "E items/codigo I=5", "E items/detalle A",
                       "E items/detalle/valor F=1.5"};
    // "a" is an integer in Base and a string in the second member, so it comes out as S, with the
    // first enum entry as its value. It keeps the first place it got from Base although the second
    // member lists "b" before it. The scheme is written "Basic" with a capital and must still be
    // recognised.
    QTest::newRow("allOf merges in order, a later member wins")
        << json(
               R"("paths":{"/alta":{"post":{"security":[{"basic":[]}],"requestBody":{"content":{"application/json":{"schema":{
             "allOf":[{"$ref":"#/components/schemas/Base"},{"type":"object","properties":{"b":{"type":"integer","default":2},"a":{"type":"string","enum":["x","y"]}}}]}}}}}}},
             "components":{"securitySchemes":{"basic":{"type":"http","scheme":"Basic"}},"schemas":{"Base":{"properties":{"a":{"type":"integer"}}}}})")
        << "https://api.example.com/v1 /alta B J" << QStringList{"E a S=x", "E b I=2"};
    // The server variable is replaced by its default, giving form.example.com. The quoted '007'
    // has to stay text: read as a number it would lose its zeros. The GET beside the POST is not
    // imported but leaves a note, which shapes() checks.
    QTest::newRow("form body in YAML, other methods left out")
        << QByteArray("openapi: 3.0.3\n"
                      "info: {title: t, version: '1'}\n"
                      "servers:\n  - url: 'https://{host}/api'\n    variables:\n      host: "
                      "{default: form.example.com}\n"
                      "paths:\n"
                      "  /empleados:\n"
                      "    get: {responses: {'200': {description: ok}}}\n"
                      "    post:\n"
                      "      operationId: altaEmpleado\n"
                      "      requestBody:\n"
                      "        content:\n"
                      "          application/x-www-form-urlencoded:\n"
                      "            schema:\n"
                      "              type: object\n"
                      "              properties:\n"
                      "                nombre: {type: string, example: 'José'}\n"
                      "                codigo: {type: string, example: '007'}\n"
                      "                edad: {type: integer, example: 30}\n")
        << "https://form.example.com/api /empleados N F"
        << QStringList{"E nombre S=José", "E codigo S=007", "E edad I=30"};
}
void TstOpenApiReader::shapes() {
    QFETCH(QByteArray, document);
    QFETCH(QString, endpoint);
    QFETCH(QStringList, items);
    ImportedDocument doc;
    try {
        doc = OpenApiReader::read(document);
    } catch (const platform::Exception &e) {
        QFAIL(qPrintable(e.message()));
    }
    // Must come before front(): QCOMPARE leaves the function on a mismatch, so an empty list is
    // never dereferenced.
    QCOMPARE(doc.endpoints.size(), 1);
    const ImportedEndpoint &e = doc.endpoints.front();
    QString head = e.url + u' ' + e.resource + u' ' + e.auth + u' ' + e.bodyFormat;
    // The token part is added just for endpoints that take their token from another one, as in
    // "token 7.access_token"; the other rows end with the body format.
    if (e.tokenSource)
        head +=
            QStringLiteral(" token %1.%2").arg(*e.tokenSource).arg(e.tokenItem.value_or(QString()));
    QCOMPARE(head, endpoint);
    QCOMPARE(itemsOf(e), items);
    // These checks hang on the row's name. Renaming the YAML row so that it no longer contains
    // "YAML" would skip them without a failure.
    if (QByteArray(QTest::currentDataTag()).contains("YAML")) {
        QCOMPARE(e.name, QStringLiteral("altaEmpleado"));
        QCOMPARE(doc.notes.size(), 1);
        QVERIFY(doc.notes.front().startsWith(QLatin1String("GET /empleados")));
    }
}

void TstOpenApiReader::refused_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    // Puts a schema in as the JSON body of POST /x. The six closing braces match the six opened
    // from "paths" to "application/json", and the default "{}" keeps the document valid when a row
    // needs no components.
    const auto body = [](const char *schema, const char *components = "{}") {
        return json(
            (QByteArray(
                 R"("paths":{"/x":{"post":{"requestBody":{"content":{"application/json":{"schema":)") +
             schema + "}}}}}},\"components\":" + components)
                .constData());
    };
    // The place in the message is the route taken from the operation through the references, not
    // the spot under components where the second reference is written.
    QTest::newRow("cyclic $ref")
        << body(
               R"({"$ref":"#/components/schemas/Nodo"})",
               R"({"schemas":{"Nodo":{"type":"object","properties":{"hijos":{"type":"array","items":{"$ref":"#/components/schemas/Nodo"}}}}}})")
        << "paths./x.post.requestBody.content.application/json.schema.properties.hijos.items: "
           "the reference \"#/components/schemas/Nodo\" is cyclic";
    QTest::newRow("$ref outside the document")
        << body(R"({"$ref":"https://evil.example.com/s.json"})") << "points outside the document";
    QTest::newRow("$ref to nothing")
        << body(R"({"$ref":"#/components/schemas/Falta"})") << "names nothing";
    QTest::newRow("oneOf")
        << body(R"({"type":"object","properties":{"a":{"oneOf":[{"type":"string"}]}}})")
        << "schema.properties.a: oneOf is not held";
    // The place ends in ".items" because the element type is what is refused, not the array: an
    // array of objects is accepted in shapes_data().
    QTest::newRow("array of strings")
        << body(
               R"({"type":"object","properties":{"tags":{"type":"array","items":{"type":"string"}}}})")
        << "schema.properties.tags.items: an array of strings";
    QTest::newRow("array of arrays")
        << body(
               R"({"type":"object","properties":{"m":{"type":"array","items":{"type":"array","items":{"type":"object"}}}}})")
        << "properties.m.items: an array of arrays";
    QTest::newRow("body not an object")
        << body(R"({"type":"array","items":{"type":"object"}})") << "the body is not an object";
    QTest::newRow("not JSON") << QByteArray("{\"openapi\": \"3.1.0\", ")
                              << "not valid JSON at byte";
    QTest::newRow("not YAML") << QByteArray("openapi: 3.1.0\npaths: [\n")
                              << "not valid YAML at line";
    // The document has a swagger key and no openapi key, so the refusal names openapi as the
    // place.
    QTest::newRow("Swagger 2.0") << QByteArray("swagger: '2.0'\n")
                                 << "openapi: version \"\" is not 3.0 or 3.1";
    QTest::newRow("no POST") << json(R"("paths":{"/x":{"get":{}}})") << "no POST operation";
    // Writes its own document instead of using json(), because kHead already supplies an absolute
    // server address.
    QTest::newRow("relative server")
        << QByteArray(R"({"openapi":"3.0.0","servers":[{"url":"/v1"}],"paths":{"/x":{"post":{}}}})")
        << "paths./x.post: the server address \"/v1\" is not an http or https address";
    QTest::newRow("api key in a cookie")
        << json(
               R"("paths":{"/x":{"post":{"security":[{"k":[]}]}}},"components":{"securitySchemes":{"k":{"type":"apiKey","in":"cookie","name":"s"}}})")
        << "components.securitySchemes.k: the security scheme (type \"apiKey\")";
    // Nests 1 + 70 = 71 objects, above the limit of 64. Each level costs two braces of JSON, so
    // the whole text is about 150 levels deep and stays under the document's own limit of 256;
    // otherwise the other message would appear.
    QTest::newRow("too deep")
        << body((QByteArray(R"({"type":"object","properties":{"a":)").repeated(1) +
                 QByteArray(R"({"type":"object","properties":{"a":)").repeated(70) +
                 QByteArray(R"({"type":"string"})") + QByteArray("}}").repeated(71))
                    .constData())
        << "the body nests deeper than 64 levels";
    QTest::newRow("JSON nested 10,000 levels")
        << QByteArray("{\"openapi\":\"3.1.0\",\"x\":" + QByteArray(10000, '[') +
                      QByteArray(10000, ']') + "}")
        << "the document nests deeper than 256 levels";
    // The brackets stand on the second line, which is the line the message has to name. Here the
    // refusal is reported as a YAML error, not as the 256-level message of the JSON row.
    QTest::newRow("YAML nested 10,000 levels")
        << QByteArray("openapi: 3.1.0\nx: " + QByteArray(10000, '[') + QByteArray(10000, ']') +
                      "\n")
        << "not valid YAML at line 2";
    QByteArray huge = json(R"("paths":{})");
    // Trailing spaces are legal in JSON, so the text stays well formed and its size alone is the
    // ground for refusal.
    huge.append(QByteArray(OpenApiReader::kMaxBytes, ' '));
    QTest::newRow("huge") << huge << "more than the 4194304 an import takes";
    // Aliases that would expand to 10^9 values.
    QByteArray bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each line refers ten times to the one before, nine repeats plus a last one without a comma.
    // So b stands for 100 scalars, c for 1,000 and f for 1,000,000, already past the limit, from a
    // text of a few hundred bytes.
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += QByteArray(1, c) + ": &" + c + " [" +
                (QByteArray("*") + char(c - 1) + ", ").repeated(9) + '*' + char(c - 1) + "]\n";
    QTest::newRow("YAML aliases") << bomb << "more than 500000 values";
}
void TstOpenApiReader::refused() {
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    try {
        OpenApiReader::read(document);
        // Reached when read() returns normally; QFAIL records the failure and leaves the function.
        QFAIL("the document was read");
    } catch (const platform::Exception &e) {
        // Looks for a part of the message, so a row may give just the telling fragment. The full
        // message is printed on a mismatch.
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TstOpenApiReader)
#include "tst_openapireader.moc"
