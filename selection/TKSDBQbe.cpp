/*
 * Turns a click on a tool button into a filtered reload of its dataset. The analysis of the base
 * SQL yields the table or alias and, for comma joins, the select columns; these and the dataset's
 * fields form the list of criteria offered in the query dialog. The condition text that comes back
 * is appended to the base SQL, or to a statement rebuilt around it when contract, employee or
 * indicator filters are set. The base SQL has to be captured before the first query, because both
 * paths start again from that copy. Criteria typed earlier survive in the field list between
 * clicks.
 */
#include "selection/TKSDBQbe.h"

#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/PropertyByName.h"
#include "resources/Bitmaps.h"
#include "selection/QbeDialog.h"

#include <QHash>

#include <algorithm>

#include <memory>

namespace selection {

namespace {

using platform::trim;
using platform::upperAscii;

// Blanks of the SQL analysis. The tab is one too: SQL text written with tabs must give the
// same table and alias as with spaces.
bool isBlank(QChar c) {
    return c == QChar(0) || c == u'\n' || c == u'\r' || c == u' ' || c == u'\t';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Splits on runs of blanks, so repeated spaces or line breaks yield no empty words and an
// all-blank text yields an empty list. Callers rely on this when they address words by position.
QStringList wordsOf(const QString &text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (isBlank(c)) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to trigger the append inside the loop.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// Wraps the text as an SQL string literal, doubling the quotes inside it: O'Neil becomes
// 'O''Neil'.
QString quotedStr(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The key under which a typed criterion is kept: the column without its qualifier (at most 8
// characters after the point), trimmed and upper-cased.
QString criterionKey(const QString &columnName) {
    const qsizetype point = columnName.indexOf(QLatin1Char('.'));
    const QString bare = point >= 0 ? columnName.mid(point + 1, 8) : columnName;
    return upperAscii(trim(bare));
}

// Reduces the field types to the one-letter codes the dialog receives. Whatever is not text,
// date-time or memo falls to "I", so a new field type lands there unless it gets its own case.
QString typeCode(platform::FieldType type) {
    switch (type) {
    case platform::FieldType::String:
    case platform::FieldType::FixedChar:
        return QStringLiteral("S");
    case platform::FieldType::DateTime:
        return QStringLiteral("D");
    case platform::FieldType::Memo:
        return QStringLiteral("M");
    default:
        return QStringLiteral("I");
    }
}

// Column names in the same order as the values in QbeFilterValues: entry i names the column for
// value i. The first QbeContractFilterCount entries are applied to NM_CONTR and the rest to
// BI_EMPLE, so moving an entry here without moving its value filters the wrong column.
const char *const filterColumns[QbeFilterCount] = {
    "COD_CARG", "COD_CCOS", "COD_CENP", "COD_AREA", "COD_GPRO", "COD_TNOM", "TIP_CONT",
    "TIP_SALA", "FOR_PAGO", "COD_ARBO", "IDE_ARBO", "COD_NIV1", "COD_NIV2", "COD_NIV3",
    "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7", "RMT_NIVE", "FEC_INGR", "NOM_EMPL",
    "APE_EMPL", "TIP_DOCU", "COD_INTE", "SEX_EMPL", "NAC_IONA", "FEC_NACI", "EST_CIVI"};

// One additional filter condition on table.column. Text columns are matched with LIKE ignoring
// case; other values carry their own operator unless they start with a digit; dates are quoted.
QString filterCondition(const QString &table, const QString &column, const QString &value) {
    static const QStringList likeColumns{"COD_CARG", "TIP_CONT", "TIP_SALA", "FOR_PAGO",
                                         "IDE_ARBO", "NOM_EMPL", "APE_EMPL", "TIP_DOCU",
                                         "COD_INTE", "SEX_EMPL", "NAC_IONA", "EST_CIVI"};
    const QString qualified = table + QLatin1Char('.') + column;
    // The value may hold LIKE wildcards: NOM_EMPL with ana% gives AND (UPPER (BI_EMPLE.NOM_EMPL)
    // LIKE UPPER ('ana%')).
    if (likeColumns.contains(column))
        return QStringLiteral(" AND (UPPER (") + qualified + QStringLiteral(") LIKE UPPER (") +
               quotedStr(value) + QStringLiteral("))");
    // The value as given: a leading blank means it carries its own operator.
    const QString &v = value;
    // Only the first character decides. For COD_CCOS, ">= 5" is taken as operator and operand and
    // gives (NM_CONTR.COD_CCOS >= 5), while "12" goes on to the equality below and gives
    // (NM_CONTR.COD_CCOS=12).
    if (v.isEmpty() || !isDigit(v.at(0)))
        return QStringLiteral(" AND (") + qualified + QLatin1Char(' ') + v + QLatin1Char(')');
    if (column == QLatin1String("FEC_INGR") || column == QLatin1String("FEC_NACI"))
        return QStringLiteral(" AND (") + qualified + QLatin1Char('=') + quotedStr(v) +
               QLatin1Char(')');
    return QStringLiteral(" AND (") + qualified + QLatin1Char('=') + v + QLatin1Char(')');
}

// The first table of a FROM list: the word after the FROM keyword.
QString firstTable(const QString &fromList) {
    const QStringList words =
        wordsOf(QString(fromList).replace(QLatin1Char(','), QLatin1Char(' ')));
    // Word 0 is the FROM keyword itself. With the commas turned into blanks, "FROM
    // NM_CONTR,BI_EMPLE" gives NM_CONTR; a list without a table gives an empty string.
    return words.size() > 1 ? words.at(1) : QString();
}

// Tells whether a value is set in the half-open range from first to first + count, which lets the
// contract and employee parts of the one array be tested separately.
bool anyValue(const QbeFilterValues &values, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        if (!values[static_cast<std::size_t>(i)].isEmpty())
            return true;
    }
    return false;
}

} // namespace

TKSDBQbe::TKSDBQbe(QWidget *owner) : QToolButton(owner) {
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(resources::Bitmaps::icon(QStringLiteral("QBE")));
    setIconSize(QSize(22, 22));
    setToolTip(QStringLiteral("Query By Example"));
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    platform::setGraphicControl(this);
    connect(this, &QToolButton::clicked, this, &TKSDBQbe::clicked);
}

TKSDBQbe::~TKSDBQbe() = default;

platform::DataSet *TKSDBQbe::dataset() const {
    return FDataset.data();
}

void TKSDBQbe::setDataset(platform::DataSet *dataSet) {
    FDataset = dataSet;
}

// Mouse clicks run through the guard; code that calls Click() directly receives its exceptions
// itself.
void TKSDBQbe::clicked() {
    platform::guardControlStep([this] { Click(); });
}

// Single entry to the dataset for the methods that need one. It throws with the component's
// objectName when none is set, so callers can use the reference without a null check.
platform::DataSet &TKSDBQbe::requireDataset() const {
    if (!FDataset)
        throw platform::Exception(QStringLiteral(" Error en parametrización de componente [") +
                                  objectName() + QStringLiteral("]: no tiene Dataset"));
    return *FDataset;
}

// Restarts the component for the dataset's current SQL. Clearing gArCampos also discards the
// criteria typed so far, since ArmarCampos takes them from that list. With FRefrescar set the
// analysis is left to Kquery or KqueryJoin, which repeat it for each query.
void TKSDBQbe::Inicializar(bool Auditor) {
    gArCampos.clear();
    gSiCantCampos = 0;
    FAuditor = Auditor;
    FExJoin = false;
    FExAlias = false;
    platform::DataSet &ds = requireDataset();
    if (!FRefrescar)
        AnalizarSQL();
    FSQLOrig = ds.CommandText();
    FInicializo = true;
}

void TKSDBQbe::AnalizarSQL() {
    analizar(requireDataset().CommandText());
}

void TKSDBQbe::analizar(const QString &sql) {
    GStTabEmpr.clear();
    FCampos.clear();
    FExAlias = false;
    const qsizetype from = upperAscii(sql).indexOf(QLatin1String("FROM"));
    if (from < 0) {
        // No FROM: no table to name, nothing joined.
        FBoBiEmple = FBoNmContr = FExJoin = false;
        return;
    }
    // The position comes from the upper-cased copy but cuts the original text, which keeps the
    // case of table names and aliases. This depends on upper-casing leaving the length unchanged.
    QString fromText = sql.mid(from);
    const qsizetype where = upperAscii(fromText).indexOf(QLatin1String("WHERE"));
    if (where >= 0)
        fromText.truncate(where);
    const QString fromUpper = upperAscii(fromText);
    FBoBiEmple = fromUpper.contains(QLatin1String("BI_EMPLE"));
    FBoNmContr = fromUpper.contains(QLatin1String("NM_CONTR"));
    // A comma in the table list is what marks a join here. The WHERE part has to be cut off first,
    // or a comma in a condition such as IN (1,2) would count as one.
    FExJoin = fromText.contains(QLatin1Char(','));

    // The FROM keyword, the first table and its alias, up to the first comma. "AS" before an
    // alias is a keyword, not the alias.
    QStringList words = wordsOf(fromText.left(fromText.indexOf(QLatin1Char(','))));
    // For "FROM NM_CONTR AS C, BI_EMPLE B" the words are FROM, NM_CONTR, AS, C. Dropping AS moves
    // C to index 2, where the alias is read, and GStTabEmpr becomes C. Without an alias it stays
    // the table name.
    if (words.size() > 2 && upperAscii(words.at(2)) == QLatin1String("AS"))
        words.removeAt(2);
    if (words.size() > 1)
        GStTabEmpr = words.at(1);
    if (words.size() > 2) {
        FExAlias = true;
        GStTabEmpr = words.at(2);
    }

    if (FExJoin) {
        // The select list's column references, by position: the last word of each item.
        QString selectList = trim(sql.left(from));
        // Skips the first word, the SELECT keyword, so that it does not become part of the first
        // item.
        qsizetype keywordEnd = 0;
        while (keywordEnd < selectList.size() && !isBlank(selectList.at(keywordEnd)))
            ++keywordEnd;
        selectList = selectList.mid(keywordEnd);
        for (const QString &item : selectList.split(QLatin1Char(','))) {
            const QStringList itemWords = wordsOf(item);
            // An item without words still adds an empty entry, so the positions of the following
            // columns do not shift. In "DISTINCT E.COD_EMPL" the last word is E.COD_EMPL, so that
            // item is kept.
            const QString word = itemWords.isEmpty() ? QString() : itemWords.last();
            if (!upperAscii(word).contains(QLatin1String("DISTINCT")))
                FCampos.append(word);
        }
    }
}

// Rebuilds the list of offered fields from the dataset and puts the earlier criteria back on the
// fields that are still offered. It needs the results of the SQL analysis to qualify the names.
void TKSDBQbe::ArmarCampos() {
    platform::DataSet &ds = requireDataset();
    const QString casCont = QStringLiteral("CAS_CONT");
    const auto isCasCont = [&](const QString &name) {
        return trim(name).compare(casCont, Qt::CaseInsensitive) == 0;
    };
    // Offered exactly when it is visible: excluded once, never twice.
    const platform::Field *cas = ds.FindField(casCont);
    if (cas && cas->Visible())
        FExcluirCampos.removeIf(isCasCont);
    else if (std::none_of(FExcluirCampos.cbegin(), FExcluirCampos.cend(), isCasCont))
        FExcluirCampos.append(casCont);

    // Earlier criteria have to be collected before the list is cleared. They are keyed without the
    // qualifier because the same column may be listed as E.COD_EMPL or as plain COD_EMPL,
    // depending on the analysis.
    QHash<QString, TValorCampo> kept;
    for (const TArCampos &campo : std::as_const(gArCampos)) {
        if (!campo.lStValoCampo.isEmpty())
            kept.insert(criterionKey(campo.lStNombCampo), TValorCampo{campo.lStValoCampo});
    }
    gArCampos.clear();

    int dataPosition = -1;
    for (const platform::Field *f : ds.Fields()) {
        if (f->IsCalculated() || f->IsLookup())
            continue;
        // Counts the data fields including those skipped below, because FCampos holds one entry
        // per select item whether or not the field is offered. If the second field is hidden, the
        // third must still read FCampos entry 2. Calculated and lookup fields are left out of the
        // count, as they have no item in the select list.
        ++dataPosition;
        const QString &name = f->FieldName();
        if (!FRefrescar && name == QLatin1String("COD_EMPR"))
            continue;
        if (f->DataType() == platform::FieldType::Blob || !f->Visible() ||
            name == QLatin1String("ADJ_GUID"))
            continue;
        const QString trimmed = trim(name);
        if (FExcluirCampos.contains(trimmed, Qt::CaseInsensitive))
            continue;
        // The audit columns are offered only when Inicializar was called with Auditor true.
        if (!FAuditor && (name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") ||
                          name == QLatin1String("ACT_ESTA")))
            continue;
        TArCampos campo;
        // With a join the name is taken as written in the select list, qualifier included, so that
        // a column present in several tables stays unambiguous. When the list has fewer entries
        // than the dataset has fields, as with SELECT *, the plain field name is used.
        if (FExJoin)
            campo.lStNombCampo = dataPosition < FCampos.size() ? FCampos.at(dataPosition) : name;
        else if (FExAlias)
            campo.lStNombCampo = GStTabEmpr + QLatin1Char('.') + name;
        else
            campo.lStNombCampo = name;
        campo.lStTipoCampo = typeCode(f->DataType());
        campo.lStValoCampo = kept.value(upperAscii(trimmed)).VAL_CAMP;
        campo.lStDescCampo = f->DisplayLabel();
        gArCampos.append(campo);
    }
    gSiCantCampos = static_cast<int>(gArCampos.size());
}

// Runs one complete selection: field list, dialog, query. Cancelling the dialog returns before the
// dataset is closed or its SQL changed.
void TKSDBQbe::Click() {
    if (OnClick)
        OnClick();
    platform::DataSet &ds = requireDataset();
    // Covers a first click without a prior Inicializar: the base SQL must be saved before a query
    // overwrites the command text.
    if (!FInicializo) {
        if (!FRefrescar)
            AnalizarSQL();
        FSQLOrig = ds.CommandText();
        FInicializo = true;
    }
    const QString codEmpr = trim(FCodEmpr);
    // The dialog opens its conditions with WHERE only if nothing before them does. A company code
    // other than empty or 0 makes the query methods add a condition first, and a nonzero FTag
    // makes Kquery continue with AND, which needs a WHERE already in the base SQL.
    const bool clausWhere = (codEmpr.isEmpty() || codEmpr == QLatin1String("0")) && FTag == 0;
    FStTabla = GStTabEmpr;
    const QbeDialog::Factory &factory = QbeDialog::factory();
    if (!factory)
        throw platform::Exception(
            QStringLiteral("El diálogo de consulta por ejemplo no está disponible"));
    // One dialog per click, owned by the button's owner, freed in every case.
    std::unique_ptr<QbeDialog> dialog = factory(parentWidget());
    ArmarCampos();
    QString sql;
    const bool accepted = dialog->FboGn_LlamarQBE(
        FBoBiEmple, FBoNmContr, FPermiteFiltro, FStTabla, FBoFiltroAdicionalContr,
        FBoFiltroAdicionalEmple, FFiltros, FStValorIndicador, gArCampos, gSiCantCampos, clausWhere,
        sql, FRestringir, FPregTodo, FFormatoFecha);
    // Frees the dialog before the query runs, so it is gone even when opening the dataset throws.
    dialog.reset();
    if (!accepted)
        return;
    FStValorIndicador.truncate(255);
    FStTabla.truncate(255);
    if (FBoFiltroAdicionalContr || FBoFiltroAdicionalEmple || !FStValorIndicador.isEmpty())
        KqueryJoin(sql);
    else
        Kquery(sql);
}

// Runs the base SQL with the company condition and the dialog's text appended. Restoring FSQLOrig
// first keeps the criteria of an earlier selection from piling up.
void TKSDBQbe::Kquery(const QString &pStConsulta) {
    platform::DataSet &ds = requireDataset();
    ds.Close();
    ds.SetCommandText(QString());
    ds.SetCommandText(FSQLOrig);
    if (FRefrescar)
        AnalizarSQL();
    const QString codEmpr = trim(FCodEmpr);
    if (!codEmpr.isEmpty() && codEmpr != QLatin1String("0")) {
        // With company 1, FTag 0 and alias E this adds WHERE E.COD_EMPR = 1. The column is
        // qualified when there is a join or alias, since the bare name could be ambiguous.
        const QString filter = (FTag != 0 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
                               (FExJoin || FExAlias ? GStTabEmpr + QStringLiteral(".COD_EMPR = ")
                                                    : QStringLiteral("COD_EMPR = ")) +
                               codEmpr;
        ds.SetCommandText(trim(ds.CommandText()) + upperAscii(filter));
    }
    if (OnSetupParametros)
        OnSetupParametros();
    // The command text is read again after the handler, so a change the handler makes to it is
    // kept and the criteria go behind it.
    ds.SetCommandText(trim(ds.CommandText()) + pStConsulta);
    openDataset(ds);
}

// Substring search in the upper-cased names, so a qualified C.NRO_CONT matches too; part must be
// given in upper case.
bool TKSDBQbe::offersFieldLike(const QString &part) const {
    for (const TArCampos &campo : gArCampos) {
        if (upperAscii(campo.lStNombCampo).contains(part))
            return true;
    }
    return false;
}

// Rebuilds the statement instead of appending to it, because the extra filters need NM_CONTR or
// BI_EMPLE in the table list. The base SQL is split into table list and conditions, the joins are
// added, and the dialog's text goes last.
void TKSDBQbe::KqueryJoin(const QString &pStConsulta) {
    platform::DataSet &ds = requireDataset();
    ds.Close();
    ds.SetCommandText(QString());
    gStDriver = QStringLiteral("MSSQL");
    // The command text was just cleared: the analysis follows the base SQL.
    if (FRefrescar)
        analizar(FSQLOrig);
    const QString &T = GStTabEmpr;
    const QString codEmpr = trim(FCodEmpr);

    // The base SQL from its FROM: the table list, and its own conditions when it has a WHERE.
    const qsizetype from = upperAscii(FSQLOrig).indexOf(QLatin1String("FROM"));
    QString fromList = from >= 0 ? FSQLOrig.mid(from) : QString();
    QString baseWhere;
    if (const qsizetype where = upperAscii(fromList).indexOf(QLatin1String("WHERE")); where >= 0) {
        baseWhere = trim(fromList.mid(where + 5));
        fromList.truncate(where);
    }
    fromList = trim(fromList);

    QStringList conditions;
    if (!codEmpr.isEmpty() && codEmpr != QLatin1String("0"))
        conditions.append(upperAscii(T + QStringLiteral(".COD_EMPR =") + codEmpr));
    // The parentheses keep an OR in the base conditions from escaping the AND that joins them to
    // the other parts.
    if (!baseWhere.isEmpty())
        conditions.append(QLatin1Char('(') + baseWhere + QLatin1Char(')'));
    // 1=1 stands in when there is no condition, so that a WHERE exists and each join part can
    // start with AND.
    const QString companyPart =
        QStringLiteral(" WHERE ") +
        (conditions.isEmpty() ? QStringLiteral("1=1") : conditions.join(QStringLiteral(" AND ")));

    const bool nroCont = offersFieldLike(QStringLiteral("NRO_CONT"));
    QString letters;
    // Builds the IN list in the fixed order of these letters, whatever their order in
    // FStValorIndicador: "PA" gives 'A','P'. Other characters are ignored.
    for (const QChar letter : QStringLiteral("AIPJB")) {
        if (FStValorIndicador.contains(letter)) {
            if (!letters.isEmpty())
                letters += QLatin1Char(',');
            letters += QLatin1Char('\'') + letter + QLatin1Char('\'');
        }
    }

    QString join;
    if ((FBoFiltroAdicionalContr && anyValue(FFiltros, 0, QbeContractFilterCount)) ||
        !letters.isEmpty()) {
        // The table is added only if the base SQL does not already name it; listing it twice would
        // make its columns ambiguous.
        if (!upperAscii(fromList).contains(QLatin1String("NM_CONTR")))
            fromList += QStringLiteral(", NM_CONTR");
        join += QStringLiteral(" AND ") + QStringLiteral(" ") + T +
                QStringLiteral(".COD_EMPR = NM_CONTR.COD_EMPR AND");
        // With a contract number among the offered fields, a row is matched to its own contract.
        // Otherwise the match is by employee alone and can hit several contracts, which the
        // DISTINCT subquery below absorbs.
        if (nroCont)
            join += QStringLiteral(" ") + T + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL AND") +
                    QStringLiteral(" ") + T + QStringLiteral(".NRO_CONT = NM_CONTR.NRO_CONT");
        else
            join += QStringLiteral(" ") + T + QStringLiteral(".COD_EMPL = NM_CONTR.COD_EMPL");
        for (int i = 0; i < QbeContractFilterCount; ++i) {
            const QString &value = FFiltros[static_cast<std::size_t>(i)];
            if (!value.isEmpty())
                join += filterCondition(QStringLiteral("NM_CONTR"), QLatin1String(filterColumns[i]),
                                        value);
        }
        if (!letters.isEmpty())
            join += QStringLiteral(" AND NM_CONTR.IND_ACTI in (") + letters + QLatin1Char(')');
    }
    if (FBoFiltroAdicionalEmple &&
        anyValue(FFiltros, QbeContractFilterCount, QbeEmployeeFilterCount)) {
        if (!upperAscii(fromList).contains(QLatin1String("BI_EMPLE")))
            fromList += QStringLiteral(", BI_EMPLE");
        join += QStringLiteral(" AND ");
        if (ds.FindField(QStringLiteral("COD_EMPR")))
            join += QStringLiteral(" ") + T + QStringLiteral(".COD_EMPR = BI_EMPLE.COD_EMPR AND");
        join += QStringLiteral(" ") + T + QStringLiteral(".COD_EMPL = BI_EMPLE.COD_EMPL");
        for (int i = QbeContractFilterCount; i < QbeFilterCount; ++i) {
            const QString &value = FFiltros[static_cast<std::size_t>(i)];
            if (!value.isEmpty())
                join += filterCondition(QStringLiteral("BI_EMPLE"), QLatin1String(filterColumns[i]),
                                        value);
        }
    }

    // With the contract number the join can return the rows directly. Without it, the joins go
    // into a subquery that yields employee codes, and the outer SELECT reads just the first table:
    // an employee with three matching contracts still has each row returned once.
    if (nroCont) {
        ds.SetCommandText(QStringLiteral("SELECT ") + T + QStringLiteral(".*") +
                          QStringLiteral(" ") + fromList + QStringLiteral(" ") + companyPart +
                          QStringLiteral(" ") + join);
        if (OnSetupParametros)
            OnSetupParametros();
        ds.SetCommandText(ds.CommandText() + QStringLiteral(" ") + pStConsulta);
    } else {
        const QString inner = QStringLiteral("SELECT DISTINCT ") + T + QStringLiteral(".COD_EMPL") +
                              QStringLiteral(" ") + fromList + QStringLiteral(" ") + companyPart +
                              QStringLiteral(" ") + join;
        if (OnSetupParametros)
            OnSetupParametros();
        ds.SetCommandText(QStringLiteral("SELECT ") + T + QStringLiteral(".* ") +
                          QStringLiteral(" ") + QStringLiteral("FROM ") + firstTable(fromList) +
                          QStringLiteral(" ") + T + QStringLiteral(" ") + companyPart +
                          QStringLiteral(" ") + QStringLiteral(" AND ") + T +
                          QStringLiteral(".COD_EMPL IN ") + QStringLiteral("( ") + inner +
                          QStringLiteral(")") + QStringLiteral(" ") + pStConsulta);
    }
    openDataset(ds);
}

void TKSDBQbe::openDataset(platform::DataSet &ds) {
    // Whatever layer refuses the query (the local database, the server's reply, the transport),
    // the caller gets the message with the failing command text. A silent abort stays silent.
    try {
        ds.Open();
    } catch (const platform::Abort &) {
        // Handlers are tried in order, so an abort leaves here unchanged before the next one could
        // wrap it in a message.
        throw;
    } catch (const platform::Exception &e) {
        // The text is kept in FMensajeError as well as thrown, so it remains readable after the
        // exception has been handled.
        FMensajeError =
            e.message() + QStringLiteral("\rCriterio de Busqueda :\r") + ds.CommandText();
        // An open that fails halfway may leave the dataset active; it is closed so that callers do
        // not find it half open.
        if (ds.Active())
            ds.Close();
        throw platform::Exception(FMensajeError);
    }
}

} // namespace selection
