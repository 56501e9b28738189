/*
 * Holds the schema as data: for each table its key, its columns with type and width, and what
 * client text may do with them. The list is built once, on first use, and is only read afterwards.
 * SqliteGuard's authorizer looks a table up with findTable() and then asks columnAccess(),
 * clientMayInsert() or clientMayDelete() for the verdict. Access is set on the table and on each
 * column, and the stricter of the two applies. Table and column names are compared without regard
 * to case.
 */
#include "TableSpec.h"

#include "SecretColumns.h"

namespace server {

using platform::FieldType;

namespace {

// The defaults give an optional, client-writable column without a width. ReadWrite here is only an
// upper bound, since the table's own access still caps it in columnAccess().
ColumnSpec col(const char *name, FieldType type, int width = 0, bool required = false,
               ClientAccess access = ClientAccess::ReadWrite) {
    return ColumnSpec{QString::fromLatin1(name), type, width, required, access};
}
// This helper and the ones below take no access argument, so their columns are ReadWrite at column
// level. A column that must be stricter than its table has to be declared through col().
ColumnSpec text(const char *name, int width, bool required = false) {
    return col(name, FieldType::String, width, required);
}
ColumnSpec fixed(const char *name, int width, bool required = false) {
    return col(name, FieldType::FixedChar, width, required);
}
// Width stays 0 for types whose size does not depend on a declared length; columnTypeByName()
// hands that 0 on to its caller.
ColumnSpec i16(const char *name, bool required = false) {
    return col(name, FieldType::Int16, 0, required);
}
ColumnSpec i32(const char *name, bool required = false) {
    return col(name, FieldType::Int32, 0, required);
}
ColumnSpec i64(const char *name, bool required = false) {
    return col(name, FieldType::Int64, 0, required);
}
ColumnSpec ts(const char *name, bool required = false) {
    return col(name, FieldType::DateTime, 0, required);
}
ColumnSpec flt(const char *name, bool required = false) {
    return col(name, FieldType::Float, 0, required);
}
ColumnSpec memo(const char *name) {
    return col(name, FieldType::Memo);
}

// Columns shared by several tables, in two forms. The default form is variable-width and required;
// with fixedWidth they are FixedChar and may be empty. Pick the form that matches the table, as
// ACT_USUA is String 8 in one and FixedChar 8 in the other.
QList<ColumnSpec> audit(bool fixedWidth = false) {
    if (fixedWidth)
        return {fixed("ACT_USUA", 8), ts("ACT_HORA"), fixed("ACT_ESTA", 1)};
    return {text("ACT_USUA", 8, true), ts("ACT_HORA", true), text("ACT_ESTA", 1, true)};
}

QStringList keys(std::initializer_list<const char *> names) {
    QStringList l;
    for (const char *n : names)
        l << QString::fromLatin1(n);
    return l;
}

// Each entry gives name, key columns, columns and table access, in that order. The order of the
// entries matters too: columnTypeByName() answers from the first table that has the column.
QList<TableSpec> buildTables() {
    QList<TableSpec> t;
    const auto rw = ClientAccess::ReadWrite;
    const auto ro = ClientAccess::Read;
    const auto none = ClientAccess::None;

    // The API catalog. The endpoints' authentication secrets are stored encrypted
    // (SecretColumns) and reach the module through its provider only, never through client text.
    t.append(
        {QStringLiteral("GN_GIAPI"), keys({"COD_EMPR", "COD_GRUP"}),
         audit() + QList<ColumnSpec>{i32("CAS_CONT"), text("ADJ_GUID", 36), i16("COD_EMPR", true),
                                     i32("COD_GRUP", true), text("NMB_GRUP", 100, true),
                                     text("DES_GRUP", 255, true), text("IND_ACTI", 1, true)},
         rw});
    // Every column is writable, as is the table, so client text may insert, change and delete
    // these rows.
    t.append({QStringLiteral("GN_DUGIA"), keys({"COD_EMPR", "COD_GRUP", "COD_USUA"}),
              audit() + QList<ColumnSpec>{i16("COD_EMPR", true), i32("COD_GRUP", true),
                                          text("COD_USUA", 8, true)},
              rw});
    // AUT_PASS and AUT_TOKN are None, so client text can neither read nor set them. They also make
    // clientMayInsert() false for the whole table, while an UPDATE of another column, such as
    // URL_ENDP, stays allowed.
    t.append(
        {QStringLiteral("GN_ZELTO"), keys({"COD_EMPR", "COD_ENDP"}),
         audit() + QList<ColumnSpec>{i32("CAS_CONT"), text("ADJ_GUID", 36), i16("COD_EMPR", true),
                                     i16("COD_ENDP", true), i32("COD_GRUP", true),
                                     text("NMB_ENDP", 100, true), text("MET_ENDP", 1, true),
                                     text("URL_ENDP", 100, true), text("RES_ENDP", 100, true),
                                     text("AUT_ENDP", 1, true), text("AUT_USUA", 20),
                                     col("AUT_PASS", FieldType::String, 20, false, none),
                                     col("AUT_TOKN", FieldType::String, 500, false, none),
                                     text("DES_ENDP", 255, true), text("BDY_FRMT", 1, true),
                                     text("AUT_UENP", 1), i16("AUT_CNDP"), text("AUT_ITEM", 20)},
         rw});
    // SEC_ITEM is part of the key, so one COD_EMPR and COD_ENDP pair can have several rows.
    t.append(
        {QStringLiteral("GN_DEAPI"), keys({"COD_EMPR", "COD_ENDP", "SEC_ITEM"}),
         audit() + QList<ColumnSpec>{i16("COD_EMPR", true), i16("COD_ENDP", true),
                                     i16("SEC_ITEM", true), text("NMB_ITEM", 100, true),
                                     text("TYP_ITEM", 1, true), text("TYP_DATA", 1, true),
                                     text("VAL_ITEM", 100), i16("SEC_ITCT"), text("USE_ENDP", 1),
                                     i16("END_CODE"), text("VAL_ENDP", 20)},
         rw});

    // The suite's users. The mailbox password is readable by its owner's session only, through
    // the server (never by client text); the credential lives in gn_crede.
    t.append({QStringLiteral("GN_USUAR"),
              keys({"COD_USUA"}),
              {col("COD_USUA", FieldType::FixedChar, 8, true, ro),
               col("NOM_USUA", FieldType::FixedChar, 40, true, ro),
               col("EST_USUA", FieldType::String, 1, false, ro),
               col("COD_LANG", FieldType::Int16, 0, false, ro),
               col("USU_MBOX", FieldType::String, 100, false, ro),
               col("PAS_MBOX", FieldType::String, 255, false, none)},
              ro});

    // Notes and alerts.
    t.append({QStringLiteral("GN_NOTAS"),
              keys({"FOR_NOTA", "RMT_NOTA"}),
              {fixed("FOR_NOTA", 20, true),
               i32("RMT_NOTA", true),
               fixed("CAM_NOTA", 8),
               fixed("CON_CAMP", 255),
               fixed("ALE_NOTA", 1),
               fixed("TIP_ALER", 1),
               ts("FEC_ALER"),
               fixed("CUM_ALER", 1),
               fixed("TEM_NOTA", 50),
               fixed("PRI_ALER", 1),
               fixed("COR_ALER", 1),
               fixed("USU_NOTA", 8),
               fixed("USU_ALTE", 8),
               ts("FEC_NOTA"),
               fixed("DES_NOT1", 50),
               fixed("DES_NOT2", 50),
               fixed("DES_NOT3", 50),
               fixed("DES_NOT4", 50),
               fixed("DES_NOT5", 50),
               fixed("MOS_NOTA", 1),
               memo("LIT_NOTA"),
               fixed("ACT_USUA", 8),
               ts("ACT_HORA"),
               fixed("ACT_ESTA", 1)},
              rw});
    // Uses the fixed-width, optional form of the audit columns, as GN_NFILE does below.
    t.append({QStringLiteral("GN_CONOT"), keys({"FOR_NOTA", "RMT_NOTA", "COD_EMPR", "COD_EMPL"}),
              audit(true) + QList<ColumnSpec>{fixed("FOR_NOTA", 20, true), i32("RMT_NOTA", true),
                                              i16("COD_EMPR", true), flt("COD_EMPL", true)},
              rw});
    t.append({QStringLiteral("GN_NFILE"), keys({"FOR_NOTA", "RMT_NOTA", "RUT_FILE"}),
              audit(true) + QList<ColumnSpec>{fixed("FOR_NOTA", 20, true), i32("RMT_NOTA", true),
                                              fixed("RUT_FILE", 250, true), fixed("DES_FILE", 255)},
              rw});

    // Document numbering: read by client text, counters advanced by it.
    t.append({QStringLiteral("gn_docum"),
              keys({"cod_empr", "cod_docu"}),
              {col("cod_empr", FieldType::Int16, 0, true, ro),
               col("cod_docu", FieldType::Int16, 0, true, ro),
               col("con_line", FieldType::String, 1, false, ro),
               col("cod_cons", FieldType::Int16, 0, false, ro)},
              rw});
    // Only num_cons is writable: an UPDATE of it passes, one of per_cons is refused. The read-only
    // columns also rule out an INSERT by client text.
    t.append({QStringLiteral("gn_conse"),
              keys({"cod_empr", "cod_cons"}),
              {col("cod_empr", FieldType::Int16, 0, true, ro),
               col("cod_cons", FieldType::Int16, 0, true, ro),
               col("per_cons", FieldType::String, 1, false, ro), i32("num_cons")},
              rw});
    // Here too num_cons is the one column client text may change; max_cons can be read but not
    // moved.
    t.append({QStringLiteral("gn_perco"),
              keys({"cod_empr", "cod_cons", "ano_peri", "mes_peri"}),
              {col("cod_empr", FieldType::Int16, 0, true, ro),
               col("cod_cons", FieldType::Int16, 0, true, ro),
               col("ano_peri", FieldType::Int16, 0, true, ro),
               col("mes_peri", FieldType::Int16, 0, true, ro), i32("num_cons"),
               col("max_cons", FieldType::Int32, 0, false, ro)},
              rw});

    // Settings read by the process form.
    t.append({QStringLiteral("GN_DBNDX"),
              keys({"COD_PROG", "COD_VARI"}),
              {text("COD_PROG", 30, true), text("COD_VARI", 8, true)},
              ro});
    t.append({QStringLiteral("GN_BANDX"),
              keys({"COD_VARI", "EMP_VARI", "PAI_VARI"}),
              {fixed("COD_VARI", 8, true), memo("DES_VARI"), fixed("VAL_VARI", 20),
               i16("EMP_VARI", true), i16("PAI_VARI", true)},
              ro});
    // The helpers leave these columns ReadWrite, but the table is Read, so NOM_EMPR for example
    // comes out as Read. No column needs marking by hand in a read-only table.
    t.append({QStringLiteral("GN_EMPRE"),
              keys({"COD_EMPR"}),
              {i16("COD_EMPR", true), fixed("INI_EMPR", 10), fixed("NOM_EMPR", 80),
               col("BMP_REPO", FieldType::Blob), flt("NIT_EMPR", true), i16("PAI_EMPR")},
              ro});
    t.append({QStringLiteral("GN_WEBSE"),
              keys({"TIP_SERV"}),
              {text("TIP_SERV", 3, true), text("WES_URLU", 255)},
              ro});
    t.append({QStringLiteral("gn_uempr"),
              keys({"cod_usua", "cod_empr"}),
              {fixed("cod_usua", 8, true), i16("cod_empr", true), text("tip_usua", 1, true),
               text("per_usua", 9), text("blq_usua", 1)},
              ro});

    // Employees and contracts, as far as the selection filters use them.
    t.append({QStringLiteral("bi_emple"),
              keys({"cod_empr", "cod_empl"}),
              {i16("cod_empr", true), flt("cod_empl", true), text("nom_empl", 40),
               text("ape_empl", 40), text("ind_acti", 1), text("tip_docu", 2), text("cod_inte", 20),
               text("sex_empl", 1), text("nac_iona", 20), ts("fec_naci"), text("est_civi", 1)},
              ro});
    {
        // Built in steps because the columns named in the loop share one shape, an optional String
        // of width 10.
        QList<ColumnSpec> c{i16("cod_empr", true), flt("cod_empl", true), i16("nro_cont", true),
                            text("ind_acti", 1)};
        for (const char *n :
             {"cod_carg", "cod_ccos", "cod_cenp", "cod_area", "cod_gpro", "cod_tnom", "tip_cont",
              "tip_sala", "for_pago", "cod_arbo", "ide_arbo", "cod_niv1", "cod_niv2", "cod_niv3",
              "cod_niv4", "cod_niv5", "cod_niv6", "cod_niv7"})
            c.append(text(n, 10));
        c.append(i16("rmt_nive"));
        c.append(ts("fec_ingr"));
        t.append({QStringLiteral("nm_contr"), keys({"cod_empr", "cod_empl", "nro_cont"}), c, ro});
    }

    // Server-only tables: never reachable by client text.
    t.append({QStringLiteral("gn_crede"),
              keys({"cod_usua"}),
              {text("cod_usua", 8, true), text("has_cred", 255, true), text("est_cred", 1, true),
               text("adm_usua", 1, true), i64("fec_camb", true)},
              none});
    // The columns are ReadWrite by default, yet the table's None wins for each of them. The
    // entries are still needed: findTable() has to know the name for the SQLite authorizer to
    // refuse it, because a read of a name it does not find is mostly taken for a common table
    // expression and let through.
    t.append({QStringLiteral("gn_sesio"),
              keys({"obj_iden"}),
              {text("obj_iden", 32, true), text("cls_iden", 64, true), text("cod_usua", 8),
               i16("cod_empr"), i16("ind_logi", true), i64("fec_crea", true), i64("fec_ulti", true),
               text("nom_prog", 30), text("pro_toco", 20), text("dir_clie", 64)},
              none});
    t.append({QStringLiteral("gn_intfa"),
              keys({"cod_usua"}),
              {text("cod_usua", 64, true), i32("num_fall", true), i64("fec_prim", true),
               i64("fec_bloq", true)},
              none});
    t.append({QStringLiteral("gn_salid"),
              keys({"obj_iden", "fec_sali"}),
              {text("obj_iden", 32, true), i64("fec_sali", true), text("cod_usua", 8),
               text("nom_prog", 30)},
              none});
    return t;
}

} // namespace

// Returns a pointer into `columns`, valid as long as this TableSpec is neither changed nor
// destroyed; null when there is no such column.
const ColumnSpec *TableSpec::column(const QString &n) const {
    for (const ColumnSpec &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

ClientAccess TableSpec::columnAccess(const QString &n) const {
    const ColumnSpec *c = column(n);
    // An unlisted column counts as forbidden, so a column added to the database stays closed to
    // client text until it is listed here.
    if (!c)
        return ClientAccess::None;
    // Relies on ClientAccess being declared from strictest to widest. GN_ZELTO.AUT_PASS gives
    // min(ReadWrite, None) = None, and GN_EMPRE.NOM_EMPR gives min(Read, ReadWrite) = Read.
    return std::min(access, c->access);
}

bool TableSpec::clientMayInsert() const {
    if (access != ClientAccess::ReadWrite)
        return false;
    // A new row has a value in every column, given or default, so a single column the client may
    // not write blocks the insert. GN_GIAPI passes; gn_conse fails at its first column, cod_empr,
    // which is Read.
    for (const ColumnSpec &c : columns)
        if (c.access != ClientAccess::ReadWrite)
            return false;
    return true;
}

bool TableSpec::clientMayDelete() const {
    if (access != ClientAccess::ReadWrite)
        return false;
    // Looser than the insert rule: a restricted column does not block the delete when
    // SecretColumns names it as a secret of this table. Any other restricted column still does.
    for (const ColumnSpec &c : columns)
        if (c.access != ClientAccess::ReadWrite && !SecretColumns::isSecret(name, c.name))
            return false;
    return true;
}

const QList<TableSpec> &serverTables() {
    // A function-local static is initialised once even when several threads arrive together. The
    // list is const afterwards, so pointers into it from findTable() stay good while the program
    // runs.
    static const QList<TableSpec> tables = buildTables();
    return tables;
}

const TableSpec *findTable(const QString &name) {
    // A linear scan, run for each table or column access the authorizer checks by table name. Null
    // means the name is not in the schema, and callers must handle that.
    for (const TableSpec &t : serverTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Finds a column's type without knowing its table. COD_USUA yields String with width 8 from
// GN_DUGIA, although GN_USUAR further down declares it FixedChar. Both pointers must be valid; on
// false they are left unwritten, so the caller has to test the result first.
bool columnTypeByName(const QString &name, platform::FieldType *type, int *width) {
    for (const TableSpec &t : serverTables()) {
        // Only the table's access is tested. A column that is None inside a readable table is
        // still described: AUT_PASS gives String with width 20.
        if (t.access == ClientAccess::None)
            continue;
        if (const ColumnSpec *c = t.column(name)) {
            *type = c->type;
            *width = c->width;
            return true;
        }
    }
    return false;
}

} // namespace server
