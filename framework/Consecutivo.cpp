/*
 * Reads and advances document counters, either by SQL through a dataset the caller lends or by one
 * remote call. Leer and Actualizar wrap the helpers read and advance and turn exceptions into -1
 * and false. Both helpers first look up how the document kind is numbered and then touch the
 * counter its period kind selects, reusing the same dataset for each statement. The dataset's
 * previous contents are therefore lost, and values needed later must be copied out before the next
 * prepare. Tomar uses no dataset and leaves the work to the server.
 */
#include "framework/Consecutivo.h"

#include "framework/TFrmCliAncestro.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

namespace framework {

using platform::DataSet;
using platform::FieldType;
using platform::Variant;

namespace {

/// Closes the dataset and gives it the statement and its 16-bit parameters.
void prepare(DataSet &ds, const QString &sql,
             std::initializer_list<std::pair<const char *, int>> params) {
    ds.Close();
    ds.SetCommandText(sql);
    // Parameters of the previous statement would otherwise remain beside the new ones, since the
    // same dataset runs several statements.
    ds.Params().Clear();
    for (const auto &[name, value] : params)
        ds.Params().CreateParam(FieldType::Int16, QLatin1String(name)).SetAsSmallInt(value);
}

// Two steps: the first query tells an unknown kind (-1) from one that is not numbered (0), and the
// second fetches the counter.
std::int32_t read(DataSet &ds, std::int16_t empresa, std::int16_t documento,
                  const QDateTime &fecha) {
    prepare(ds,
            QStringLiteral("SELECT con_line FROM gn_docum WHERE cod_empr = :cod_empr AND "
                           "cod_docu = :cod_docu"),
            {{"cod_empr", empresa}, {"cod_docu", documento}});
    ds.Open();
    if (ds.IsEmpty())
        return -1;
    if (ds.FieldByName(QStringLiteral("con_line")).AsString().trimmed() == QLatin1String("N"))
        return 0;
    // Checked only here, so an unnumbered kind still gives 0 without a valid date.
    if (!fecha.isValid())
        return -1;
    // Year and month pick the counter row. For a date in March 2024 an annual counter ('A') is
    // looked up as year 2024, month 0, and a monthly one ('M') as year 2024, month 3. A 'P'
    // counter sits in gn_conse itself and ignores the date; its branch returns a limit of 0.
    const QDate date = fecha.date();
    // Every table of each part is held to the company.
    prepare(ds,
            QStringLiteral(
                "SELECT c.num_cons AS num_cons, 0 AS max_cons FROM gn_docum d, gn_conse c "
                "WHERE d.cod_empr = :cod_empr AND c.cod_empr = :cod_empr AND d.cod_docu = "
                ":cod_docu AND d.cod_cons = c.cod_cons AND d.con_line = 'S' AND c.per_cons = 'P' "
                "UNION "
                "SELECT p.num_cons AS num_cons, p.max_cons AS max_cons FROM gn_docum d, gn_conse "
                "c, gn_perco p WHERE d.cod_empr = :cod_empr AND c.cod_empr = :cod_empr AND "
                "p.cod_empr = :cod_empr AND d.cod_docu = :cod_docu AND d.cod_cons = c.cod_cons "
                "AND p.cod_cons = c.cod_cons AND d.con_line = 'S' AND c.per_cons = 'A' AND "
                "p.ano_peri = :ano_peri AND p.mes_peri = 0 "
                "UNION "
                "SELECT p.num_cons AS num_cons, p.max_cons AS max_cons FROM gn_docum d, gn_conse "
                "c, gn_perco p WHERE d.cod_empr = :cod_empr AND c.cod_empr = :cod_empr AND "
                "p.cod_empr = :cod_empr AND d.cod_docu = :cod_docu AND d.cod_cons = c.cod_cons "
                "AND p.cod_cons = c.cod_cons AND d.con_line = 'S' AND c.per_cons = 'M' AND "
                "p.ano_peri = :ano_peri AND p.mes_peri = :mes_peri"),
            {{"cod_empr", empresa},
             {"cod_docu", documento},
             {"ano_peri", date.year()},
             {"mes_peri", date.month()}});
    ds.Open();
    if (ds.IsEmpty())
        return -3;
    ds.First();
    const std::int32_t number = ds.FieldByName(QStringLiteral("num_cons")).AsInteger();
    const std::int32_t limit = ds.FieldByName(QStringLiteral("max_cons")).AsInteger();
    // A limit of 0 means unlimited. Otherwise the limit itself is still a usable number: with a
    // limit of 100, a counter at 100 gives 100 and one at 101 gives -2.
    if (limit == 0)
        return number;
    return number > limit ? -2 : number;
}

// The outer join keeps the row of a kind whose counter definition does not exist. Its per_cons is
// then empty and the period check below returns false.
bool advance(DataSet &ds, std::int16_t empresa, std::int16_t documento, const QDateTime &fecha) {
    prepare(ds,
            QStringLiteral("SELECT d.con_line, d.cod_cons, c.per_cons FROM gn_docum d LEFT OUTER "
                           "JOIN gn_conse c ON c.cod_empr = d.cod_empr AND c.cod_cons = "
                           "d.cod_cons WHERE d.cod_empr = :cod_empr AND d.cod_docu = :cod_docu"),
            {{"cod_empr", empresa}, {"cod_docu", documento}});
    ds.Open();
    if (ds.IsEmpty())
        return false;
    // Nothing to advance for such a kind, which counts as success.
    if (ds.FieldByName(QStringLiteral("con_line")).AsString().trimmed() != QLatin1String("S"))
        return true;
    // Counter and period are copied now because the next prepare closes this result.
    const int counter = ds.FieldByName(QStringLiteral("cod_cons")).AsInteger();
    const QString period = ds.FieldByName(QStringLiteral("per_cons")).AsString();
    if (period.isEmpty())
        return false;
    // Only the first character counts, and ASCII lower case is folded, so 'm' is handled as 'M'.
    QChar kind = period.at(0);
    if (kind >= QLatin1Char('a') && kind <= QLatin1Char('z'))
        kind = QChar(kind.unicode() - 'a' + 'A');
    if (!fecha.isValid())
        return false;
    const QDate date = fecha.date();
    // A limit of 0 (or none) means no limit, as for the read: such counters advance too.
    const QString periodUpdate = QStringLiteral(
        "UPDATE gn_perco SET num_cons = num_cons + 1 WHERE cod_empr = :cod_empr AND cod_cons = "
        ":cod_cons AND ano_peri = :ano_peri AND (max_cons IS NULL OR max_cons = 0 OR num_cons <= "
        "max_cons) AND mes_peri = :mes_peri");
    // The update still matches when num_cons equals max_cons, so a limit of 100 lets the counter
    // reach 101, the state that read reports as -2. After that no row matches and the counter
    // stays there. The number of rows changed is not examined, so the result is true in that case
    // too.
    if (kind == QLatin1Char('A') || kind == QLatin1Char('M')) {
        prepare(ds, periodUpdate,
                {{"cod_empr", empresa},
                 {"cod_cons", counter},
                 {"ano_peri", date.year()},
                 {"mes_peri", kind == QLatin1Char('A') ? 0 : date.month()}});
        ds.Execute();
        return true;
    }
    // This counter has neither period rows nor a limit, so it is advanced without a condition on
    // either.
    if (kind == QLatin1Char('P')) {
        prepare(ds,
                QStringLiteral("UPDATE gn_conse SET num_cons = num_cons + 1 WHERE cod_empr = "
                               ":cod_empr AND cod_cons = :cod_cons"),
                {{"cod_empr", empresa}, {"cod_cons", counter}});
        ds.Execute();
        return true;
    }
    return false;
}

} // namespace

std::int32_t Consecutivo::Leer(DataSet &temporal, std::int16_t empresa, std::int16_t documento,
                               const QDateTime &fecha) {
    // An exception gives the same -1 as an unknown kind, so callers cannot tell the two apart.
    try {
        return read(temporal, empresa, documento, fecha);
    } catch (const std::exception &) {
        return -1;
    }
}

bool Consecutivo::Actualizar(DataSet &temporal, std::int16_t empresa, std::int16_t documento,
                             const QDateTime &fecha) {
    try {
        return advance(temporal, empresa, documento, fecha);
    } catch (const std::exception &) {
        return false;
    }
}

// Sends company, document kind and date, in that order, as one variant array. The call counts as
// successful only when it returns 0 and leaves the error text empty.
std::int32_t Consecutivo::Tomar(AppServerDispatch &server, std::int16_t empresa,
                                std::int16_t documento, const QDateTime &fecha) {
    if (!fecha.isValid())
        return -1;
    Variant out;
    QString error;
    const Variant in = Variant::arrayOf({Variant(empresa), Variant(documento), Variant(fecha)});
    if (TFrmCliAncestro::ExecRemoteFunctionTS(server, QStringLiteral("TomarConsecutivo"), in, out,
                                              error) != 0 ||
        !error.isEmpty())
        return -1;
    try {
        // The number is the first element at whatever lower bound the array has. An empty array,
        // or a result that is not an array, gives -1, and so does an element whose conversion
        // throws.
        return out.isArray() && out.highBound() >= out.lowBound() ? out.at(out.lowBound()).toInt()
                                                                  : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace framework
