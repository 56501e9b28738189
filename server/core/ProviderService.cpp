/*
 * Reads and changes data for a session through providers. A read chooses its SQL text, runs it in
 * a StatementRunner and streams the rows into the reply as packet JSON. Changes come as a delta,
 * and applyChange() turns each entry into at most one INSERT, UPDATE or DELETE. Its callers differ
 * in what an error does: applyUpdates() collects errors and can keep the other changes, while
 * applyTogether() undoes everything at the first one. The helpers check the company, convert JSON
 * values and build key conditions; they signal a bad change with ChangeError, which the callers
 * turn into a message.
 */
#include "ProviderService.h"

#include "CompanyRights.h"
#include "Database.h"
#include "DeltaText.h"
#include "PacketWriter.h"
#include "ProviderSpec.h"
#include "SecretColumns.h"
#include "RpcError.h"
#include "ServerContext.h"
#include "StatementRunner.h"
#include "TableSpec.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"

#include <nlohmann/json.hpp>

#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

using nlohmann::json;
using platform::Variant;

namespace {

QString kChanged() {
    return QStringLiteral("The record was changed by another user");
}

QString str(const std::string &s) {
    return QString::fromStdString(s);
}

/// A change's error, reported for the client's reconcile step.
class ChangeError : public std::exception {
public:
    explicit ChangeError(QString m) : message(std::move(m)) {}
    // Handlers read this text directly. what() is not overridden, so a handler that catches
    // std::exception would lose it.
    QString message;
};

// Names are compared without regard to case and the first match decides; a call that leaves the
// parameter out passes. With session company 3, a value of 3 returns, while 4 or a value toInt()
// refuses raises InvalidParams.
void checkCompanyParam(const Session &s, const ProviderSpec &p, const ParamList &params) {
    if (p.companyParam.isEmpty())
        return;
    for (const Param &prm : params) {
        if (prm.name.compare(p.companyParam, Qt::CaseInsensitive) != 0)
            continue;
        int value = 0;
        try {
            value = prm.value.toInt();
        } catch (const platform::Exception &) {
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Parameter %1 must be a company code").arg(prm.name));
        }
        if (value != s.company)
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Company %1 is not the session's company (%2)")
                               .arg(value)
                               .arg(s.company));
        return;
    }
}

/// The companies the user may use: those AsignaEmpresa may choose (rights that grant access).
ClientScope clientScope(Database &db, const Session &s) {
    return ClientScope{s.user, companiesWithAccess(db, s.user)};
}

// Text of blanks alone counts as not given, so the provider's own query is used; given text comes
// back untrimmed. The flag tells getRecords() whose text it got, which decides between the company
// parameter check and the user's ClientScope.
QString chooseText(const ProviderSpec &p, const QString &commandText, bool *clientText) {
    const bool given = !commandText.trimmed().isEmpty();
    if (given && !p.clientText)
        throw RpcError(rpc::InvalidParams,
                       QStringLiteral("Provider %1 does not accept command text").arg(p.name));
    *clientText = given;
    if (given)
        return commandText;
    const QString q = p.query();
    if (q.isEmpty())
        throw RpcError(rpc::InvalidParams,
                       QStringLiteral("Provider %1 needs a command text").arg(p.name));
    return q;
}

/// A row value of the delta as the value to bind, cut to its column's width.
QVariant columnValue(const ColumnSpec &c, const json &j) {
    Variant v;
    // The error is raised again with the column's name in front, so the message in the reply tells
    // which value of the change was wrong.
    try {
        v = platform::rowValueFromJson(j, c.type);
    } catch (const platform::ConversionError &e) {
        throw ChangeError(QStringLiteral("%1: %2").arg(c.name, e.message()));
    }
    // An invalid QVariant is bound as NULL. applyChange() relies on the same state, through
    // isNull(), to choose IS NULL for an original value.
    if (v.isNull())
        return QVariant();
    // Binary data travels in the JSON as Base64 text; without decoding, that text itself would be
    // stored.
    if (c.type == platform::FieldType::Blob)
        return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
    // With a width of 5, "ABCDEFG" becomes "ABCDE"; a width of 0 means no cut. Original values
    // take the same path, so they are compared in the form in which new ones are written.
    if ((c.type == platform::FieldType::String || c.type == platform::FieldType::FixedChar) &&
        c.width > 0)
        return QVariant(v.toString().left(c.width));
    return StatementRunner::bindValue(v, c.name);
}

/// columnValue() in its stored form: encrypted for a secret column. The encryption is
/// deterministic, so an original value finds the row that stores it.
QVariant storedValue(const SecretColumns &secrets, const TableSpec &t, const ColumnSpec &c,
                     const json &j) {
    // The cut to the column's width happens before the encryption, so the width limits the plain
    // text and the ciphertext is never shortened.
    const QVariant v = columnValue(c, j);
    if (!SecretColumns::isSecret(t.name, c.name))
        return v;
    return secrets.encrypt(t.name, c.name, v);
}

// Column names cannot be bound as parameters, so the statements take the name from the returned
// ColumnSpec and not the key the delta sent. The key only serves to look the column up.
const ColumnSpec &columnOf(const TableSpec &t, const std::string &name) {
    const ColumnSpec *c = t.column(str(name));
    if (!c)
        throw ChangeError(QStringLiteral("Unknown column %1 of %2").arg(str(name), t.name));
    return *c;
}

// Checks just what the row names: a table or row without the column passes, while a null company
// is refused like a different one. Every key is visited, so keys that differ only in case are all
// checked.
void checkCompany(const Session &s, const TableSpec &t, const json &row) {
    const ColumnSpec *c = t.column(QStringLiteral("COD_EMPR"));
    if (!c || !row.is_object())
        return;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (str(it.key()).compare(c->name, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant v = columnValue(*c, it.value());
        if (v.isNull() || v.toInt() != s.company)
            throw ChangeError(QStringLiteral("The row belongs to company %1, not to the session's "
                                             "company %2")
                                  .arg(v.isNull() ? QStringLiteral("(none)") : v.toString())
                                  .arg(s.company));
    }
}

/// Whether a change's rows name another company than the session's (a cached session may not
/// know yet of a company chosen through another process).
bool namesOtherCompany(const Session &s, const ProviderSpec &p, const DeltaText &delta) {
    const TableSpec *t = findTable(p.table);
    if (!t || !t->column(QStringLiteral("COD_EMPR")))
        return false;
    for (const json &change : delta) {
        if (!change.is_object())
            continue;
        // A modify may name a company in its old or its new values, so both parts are looked at.
        for (const char *part : {"values", "original"}) {
            const auto rows = change.find(part);
            if (rows == change.end())
                continue;
            try {
                checkCompany(s, *t, *rows);
            } catch (const ChangeError &) {
                // A company that cannot be read also counts as another one: it leads to a reload
                // of the session here, not to an error.
                return true;
            } catch (const platform::Exception &) {
                return true;
            }
        }
    }
    return false;
}

/// "K = ?" for each key column of the table, with its value from a change's original values.
void addKeyConditions(const TableSpec &t, const json &original, QStringList &where,
                      QVariantList &values) {
    for (const QString &k : t.key) {
        // The search runs over all members because JSON keys are case-sensitive and the delta may
        // spell the column differently from the table.
        const json *found = nullptr;
        for (auto it = original.begin(); it != original.end(); ++it)
            if (str(it.key()).compare(k, Qt::CaseInsensitive) == 0)
                found = &it.value();
        // A null key could not find a row either, as "K = NULL" is never true in SQL.
        if (!found || found->is_null())
            throw ChangeError(QStringLiteral("The original values lack key column %1").arg(k));
        where << k + QStringLiteral(" = ?");
        // Conditions and values grow in step, one mark for one value. Each name in the key must be
        // a column of the table, since the lookup is dereferenced unchecked.
        values << columnValue(*t.column(k), *found);
    }
}

} // namespace

ProviderService::ProviderService(ServerContext &context) : m_ctx(context) {}

void ProviderService::getRecords(const Session &s, const ProviderSpec &p,
                                 const QString &commandText, const ParamList &params,
                                 ReplyText &out) {
    bool clientText = false;
    const QString sql = chooseText(p, commandText, &clientText);
    if (!clientText) {
        // Only the provider's own statement has a declared company parameter to check; client text
        // is run with the user's ClientScope instead.
        try {
            checkCompanyParam(s, p, params);
        } catch (const RpcError &) {
            // A cached session may not know yet of a company chosen through another process.
            if (!s.cached)
                throw;
            checkCompanyParam(m_ctx.sessions.reload(s.id), p, params);
        }
    }
    const TableSpec *table = p.table.isEmpty() ? nullptr : findTable(p.table);
    StatementRunner runner(m_ctx.db, m_ctx.config.statementTimeoutMs,
                           clientText ? clientScope(m_ctx.db, s) : ClientScope{});
    const QStringList names = clientText ? QStringList() : p.columns;
    // The provider's own statement may read the secrets stored encrypted (client text never
    // can): the packet carries their plain values.
    auto decodeSecrets = [&](QList<PacketField> &fields) {
        if (clientText || !table)
            return;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // The lookup goes by the database's column name, because the packet's name may have
            // been replaced through p.columns.
            const QString column = fields.at(i).column;
            if (!SecretColumns::isSecret(table->name, column))
                continue;
            const SecretColumns &secrets = m_ctx.secrets;
            const QString tableName = table->name;
            // The table and column names are copied since they are locals of the loop and the
            // function runs later, while rows are written. The secrets are held by reference and
            // belong to the context.
            fields[i].decode = [&secrets, tableName, column](const char *data, std::size_t n) {
                return secrets.decrypt(tableName, column, data, n);
            };
        }
    };
    // Shared by the two SQLite callbacks below: the first fills it, and the second dereferences
    // it, so the second may run only after the first returned true.
    std::optional<QList<PacketField>> kept;
    runner.query(sql, params, clientText,
                 [&](QSqlQuery &q) {
                     auto fields = PacketWriter::describe(q, table, names);
                     decodeSecrets(fields);
                     PacketWriter::write(q, fields, out);
                 },
                 // A statement described before is read straight from SQLite.
                 {[&](sqlite3_stmt *st) {
                      kept = PacketWriter::keptDescription(st, table, names);
                      return kept.has_value();
                  },
                  [&](sqlite3_stmt *st, int rc) {
                      // The description was returned by value, so the decoders are set on this
                      // call's copy and not on the one kept for the thread.
                      decodeSecrets(*kept);
                      PacketWriter::writeSqlite(st, rc, *kept, out);
                  }});
}

// Needs a provider that accepts client text, as there is no statement of its own to fall back on.
// The text runs under the companies the user has access to.
int ProviderService::execute(const Session &s, const ProviderSpec &p, const QString &commandText,
                             const ParamList &params) {
    if (!p.clientText)
        throw RpcError(rpc::InvalidParams,
                       QStringLiteral("Provider %1 does not execute commands").arg(p.name));
    if (commandText.trimmed().isEmpty())
        throw RpcError(rpc::InvalidParams, QStringLiteral("The command text is empty"));
    StatementRunner runner(m_ctx.db, m_ctx.config.statementTimeoutMs, clientScope(m_ctx.db, s));
    return runner.execute(commandText, params, true);
}

// Returns the number of errors and, for each, the zero-based index of its change and a message. A
// negative maxErrors sets no limit; 0 gives up at the first error. A delta of one change ignores
// the limit, since its failed statement leaves nothing to undo.
json ProviderService::applyUpdates(const Session &s, const ProviderSpec &p, const DeltaText &delta,
                                   int maxErrors) {
    if (!p.writable)
        throw RpcError(rpc::InvalidParams, QStringLiteral("Provider %1 is read only").arg(p.name));
    if (s.cached && namesOtherCompany(s, p, delta))
        return applyUpdates(m_ctx.sessions.reload(s.id), p, delta, maxErrors);
    json errors = json::array();
    if (delta.size() == 1) {
        // One change is one statement, atomic by itself: no transaction or savepoint round trips.
        try {
            applyChange(s, p, delta[0]);
        } catch (const ChangeError &e) {
            errors.push_back({{"index", 0}, {"message", e.message.toStdString()}});
        } catch (const platform::Exception &e) {
            errors.push_back({{"index", 0}, {"message", e.message().toStdString()}});
        } catch (const RpcError &e) {
            errors.push_back({{"index", 0}, {"message", e.message().toStdString()}});
        }
        return json{{"errorCount", errors.size()}, {"errors", errors}};
    }
    bool aborted = false;
    m_ctx.db.begin();
    try {
        // Must come before the first savepoint: PostgreSQL releases locks taken after a savepoint
        // when it rolls back to it, so a failed change would otherwise give up rows locked for
        // later ones.
        if (m_ctx.db.engine() == Database::Engine::PostgreSQL)
            lockRowsInKeyOrder(s, p, delta);
        for (std::size_t i = 0; i < delta.size(); ++i) {
            // Confines a failure to its own change. Without it, PostgreSQL would refuse every
            // further statement of the transaction after the first failed one.
            m_ctx.db.run(QStringLiteral("SAVEPOINT gn_change"));
            try {
                applyChange(s, p, delta[i]);
                m_ctx.db.run(QStringLiteral("RELEASE SAVEPOINT gn_change"));
                continue;
            } catch (const ChangeError &e) {
                errors.push_back({{"index", i}, {"message", e.message.toStdString()}});
            } catch (const platform::Exception &e) {
                errors.push_back({{"index", i}, {"message", e.message().toStdString()}});
            } catch (const RpcError &e) {
                errors.push_back({{"index", i}, {"message", e.message().toStdString()}});
            }
            // Rolling back to a savepoint undoes the change but leaves the savepoint defined, so
            // it is released as well before the next change sets one of the same name.
            m_ctx.db.run(QStringLiteral("ROLLBACK TO SAVEPOINT gn_change"));
            m_ctx.db.run(QStringLiteral("RELEASE SAVEPOINT gn_change"));
            // With maxErrors 2, the third error stops the loop. The changes after it are not tried
            // and do not appear in the result.
            if (maxErrors >= 0 && int(errors.size()) > maxErrors) {
                aborted = true;
                break;
            }
        }
        // With five changes, a maxErrors of 1 and a failure at index 3, the other four are
        // committed and errorCount is 1. After an abort nothing is stored, though the errors are
        // still returned.
        if (aborted)
            m_ctx.db.rollback();
        else
            m_ctx.db.commit();
    } catch (...) {
        // Reached by what is not tied to one change, such as a failing savepoint, lock query or
        // commit; the caller then gets the exception instead of a list of errors.
        m_ctx.db.rollback();
        throw;
    }
    return json{{"errorCount", errors.size()}, {"errors", errors}};
}

// Applies several providers' deltas in one transaction, in the order of the list. Any failure
// rolls all of them back and reaches the caller as an exception.
void ProviderService::applyTogether(
    const Session &s, const QList<std::pair<const ProviderSpec *, std::string>> &deltas) {
    // Checked for the whole list before the transaction begins, so a read-only provider is refused
    // before any change runs.
    for (const auto &[p, text] : deltas)
        if (!p->writable)
            throw platform::Exception(QStringLiteral("Provider %1 is read only").arg(p->name));
    m_ctx.db.begin();
    try {
        for (const auto &entry : deltas) {
            const ProviderSpec *p = entry.first;
            // Built inside the try block, so an exception from here also rolls back the deltas
            // already applied.
            const DeltaText delta(entry.second);
            for (std::size_t i = 0; i < delta.size(); ++i) {
                // Counts changes from 1 in the message, unlike the indexes of applyUpdates(). It
                // throws from within a handler, so the neighbouring handlers do not catch it and
                // it goes straight to the rollback.
                const auto fail = [&](const QString &message) {
                    throw platform::Exception(
                        QStringLiteral("%1, change %2: %3").arg(p->name).arg(i + 1).arg(message));
                };
                try {
                    applyChange(s, *p, delta[i]);
                } catch (const ChangeError &e) {
                    fail(e.message);
                } catch (const RpcError &e) {
                    fail(e.message());
                } catch (const platform::Exception &e) {
                    fail(e.message());
                }
            }
        }
        m_ctx.db.commit();
    } catch (...) {
        m_ctx.db.rollback();
        throw;
    }
}

void ProviderService::lockRowsInKeyOrder(const Session &s, const ProviderSpec &p,
                                         const DeltaText &delta) {
    // Changes take their rows' locks one by one, in the delta's order: two applies changing
    // the same rows in opposite orders waited on each other until PostgreSQL broke the
    // deadlock by failing one of them. The rows are locked first, in key order, and the
    // changes then applied in their own order. A change that cannot name its row is left out
    // here and reports its error when it is applied.
    const TableSpec &t = *findTable(p.table);
    QStringList rows;
    QVariantList values;
    for (const json change : delta) {
        if (!change.is_object())
            continue;
        const auto kind = change.find("kind");
        const auto original = change.find("original");
        // An insert has no existing row to lock, so only modify and delete take part.
        if (kind == change.end() || !(*kind == "modify" || *kind == "delete") ||
            original == change.end() || !original->is_object())
            continue;
        try {
            checkCompany(s, t, *original);
            // Collected apart and added only once complete: addKeyConditions() may throw after
            // adding some conditions, and leftovers would put marks and values out of step.
            QStringList where;
            QVariantList keyValues;
            addKeyConditions(t, *original, where, keyValues);
            rows << QLatin1Char('(') + where.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            values += keyValues;
        } catch (const ChangeError &) {
        } catch (const RpcError &) {
        } catch (const platform::Exception &) {
        }
    }
    // A single row cannot be locked in a conflicting order, so the extra query is spared.
    if (rows.size() < 2)
        return;
    // The rows are sorted before they are locked (LockRows sits above the sort).
    auto q = m_ctx.db.run(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 ORDER BY %3 FOR UPDATE")
            .arg(t.name, rows.join(QStringLiteral(" OR ")), t.key.join(QStringLiteral(", "))),
        values);
    // The rows' content is not needed. Reading to the end makes sure that every row has been
    // visited, and so locked, even if they are fetched piecemeal.
    while (q->next()) {
    }
}

void ProviderService::applyChange(const Session &s, const ProviderSpec &p, const json &change) {
    // The table must be known to findTable(), as the result is dereferenced without a test; a
    // writable provider therefore has to name such a table.
    const TableSpec &t = *findTable(p.table);
    if (!change.is_object() || !change.contains("kind") || !change["kind"].is_string())
        throw ChangeError(QStringLiteral("A change needs a kind"));
    const std::string kind = change["kind"].get<std::string>();
    // Stands in for a part the change leaves out, such as the values of a delete. It has to be an
    // empty object, because a default json is null and would fail the check below.
    static const json kNone = json::object();
    const auto valuesIt = change.find("values");
    const auto originalIt = change.find("original");
    const json &values = valuesIt == change.end() ? kNone : *valuesIt;
    const json &original = originalIt == change.end() ? kNone : *originalIt;
    if (!values.is_object() || !original.is_object())
        throw ChangeError(QStringLiteral("values and original must be objects"));

    QStringList sets, where;
    QVariantList setValues, whereValues;

    QString sql;
    if (kind == "insert") {
        checkCompany(s, t, values);
        QStringList cols, marks;
        QVariantList vals;
        for (auto it = values.begin(); it != values.end(); ++it) {
            const ColumnSpec &c = columnOf(t, it.key());
            cols << c.name;
            marks << QStringLiteral("?");
            vals << storedValue(m_ctx.secrets, t, c, it.value());
        }
        // Without this, the statement would have empty lists of columns and marks.
        if (cols.isEmpty())
            throw ChangeError(QStringLiteral("An insert needs values"));
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(t.name, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        m_ctx.db.run(sql, vals);
        return;
    }
    if (kind == "modify") {
        // Both sides are checked: the original so that a row of another company is not modified,
        // the new values so that the row is not moved to one.
        checkCompany(s, t, original);
        checkCompany(s, t, values);
        addKeyConditions(t, original, where, whereValues);
        for (auto it = values.begin(); it != values.end(); ++it) {
            const ColumnSpec &c = columnOf(t, it.key());
            sets << c.name + QStringLiteral(" = ?");
            setValues << storedValue(m_ctx.secrets, t, c, it.value());
            const json *orig = nullptr;
            for (auto o = original.begin(); o != original.end(); ++o)
                if (str(o.key()).compare(c.name, Qt::CaseInsensitive) == 0)
                    orig = &o.value();
            // The original value is needed for the WHERE clause, which is how a change made by
            // someone else in the meantime is noticed.
            if (!orig)
                throw ChangeError(
                    QStringLiteral("The original values lack changed column %1").arg(c.name));
            // A changed key is still found by its old value: K from 1 to 2 gives "SET K = ? WHERE
            // K = ?" with 2 and 1.
            if (t.key.contains(c.name))
                continue; // already located by it
            const QVariant ov = storedValue(m_ctx.secrets, t, c, *orig);
            // "C = NULL" matches no row, so a null original needs IS NULL, which has no mark and
            // therefore adds no value.
            if (ov.isNull()) {
                where << c.name + QStringLiteral(" IS NULL");
            } else {
                where << c.name + QStringLiteral(" = ?");
                whereValues << ov;
            }
        }
        // Counts as success without touching the database.
        if (sets.isEmpty())
            return; // nothing changed
        sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(t.name, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
        // Values are bound by position, and the marks of SET come before those of WHERE, so the
        // two lists must be joined in this order.
        auto q = m_ctx.db.run(sql, setValues + whereValues);
        // Only the key and the changed columns are compared. If A went from 1 to 2 here and
        // another user has since set A to 5, "A = 1" finds no row and the change fails; a new
        // value in an untouched column B does not matter.
        if (q->numRowsAffected() == 0)
            throw ChangeError(kChanged());
        return;
    }
    if (kind == "delete") {
        checkCompany(s, t, original);
        // A delete finds its row by the key alone, so no affected row means that no row has that
        // key any more.
        addKeyConditions(t, original, where, whereValues);
        sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                  .arg(t.name, where.join(QStringLiteral(" AND ")));
        auto q = m_ctx.db.run(sql, whereValues);
        if (q->numRowsAffected() == 0)
            throw ChangeError(kChanged());
        return;
    }
    throw ChangeError(QStringLiteral("Unknown kind of change: %1").arg(str(kind)));
}

} // namespace server
