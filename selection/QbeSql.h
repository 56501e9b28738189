#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace selection {

/// One row of the query-by-example grid as the SQL builder reads it.
struct QbeRow {
    QString nombre;   ///< the column as written in SQL ("CAMPO")
    QString tipo;     ///< "S" text, "D" date, "M" memo, anything else a number or other
    QString criterio; ///< the criterion as typed ("EXPRESION QBE")
};

/// The text the query-by-example dialog appends to its dataset's SQL: one condition per filled
/// criterion (WHERE or AND conditions) and the ORDER BY clause of the sort entries. Pure text
/// work, so that the dialog, its tests and the benchmarks share it.
class QbeSql {
public:
    /// The column prefix of a table reference: "a" and "a." give "a.", "." and "" give none.
    static QString prefix(const QString &tabla);
    /// Whether the row adds no condition (empty, the placeholder, an unfilled date mask, a text
    /// of '' only, an EXPR with a statement keyword, a memo IN list).
    static bool ignored(const QbeRow &row, const QString &placeholder, QChar dateSeparator);
    /// The condition of a row that is not ignored, without its connector.
    static QString condition(const QbeRow &row, const QString &prefix);
    /// Why a condition would reach the server as more than one condition: a statement
    /// separator or a comment outside string literals, or a literal left open. Empty when fine.
    static QString refusal(const QString &condition);
    /// Whether the date criterion still shows an unfilled mask: the date separator next to a
    /// Y, M or D.
    static bool unfilledMask(const QString &criterio, QChar dateSeparator);
    /// The whole text: conditions in row order (" where " + " " first when `clausWhere`, else
    /// " and " before each), then " order by " and the sort entries. Raises Exception naming the
    /// column when a condition is refused (the dialog checks before it closes).
    static QString build(const QList<QbeRow> &rows, bool clausWhere, const QString &tabla,
                         const QStringList &orden, const QString &placeholder, QChar dateSeparator);
};

} // namespace selection
