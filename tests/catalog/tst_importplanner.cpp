// Planning an import against a company's rows: the codes new endpoints take, sources the
// company lacks, and what the catalog's columns or the users' elements refuse.
// Before nlohmann: Qt Test's comparison overloads need qfloat16 complete.
#include <QtCore/qfloat16.h>

#include "catalog/interop/ImportPlanner.h"

#include "platform/core/Exception.h"

#include <QTest>

using catalog::ExportCatalog;
using catalog::ImportedDocument;
using catalog::ImportedEndpoint;
using catalog::ImportPlanner;

// refused_data() and refused() pass whole ImportedEndpoint values through a test column, which
// stores them by meta-type.
Q_DECLARE_METATYPE(catalog::ImportedEndpoint)

class TstImportPlanner : public QObject {
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void refused_data();
    void refused();
};

namespace {

// The place is fixed here from the resource, and refusal messages start with it. A test that
// changes the resource afterwards still sees the place it was created with.
ImportedEndpoint endpoint(const char *resource, const char *operationId = "") {
    ImportedEndpoint e;
    e.place = QStringLiteral("paths.%1.post").arg(QLatin1String(resource));
    e.operationId = QString::fromLatin1(operationId);
    e.name = e.description = QStringLiteral("x");
    e.url = QStringLiteral("https://x.example.com");
    e.resource = QString::fromLatin1(resource);
    return e;
}

catalog::ImportedItem element(const char *name, const char *type, int parent = -1) {
    catalog::ImportedItem item;
    item.kind = QStringLiteral("E");
    item.name = QString::fromLatin1(name);
    item.type = QString::fromLatin1(type);
    item.parent = parent;
    return item;
}

/// Company 1: endpoints 1 and 5 in group 10, 1 holding "lista" (A) with "codigo" under it.
ExportCatalog company() {
    ExportCatalog c;
    c.company = 1;
    // Codes 1 and 5 are the ones taken, so 6 is the first code after the highest, 2 and 3 are
    // free, and 99 is unknown.
    c.directory = {{1, QStringLiteral("Uno")}, {5, QStringLiteral("Cinco")}};
    catalog::ExportEndpoint one;
    one.COD_ENDP = 1;
    one.COD_GRUP = 10;
    one.RES_ENDP = QStringLiteral("/uno");
    one.BDY_FRMT = QStringLiteral("J");
    catalog::ExportItem lista;
    lista.SEC_ITEM = 0;
    lista.NMB_ITEM = QStringLiteral("lista");
    lista.TYP_ITEM = QStringLiteral("E");
    lista.TYP_DATA = QStringLiteral("A");
    catalog::ExportItem codigo;
    codigo.SEC_ITEM = 1;
    codigo.NMB_ITEM = QStringLiteral("codigo");
    codigo.TYP_ITEM = QStringLiteral("E");
    codigo.TYP_DATA = QStringLiteral("I");
    codigo.VAL_ITEM = QStringLiteral("5");
    // Points at the SEC_ITEM of "lista". This link is what makes "lista" an array with contents,
    // which the last case of refused_data() depends on.
    codigo.SEC_ITCT = 0;
    one.items = {lista, codigo};
    catalog::ExportEndpoint five;
    five.COD_ENDP = 5;
    five.COD_GRUP = 10;
    five.RES_ENDP = QStringLiteral("/cinco");
    c.endpoints = {one, five};
    return c;
}

} // namespace

// An operationId of the form "endpoint" plus a number asks for that code and gets it if the
// company has it free. Otherwise the endpoint is numbered after the highest code: "endpoint5"
// collides with the existing 5 and becomes 6, while "endpoint2" keeps 2. Each row needs two ids,
// since codes() works on the second endpoint.
void TstImportPlanner::codes_data() {
    QTest::addColumn<QStringList>("operationIds");
    QTest::addColumn<QList<qint16>>("created");
    QTest::newRow("after the highest") << QStringList{"a", "b"} << QList<qint16>{6, 7};
    QTest::newRow("an export's free codes kept")
        << QStringList{"endpoint3", "endpoint40"} << QList<qint16>{3, 40};
    QTest::newRow("a taken code is not")
        << QStringList{"endpoint5", "endpoint2"} << QList<qint16>{6, 2};
}

void TstImportPlanner::codes() {
    QFETCH(QStringList, operationIds);
    QFETCH(QList<qint16>, created);
    ImportedDocument doc;
    // The resources "/a" and "/b" do not occur in company(), so both endpoints are new.
    for (qsizetype i = 0; i < operationIds.size(); ++i)
        doc.endpoints << endpoint(i == 0 ? "/a" : "/b", qPrintable(operationIds[i]));
    // The second takes its token from the first, which the company does not have yet.
    doc.endpoints[1].auth = QStringLiteral("R");
    // Refers to the code the plan is expected to give the first endpoint, for example 3 for
    // "endpoint3". It has to count as known although company() does not list it, or a second note
    // would appear below.
    doc.endpoints[1].tokenSource = created[0];
    doc.endpoints[1].items << element("ref", "S");
    doc.endpoints[1].items.back().source = 99;
    const catalog::ImportPlan plan =
        ImportPlanner::plan(doc, company(), 10, QStringLiteral("ADMIN"), QDateTime());
    QCOMPARE(plan.created, created);
    QCOMPARE(plan.endpointChanges.at(1)["values"]["AUT_CNDP"], nlohmann::json(created[0]));
    QCOMPARE(plan.notes.size(), 1); // endpoint 99 is unknown: the value is left empty
    QVERIFY(plan.notes.front().contains(QLatin1String("endpoint 99")));
    // The first endpoint has no elements, so the first item change belongs to "ref". With its
    // source unknown, it must not be marked as using an endpoint.
    QCOMPARE(plan.itemChanges.at(0)["values"]["USE_ENDP"], nlohmann::json("N"));
}

void TstImportPlanner::refused_data() {
    QTest::addColumn<ImportedEndpoint>("imported");
    QTest::addColumn<QString>("message");
    ImportedEndpoint longResource = endpoint("/x");
    // A slash and 120 letters make 121 characters. The place still says "/x", which is why the
    // expected message names paths./x.post.
    longResource.resource = u'/' + QString(120, u'r');
    QTest::newRow("resource too long")
        << longResource << "OpenAPI paths./x.post: the resource \"/rrrr";
    ImportedEndpoint longName = endpoint("/x");
    // One character over the limit of 100. The temporary byte array lives until the end of the
    // statement, and element() has copied the name by then.
    longName.items << element(QByteArray(101, 'n').constData(), "S");
    QTest::newRow("name too long") << longName << "has 101 characters, more than the 100";
    // "/uno" is the resource of the company's endpoint 1, where "lista" holds "codigo". Turning
    // "lista" into a scalar would leave "codigo" under an element that cannot hold it.
    ImportedEndpoint scalar = endpoint("/uno");
    scalar.items << element("lista", "S");
    QTest::newRow("an array holding elements made a value")
        << scalar
        << "OpenAPI paths./uno.post: \"lista\" holds elements in the catalog, and the document "
           "makes it a single value";
}

void TstImportPlanner::refused() {
    QFETCH(ImportedEndpoint, imported);
    QFETCH(QString, message);
    ImportedDocument doc;
    doc.endpoints << imported;
    // The expected text is only a fragment of the message, so it is searched for, not compared.
    // Reaching QFAIL means plan() returned normally and accepted the document.
    try {
        ImportPlanner::plan(doc, company(), 10, QStringLiteral("ADMIN"), QDateTime());
        QFAIL("planned");
    } catch (const platform::Exception &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TstImportPlanner)
#include "tst_importplanner.moc"
