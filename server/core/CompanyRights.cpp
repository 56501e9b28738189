/*
 * Reads what a user may do on each company from gn_uempr and reduces it to the companies open to
 * that user. companyRights() has two read paths, SQLite's own statement or a driver query, which
 * must build the same CompanyRight; companiesWithAccess() filters the result through
 * grantsAccess().
 */
#include "CompanyRights.h"

#include "Database.h"

#include <QSqlQuery>

#include <sqlite3.h>

namespace server {

bool CompanyRight::grantsAccess() const {
    if (blocked || type.isEmpty())
        return false;
    // Only the length counts: type "C" with flags "S" is refused, with "SN" accepted.
    return type != QLatin1String("C") || flags.size() >= 2;
}

QList<CompanyRight> companyRights(Database &db, const QString &user) {
    QList<CompanyRight> rights;
    // The LEFT JOIN keeps a company that has no GN_EMPRE row, with an empty name.
    const QString sql = QStringLiteral(
        "SELECT u.cod_empr, e.NOM_EMPR, u.tip_usua, u.per_usua, u.blq_usua FROM gn_uempr u LEFT "
        "JOIN GN_EMPRE e ON e.COD_EMPR = u.cod_empr WHERE u.cod_usua = ? ORDER BY u.cod_empr");
    if (db.engine() == Database::Engine::SQLite) {
        // Read with every client-text request: straight from the kept statement.
        auto text = [](sqlite3_stmt *st, int column) {
            const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
            // Asked after sqlite3_column_text(), so the length is that of the UTF-8 form; NULL
            // gives empty text.
            return QString::fromUtf8(data, sqlite3_column_bytes(st, column)).trimmed();
        };
        db.readSqlite(sql, {user}, [&](sqlite3_stmt *st) {
            rights.append({int(sqlite3_column_int64(st, 0)), text(st, 1), text(st, 2), text(st, 3),
                           text(st, 4) == QLatin1String("S")});
        });
        return rights;
    }
    auto q = db.run(sql, {user});
    while (q->next())
        rights.append({q->value(0).toInt(), q->value(1).toString().trimmed(),
                       q->value(2).toString().trimmed(), q->value(3).toString().trimmed(),
                       q->value(4).toString().trimmed() == QLatin1String("S")});
    return rights;
}

QList<int> companiesWithAccess(Database &db, const QString &user) {
    QList<int> companies;
    for (const CompanyRight &r : companyRights(db, user))
        if (r.grantsAccess())
            companies.append(r.company);
    return companies;
}

} // namespace server
