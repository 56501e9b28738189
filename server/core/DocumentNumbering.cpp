#include "DocumentNumbering.h"

#include "Database.h"

#include "platform/core/Exception.h"

#include <QSqlQuery>

namespace server {

namespace {

int numbered(Database &db, int company, int document, const QDateTime &date) {
    QString line, period;
    int counter = 0;
    {
        auto q = db.run(QStringLiteral("SELECT d.con_line, d.cod_cons, c.per_cons FROM gn_docum d "
                                       "LEFT JOIN gn_conse c ON c.cod_empr = d.cod_empr AND "
                                       "c.cod_cons = d.cod_cons WHERE d.cod_empr = ? AND "
                                       "d.cod_docu = ?"),
                        {company, document});
        if (!q->next())
            return -1;
        line = q->value(0).toString().trimmed();
        counter = q->value(1).toInt();
        period = q->value(2).toString().trimmed().left(1).toUpper();
    }
    if (line == QLatin1String("N"))
        return 0;
    if (line != QLatin1String("S") || period.isEmpty())
        return -3;

    if (period == QLatin1String("P")) {
        {
            auto u =
                db.run(QStringLiteral("UPDATE gn_conse SET num_cons = num_cons + 1 WHERE "
                                      "cod_empr = ? AND cod_cons = ? AND num_cons IS NOT NULL"),
                       {company, counter});
            if (u->numRowsAffected() == 0)
                return -3;
        }
        auto q = db.run(
            QStringLiteral("SELECT num_cons FROM gn_conse WHERE cod_empr = ? AND cod_cons = ?"),
            {company, counter});
        return q->next() ? q->value(0).toInt() - 1 : -1;
    }
    if (period != QLatin1String("A") && period != QLatin1String("M"))
        return -3;
    const QVariantList key{company, counter, date.date().year(),
                           period == QLatin1String("A") ? 0 : date.date().month()};
    {
        // The row is locked by the update until the commit: a second taker waits and then
        // advances the value this one left.
        auto u = db.run(QStringLiteral("UPDATE gn_perco SET num_cons = num_cons + 1 WHERE "
                                       "cod_empr = ? AND cod_cons = ? AND ano_peri = ? AND "
                                       "mes_peri = ? AND num_cons IS NOT NULL AND (max_cons IS "
                                       "NULL OR max_cons = 0 OR num_cons <= max_cons)"),
                        key);
        if (u->numRowsAffected() == 0) {
            u->finish();
            auto q = db.run(QStringLiteral("SELECT 1 FROM gn_perco WHERE cod_empr = ? AND "
                                           "cod_cons = ? AND ano_peri = ? AND mes_peri = ?"),
                            key);
            return q->next() ? -2 : -3;
        }
    }
    auto q = db.run(QStringLiteral("SELECT num_cons FROM gn_perco WHERE cod_empr = ? AND "
                                   "cod_cons = ? AND ano_peri = ? AND mes_peri = ?"),
                    key);
    return q->next() ? q->value(0).toInt() - 1 : -1;
}

} // namespace

int DocumentNumbering::take(Database &db, int company, int document, const QDateTime &date) {
    if (!date.isValid())
        return -1;
    db.begin();
    try {
        const int result = numbered(db, company, document, date);
        db.commit();
        return result;
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace server
