/*
 * Holds the fixed catalogue of data providers and turns an entry into the SELECT text it stands
 * for. build() runs once, on the first call of providers(), and the list does not change
 * afterwards, so the pointers handed out by findProvider() stay valid while the program runs. An
 * entry ties a client-visible name to a table, its columns, a condition and the flags for writing
 * and for client text. query() only assembles text: the :PARAM markers stay in it for whoever runs
 * it to bind.
 */
#include "ProviderSpec.h"

#include "TableSpec.h"

namespace server {

namespace {

// The column names come from the table's own specification, so a provider built this way follows a
// change made there. The result of findTable() is used at once, so the name must be one it knows.
QStringList columnsOf(const char *table) {
    QStringList l;
    for (const ColumnSpec &c : findTable(QString::fromLatin1(table))->columns)
        l << c.name;
    return l;
}

QStringList names(std::initializer_list<const char *> list) {
    QStringList l;
    for (const char *n : list)
        l << QString::fromLatin1(n);
    return l;
}

// Entries are filled by position, in the order of ProviderSpec's fields. The two adjacent booleans
// are writable, then clientText; swapping them still compiles but changes what clients may do.
QList<ProviderSpec> build() {
    // Written without the colon, while the conditions carry the same name as the marker
    // :P_COD_EMPR. An entry that uses another marker for the company has to name that one, as
    // DtsGnEmpre does with PSM_COD_EMPR.
    const QString empr = QStringLiteral("P_COD_EMPR");
    return {
        {QStringLiteral("SPrvdrGnGiapi"), QStringLiteral("GN_GIAPI"), columnsOf("GN_GIAPI"),
         QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_GRUP"), true, false, empr},
        {QStringLiteral("SPrvdrGnDugia"), QStringLiteral("GN_DUGIA"), columnsOf("GN_DUGIA"),
         QStringLiteral(
             "WHERE COD_EMPR = :P_COD_EMPR AND COD_GRUP = :P_COD_GRUP ORDER BY COD_USUA"),
         true, false, empr},
        {QStringLiteral("SPrvdrGnZelto"), QStringLiteral("GN_ZELTO"), columnsOf("GN_ZELTO"),
         QStringLiteral(
             "WHERE COD_EMPR = :P_COD_EMPR AND COD_GRUP = :P_COD_GRUP ORDER BY COD_ENDP"),
         true, false, empr},
        // Every endpoint of the company at once, for the exports (read only).
        {QStringLiteral("SPrvdrGnZeltoEmpresa"), QStringLiteral("GN_ZELTO"), columnsOf("GN_ZELTO"),
         QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_GRUP, COD_ENDP"), false, false,
         empr},
        {QStringLiteral("SPrvdrGnDeapiHeader"), QStringLiteral("GN_DEAPI"), columnsOf("GN_DEAPI"),
         QStringLiteral(
             "WHERE COD_EMPR = :P_COD_EMPR AND COD_ENDP = :P_COD_ENDP AND TYP_ITEM = 'H' "
             "ORDER BY SEC_ITEM"),
         true, false, empr},
        {QStringLiteral("SPrvdrGnDeapiElements"), QStringLiteral("GN_DEAPI"), columnsOf("GN_DEAPI"),
         QStringLiteral(
             "WHERE COD_EMPR = :P_COD_EMPR AND COD_ENDP = :P_COD_ENDP AND TYP_ITEM = 'E' "
             "ORDER BY SEC_ITEM"),
         true, false, empr},
        // What the explorer's tree shows of a group's endpoints (read only): their nodes need
        // neither the endpoints' descriptions nor their credentials.
        {QStringLiteral("SPrvdrGnZeltoArbol"), QStringLiteral("GN_ZELTO"),
         names({"COD_EMPR", "COD_GRUP", "COD_ENDP", "NMB_ENDP", "URL_ENDP", "RES_ENDP"}),
         QStringLiteral(
             "WHERE COD_EMPR = :P_COD_EMPR AND COD_GRUP = :P_COD_GRUP ORDER BY COD_ENDP"),
         false, false, empr},
        {QStringLiteral("SPrvdrInfoGnZelto"), QStringLiteral("GN_ZELTO"),
         names({"COD_ENDP", "NMB_ENDP", "URL_ENDP"}),
         QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_ENDP"), false, false, empr},
        {QStringLiteral("DtsPGnUsuar"),
         QStringLiteral("GN_USUAR"),
         names({"cod_usua", "nom_usua"}),
         QStringLiteral("ORDER BY cod_usua"),
         false,
         false,
         {}},
        {QStringLiteral("DtsGnEmpre"), QStringLiteral("GN_EMPRE"),
         names({"COD_EMPR", "INI_EMPR", "NOM_EMPR", "BMP_REPO", "NIT_EMPR", "PAI_EMPR"}),
         QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"), false, false,
         QStringLiteral("PSM_COD_EMPR")},
        {QStringLiteral("DtsPGnUempr"),
         QStringLiteral("gn_uempr"),
         columnsOf("gn_uempr"),
         QStringLiteral("WHERE cod_usua = :P_COD_USUA ORDER BY cod_empr"),
         false,
         false,
         {}},
        // The notes providers run the notes form's own statements; without one they list the
        // notes, files and recipients of one form (and note).
        {QStringLiteral("DtsPGnNotas"),
         QStringLiteral("GN_NOTAS"),
         columnsOf("GN_NOTAS"),
         QStringLiteral("WHERE UPPER(FOR_NOTA) LIKE :PST_FOR_NOTA ORDER BY RMT_NOTA"),
         true,
         true,
         {}},
        {QStringLiteral("DtsPExiste"),
         QStringLiteral("GN_NOTAS"),
         QStringList(),
         QString(),
         false,
         true,
         {}},
        {QStringLiteral("DtsPGnConot"),
         QStringLiteral("GN_CONOT"),
         columnsOf("GN_CONOT"),
         QStringLiteral("WHERE FOR_NOTA = :FOR_NOTA AND RMT_NOTA = :RMT_NOTA"),
         true,
         true,
         {}},
        {QStringLiteral("DtsPGnNfile"),
         QStringLiteral("GN_NFILE"),
         columnsOf("GN_NFILE"),
         QStringLiteral(
             "WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA AND RMT_NOTA = :PIN_RMT_NOTA"),
         true,
         true,
         {}},
        {QStringLiteral("DtsPTemporal"), QString(), QStringList(), QString(), false, true, {}},
        {QStringLiteral("SPrvdrGnInfoEmpty"),
         QStringLiteral("bi_emple"),
         names({"cod_empr", "cod_empl"}),
         QStringLiteral("WHERE 1 = 0"),
         false,
         true,
         {}},
    };
}

} // namespace

QString ProviderSpec::query() const {
    // Entries without columns, such as DtsPExiste and DtsPTemporal, have no fixed query; the empty
    // text says so instead of a SELECT with nothing to select.
    if (columns.isEmpty())
        return {};
    // SPrvdrInfoGnZelto gives "SELECT COD_ENDP, NMB_ENDP, URL_ENDP FROM GN_ZELTO WHERE COD_EMPR =
    // :P_COD_EMPR ORDER BY COD_ENDP". The three texts are replaced in one arg() call, so a percent
    // sign inside one is not taken for a placeholder.
    return QStringLiteral("SELECT %1 FROM %2 %3")
        .arg(columns.join(QStringLiteral(", ")), table, condition);
}

const QList<ProviderSpec> &providers() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const QList<ProviderSpec> list = build();
    return list;
}

// The comparison is case-sensitive, and an unknown name gives nullptr, which the caller must test.
const ProviderSpec *findProvider(const QString &name) {
    for (const ProviderSpec &p : providers())
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace server
