/*
 * Creates, limits and checks the PostgreSQL role that client text logs in as, so that the database
 * itself keeps client text to its tables, columns and companies. prepare() makes or repairs the
 * role, addCompanyConfinement() adds the row policies and the function behind them, grant() hands
 * out privileges, and verify() logs in as the role and looks for anything beyond that. The role
 * must exist before the policies and grants name it, and grant() also needs the table and function
 * that addCompanyConfinement() creates. Privileges and checks are both derived from
 * serverTables(), so a change to a table's access there reaches both sides.
 */
#include "ClientRole.h"

#include "Database.h"
#include "SecretColumns.h"
#include "TableSpec.h"

#include "platform/core/Exception.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace server {

namespace {

/// Server-only tables that TableSpec does not list.
const QStringList &otherServerTables() {
    // grant() revokes everything on these and verify() reports any privilege left. A new
    // server-only table must be listed either here or in TableSpec, or neither method will look at
    // it.
    static const QStringList names{QStringLiteral("gn_versi"), QStringLiteral("gn_clave"),
                                   QStringLiteral("gn_ambit")};
    return names;
}

// verify() accepts this one permissive policy and faults any other that applies to the role. After
// a change of name, a policy left under the old one would be reported.
const QString kPolicy = QStringLiteral("gn_empresas");
const QString kScopeFunction = QStringLiteral("gn_empresas_cliente");
// The full list, for creating the role and for statements handed to an administrator. prepare()
// uses a shorter one when it alters the role itself, since not every owner may name all of these.
const QString kAttributes =
    QStringLiteral("LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS NOINHERIT");

/// The SCRAM-SHA-256 verifier of the role's password, made by libpq on the owner's connection:
/// what the server stores, from which the password cannot be recovered.
QString scramVerifier(Database &db, const QString &role, const QByteArray &password) {
    const QVariant handle = db.connection().driver()->handle();
    // The same libpq type is registered under either name depending on how Qt was built. Any other
    // type must be refused, because the cast below reads the variant's raw data.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw platform::DatabaseError(QStringLiteral("No PostgreSQL connection handle (%1)")
                                          .arg(QLatin1String(handle.typeName())));
    // The variant holds the pointer itself, so its data is a pointer to a PGconn pointer. The
    // connection still belongs to the Qt driver and must not be closed here.
    PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
    // The method is named outright so that the result does not depend on the server's
    // password_encryption setting. A fresh salt is used for each call, so two verifiers of the
    // same password differ and cannot be compared as text.
    char *v = PQencryptPasswordConn(conn, password.constData(), role.toUtf8().constData(),
                                    "scram-sha-256");
    if (!v)
        throw platform::DatabaseError(
            QStringLiteral("Cannot hash the restricted role's password: %1")
                .arg(QString::fromLocal8Bit(PQerrorMessage(conn))));
    // Copied first, because the buffer belongs to libpq and is released on the next line.
    const QString out = QString::fromLatin1(v);
    PQfreemem(v);
    // Base64 and punctuation only; a quote would end the literal.
    if (out.contains(QLatin1Char('\'')) || out.contains(QLatin1Char('\\')))
        throw platform::DatabaseError(QStringLiteral("Unexpected password verifier"));
    return out;
}

// Begins with a space so that it can follow the attributes directly. Without a key it is empty,
// and the statement leaves the role's password as it is. The verifier is written as a literal
// because role statements take no bound parameters.
QString passwordClause(Database &db, const SecretColumns &secrets) {
    if (!secrets.hasKey())
        return {};
    return QStringLiteral(" PASSWORD '%1'")
        .arg(scramVerifier(db, db.clientRole(), secrets.clientLoginPassword()));
}

// quote_ident() makes the name fit to paste into a statement: sales stays as it is and Sales comes
// back in double quotes. current_schema() is null when nothing on the search path exists, and
// there would then be nowhere to put the function.
QString schemaName(Database &db) {
    QSqlQuery q = db.exec(QStringLiteral("SELECT quote_ident(current_schema())"));
    if (!q.next() || q.value(0).isNull())
        throw platform::DatabaseError(QStringLiteral("The owner has no current schema"));
    return q.value(0).toString();
}

// Puts the reason and the statements into one DatabaseError, each statement on its own line and
// ended by a semicolon, ready to be run. Callers rely on this never returning.
[[noreturn]] void refuseForAdministrator(const QString &why, const QStringList &statements) {
    throw platform::DatabaseError(
        QStringLiteral("%1. An administrator must run, then run init again:\n  %2\n(where the "
                       "role logs in by trust, peer or certificate, PASSWORD may be left out)")
            .arg(why, statements.join(QStringLiteral(";\n  ")) + QLatin1Char(';')));
}

// Doubles single quotes, so O'Neil becomes 'O''Neil'. verify() needs it because its query is
// assembled as text without bound values.
QString sqlText(const QString &s) {
    QString e = s;
    e.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + e + QLatin1Char('\'');
}

} // namespace

// Tables that client text can reach and that have a cod_empr column. Tables with no client access
// are left out, as the role gets no privileges on them. addCompanyConfinement() and verify() both
// use this list, so each table given a policy is also checked for it.
QList<ClientRole::CompanyTable> ClientRole::companyTables() {
    QList<CompanyTable> out;
    for (const TableSpec &t : serverTables()) {
        if (t.access == ClientAccess::None)
            continue;
        // Lower case is how PostgreSQL stores unquoted names.
        if (const ColumnSpec *c = t.column(QStringLiteral("cod_empr")))
            out.append({t.name.toLower(), c->name.toLower()});
    }
    return out;
}

// prepare() either runs this text or shows it to an administrator, so both routes create the same
// role.
QString ClientRole::createStatement(Database &db, const SecretColumns &secrets) {
    return QStringLiteral("CREATE ROLE %1 %2%3")
        .arg(db.clientRole(), kAttributes, passwordClause(db, secrets));
}

// Leaves the role existing and fit for client text, or throws with the statements an administrator
// must run. A missing role is created, one the owner may change is altered, and otherwise it must
// already be right. It has to be called inside a transaction, because it sets a savepoint.
void ClientRole::prepare(Database &db, const SecretColumns &secrets) {
    const QString role = db.clientRole();
    if (secrets.hasKey())
        db.setClientPassword(secrets.clientLoginPassword());
    // What the owner may do decides the route below. The version comes as one number, 160000 for
    // 16.0, so it can be compared directly.
    QSqlQuery me = db.exec(QStringLiteral(
        "SELECT current_user, rolsuper, rolcreaterole, current_setting('server_version_num')::int "
        "FROM pg_roles WHERE rolname = current_user"));
    if (!me.next())
        throw platform::DatabaseError(QStringLiteral("The database user is not a role"));
    const QString owner = me.value(0).toString();
    const bool super = me.value(1).toBool();
    const bool createRole = me.value(2).toBool();
    const int serverVersion = me.value(3).toInt();

    QSqlQuery r = db.exec(QStringLiteral("SELECT oid, rolsuper, rolcreaterole, rolcreatedb, "
                                         "rolreplication, rolbypassrls, rolcanlogin FROM pg_roles "
                                         "WHERE rolname = ?"),
                          {role});
    if (!r.next()) {
        // Creating a role takes SUPERUSER or CREATEROLE.
        if (!super && !createRole)
            refuseForAdministrator(
                QStringLiteral("The role %1 that client text logs in as does not exist, and %2 "
                               "may not create roles")
                    .arg(role, owner),
                {createStatement(db, secrets)});
        db.exec(createStatement(db, secrets));
        // Nothing is left to correct: a role just created has the attributes it was given and
        // belongs to no other role.
        return;
    }
    const QVariant oid = r.value(0);
    const bool roleSuper = r.value(1).toBool();
    // Collects the attributes the role should not have, by name, for the message to an
    // administrator.
    QStringList attributes;
    if (roleSuper)
        attributes << QStringLiteral("SUPERUSER");
    if (r.value(2).toBool())
        attributes << QStringLiteral("CREATEROLE");
    if (r.value(3).toBool())
        attributes << QStringLiteral("CREATEDB");
    if (r.value(4).toBool())
        attributes << QStringLiteral("REPLICATION");
    if (r.value(5).toBool())
        attributes << QStringLiteral("BYPASSRLS");
    const bool canLogin = r.value(6).toBool();

    // Direct memberships only, which is enough: once these are revoked, whatever was reached
    // through them is gone too. The names come quoted, ready for REVOKE.
    QStringList memberOf;
    {
        QSqlQuery m = db.exec(QStringLiteral("SELECT quote_ident(g.rolname) FROM pg_auth_members "
                                             "m JOIN pg_roles g ON g.oid = m.roleid WHERE "
                                             "m.member = ?::oid ORDER BY 1"),
                              {oid});
        while (m.next())
            memberOf << m.value(0).toString();
    }
    // Earlier versions ran client text on the owner's connection under SET ROLE, through the
    // owner's membership in the role; it is of no use any more. From PostgreSQL 16 on, a role's
    // creator keeps an administering membership that neither inherits nor sets it: that one
    // stays.
    bool ownerMember = false;
    {
        // The two columns exist only from version 16 on; naming them on an older server would make
        // the query fail.
        const QString usable = serverVersion >= 160000
                                   ? QStringLiteral(" AND (m.inherit_option OR m.set_option)")
                                   : QString();
        QSqlQuery m = db.exec(QStringLiteral("SELECT 1 FROM pg_auth_members m JOIN pg_roles o ON "
                                             "o.oid = m.member WHERE m.roleid = ?::oid AND "
                                             "o.rolname = current_user") +
                                  usable,
                              {oid});
        ownerMember = m.next();
    }

    // A superuser may change any role, while an owner with only CREATEROLE may not touch a
    // superuser, so that attempt is not made.
    if (super || (createRole && !roleSuper)) {
        // PostgreSQL 16 lets a CREATEROLE owner change only the roles it administers: when it
        // may not, the role is checked below as for a plain owner.
        // Only a superuser may name SUPERUSER, REPLICATION and BYPASSRLS, even to take them
        // away: they are named when the role has them.
        QString alter = QStringLiteral("LOGIN NOCREATEDB NOCREATEROLE NOINHERIT");
        if (roleSuper)
            alter += QStringLiteral(" NOSUPERUSER");
        if (r.value(4).toBool())
            alter += QStringLiteral(" NOREPLICATION");
        if (r.value(5).toBool())
            alter += QStringLiteral(" NOBYPASSRLS");
        // In PostgreSQL a failed statement blocks the rest of the transaction. Going back to the
        // savepoint clears that, so the checks below, and whatever the caller does next, can still
        // run.
        db.exec(QStringLiteral("SAVEPOINT gn_client_role"));
        try {
            db.exec(
                QStringLiteral("ALTER ROLE %1 %2%3").arg(role, alter, passwordClause(db, secrets)));
            for (const QString &g : memberOf)
                db.exec(QStringLiteral("REVOKE %1 FROM %2").arg(g, role));
            if (ownerMember)
                db.exec(QStringLiteral("REVOKE %1 FROM CURRENT_USER").arg(role));
            db.exec(QStringLiteral("RELEASE SAVEPOINT gn_client_role"));
            return;
        } catch (const platform::DatabaseError &) {
            // Also undoes an ALTER that worked before a REVOKE failed, so the attributes and
            // memberships read earlier are true again for the checks below. Rolling back keeps the
            // savepoint itself, hence the release.
            db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT gn_client_role"));
            db.exec(QStringLiteral("RELEASE SAVEPOINT gn_client_role"));
        }
    }
    // The owner may not change the role: it must already be what client text needs. Whether it
    // logs in with the password is seen when the server logs in (verify()).
    QStringList statements;
    // Stays empty when the role is already fit, and the method then returns quietly. A role that
    // cannot log in and has CREATEDB gives "may not log in and has CREATEDB".
    QStringList why;
    if (!canLogin || !attributes.isEmpty()) {
        if (!canLogin)
            why << QStringLiteral("may not log in");
        if (!attributes.isEmpty())
            why << QStringLiteral("has %1").arg(attributes.join(QStringLiteral(", ")));
    }
    for (const QString &g : memberOf)
        statements << QStringLiteral("REVOKE %1 FROM %2").arg(g, role);
    if (!memberOf.isEmpty())
        why << QStringLiteral("is a member of %1").arg(memberOf.join(QStringLiteral(", ")));
    if (!why.isEmpty()) {
        // The password too: the owner cannot tell whether the role has it.
        statements.prepend(QStringLiteral("ALTER ROLE %1 %2%3")
                               .arg(role, kAttributes, passwordClause(db, secrets)));
        refuseForAdministrator(QStringLiteral("The role %1 that client text logs in as %2, and "
                                              "%3 may not change it")
                                   .arg(role, why.join(QStringLiteral(" and ")), owner),
                               statements);
    }
}

// Starts each table from nothing and builds up, so a privilege that TableSpec no longer gives
// disappears when this runs again. Must run on the owner's connection, after the role, gn_ambit
// and the function exist.
void ClientRole::grant(Database &db) {
    const QString role = db.clientRole();
    for (const TableSpec &t : serverTables()) {
        // Revoking on the table also takes back privileges granted on its single columns.
        db.exec(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(t.name, role));
        if (t.access == ClientAccess::None)
            continue;
        // A ReadWrite column goes into both lists. SELECT and UPDATE are granted by column, so
        // that a server-only column stays closed in a table that is otherwise open.
        QStringList readable, writable;
        for (const ColumnSpec &c : t.columns) {
            const ClientAccess a = t.columnAccess(c.name);
            if (a != ClientAccess::None)
                readable << c.name;
            if (a == ClientAccess::ReadWrite)
                writable << c.name;
        }
        // An empty column list would be a syntax error, so the statement is left out when there is
        // nothing to grant.
        if (!readable.isEmpty())
            db.exec(QStringLiteral("GRANT SELECT (%1) ON %2 TO %3")
                        .arg(readable.join(QStringLiteral(", ")), t.name, role));
        if (!writable.isEmpty())
            db.exec(QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3")
                        .arg(writable.join(QStringLiteral(", ")), t.name, role));
        if (t.clientMayInsert())
            db.exec(QStringLiteral("GRANT INSERT ON %1 TO %2").arg(t.name, role));
        if (t.clientMayDelete())
            db.exec(QStringLiteral("GRANT DELETE ON %1 TO %2").arg(t.name, role));
    }
    for (const QString &t : otherServerTables())
        db.exec(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(t, role));
    // The row policies call this function with the rights of whoever runs the query. Without
    // EXECUTE, reading a confined table as the role would fail.
    db.exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1.%2() TO %3")
                .arg(schemaName(db), kScopeFunction, role));
}

// Can be run again on a database that already has all this: the table is kept, and the function
// and policies are replaced. The table comes before the function because PostgreSQL checks the
// body of an SQL function when it is created.
void ClientRole::addCompanyConfinement(Database &db) {
    const QString role = db.clientRole();
    const QString schema = schemaName(db);
    // One row per restricted backend, written by the server through the owner's connection
    // before client text runs on that backend. Client text cannot reach the table, and a
    // backend cannot pass for another: the key is its own process id.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS gn_ambit (num_proc INTEGER NOT NULL PRIMARY KEY, "
        "emp_ambi INTEGER[] NOT NULL)"));
    // SECURITY DEFINER runs the body as the owner, so the role learns its own scope without any
    // privilege on gn_ambit. The fixed search path, with pg_temp last, keeps a temporary object
    // from standing in for a catalog name. With the row (4711, {1,2}), backend 4711 gets {1,2}; a
    // backend without a row gets null, which matches no company and so shows no rows.
    db.exec(
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2() RETURNS INTEGER[] LANGUAGE sql STABLE "
                       "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ SELECT "
                       "emp_ambi FROM %1.gn_ambit WHERE num_proc = pg_backend_pid() $$")
            .arg(schema, kScopeFunction));
    // PostgreSQL lets PUBLIC execute a new function by default; grant() then gives EXECUTE back to
    // the role alone.
    db.exec(
        QStringLiteral("REVOKE ALL ON FUNCTION %1.%2() FROM PUBLIC").arg(schema, kScopeFunction));
    for (const CompanyTable &t : companyTables()) {
        // The scalar subquery runs the function once per statement, not once per row.
        const QString rule = QStringLiteral("(%1 = ANY (CAST((SELECT %2.%3()) AS INTEGER[])))")
                                 .arg(t.column, schema, kScopeFunction);
        // A table's owner is exempt from its policies unless they are forced, so the server's own
        // connection still sees all companies.
        db.exec(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t.table));
        // A policy cannot be created over one of the same name, so the old one is dropped first.
        db.exec(QStringLiteral("DROP POLICY IF EXISTS %1 ON %2").arg(kPolicy, t.table));
        // USING decides which existing rows can be seen, changed or deleted; WITH CHECK applies
        // the same rule to new values, so a row cannot be inserted for, or moved to, a company
        // outside the scope.
        db.exec(QStringLiteral("CREATE POLICY %1 ON %2 TO %3 USING %4 WITH CHECK %4")
                    .arg(kPolicy, t.table, role, rule));
    }
}

// Asks the database as the role itself, rather than trusting that prepare() and grant() took
// effect: grants made elsewhere, to the role or to PUBLIC, show up as well. It changes nothing in
// the database; it returns quietly or throws with the faults found.
void ClientRole::verify(Database &db, const SecretColumns &secrets) {
    const QString role = db.clientRole();
    if (secrets.hasKey())
        db.setClientPassword(secrets.clientLoginPassword());
    QSqlDatabase conn;
    try {
        // The login is itself the first check, as it shows that the role's password and the
        // server's key belong together.
        conn = db.clientConnection({});
    } catch (const platform::DatabaseError &e) {
        refuseForAdministrator(
            QStringLiteral("%1. Run init with this server's secret key file; where the database "
                           "owner may not change roles, this password is set by an administrator")
                .arg(e.message()),
            {QStringLiteral("ALTER ROLE %1 %2%3")
                 .arg(role, kAttributes, passwordClause(db, secrets))});
    }

    // One query: each branch names a fault when its condition holds.
    QStringList branches;
    // A SELECT without FROM gives one row when the condition is true and none otherwise. Each call
    // therefore adds at most one row to the result, holding the text of its fault.
    auto check = [&](const QString &condition, const QString &fault) {
        branches << QStringLiteral("SELECT %1 WHERE %2").arg(sqlText(fault), condition);
    };
    // Both names are compared because SET ROLE changes current_user only; the session must have
    // logged in as the role.
    check(QStringLiteral("session_user <> %1 OR current_user <> %1").arg(sqlText(role)),
          QStringLiteral("the connection is not logged in as %1").arg(role));
    check(QStringLiteral("EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_user AND "
                         "(rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR "
                         "rolbypassrls))"),
          QStringLiteral("it has SUPERUSER, CREATEROLE, CREATEDB, REPLICATION or BYPASSRLS"));
    check(QStringLiteral("EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = "
                         "m.member WHERE r.rolname = current_user)"),
          QStringLiteral("it is a member of another role"));
    // An owner can grant itself anything on its table and is not held by its row policies, so
    // ownership would defeat the other checks.
    check(QStringLiteral("EXISTS (SELECT 1 FROM pg_class c JOIN pg_roles r ON r.oid = "
                         "c.relowner WHERE r.rolname = current_user)"),
          QStringLiteral("it owns tables"));
    // The mirror image of grant(): what that method does not give is tested for here. A column
    // that is readable but not ReadWrite adds only the UPDATE test, and one without access adds
    // both SELECT and UPDATE. has_column_privilege() also counts a privilege held on the whole
    // table.
    for (const TableSpec &t : serverTables()) {
        const QString table = sqlText(t.name.toLower());
        QStringList read, write, insert;
        for (const ColumnSpec &c : t.columns) {
            const ClientAccess a = t.columnAccess(c.name);
            const QString column = sqlText(c.name.toLower());
            if (a == ClientAccess::None)
                read << QStringLiteral("has_column_privilege(%1, %2, 'SELECT')").arg(table, column);
            if (a != ClientAccess::ReadWrite)
                write
                    << QStringLiteral("has_column_privilege(%1, %2, 'UPDATE')").arg(table, column);
            if (!t.clientMayInsert())
                insert
                    << QStringLiteral("has_column_privilege(%1, %2, 'INSERT')").arg(table, column);
        }
        const QString name = t.name.toLower();
        // The list is empty when every column may be read; a check without a condition would break
        // the whole query.
        if (!read.isEmpty())
            check(read.join(QStringLiteral(" OR ")),
                  QStringLiteral("it can read %1%2")
                      .arg(name, t.access == ClientAccess::None
                                     ? QString()
                                     : QStringLiteral(" (server-only columns)")));
        if (!write.isEmpty())
            check(write.join(QStringLiteral(" OR ")), QStringLiteral("it can change %1").arg(name));
        if (!insert.isEmpty())
            check(insert.join(QStringLiteral(" OR ")),
                  QStringLiteral("it can insert into %1").arg(name));
        // A list of privileges is true if one of them is held. Where client text may delete, the
        // list is "TRUNCATE, TRIGGER"; elsewhere DELETE stands in front. REFERENCES can be granted
        // by column, so it needs the column function.
        check(QStringLiteral("has_table_privilege(%1, '%2TRUNCATE, TRIGGER') OR "
                             "has_any_column_privilege(%1, 'REFERENCES')")
                  .arg(table, t.clientMayDelete() ? QString() : QStringLiteral("DELETE, ")),
              QStringLiteral("it can delete from or alter %1").arg(name));
    }
    for (const QString &t : otherServerTables())
        check(QStringLiteral("has_any_column_privilege(%1, 'SELECT, INSERT, UPDATE, REFERENCES') "
                             "OR has_table_privilege(%1, 'DELETE, TRUNCATE, TRIGGER')")
                  .arg(sqlText(t)),
              QStringLiteral("it can reach %1").arg(t));
    for (const CompanyTable &t : companyTables()) {
        const QString table = sqlText(t.table);
        // Three things make a fault: row security is off, the expected policy is missing or does
        // not cover all commands for this role, or another permissive policy applies to the role
        // or to PUBLIC, which is oid 0. Permissive policies are joined by OR, so a second one
        // could let more rows through; restrictive ones only narrow and are left alone.
        check(
            QStringLiteral(
                "NOT EXISTS (SELECT 1 FROM pg_class WHERE oid = to_regclass(%1) AND "
                "relrowsecurity) OR NOT EXISTS (SELECT 1 FROM pg_policy p WHERE p.polrelid = "
                "to_regclass(%1) AND p.polname = %2 AND p.polcmd = '*' AND p.polpermissive "
                "AND p.polqual IS NOT NULL AND p.polwithcheck IS NOT NULL AND (SELECT oid FROM "
                "pg_roles WHERE rolname = current_user) = ANY (p.polroles)) OR EXISTS (SELECT 1 "
                "FROM pg_policy p WHERE p.polrelid = to_regclass(%1) AND p.polname <> %2 AND "
                "p.polpermissive AND (0::oid = ANY (p.polroles) OR (SELECT oid FROM pg_roles "
                "WHERE rolname = current_user) = ANY (p.polroles)))")
                .arg(table, sqlText(kPolicy)),
            QStringLiteral("rows of %1 are not confined to the session's companies").arg(t.table));
    }
    // Runs on the role's connection, which is what makes current_user and the privilege functions
    // speak of the role and not of the owner.
    QSqlQuery q(conn);
    if (!q.exec(branches.join(QStringLiteral(" UNION ALL "))))
        throw platform::DatabaseError(QStringLiteral("Cannot check the restricted role %1: %2")
                                          .arg(role, q.lastError().databaseText().trimmed()));
    // All faults are gathered before throwing, so that one run shows everything there is to put
    // right.
    QStringList faults;
    while (q.next())
        faults << q.value(0).toString();
    if (faults.isEmpty())
        return;
    throw platform::DatabaseError(
        QStringLiteral("The role %1 that client text logs in as is not confined: %2. Run "
                       "gnzelto-server init again; what it cannot undo (grants an administrator "
                       "added, attributes) an administrator must revoke")
            .arg(role, faults.join(QStringLiteral("; "))));
}

} // namespace server
