/*
 * Fixes the exact text a template renders to, down to tabs and line ends, and checks that this
 * text is valid JSON. Small row tables are rendered through a source that counts its queries, and
 * in several tests also through one that groups the rows beforehand; both must agree. The query
 * counts show how often the builder goes back to the source: once for each array or extended
 * element it opens. Further tests cover escaping, loops between elements, nesting far beyond what
 * recursion could handle, large tables and a source that throws.
 */
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "tests/catalog/TemplateTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

using catalog::GroupedTemplateSource;
using catalog::JsonRequestBuilder;
using catalog::TemplateItem;
using catalog::TemplateSource;
using Items = QList<TemplateItem>;

// Lets the data functions keep whole row lists in a test column.
Q_DECLARE_METATYPE(Items)

namespace {

// Endpoint directory of the fixtures: 7 is "Login"; 9 was deleted.
QString directoryName(qint16 code) {
    return code == 7 ? QStringLiteral("Login") : QString();
}

QString render(TemplateSource &source) {
    return JsonRequestBuilder(source, directoryName).buildJsonRequest();
}

// The object is written even when parsing fails; it is then empty, so nothing from an earlier call
// is left in it.
bool isJsonObject(const QString &text, QJsonObject *object = nullptr) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (object)
        *object = doc.object();
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// The test class has a slot of the same name that hides this function, so the slots call it as
// ::workedExample().
Items workedExample() {
    return rows({Row(0, "nombre", "S").value("Ana"), Row(1, "token", "S").endpoint(7, "Login"),
                 Row(2, "items", "A"), Row(3, "codigo", "I").value("5").parent(2)});
}

} // namespace

class TstJsonRequestBuilder : public QObject {
    Q_OBJECT
private slots:
    void workedExample_data();
    void workedExample();
    void layout_data();
    void layout();
    void nestedForms();
    void escaping_data();
    void escaping();
    void extendedElementsAreObjects();
    void loops_data();
    void loops();
    void unreachableLoopContributesNothing();
    void deepNesting_data();
    void deepNesting();
    void manyItems();
    void serverErrorPropagates();
};

void TstJsonRequestBuilder::workedExample_data() {
    QTest::addColumn<bool>("grouped");
    QTest::newRow("query per array") << false;
    QTest::newRow("grouped rows") << true;
}

void TstJsonRequestBuilder::workedExample() {
    QFETCH(bool, grouped);
    const QString expected = workedExampleText();
    TableSource table(::workedExample());
    GroupedTemplateSource groupedSource(table.allRows());
    // Reset after allRows(), so that only the queries made while rendering are counted.
    table.queries = 0;
    const QString text = grouped ? render(groupedSource) : render(table);
    QCOMPARE(text, expected);
    // One line each for the opening brace, "nombre", "token" and the start of "items", three for
    // its object, then a blank line, the closing bracket, another blank line and the closing
    // brace: 11.
    QCOMPARE(text.split(QStringLiteral("\r\n")).size(), 11);
    // "items" is the only array, so its children take one query. The grouped source already holds
    // them and never goes back to the table.
    QCOMPARE(table.queries, grouped ? 0 : 1);
    QVERIFY(isJsonObject(text));
}

// The layout rules behind the expected texts: lines end in CRLF; a top-level member has one tab;
// inside an object a scalar has three tabs and a container two; the braces of an object have two
// tabs at any depth. An array always shows exactly one object, made of its children.
void TstJsonRequestBuilder::layout_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<QString>("expected");

    // The line for the members stays, empty, between the two braces.
    QTest::newRow("no elements") << Items{} << "{\r\n\r\n}";
    QTest::newRow("single scalar")
        << rows({Row(0, "a", "S").value("1")}) << "{\r\n\t\"a\":\"1\"\r\n}";
    QTest::newRow("two scalars") << rows({Row(0, "a", "S").value("1"),
                                          Row(1, "b", "F").value("2.5")})
                                 << "{\r\n\t\"a\":\"1\",\r\n\t\"b\":\"2.5\"\r\n}";
    QTest::newRow("every scalar type is a string")
        << rows({Row(0, "i", "I").value("1"), Row(1, "f", "F").value("1.5"),
                 Row(2, "d", "D").value("2026-01-31")})
        << "{\r\n\t\"i\":\"1\",\r\n\t\"f\":\"1.5\",\r\n\t\"d\":\"2026-01-31\"\r\n}";
    QTest::newRow("empty array") << rows({Row(0, "a", "A")})
                                 << "{\r\n\t\"a\":[\r\n\t\t{\r\n\r\n\t\t}\r\n\r\n\t]\r\n\r\n}";
    // The text of an array ends with its own line break, so the comma that follows stands alone on
    // a line. When nothing follows, as in the previous case, that line is blank.
    QTest::newRow("array then scalar")
        << rows({Row(0, "a", "A"), Row(1, "b", "S").value("x")})
        << "{\r\n\t\"a\":[\r\n\t\t{\r\n\r\n\t\t}\r\n\r\n\t]\r\n,\r\n\t\"b\":\"x\"\r\n}";
    QTest::newRow("array with two children")
        << rows({Row(0, "a", "A"), Row(1, "x", "S").value("1").parent(0),
                 Row(2, "y", "S").value("2").parent(0)})
        << "{\r\n\t\"a\":[\r\n\t\t{\r\n\t\t\t\"x\":\"1\",\r\n\t\t\t\"y\":\"2\"\r\n\t\t}\r\n\r\n\t]"
           "\r\n\r\n}";
    // Indentation does not grow with depth: the inner array's object has the same two tabs as the
    // outer one, and both brackets close after one tab.
    QTest::newRow("array in array")
        << rows({Row(0, "items", "A"), Row(1, "list", "A").parent(0),
                 Row(2, "c", "S").value("v").parent(1)})
        << "{\r\n\t\"items\":[\r\n\t\t{\r\n\t\t\"list\":[\r\n\t\t{\r\n\t\t\t\"c\":\"v\"\r\n\t\t}"
           "\r\n\r\n\t]\r\n\r\n\t\t}\r\n\r\n\t]\r\n\r\n}";
    QTest::newRow("nested array then nested scalar")
        << rows({Row(0, "items", "A"), Row(1, "list", "A").parent(0),
                 Row(2, "c", "S").value("v").parent(0)})
        << "{\r\n\t\"items\":[\r\n\t\t{\r\n\t\t\"list\":[\r\n\t\t{\r\n\r\n\t\t}\r\n\r\n\t]\r\n,"
           "\r\n\t\t\t\"c\":\"v\"\r\n\t\t}\r\n\r\n\t]\r\n\r\n}";
    // The skipped rows stand before and after "a" on purpose. A separator placed by row position
    // instead of by members written would leave a stray comma.
    QTest::newRow("nested rows give no top-level member nor separator")
        << rows({Row(5, "orphan", "S").value("o").parent(40), Row(0, "a", "S").value("1"),
                 Row(1, "child", "S").value("c").parent(2), Row(3, "orphan2", "A").parent(41)})
        << "{\r\n\t\"a\":\"1\"\r\n}";
    QTest::newRow("only nested rows")
        << rows({Row(1, "child", "S").value("c").parent(2)}) << "{\r\n\r\n}";
    QTest::newRow("null USE_ENDP without value is empty")
        << rows({Row(0, "a", "S")}) << "{\r\n\t\"a\":\"\"\r\n}";
    QTest::newRow("USE_ENDP N without value is empty")
        << rows({Row(0, "a", "S").use("N")}) << "{\r\n\t\"a\":\"\"\r\n}";
    QTest::newRow("empty literal")
        << rows({Row(0, "a", "S").value("")}) << "{\r\n\t\"a\":\"\"\r\n}";
    QTest::newRow("endpoint name")
        << rows({Row(0, "t", "S").endpoint(7, "Login")}) << "{\r\n\t\"t\":\"Login\"\r\n}";
    QTest::newRow("literal wins over endpoint")
        << rows({Row(0, "t", "S").endpoint(7, "Login").value("lit")})
        << "{\r\n\t\"t\":\"lit\"\r\n}";
    // The row has a code but no name, so directoryName(7) supplies "Login". The next case uses
    // code 9, which the directory does not know, and gets an empty string.
    QTest::newRow("endpoint without calculated name is looked up")
        << rows({Row(0, "t", "S").endpoint(7)}) << "{\r\n\t\"t\":\"Login\"\r\n}";
    QTest::newRow("deleted endpoint shows empty")
        << rows({Row(0, "t", "S").endpoint(9)}) << "{\r\n\t\"t\":\"\"\r\n}";
    QTest::newRow("endpoint code with USE_ENDP N is not used")
        << rows({Row(0, "t", "S").endpoint(7, "Login").use("N")}) << "{\r\n\t\"t\":\"\"\r\n}";
    QTest::newRow("nested endpoint shows the top level's placeholder")
        << rows({Row(0, "a", "A"), Row(1, "t", "S").endpoint(7).parent(0)})
        << "{\r\n\t\"a\":[\r\n\t\t{\r\n\t\t\t\"t\":\"Login\"\r\n\t\t}\r\n\r\n\t]\r\n\r\n}";
    // An extended element is written as the bare object, without brackets, starting on the line
    // after its name.
    QTest::newRow("extended without children")
        << rows({Row(0, "c", "X")}) << "{\r\n\t\"c\":\r\n\t\t{\r\n\r\n\t\t}\r\n\r\n}";
    QTest::newRow("extended with a child, then a scalar")
        << rows({Row(0, "cliente", "X"), Row(1, "rut", "S").value("1").parent(0),
                 Row(2, "b", "S").value("2")})
        << "{\r\n\t\"cliente\":\r\n\t\t{\r\n\t\t\t\"rut\":\"1\"\r\n\t\t}\r\n,\r\n\t\"b\":"
           "\"2\"\r\n}";
    QTest::newRow("extended in array") << rows({Row(0, "a", "A"), Row(1, "x", "X").parent(0),
                                                Row(2, "v", "S").value("1").parent(1)})
                                       << "{\r\n\t\"a\":[\r\n\t\t{\r\n\t\t\"x\":\r\n\t\t{"
                                          "\r\n\t\t\t\"v\":\"1\"\r\n\t\t}\r\n\r\n\t\t}"
                                          "\r\n\r\n\t]\r\n\r\n}";
}

void TstJsonRequestBuilder::layout() {
    QFETCH(Items, items);
    QFETCH(QString, expected);
    TableSource table(items);
    const QString text = render(table);
    QCOMPARE(text, expected);
    // Guards the expected texts as well: a mistake in one that broke the JSON would fail here even
    // if the builder agreed with it.
    QVERIFY2(isJsonObject(text), qPrintable(text));
    GroupedTemplateSource grouped(items);
    QCOMPARE(render(grouped), expected);
}

void TstJsonRequestBuilder::nestedForms() {
    TableSource table(::workedExample());
    JsonRequestBuilder builder(table, directoryName);
    const QString object = workedExampleItemsText();
    // The nested form can be had by item number, where the builder fetches the children itself, or
    // from rows already fetched. Both give the object alone, with its two-tab braces and a final
    // line break.
    QCOMPARE(builder.getJSonFromExtendedType(2), object);
    QCOMPARE(builder.buildJsonRequest(table.childrenOf(2)), object);
    // A number that no row has is not an error; it gives an empty object.
    QCOMPARE(builder.getJSonFromExtendedType(99), QStringLiteral("\t\t{\r\n\r\n\t\t}\r\n"));
    QVERIFY(isJsonObject(object));
    // The nested form of the dataset argument takes every row, parent or not.
    QCOMPARE(builder.buildJsonRequest(
                 rows({Row(3, "codigo", "I").value("5").parent(8), Row(4, "x", "S").value("y")})),
             QStringLiteral("\t\t{\r\n\t\t\t\"codigo\":\"5\",\r\n\t\t\t\"x\":\"y\"\r\n\t\t}\r\n"));
}

void TstJsonRequestBuilder::escaping_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "abc"
                           << "\"abc\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\\\"b\"";
    QTest::newRow("backslash") << "c:\\x\\"
                               << "\"c:\\\\x\\\\\"";
    QTest::newRow("short forms") << "\b\f\n\r\t"
                                 << "\"\\b\\f\\n\\r\\t\"";
    // Built from a QChar because a C string literal would end at the NUL.
    QTest::newRow("nul") << QString(QChar(0)) << "\"\\u0000\"";
    // Controls without a short form become four hexadecimal digits, with the letters in upper
    // case.
    QTest::newRow("other controls")
        << QString::fromUtf16(u"\x01\x0b\x1f") << "\"\\u0001\\u000B\\u001F\"";
    // The slash, DEL and non-ASCII characters are left as they are.
    QTest::newRow("not escaped") << QString::fromUtf16(u"/ \x7f ñ €")
                                 << QString::fromUtf16(u"\"/ \x7f ñ €\"");
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TstJsonRequestBuilder::escaping() {
    QFETCH(QString, raw);
    QFETCH(QString, escaped);
    QCOMPARE(JsonRequestBuilder::jsonString(raw), escaped);

    // The same escaping for names and values, and the text reads back as what was stored.
    TableSource table(rows({Row(0, raw, "S").value(raw), Row(1, "arr", "A"),
                            Row(2, raw, "S").endpoint(9, raw).parent(1)}));
    // Row 2 takes its text from the calculated name. Code 9 is not in the directory, so the text
    // can only have come from the row.
    const QString text = render(table);
    QVERIFY(text.contains(QStringLiteral("\t") + escaped + u':' + escaped));
    // Three tabs mark the member inside the object of "arr".
    QVERIFY(text.contains(QStringLiteral("\t\t\t") + escaped + u':' + escaped));
    QJsonObject object;
    QVERIFY2(isJsonObject(text, &object), qPrintable(text));
    QCOMPARE(object.value(raw).toString(), raw);
    QCOMPARE(object.value("arr").toArray().at(0).toObject().value(raw).toString(), raw);
}

void TstJsonRequestBuilder::extendedElementsAreObjects() {
    // The members of an "X" are those of an array's object; an "X" may hold arrays and be held.
    TableSource table(
        rows({Row(0, "cliente", "X"), Row(1, "rut", "S").value("1").parent(0),
              Row(2, "telefonos", "A").parent(0), Row(3, "numero", "S").value("9").parent(2),
              Row(4, "direccion", "X").parent(2), Row(5, "calle", "S").value("Sur").parent(4),
              Row(6, "fin", "S")}));
    QJsonObject object;
    const QString text = render(table);
    QVERIFY2(isJsonObject(text, &object), qPrintable(text));
    const QJsonObject cliente = object.value("cliente").toObject();
    QCOMPARE(cliente.value("rut").toString(), QStringLiteral("1"));
    const QJsonObject telefono = cliente.value("telefonos").toArray().at(0).toObject();
    QCOMPARE(telefono.value("numero").toString(), QStringLiteral("9"));
    QCOMPARE(telefono.value("direccion").toObject().value("calle").toString(),
             QStringLiteral("Sur"));
    QCOMPARE(object.value("fin").toString(), QString());
    // Reading a missing member also gives an empty string, so the list of keys is what proves that
    // "fin" was written. QJsonObject returns its keys sorted.
    QCOMPARE(object.keys(), QStringList({"cliente", "fin"}));
    // One query for each of "cliente", "telefonos" and "direccion"; scalars need none.
    QCOMPARE(table.queries, 3);
}

// An empty "elements" column means that the element dataset equals the table. A stale dataset
// shows a looped element at the top level, which is how the whole template can run into a loop at
// all.
void TstJsonRequestBuilder::loops_data() {
    QTest::addColumn<Items>("elements"); // the client's element dataset
    QTest::addColumn<Items>("table");    // the server's rows
    QTest::addColumn<int>("entry");      // -1: the whole template; else the nested form of it
    QTest::addColumn<int>("queries");

    // Opening 2 takes one query, which returns "v" and 2 itself. Since 2 is already open, it is
    // cut without a second query.
    const Items selfLoop =
        rows({Row(2, "a", "A").parent(2), Row(3, "v", "S").value("1").parent(2)});
    QTest::newRow("self-parent, nested form") << Items{} << selfLoop << 2 << 1;
    QTest::newRow("self-parent, stale top level")
        << rows({Row(2, "a", "A")}) << selfLoop << -1 << 1;
    // Opening 2 finds 3, and opening 3 finds "v" and 2 again. The cut comes there, after two
    // queries.
    const Items twoCycle = rows({Row(2, "a", "A").parent(3), Row(3, "b", "X").parent(2),
                                 Row(4, "v", "S").value("1").parent(3)});
    QTest::newRow("2-cycle, nested form") << Items{} << twoCycle << 2 << 2;
    QTest::newRow("2-cycle, stale top level")
        << rows({Row(2, "a", "A"), Row(3, "b", "X").parent(2)}) << twoCycle << -1 << 2;
    // Starting at 4, the queries are for 4, 5, 2, 3 and 6. The one for 3 returns 4, which is cut,
    // and "e" (6) lies outside the loop and opens normally as empty: five queries. Starting at 2
    // opens the same five elements.
    const Items longCycle =
        rows({Row(2, "a", "A").parent(5), Row(3, "b", "A").parent(2), Row(4, "c", "X").parent(3),
              Row(5, "d", "A").parent(4), Row(6, "e", "A").parent(4)});
    QTest::newRow("4-cycle, nested form") << Items{} << longCycle << 4 << 5;
    QTest::newRow("4-cycle, stale top level")
        << rows({Row(2, "a", "A"), Row(9, "z", "S").value("z")}) << longCycle << -1 << 5;
    // The cut goes by item number, not by row: "dup" is another row, but its number 2 is already
    // open.
    QTest::newRow("repeated item number")
        << Items{} << rows({Row(2, "a", "A"), Row(2, "dup", "A").parent(2)}) << -1 << 1;
}

void TstJsonRequestBuilder::loops() {
    QFETCH(Items, elements);
    QFETCH(Items, table);
    QFETCH(int, entry);
    QFETCH(int, queries);
    TableSource source(elements.isEmpty() ? table : elements, table);
    JsonRequestBuilder builder(source, directoryName);
    const QString text =
        entry < 0 ? builder.buildJsonRequest() : builder.getJSonFromExtendedType(qint16(entry));
    QVERIFY2(isJsonObject(text), qPrintable(text));
    // Every case contains a loop, so every text must show the marker.
    QVERIFY2(text.contains(u"\"$ciclo\":\""), qPrintable(text));
    QCOMPARE(source.queries, queries);

    GroupedTemplateSource grouped(elements.isEmpty() ? table : elements, table);
    JsonRequestBuilder fromGroups(grouped, directoryName);
    QCOMPARE(entry < 0 ? fromGroups.buildJsonRequest()
                       : fromGroups.getJSonFromExtendedType(qint16(entry)),
             text);
}

void TstJsonRequestBuilder::unreachableLoopContributesNothing() {
    // With a consistent element dataset, a loop has no top-level row: like an orphan it is left
    // out.
    TableSource source(rows({Row(0, "a", "S").value("1"), Row(2, "x", "A").parent(3),
                             Row(3, "y", "A").parent(2), Row(4, "z", "S").parent(3)}));
    QCOMPARE(render(source), QStringLiteral("{\r\n\t\"a\":\"1\"\r\n}"));
    // The only top-level row is a scalar, so the builder never asks for children.
    QCOMPARE(source.queries, 0);

    // Where the cut was made, exactly: the repeated item's object holds only the marker.
    TableSource stale(rows({Row(2, "a", "A")}), rows({Row(2, "a", "A").parent(2)}));
    // The outer "a" is opened, and its child "a" has the same number. The marker's value is that
    // item number, written as a string.
    QCOMPARE(render(stale), QStringLiteral("{\r\n\t\"a\":[\r\n\t\t{\r\n\t\t\"a\":[\r\n\t\t{\r\n"
                                           "\t\t\t\"$ciclo\":\"2\"\r\n\t\t}\r\n\r\n\t]\r\n"
                                           "\r\n\t\t}\r\n\r\n\t]\r\n\r\n}"));
}

// Item numbers are 16-bit and the leaf is numbered with the depth itself, so a depth must stay at
// or below 32767.
void TstJsonRequestBuilder::deepNesting_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("type");
    QTest::newRow("1,000 arrays") << 1000 << "A";
    QTest::newRow("1,000 extended") << 1000 << "X";
    QTest::newRow("10,000 arrays") << 10000 << "A";
}

void TstJsonRequestBuilder::deepNesting() {
    QFETCH(int, depth);
    QFETCH(QString, type);
    Items chain;
    // Each row is the child of the one before it; row 0 alone has no parent and starts the chain.
    for (int i = 0; i < depth; ++i) {
        Row row(qint16(i), QStringLiteral("n%1").arg(i), type);
        if (i > 0)
            row.parent(qint16(i - 1));
        chain.append(row);
    }
    chain.append(Row(qint16(depth), "hoja", "S").value("x").parent(qint16(depth - 1)));

    // A small stack: a builder that recursed per level would overflow it, more so under ASan.
    TableSource table(chain);
    QString text;
    QThread *thread = QThread::create([&] { text = render(table); });
    // The size has to be set before start() to take effect. Spread over 10,000 levels, 256 KiB is
    // about 26 bytes a level, too little for a call frame each.
    thread->setStackSize(256 * 1024);
    thread->start();
    // The lambda writes to text and reads table by reference, so neither may be touched here until
    // the thread has finished. QThread::create() leaves the deletion to the caller.
    QVERIFY(thread->wait());
    delete thread;

    // One query for each container in the chain; the scalar at the end adds none.
    QCOMPARE(table.queries, depth);
    QVERIFY(text.endsWith(QStringLiteral("\r\n}")));
    QCOMPARE(int(text.count(u"\t\t\t\"hoja\":\"x\"")), 1);
    // One object per level shows that no level was dropped or written twice.
    QCOMPARE(int(text.count(u"\t\t{\r\n")), depth);
    QVERIFY(!text.contains(u"$ciclo"));
    // Deeper than QJsonDocument's nesting limit; nlohmann's parser does not recurse.
    QVERIFY(nlohmann::json::accept(text.toStdString()));
    GroupedTemplateSource grouped(chain);
    QCOMPARE(render(grouped), text);
}

void TstJsonRequestBuilder::manyItems() {
    Items flat;
    for (int i = 0; i < 10000; ++i)
        flat.append(Row(qint16(i), QStringLiteral("m%1").arg(i), "I").value(QString::number(i)));
    TableSource table(flat);
    QJsonObject object;
    QVERIFY(isJsonObject(render(table), &object));
    // The names are all different, so a lost or merged member would lower this count.
    QCOMPARE(int(object.size()), 10000);
    QCOMPARE(object.value("m9999").toString(), QStringLiteral("9999"));

    // 100 arrays of 99 children each.
    Items wide;
    // Parents are numbered 0, 100, up to 9900, and the children take the 99 numbers after each, so
    // all 10,000 numbers are distinct and the largest is 9999.
    for (int a = 0; a < 100; ++a) {
        const qint16 parent = qint16(a * 100);
        wide.append(Row(parent, QStringLiteral("a%1").arg(a), "A"));
        for (int c = 1; c < 100; ++c)
            wide.append(Row(qint16(parent + c), QStringLiteral("c%1").arg(c), "S").parent(parent));
    }
    TableSource wideTable(wide);
    QVERIFY(isJsonObject(render(wideTable), &object));
    QCOMPARE(int(object.size()), 100);
    QCOMPARE(int(object.value("a99").toArray().at(0).toObject().size()), 99);
    // The queries follow the number of arrays, not the number of rows.
    QCOMPARE(wideTable.queries, 100);
}

// The first query, for the children of "a", succeeds and the second, for those of "b", throws. The
// exception has to leave the builder with its type intact. The count of 2 includes the failed
// query and shows that the builder neither retried nor went on.
void TstJsonRequestBuilder::serverErrorPropagates() {
    TableSource table(rows({Row(0, "a", "A"), Row(1, "b", "A").parent(0)}));
    table.failAfter = 1;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, render(table));
    QCOMPARE(table.queries, 2);
}

// Provides a main() with a QCoreApplication, so no display is needed. The .moc include that
// follows is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstJsonRequestBuilder)
#include "tst_jsonrequestbuilder.moc"
