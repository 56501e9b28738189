/*
 * Builds the definitions of the catalog's tables and of its one-letter codes, and answers simple
 * questions about them. Each make function assembles a table from small column helpers, and a
 * public accessor keeps the result in a function-local static, built at the first call. Callers
 * therefore share constant objects and may hold references and pointers to them or to their
 * columns. Tables and code sets are tied together only by the column names listed in each code
 * set.
 */
#include "CatalogSchema.h"

namespace catalog {

namespace {

// Names and labels are read as UTF-8, so this source must be saved as UTF-8 for accented captions
// to come out right.
ColumnDef makeCol(const char *name, ColumnType type, int width, bool required, const char *label) {
    ColumnDef c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    c.width = width;
    c.required = required;
    c.label = QString::fromUtf8(label);
    return c;
}
// Width 0 marks a column without a character limit to apply.
ColumnDef int16Col(const char *name, bool required, const char *label = "") {
    return makeCol(name, ColumnType::Int16, 0, required, label);
}
ColumnDef int32Col(const char *name, bool required, const char *label = "") {
    return makeCol(name, ColumnType::Int32, 0, required, label);
}
ColumnDef textCol(const char *name, int width, bool required, const char *label = "") {
    return makeCol(name, ColumnType::Text, width, required, label);
}
// A calculated column is never required, and storedColumns() leaves it out.
ColumnDef calcCol(const char *name, int width, const char *label = "") {
    ColumnDef c = textCol(name, width, false, label);
    c.calculated = true;
    return c;
}

// The columns that the four tables of catalogTables() begin with, all required.
QList<ColumnDef> auditColumns() {
    return {textCol("ACT_USUA", 8, true), makeCol("ACT_HORA", ColumnType::Timestamp, 0, true, ""),
            textCol("ACT_ESTA", 1, true)};
}

// Optional columns that only GN_GIAPI and GN_ZELTO carry, right after the audit columns.
QList<ColumnDef> commonColumns() {
    return {int32Col("CAS_CONT", false), textCol("ADJ_GUID", 36, false)};
}

TableDef makeGiapi() {
    TableDef t{
        QStringLiteral("GN_GIAPI"), {QStringLiteral("COD_EMPR"), QStringLiteral("COD_GRUP")}, {}};
    t.columns << auditColumns() << commonColumns();
    t.columns << int16Col("COD_EMPR", true) << int32Col("COD_GRUP", true, "Grupo APIs")
              << textCol("NMB_GRUP", 100, true) << textCol("DES_GRUP", 255, true)
              << textCol("IND_ACTI", 1, true, "Activo");
    return t;
}

// The user is part of the key, so a group can have many users and a user many groups, with one row
// for each pair.
TableDef makeDugia() {
    TableDef t{QStringLiteral("GN_DUGIA"),
               {QStringLiteral("COD_EMPR"), QStringLiteral("COD_GRUP"), QStringLiteral("COD_USUA")},
               {}};
    t.columns << auditColumns();
    t.columns << int16Col("COD_EMPR", true) << int32Col("COD_GRUP", true)
              << textCol("COD_USUA", 8, true, "Usuario")
              << calcCol("DtfNmbUsuario", 50, "Nombre Usuario");
    return t;
}

// Only AUT_ENDP is required among the AUT_ columns; the others stay optional because which of them
// apply depends on its code. A token may take 500 characters, a password 20, and fit() cuts what
// is longer.
TableDef makeZelto() {
    TableDef t{
        QStringLiteral("GN_ZELTO"), {QStringLiteral("COD_EMPR"), QStringLiteral("COD_ENDP")}, {}};
    t.columns << auditColumns() << commonColumns();
    t.columns << int16Col("COD_EMPR", true) << int16Col("COD_ENDP", true, "Endpoint")
              << int32Col("COD_GRUP", true) << textCol("NMB_ENDP", 100, true, "Nombre Endpoint")
              << textCol("MET_ENDP", 1, true) << textCol("URL_ENDP", 100, true, "URL")
              << textCol("RES_ENDP", 100, true, "Recurso")
              << textCol("AUT_ENDP", 1, true, "Autenticación")
              << textCol("AUT_USUA", 20, false, "Usuario")
              << textCol("AUT_PASS", 20, false, "Password")
              << textCol("AUT_TOKN", 500, false, "Token")
              << textCol("DES_ENDP", 255, true, "Descripción Endpoint")
              << textCol("BDY_FRMT", 1, true, "Formato Cuerpo")
              << textCol("AUT_UENP", 1, false, "Usa Endpoint Autenticación")
              << int16Col("AUT_CNDP", false) << calcCol("NMB_EAUT", 200)
              << textCol("AUT_ITEM", 20, false, "Item");
    return t;
}

TableDef makeDeapi() {
    TableDef t{QStringLiteral("GN_DEAPI"),
               {QStringLiteral("COD_EMPR"), QStringLiteral("COD_ENDP"), QStringLiteral("SEC_ITEM")},
               {}};
    t.columns << auditColumns();
    // Built apart from the rest because the helpers take no element caption. The general label
    // stays empty on both SEC_ columns.
    ColumnDef secItem = int16Col("SEC_ITEM", true);
    secItem.elementLabel = QStringLiteral("Secuencial");
    ColumnDef secItct = int16Col("SEC_ITCT", false);
    secItct.elementLabel = QStringLiteral("Item Raiz");
    // NMB_ENDP is calculated here, while in GN_ZELTO it is a stored column.
    t.columns << int16Col("COD_EMPR", true) << int16Col("COD_ENDP", true) << secItem
              << textCol("NMB_ITEM", 100, true, "Nombre") << textCol("TYP_ITEM", 1, true)
              << textCol("TYP_DATA", 1, true, "Tipo") << textCol("VAL_ITEM", 100, false, "Valor")
              << secItct << textCol("USE_ENDP", 1, false, "Usa Endpoint")
              << int16Col("END_CODE", false, "Endpoint") << calcCol("NMB_ENDP", 100, "Endpoint")
              << textCol("VAL_ENDP", 20, false, "Item");
    return t;
}

// The names are lower case here, which column() tolerates because it ignores case.
TableDef makeUsuar() {
    TableDef t{QStringLiteral("GN_USUAR"), {QStringLiteral("cod_usua")}, {}};
    t.columns << makeCol("cod_usua", ColumnType::FixedText, 8, true, "")
              << makeCol("nom_usua", ColumnType::FixedText, 40, true, "")
              << textCol("EST_USUA", 1, false);
    return t;
}

// Shares the name GN_ZELTO with the full table but has a shorter key and no required columns, so a
// table name alone does not identify a definition.
TableDef makeDirectory() {
    TableDef t{QStringLiteral("GN_ZELTO"), {QStringLiteral("COD_ENDP")}, {}};
    t.columns << int16Col("COD_ENDP", false) << textCol("NMB_ENDP", 100, false)
              << textCol("URL_ENDP", 100, false);
    return t;
}

// Keeps the key and the required flags of the full GN_ZELTO definition, but puts COD_GRUP before
// COD_ENDP.
TableDef makeTreeEndpoints() {
    TableDef t{
        QStringLiteral("GN_ZELTO"), {QStringLiteral("COD_EMPR"), QStringLiteral("COD_ENDP")}, {}};
    t.columns << int16Col("COD_EMPR", true) << int32Col("COD_GRUP", true)
              << int16Col("COD_ENDP", true) << textCol("NMB_ENDP", 100, true)
              << textCol("URL_ENDP", 100, true) << textCol("RES_ENDP", 100, true);
    return t;
}

CodeTable makeCodes(QStringList columns, std::initializer_list<CodeValue> values) {
    return CodeTable{std::move(columns), QList<CodeValue>(values)};
}

} // namespace

// With width 4, "abcdef" becomes "abcd". Non-text columns and a width of 0 leave the value as it
// is.
QString ColumnDef::fit(const QString &value) const {
    return isText() && width > 0 && value.size() > width ? value.left(width) : value;
}

// The pointer leads into this definition's own list, so it must not outlive the TableDef or a
// change to its columns.
const ColumnDef *TableDef::column(const QString &n) const {
    for (const ColumnDef &c : columns) {
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// Returns copies in declaration order: GN_DEAPI declares 15 columns and yields 14, without
// NMB_ENDP.
QList<ColumnDef> TableDef::storedColumns() const {
    QList<ColumnDef> out;
    for (const ColumnDef &c : columns) {
        if (!c.calculated)
            out << c;
    }
    return out;
}

// C++ runs the initialiser once, even with several threads calling, and building on first use
// avoids any dependence on the order of static objects across source files.
const TableDef &giapiTable() {
    static const TableDef t = makeGiapi();
    return t;
}
const TableDef &dugiaTable() {
    static const TableDef t = makeDugia();
    return t;
}
const TableDef &zeltoTable() {
    static const TableDef t = makeZelto();
    return t;
}
const TableDef &deapiTable() {
    static const TableDef t = makeDeapi();
    return t;
}
const TableDef &usuarTable() {
    static const TableDef t = makeUsuar();
    return t;
}
const TableDef &endpointDirectory() {
    static const TableDef t = makeDirectory();
    return t;
}

const TableDef &treeEndpoints() {
    static const TableDef t = makeTreeEndpoints();
    return t;
}

// The projections are left out; with them GN_ZELTO would appear three times. The pointers refer to
// statics and stay valid while the program runs.
QList<const TableDef *> catalogTables() {
    return {&giapiTable(), &dugiaTable(), &zeltoTable(), &deapiTable()};
}

// Codes without a text are skipped, so a position in this list need not match the position in
// `values`.
QStringList CodeTable::editorTexts() const {
    QStringList out;
    for (const CodeValue &v : values) {
        if (!v.editorText.isEmpty())
            out << v.editorText;
    }
    return out;
}

// Case matters: "s" is not found where "S" is listed.
bool CodeTable::contains(const QString &code) const {
    for (const CodeValue &v : values) {
        if (v.code == code)
            return true;
    }
    return false;
}

// An empty result can also mean a known code that no editor offers, such as "H" among the item
// kinds; contains() tells the two apart.
QString CodeTable::editorTextOf(const QString &code) const {
    for (const CodeValue &v : values) {
        if (v.code == code)
            return v.editorText;
    }
    return QString();
}

// Each editor text must begin with its code, because codeFromEditorText() keeps just the first
// character.
const CodeTable &authenticationCodes() {
    static const CodeTable t = makeCodes(
        {QStringLiteral("AUT_ENDP")},
        {{QStringLiteral("N"), QStringLiteral("no authentication"),
          QStringLiteral("N-Sin Autenticación")},
         {QStringLiteral("B"), QStringLiteral("basic authentication"),
          QStringLiteral("B-Autenticación Básica")},
         {QStringLiteral("R"), QStringLiteral("bearer token"), QStringLiteral("R-Bearer")}});
    return t;
}

const CodeTable &bodyFormatCodes() {
    static const CodeTable t = makeCodes(
        {QStringLiteral("BDY_FRMT")},
        {{QStringLiteral("N"), QStringLiteral("no body format"), QStringLiteral("N-Sin Formato")},
         {QStringLiteral("J"), QStringLiteral("JSON body"),
          QStringLiteral("J-JavaScript Object Notation (JSON)")},
         {QStringLiteral("F"), QStringLiteral("form URL-encoded body"),
          QStringLiteral("F-Form URL Encoded")}});
    return t;
}

const CodeTable &itemKindCodes() {
    static const CodeTable t =
        makeCodes({QStringLiteral("TYP_ITEM")},
                  {{QStringLiteral("H"), QStringLiteral("header"), QString()},
                   {QStringLiteral("E"), QStringLiteral("body element"), QString()}});
    return t;
}

// A new type that can hold nested elements must also be added to isParentDataType(), or
// headerDataTypeTexts() will offer it for headers.
const CodeTable &dataTypeCodes() {
    static const CodeTable t =
        makeCodes({QStringLiteral("TYP_DATA")},
                  {{QStringLiteral("I"), QStringLiteral("integer"), QStringLiteral("I-Entero")},
                   {QStringLiteral("F"), QStringLiteral("decimal"), QStringLiteral("F-Decimal")},
                   {QStringLiteral("S"), QStringLiteral("text"), QStringLiteral("S-Cadena")},
                   {QStringLiteral("D"), QStringLiteral("date"), QStringLiteral("D-Fecha")},
                   {QStringLiteral("X"), QStringLiteral("extended"), QStringLiteral("X-Extendido")},
                   {QStringLiteral("A"), QStringLiteral("array"), QStringLiteral("A-Array")}});
    return t;
}

// These texts have no "code-" prefix, yet "Si" and "No" still start with the letters S and N that
// are stored.
const CodeTable &yesNoCodes() {
    static const CodeTable t =
        makeCodes({QStringLiteral("USE_ENDP"), QStringLiteral("AUT_UENP")},
                  {{QStringLiteral("S"), QStringLiteral("yes"), QStringLiteral("Si")},
                   {QStringLiteral("N"), QStringLiteral("no"), QStringLiteral("No")}});
    return t;
}

// A letter has meaning only within its column: "A" is active here but array in TYP_DATA.
const CodeTable &activeCodes() {
    static const CodeTable t =
        makeCodes({QStringLiteral("IND_ACTI")},
                  {{QStringLiteral("A"), QStringLiteral("active"), QString()},
                   {QStringLiteral("I"), QStringLiteral("inactive"), QString()}});
    return t;
}

// Derived from the data type table and in its order, which at present gives the texts of I, F, S
// and D.
QStringList headerDataTypeTexts() {
    QStringList out;
    for (const CodeValue &v : dataTypeCodes().values) {
        if (!isParentDataType(v.code))
            out << v.editorText;
    }
    return out;
}

bool isParentDataType(const QString &code) {
    return code == QLatin1String("X") || code == QLatin1String("A");
}

// "R-Bearer" gives "R", and an empty text gives an empty code. The result is not checked against
// any code table.
QString codeFromEditorText(const QString &text) {
    return text.left(1);
}

} // namespace catalog
