/*
 * Turns the criteria typed in a query-by-example grid into the conditions and ORDER BY clause
 * appended to a SELECT. QbeSql::build drives the rest: ignored decides whether a row adds
 * anything, condition writes its SQL, and refusal checks that text before it joins the result. The
 * order matters, because condition expects a criterion that ignored let through, and refusal has
 * to see the finished text with its quotes.
 */
#include "selection/QbeSql.h"

#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"

#include <QRegularExpression>

namespace selection {

namespace {

using platform::trim;

// Inner apostrophes are doubled so that they cannot end the literal early: O'Brien becomes
// 'O''Brien'.
QString quoted(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

const QRegularExpression &expressionPattern() {
    static const QRegularExpression re(QStringLiteral("\\bexpr\\b\\s*\\(.*\\)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &keywordPattern() {
    static const QRegularExpression re(QStringLiteral("\\bexpr\\b\\s*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &operatorPattern() {
    static const QRegularExpression re(QStringLiteral("^\\s*(?:in|=|<>)+\\s*.*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An EXPR criterion that names a statement is taken as no criterion at all.
bool statementExpression(const QString &upper) {
    if (!upper.contains(QLatin1String("EXPR")))
        return false;
    for (const char *word :
         {"SELECT", "INSERT", "DELETE", "UPDATE", "CREATE", "ALTER", "MODIFY", "DROP"}) {
        if (upper.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool startsWithDigit(const QString &s) {
    return !s.isEmpty() && s.at(0) >= u'0' && s.at(0) <= u'9';
}

} // namespace

QString QbeSql::prefix(const QString &tabla) {
    if (tabla.isEmpty() || tabla == QLatin1String("."))
        return QString();
    return tabla.contains(QLatin1Char('.')) ? tabla : tabla + QLatin1Char('.');
}

// Looks at the characters on both sides of each separator. With '/', 12/MM/2024 is unfilled
// because M follows the first slash, while 12/05/2024 has digits around both and passes. The index
// checks cover a separator at either end of the text.
bool QbeSql::unfilledMask(const QString &criterio, QChar dateSeparator) {
    const QString upper = criterio.toUpper();
    const auto isMask = [](QChar c) { return c == u'Y' || c == u'M' || c == u'D'; };
    for (qsizetype i = 0; i < upper.size(); ++i) {
        if (upper.at(i) != dateSeparator)
            continue;
        if ((i > 0 && isMask(upper.at(i - 1))) || (i + 1 < upper.size() && isMask(upper.at(i + 1))))
            return true;
    }
    return false;
}

bool QbeSql::ignored(const QbeRow &row, const QString &placeholder, QChar dateSeparator) {
    const QString upper = row.criterio.toUpper();
    if (trim(row.criterio).isEmpty() || statementExpression(upper))
        return true;
    if (trim(upper) == trim(placeholder.toUpper()))
        return true;
    if (row.tipo == QLatin1String("D") && unfilledMask(row.criterio, dateSeparator))
        return true;
    if (row.tipo == QLatin1String("S") && row.criterio.contains(QLatin1String("''")) &&
        !upper.contains(QLatin1String("EXPR")))
        return true;
    if (row.tipo == QLatin1String("M") && trim(upper).startsWith(QLatin1String("IN ")))
        return true;
    return false;
}

QString QbeSql::condition(const QbeRow &row, const QString &prefix) {
    const QString &v = row.criterio;
    const QString t = trim(v);
    const QString q = row.nombre.contains(QLatin1Char('.')) ? row.nombre : prefix + row.nombre;
    // Just the EXPR keyword goes, so EXPR (SAL > 100) gives (SAL > 100): neither the row's column
    // nor its type plays a part.
    if (expressionPattern().match(t).hasMatch())
        return QString(t).remove(keywordPattern());
    const bool hasNull = v.toUpper().contains(QLatin1String("NULL"));
    if (row.tipo == QLatin1String("S")) {
        // A criterion with NULL goes in unquoted, because IS NULL between quotes would be compared
        // as text. The result is (UPPER(a.NOM) IS NULL).
        if (hasNull)
            return QStringLiteral("(UPPER(") + q + QStringLiteral(") ") + v + QLatin1Char(')');
        if (operatorPattern().match(t).hasMatch())
            return QLatin1Char('(') + q + QLatin1Char(' ') + v + QLatin1Char(')');
        // Both sides are put in upper case, so ana% on NOM with prefix a. gives (UPPER(a.NOM) like
        // UPPER('ana%')) and matches without regard to case.
        return QStringLiteral("(UPPER(") + q + QStringLiteral(") like UPPER(") + quoted(v) +
               QStringLiteral("))");
    }
    if (row.tipo == QLatin1String("M")) {
        if (hasNull)
            return QLatin1Char('(') + q + QLatin1Char(' ') + v + QLatin1Char(')');
        return QLatin1Char('(') + q + QStringLiteral(" like ") + quoted(v) + QLatin1Char(')');
    }
    // A leading digit means a bare value, so the equals sign is supplied here: 100 gives
    // (a.SAL=100), and a date is also quoted. Other text, such as > 100, brings its own operator
    // and ends as (a.SAL > 100).
    if (startsWithDigit(t)) {
        if (row.tipo == QLatin1String("D"))
            return QLatin1Char('(') + q + QStringLiteral(" = ") + quoted(t) + QLatin1Char(')');
        return QLatin1Char('(') + q + QLatin1Char('=') + t + QLatin1Char(')');
    }
    return QLatin1Char('(') + q + QLatin1Char(' ') + t + QLatin1Char(')');
}

// Walks the text once, with open holding the quote it is inside of, so a semicolon or -- within a
// literal passes. At the last character next is a null QChar, which matches no quote or comment
// mark. The Spanish answers complete the sentence that build raises.
QString QbeSql::refusal(const QString &condition) {
    QChar open; // the quote of the literal or identifier being read, or none
    for (qsizetype i = 0; i < condition.size(); ++i) {
        const QChar c = condition.at(i);
        const QChar next = i + 1 < condition.size() ? condition.at(i + 1) : QChar();
        if (!open.isNull()) {
            if (c == open) {
                if (next == open)
                    ++i; // a doubled quote stays inside
                else
                    open = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            open = c;
        } else if (c == u';') {
            return QStringLiteral("un separador de instrucciones (;)");
        } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'*')) {
            return QStringLiteral("un comentario");
        }
    }
    if (!open.isNull())
        return QStringLiteral("comillas sin cerrar");
    return QString();
}

QString QbeSql::build(const QList<QbeRow> &rows, bool clausWhere, const QString &tabla,
                      const QStringList &orden, const QString &placeholder, QChar dateSeparator) {
    const QString pre = prefix(tabla);
    QString sql;
    bool first = true;
    for (const QbeRow &row : rows) {
        if (ignored(row, placeholder, dateSeparator))
            continue;
        const QString cond = condition(row, pre);
        // Raising here abandons the whole text, so the caller gets no SQL with a criterion left
        // out.
        if (const QString why = refusal(cond); !why.isEmpty())
            throw platform::Exception(QStringLiteral("El criterio de ") + row.nombre +
                                      QStringLiteral(" contiene ") + why);
        // The WHERE belongs to the first row that adds a condition, not to row 0, which is why
        // first is cleared only after the ignored test.
        if (clausWhere && first)
            sql += QStringLiteral(" where ") + QStringLiteral(" ");
        else
            sql += QStringLiteral(" and ");
        first = false;
        sql += cond;
    }
    if (!orden.isEmpty()) {
        sql += QStringLiteral(" order by ");
        QStringList parts;
        for (const QString &entry : orden) {
            QString column;
            QString direction;
            if (entry.endsWith(QLatin1String(" - ASC"))) {
                // The suffix is cut by length, blanks included: 6 characters for ASC and 7 for
                // DESC, so NOM - ASC leaves NOM.
                column = entry.left(entry.size() - 6);
                direction = QStringLiteral(" ASC");
            } else if (entry.endsWith(QLatin1String(" - DESC"))) {
                column = entry.left(entry.size() - 7);
                direction = QStringLiteral(" DESC");
            } else {
                continue;
            }
            parts.append((column.contains(QLatin1Char('.')) ? column : pre + column) + direction);
        }
        sql += parts.join(QLatin1Char(','));
    }
    return sql;
}

} // namespace selection
