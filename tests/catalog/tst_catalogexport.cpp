// The typed body from element trees (schema, example, placeholders, refused trees), shell quoting
// checked by a real shell, and the secrets left out of every format unless asked for.
#include "catalog/export/CatalogExporter.h"
#include "catalog/export/ExportRequest.h"
#include "catalog/export/TypedBody.h"

#include "platform/core/Exception.h"

#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using catalog::ExportItem;
using nlohmann::ordered_json;

// The list is a test data column, and addColumn and QFETCH carry it inside a QVariant, so the type
// has to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<ExportItem>)

namespace {

// Builds a body element ("E") whose value is a literal, with USE_ENDP "N". `sec` is the number
// that children repeat in their own `parent`; without a parent the element sits at the top level.
// A `value` of nullopt means the row stores no value, which is not the same as an empty text.
ExportItem element(qint16 sec, const char *name, const char *type, std::optional<QString> value,
                   std::optional<qint16> parent = std::nullopt) {
    ExportItem item;
    item.SEC_ITEM = sec;
    item.NMB_ITEM = QString::fromUtf8(name);
    item.TYP_ITEM = QStringLiteral("E");
    item.TYP_DATA = QString::fromLatin1(type);
    item.VAL_ITEM = std::move(value);
    item.USE_ENDP = QStringLiteral("N");
    item.SEC_ITCT = parent;
    return item;
}

// Starts from an element without a literal value and then switches it to take `item` from the
// answer of `endpoint`. USE_ENDP, END_CODE and VAL_ENDP belong together, so a row for this case
// sets all three.
ExportItem fromEndpoint(qint16 sec, const char *name, const char *type, qint16 endpoint,
                        const char *item, std::optional<qint16> parent = std::nullopt) {
    ExportItem e = element(sec, name, type, std::nullopt, parent);
    e.USE_ENDP = QStringLiteral("S");
    e.END_CODE = endpoint;
    e.VAL_ENDP = QString::fromLatin1(item);
    return e;
}

// Gives only the bare name, for example endpoint 1 and item "access_token" become e1_access_token.
// The double braces around it in the expected examples are added by TypedBody::build, not here.
QString placeholderName(qint16 endpoint, const QString &item) {
    return QStringLiteral("e%1_%2").arg(endpoint).arg(item);
}

} // namespace

class TstCatalogExport : public QObject {
    Q_OBJECT

private slots:
    // The expected schema and example are compact JSON compared as text, so the order of members
    // counts: "type" comes before "properties", and the properties follow the order of the rows.
    void typedBody_data() {
        QTest::addColumn<QList<ExportItem>>("items");
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("example");
        QTest::newRow("no elements")
            << QList<ExportItem>{} << QByteArray(R"({"type":"object","properties":{}})")
            << QByteArray("{}");
        // The type decides how the stored text is written: "42" becomes the number 42 and "120.50"
        // becomes 120.5. "12a" is no integer, so the example keeps it as a string while the schema
        // still says integer. A decimal without a value is shown as 0.
        QTest::newRow("scalars by type")
            << QList<ExportItem>{element(0, "n", "I", QStringLiteral("42")),
                                 element(1, "f", "F", QStringLiteral("120.50")),
                                 element(2, "s", "S", QStringLiteral("a \"b\"\n")),
                                 element(3, "d", "D", QStringLiteral("2026-12-24")),
                                 element(4, "texto", "I", QStringLiteral("12a")),
                                 element(5, "vacio", "F", std::nullopt)}
            << QByteArray(R"({"type":"object","properties":{"n":{"type":"integer"},)"
                          R"("f":{"type":"number"},"s":{"type":"string"},)"
                          R"("d":{"type":"string","format":"date"},"texto":{"type":"integer"},)"
                          R"("vacio":{"type":"number"}}})")
            << QByteArray("{\"n\":42,\"f\":120.5,\"s\":\"a \\\"b\\\"\\n\","
                          R"("d":"2026-12-24","texto":"12a",)"
                          R"("vacio":0})");
        // Headers take no part; nested rows come under their parents, whatever the row order.
        ExportItem header = element(9, "X-Canal", "S", QStringLiteral("web"));
        // element() makes body rows, so this one is turned into a header by hand. It stands
        // between the children of "items" to show that it neither appears in the body nor disturbs
        // the rows around it.
        header.TYP_ITEM = QStringLiteral("H");
        // The children of an array describe the one object it holds, so the example wraps them as
        // [{...}], and an array without children gives [{}]. Here "codigo" and "extra" hang under
        // row 0, and "nota" under row 2, which is "extra" itself, so it ends up two levels inside
        // "items".
        QTest::newRow("arrays and objects, nested")
            << QList<ExportItem>{element(0, "items", "A", std::nullopt),
                                 element(1, "codigo", "I", QStringLiteral("5"), 0),
                                 header,
                                 element(2, "extra", "X", std::nullopt, 0),
                                 element(3, "nota", "S", QStringLiteral("x"), 2),
                                 element(4, "vacia", "A", std::nullopt),
                                 element(5, "ultimo", "S", QStringLiteral("z"))}
            << QByteArray(R"({"type":"object","properties":{"items":{"type":"array","items":)"
                          R"({"type":"object","properties":{"codigo":{"type":"integer"},)"
                          R"("extra":{"type":"object","properties":{"nota":{"type":"string"}}}}}},)"
                          R"("vacia":{"type":"array","items":{"type":"object","properties":{}}},)"
                          R"("ultimo":{"type":"string"}}})")
            << QByteArray(R"({"items":[{"codigo":5,"extra":{"nota":"x"}}],"vacia":[{}],)"
                          R"("ultimo":"z"})");
        // A value from another endpoint is a quoted placeholder in the example even for the
        // integer "id", since bare braces would not be JSON. The schema keeps the real type and
        // records the source under x-gnzelto-value-from.
        QTest::newRow("values from endpoints")
            << QList<ExportItem>{fromEndpoint(0, "token", "S", 1, "access_token"),
                                 fromEndpoint(1, "id", "I", 7, "id")}
            << QByteArray(R"({"type":"object","properties":{"token":{"type":"string",)"
                          R"("x-gnzelto-value-from":{"endpoint":1,"item":"access_token"}},)"
                          R"("id":{"type":"integer","x-gnzelto-value-from":{"endpoint":7,)"
                          R"("item":"id"}}}})")
            << QByteArray(R"({"token":"{{e1_access_token}}","id":"{{e7_id}}"})");
    }
    void typedBody() {
        QFETCH(QList<ExportItem>, items);
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, example);
        // One call yields both the schema and the example. The naming function is passed in, so
        // the placeholder names are the caller's choice.
        const catalog::TypedBody body = catalog::TypedBody::build(items, placeholderName);
        // dump() without an argument writes no spaces or line breaks, which is the form the
        // expected texts are in.
        QCOMPARE(QByteArray::fromStdString(body.schema.dump()), schema);
        QCOMPARE(QByteArray::fromStdString(body.example.dump()), example);
        // The example is plain JSON for any parser.
        QVERIFY(!nlohmann::json::parse(body.example.dump(2), nullptr, false).is_discarded());
    }

    // Each row is a list that build must refuse, with the whole message expected. The number in
    // parentheses in a message is the SEC_ITEM of the offending row.
    void refusedTrees_data() {
        QTest::addColumn<QList<ExportItem>>("items");
        QTest::addColumn<QString>("message");
        // Row 0 exists, but its type is S, and only A and X elements can hold others.
        QTest::newRow("parent is a scalar")
            << QList<ExportItem>{element(0, "a", "S", QStringLiteral("v")),
                                 element(1, "b", "S", QStringLiteral("w"), 0)}
            << QStringLiteral("The element \"b\" (1) has the parent 0, which is not an A or X "
                              "element of the endpoint");
        // No row is numbered 7. The message is the same as for a scalar parent, because both cases
        // fail the same condition.
        QTest::newRow("parent missing")
            << QList<ExportItem>{element(1, "b", "S", QStringLiteral("w"), 7)}
            << QStringLiteral("The element \"b\" (1) has the parent 7, which is not an A or X "
                              "element of the endpoint");
        // Both rows are at the top level, so they would become the same key of one object. Their
        // different types do not make them distinct.
        QTest::newRow("same name twice")
            << QList<ExportItem>{element(0, "a", "S", QStringLiteral("v")),
                                 element(1, "a", "I", QStringLiteral("1"))}
            << QStringLiteral("Two members of one object are named \"a\"");
        // A chain in which each row is the only child of the one before it, so the repeated name
        // "n" never meets itself inside one object.
        QList<ExportItem> deep{element(0, "n0", "X", std::nullopt)};
        // The loop runs up to and including kMaxDepth. With a limit of 64 that makes rows 0 to 64,
        // which is 65 levels, and row 64 is the first one too deep. The expected message has 64
        // written out twice, so it must change together with the constant.
        for (qint16 i = 1; i <= catalog::TypedBody::kMaxDepth; ++i)
            deep.append(element(i, "n", "X", std::nullopt, qint16(i - 1)));
        QTest::newRow("too deep") << deep
                                  << QStringLiteral("The element \"n\" (64) nests deeper than 64 "
                                                    "levels");
    }
    void refusedTrees() {
        QFETCH(QList<ExportItem>, items);
        QFETCH(QString, message);
        try {
            catalog::TypedBody::build(items, placeholderName);
            // Reached only if build returns normally. Without it a tree that is wrongly accepted
            // would let the test pass, as nothing would be compared.
            QFAIL("the tree was accepted");
        } catch (const platform::Exception &e) {
            // The whole message is compared, not just a part, so a change of wording in build has
            // to be repeated in the rows above.
            QCOMPARE(e.message(), message);
        }
    }

    // Each row has one parent, so a loop never reaches a top-level element: rows stored in a
    // loop (1 under 2, 2 under 1) are left out and the rest is built.
    void storedLoopLeftOut() {
        // Rows 1 and 2 are each other's parent, and both have types that may hold children, so the
        // parent type rule does not refuse them. Row 3 is not in the loop itself but hangs under
        // row 1, so it cannot be reached from the top level either.
        const QList<ExportItem> items{
            element(0, "a", "S", QStringLiteral("v")), element(1, "b", "X", std::nullopt, 2),
            element(2, "c", "A", std::nullopt, 1), element(3, "d", "S", QStringLiteral("w"), 1)};
        const catalog::TypedBody body = catalog::TypedBody::build(items, placeholderName);
        // Only row 0 is left. The loop raises no exception and does not keep the build from
        // ending.
        QCOMPARE(QByteArray::fromStdString(body.example.dump()), QByteArray(R"({"a":"v"})"));
    }

    // Texts that a shell would change or split if they reached it unquoted.
    void shellQuote_data() {
        QTest::addColumn<QString>("text");
        // An apostrophe ends a single-quoted shell word, so it is the character that plain single
        // quotes cannot carry.
        QTest::newRow("quote") << QStringLiteral("it's");
        // Unquoted, the shell would put in the home directory, run id twice, drop the backslash
        // and the double quotes, and match the wildcards against file names.
        QTest::newRow("expansions") << QStringLiteral("$HOME `id` $(id) \\ \"x\" * ?");
        QTest::newRow("line break and tab") << QStringLiteral("a\nb\tc '' '");
        // This QString is null, which QCOMPARE takes as equal to the empty text read back from the
        // process.
        QTest::newRow("empty") << QString();
    }
    // Lets a real shell undo the quoting: whatever the script prints must be the text that went
    // in.
    void shellQuote() {
        QFETCH(QString, text);
        QProcess sh;
        // The quoted text becomes part of the script given to -c, so the shell parses it as it
        // would a pasted command. printf %s prints its argument without reading escapes in it and
        // without adding a line break, so the output can be compared directly.
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("printf %s ") + catalog::CatalogExporter::shellQuote(text)});
        // False also when /bin/sh cannot be started, so a missing shell fails here and not as a
        // confusing difference in the text.
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }

    void secretsOnlyWhenAsked_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("postman") << QStringLiteral("postman");
        QTest::newRow("curl") << QStringLiteral("curl");
        QTest::newRow("bruno") << QStringLiteral("bruno");
        QTest::newRow("openapi") << QStringLiteral("openapi");
    }
    // Builds a small catalog in memory, without a server, and exports it twice in the format of
    // the row: once with secrets as variables and once with them included. The secret values are
    // words that occur nowhere else in the catalog, so finding one in the output can only mean
    // that it was written out.
    void secretsOnlyWhenAsked() {
        QFETCH(QString, format);
        catalog::ExportCatalog c;
        c.company = 1;
        c.title = QStringLiteral("t");
        c.groups = {{10, QStringLiteral("G"), QStringLiteral("g")}};
        // Lists each endpoint's code and name. The entry for the third endpoint is appended
        // further down, so that the directory and `endpoints` agree.
        c.directory = {{1, QStringLiteral("Login")}, {2, QStringLiteral("Pago")}};
        catalog::ExportEndpoint basic;
        basic.COD_ENDP = 1;
        basic.COD_GRUP = 10;
        basic.NMB_ENDP = QStringLiteral("Login");
        basic.MET_ENDP = QStringLiteral("P");
        basic.URL_ENDP = QStringLiteral("http://127.0.0.1:1");
        basic.RES_ENDP = QStringLiteral("/a");
        basic.AUT_ENDP = QStringLiteral("B");
        basic.AUT_USUA = QStringLiteral("quillon");
        basic.AUT_PASS = QStringLiteral("PASS-SECRET");
        basic.BDY_FRMT = QStringLiteral("N");
        // A copy of the basic endpoint, changed to bearer. The copy brings the user and password
        // along, so they are reset below; after that PASS-SECRET belongs to endpoint 1 alone and
        // TOKEN-SECRET to endpoint 2 alone.
        catalog::ExportEndpoint bearer = basic;
        bearer.COD_ENDP = 2;
        bearer.NMB_ENDP = QStringLiteral("Pago");
        bearer.RES_ENDP = QStringLiteral("/b");
        bearer.AUT_ENDP = QStringLiteral("R");
        bearer.AUT_USUA.reset();
        bearer.AUT_PASS.reset();
        bearer.AUT_TOKN = QStringLiteral("TOKEN-SECRET");
        // A second endpoint named "Pago" gets variables of its own.
        catalog::ExportEndpoint twin = bearer;
        twin.COD_ENDP = 3;
        twin.RES_ENDP = QStringLiteral("/c");
        twin.AUT_TOKN = QStringLiteral("TWIN-SECRET");
        c.directory.append({3, QStringLiteral("Pago")});
        c.endpoints = {basic, bearer, twin};
        // Gives each format as one text. Bruno yields several files, so their names and contents
        // are joined and a secret would be found in either. openApi takes no policy, so its text
        // is the same for both.
        const auto text = [&](catalog::SecretPolicy secrets) {
            if (format == QLatin1String("postman"))
                return catalog::CatalogExporter::postman(c, secrets);
            if (format == QLatin1String("curl"))
                return catalog::CatalogExporter::curl(c, secrets);
            if (format == QLatin1String("openapi"))
                return catalog::CatalogExporter::openApi(c);
            QString all;
            for (const auto &file : catalog::CatalogExporter::bruno(c, secrets))
                all += file.first + u'\n' + file.second;
            return all;
        };
        const QString left = text(catalog::SecretPolicy::AsVariables);
        QVERIFY(!left.contains(QLatin1String("PASS-SECRET")));
        QVERIFY(!left.contains(QLatin1String("TOKEN-SECRET")));
        // The OpenAPI export has no choice of policy, so there are no variable names to look for
        // and no second text with the secrets included.
        if (format == QLatin1String("openapi"))
            return;
        // Variable names come from the endpoint's name in lower case. "Login" occurs once and
        // gives login_password; "Pago" occurs twice, so the code is put in and gives pago_2_token
        // and pago_3_token.
        QVERIFY(left.contains(QLatin1String("login_password")));
        QVERIFY(left.contains(QLatin1String("pago_2_token")));
        QVERIFY(left.contains(QLatin1String("pago_3_token")));
        QVERIFY(!left.contains(QLatin1String("TWIN-SECRET")));
        // The same catalog with the other policy. This shows that the secrets were present all
        // along and were held back above by the policy, not lost on the way.
        const QString kept = text(catalog::SecretPolicy::Included);
        QVERIFY(kept.contains(QLatin1String("PASS-SECRET")));
        QVERIFY(kept.contains(QLatin1String("TOKEN-SECRET")));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TstCatalogExport)
#include "tst_catalogexport.moc"
