#pragma once

#include <QList>
#include <QString>

namespace server {

class Database;
class SecretColumns;

/// The PostgreSQL role that client text logs in as (Database::clientRole()). It is a role of its
/// own: it logs in with the password derived from the server's secret key, has no attribute
/// beyond LOGIN, is a member of no role, and holds the grants the schema's client access allows,
/// table by table and column by column. Row security confines it to the companies the server
/// records for its backend (Database::clientConnection()).
class ClientRole {
public:
    /// A client-reachable table whose rows belong to a company, and its company column.
    struct CompanyTable {
        QString table;
        QString column;
    };
    static QList<CompanyTable> companyTables();

    /// Inside the caller's transaction, before the schema versions: creates the role, or brings
    /// an existing one to what client text needs (LOGIN, the password, no other attribute,
    /// member of no role), when the owner may. Raises DatabaseError saying what an
    /// administrator must run when the owner may not and the role is missing or not confined.
    static void prepare(Database &db, const SecretColumns &secrets);
    /// Inside the caller's transaction, after the schema versions: renews the grants.
    static void grant(Database &db);
    /// The schema version that adds the company confinement: the server-only table of what each
    /// restricted backend may see, the function that reads it for the role, row security on
    /// every company table.
    static void addCompanyConfinement(Database &db);

    /// Logs in as the role and checks that it is confined: no attribute, no membership, no
    /// reach beyond its grants (server-only tables and secret columns), row security on every
    /// company table. Raises DatabaseError naming what is wrong and what to run.
    static void verify(Database &db, const SecretColumns &secrets);

    /// The statement that creates the role as this server needs it (the password sent as its
    /// SCRAM verifier, never in the clear).
    static QString createStatement(Database &db, const SecretColumns &secrets);
};

} // namespace server
