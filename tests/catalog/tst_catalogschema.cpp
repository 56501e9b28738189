/*
 * Holds the catalog's table and code definitions to their expected values, entirely in memory,
 * without a server or database. One data-driven test looks up a column by table and name and
 * compares its type, width and captions. The others fix the column order and keys, the cutting of
 * text to a column's width, the way from editor texts to codes and back, and which data types may
 * hold children. Names, widths and texts are written out, so a change to a definition has to be
 * made here as well.
 */
#include "catalog/schema/CatalogSchema.h"

#include <QTest>

using namespace catalog;

// ColumnType is used as a test data column, which travels as a QVariant.
Q_DECLARE_METATYPE(ColumnType)

class TstCatalogSchema : public QObject {
    Q_OBJECT
private slots:
    void columns_data();
    void columns();
    void declarationOrderAndKeys();
    void textIsCutToWidth();
    void editorTextsBeginWithTheirCode();
    void onlyArraysAndExtendedAreParents();
};

// Each row names a table and a column, followed by what its definition must hold. The width counts
// characters and is 0 for numbers and timestamps. An empty label means that the column has no
// caption of its own.
void TstCatalogSchema::columns_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<ColumnType>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("calculated");
    QTest::newRow("audit user") << "GN_GIAPI"
                                << "ACT_USUA" << ColumnType::Text << 8 << true << "" << false;
    QTest::newRow("audit time") << "GN_DEAPI"
                                << "ACT_HORA" << ColumnType::Timestamp << 0 << true << "" << false;
    QTest::newRow("group code") << "GN_GIAPI"
                                << "COD_GRUP" << ColumnType::Int32 << 0 << true << "Grupo APIs"
                                << false;
    QTest::newRow("active") << "GN_GIAPI"
                            << "IND_ACTI" << ColumnType::Text << 1 << true << "Activo" << false;
    QTest::newRow("common guid") << "GN_ZELTO"
                                 << "ADJ_GUID" << ColumnType::Text << 36 << false << "" << false;
    // A calculated column has a type, a width and a caption like the others but is not stored in
    // the table.
    QTest::newRow("user name calc")
        << "GN_DUGIA"
        << "DtfNmbUsuario" << ColumnType::Text << 50 << false << "Nombre Usuario" << true;
    QTest::newRow("endpoint code")
        << "GN_ZELTO"
        << "COD_ENDP" << ColumnType::Int16 << 0 << true << "Endpoint" << false;
    QTest::newRow("token") << "GN_ZELTO"
                           << "AUT_TOKN" << ColumnType::Text << 500 << false << "Token" << false;
    QTest::newRow("auth endpoint name")
        << "GN_ZELTO"
        << "NMB_EAUT" << ColumnType::Text << 200 << false << "" << true;
    QTest::newRow("use auth endpoint")
        << "GN_ZELTO"
        << "AUT_UENP" << ColumnType::Text << 1 << false << "Usa Endpoint Autenticación" << false;
    QTest::newRow("description") << "GN_ZELTO"
                                 << "DES_ENDP" << ColumnType::Text << 255 << true
                                 << "Descripción Endpoint" << false;
    QTest::newRow("item parent") << "GN_DEAPI"
                                 << "SEC_ITCT" << ColumnType::Int16 << 0 << false << "" << false;
    // In this table the endpoint's name is calculated, while the code it belongs to is stored in
    // END_CODE.
    QTest::newRow("value endpoint name")
        << "GN_DEAPI"
        << "NMB_ENDP" << ColumnType::Text << 100 << false << "Endpoint" << true;
    QTest::newRow("value item") << "GN_DEAPI"
                                << "VAL_ENDP" << ColumnType::Text << 20 << false << "Item" << false;
    // The user table has its names in lower case and its texts as FixedText, unlike the Text
    // columns of the other tables.
    QTest::newRow("user code") << "GN_USUAR"
                               << "cod_usua" << ColumnType::FixedText << 8 << true << "" << false;
    QTest::newRow("user name") << "GN_USUAR"
                               << "nom_usua" << ColumnType::FixedText << 40 << true << "" << false;
}

void TstCatalogSchema::columns() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(ColumnType, type);
    QFETCH(int, width);
    QFETCH(bool, required);
    QFETCH(QString, label);
    QFETCH(bool, calculated);
    // The list is a copy, so the user table can be added to it and its rows are found by the same
    // search.
    QList<const TableDef *> all = catalogTables();
    all << &usuarTable();
    const TableDef *def = nullptr;
    for (const TableDef *t : all)
        if (t->name == table)
            def = t;
    // Stops the row when no table has that name; the next line would otherwise use a null pointer.
    QVERIFY(def);
    const ColumnDef *c = def->column(column);
    // An unknown column gives a null pointer. The message names the column, since the row's title
    // does not.
    QVERIFY2(c, qPrintable(column));
    QCOMPARE(c->type, type);
    QCOMPARE(c->width, width);
    QCOMPARE(c->required, required);
    QCOMPARE(c->label, label);
    QCOMPARE(c->calculated, calculated);
}

// Compares the names as one joined text, so a column that is added, dropped or moved fails the
// test.
void TstCatalogSchema::declarationOrderAndKeys() {
    auto names = [](const TableDef &t) {
        QStringList n;
        for (const ColumnDef &c : t.columns)
            n << c.name;
        return n.join(u',');
    };
    QCOMPARE(
        names(giapiTable()),
        QStringLiteral("ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,COD_GRUP,NMB_GRUP,"
                       "DES_GRUP,IND_ACTI"));
    // Calculated columns are part of the declared order too: NMB_ENDP stands between END_CODE and
    // VAL_ENDP.
    QCOMPARE(
        names(deapiTable()),
        QStringLiteral("ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,COD_ENDP,SEC_ITEM,NMB_ITEM,TYP_ITEM,"
                       "TYP_DATA,VAL_ITEM,SEC_ITCT,USE_ENDP,END_CODE,NMB_ENDP,VAL_ENDP"));
    // The keys grow from company to endpoint to item, so endpoint codes need to be unique only
    // within a company and item numbers only within an endpoint.
    QCOMPARE(zeltoTable().key, QStringList({"COD_EMPR", "COD_ENDP"}));
    QCOMPARE(deapiTable().key, QStringList({"COD_EMPR", "COD_ENDP", "SEC_ITEM"}));
    // Exactly one column of this table is calculated, and storedColumns() leaves it out.
    QCOMPARE(dugiaTable().storedColumns().size(), dugiaTable().columns.size() - 1);
    // The element grid has its own captions for the numbering columns.
    QCOMPARE(deapiTable().column("SEC_ITEM")->elementLabel, QStringLiteral("Secuencial"));
    // `label` is empty for this column, so the grid's caption has to come from `elementLabel`.
    QCOMPARE(deapiTable().column("SEC_ITCT")->elementLabel, QStringLiteral("Item Raiz"));
    // The column is declared as NMB_GRUP, so the lookup ignores case. A name that does not exist
    // gives null, not an exception.
    QVERIFY(giapiTable().column("nmb_grup"));
    QVERIFY(!giapiTable().column("NOPE"));
}

// ACT_USUA is 8 characters wide, so the ten of "ABCDEFGHIJ" are cut to "ABCDEFGH", while a shorter
// text is neither cut nor padded.
void TstCatalogSchema::textIsCutToWidth() {
    const ColumnDef &user = *giapiTable().column("ACT_USUA");
    QCOMPARE(user.fit(QStringLiteral("ABCDEFGHIJ")), QStringLiteral("ABCDEFGH"));
    QCOMPARE(user.fit(QStringLiteral("ABC")), QStringLiteral("ABC"));
    // An integer column has width 0, which means no limit. Read as a length it would cut every
    // text to nothing.
    const ColumnDef &code = *giapiTable().column("COD_GRUP");
    QCOMPARE(code.fit(QStringLiteral("123456789")), QStringLiteral("123456789"));
}

// Goes both ways for each value of the four tables: the code is read from the editor text, and the
// text is found by the code. A new value whose text does not begin with its code would fail here.
void TstCatalogSchema::editorTextsBeginWithTheirCode() {
    for (const CodeTable *t :
         {&authenticationCodes(), &bodyFormatCodes(), &dataTypeCodes(), &yesNoCodes()}) {
        for (const CodeValue &v : t->values) {
            QCOMPARE(codeFromEditorText(v.editorText), v.code);
            QCOMPARE(t->editorTextOf(v.code), v.editorText);
        }
    }
    // The code is the part before the dash. The yes and no texts have no dash, so splitting at one
    // would not do for them.
    QCOMPARE(codeFromEditorText(QStringLiteral("R-Bearer")), QStringLiteral("R"));
    // The texts are compared as lists, so their order is fixed too.
    QCOMPARE(authenticationCodes().editorTexts(),
             QStringList({"N-Sin Autenticación", "B-Autenticación Básica", "R-Bearer"}));
    QCOMPARE(bodyFormatCodes().editorTexts(),
             QStringList(
                 {"N-Sin Formato", "J-JavaScript Object Notation (JSON)", "F-Form URL Encoded"}));
    QCOMPARE(dataTypeCodes().editorTexts(), QStringList({"I-Entero", "F-Decimal", "S-Cadena",
                                                         "D-Fecha", "X-Extendido", "A-Array"}));
    QCOMPARE(yesNoCodes().editorTexts(), QStringList({"Si", "No"}));
    // X is a data type but no kind of authentication: each table knows only its own codes, and
    // asking for the text of a foreign one gives an empty string.
    QVERIFY(!authenticationCodes().contains(QStringLiteral("X")));
    QCOMPARE(authenticationCodes().editorTextOf(QStringLiteral("X")), QString());
}

void TstCatalogSchema::onlyArraysAndExtendedAreParents() {
    QVERIFY(isParentDataType(QStringLiteral("A")));
    QVERIFY(isParentDataType(QStringLiteral("X")));
    QVERIFY(!isParentDataType(QStringLiteral("S")));
    // The data types without X and A. A header is a single line of text and cannot hold other
    // items.
    QCOMPARE(headerDataTypeTexts(), QStringList({"I-Entero", "F-Decimal", "S-Cadena", "D-Fecha"}));
}

QTEST_GUILESS_MAIN(TstCatalogSchema)
#include "tst_catalogschema.moc"
