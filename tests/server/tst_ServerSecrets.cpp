// The endpoints' authentication secrets: stored encrypted, read and written in the clear through
// the endpoint provider, out of reach of client text, encrypted in place by the migration, and
// the key file that gnzelto-server needs.
#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

#include "server/core/Database.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretColumns.h"
#include "server/core/SecretKeyFile.h"
#include "server/core/ServerContext.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

// The table argument of the encrypt() calls for endpoint secrets. Table and column go in with the
// text because a value encrypted for one column is not accepted in another;
// undecryptableValuesAreReported has a row for that.
const QString kZelto = QStringLiteral("GN_ZELTO");

// The company is fixed at 1. In the demo data the tests read endpoints 1 and 2 from group 10 and
// endpoint 3 from group 20.
json endpointParams(int group) {
    return json::array({param("P_COD_EMPR", "int16", 1), param("P_COD_GRUP", "int32", group)});
}

/// The endpoint's row of the endpoint provider, by column name; null when it is not there.
json endpointRow(ServerHarness &h, const QString &object, int group, int endpoint) {
    // An error reply is handed back whole instead of a row, so a caller that expects a failure can
    // still look at its "error" member.
    const json reply = h.getRecords(object, "SPrvdrGnZelto", endpointParams(group));
    if (reply.contains("error"))
        return reply;
    // A packet holds its column names once, in "fields", and each row as a plain array in the same
    // order: value i of a row belongs to field i. The loop below joins the two into an object so
    // that tests can ask by name.
    const json &packet = reply["result"];
    for (const json &r : packet["rows"]) {
        json named;
        for (std::size_t i = 0; i < packet["fields"].size(); ++i)
            named[packet["fields"][i]["name"].get<std::string>()] = r[i];
        // Comparing as json compares the numbers themselves, whichever integer kind the parser
        // chose for the reply.
        if (named["COD_ENDP"] == json(endpoint))
            return named;
    }
    return nullptr;
}

/// The raw stored value of a column of an endpoint of company 1.
QVariant stored(ServerHarness &h, const char *column, int endpoint) {
    // The column name is put into the text because a placeholder can stand only for a value, not
    // for an identifier; the endpoint code is bound. The statement goes straight to the database,
    // past the provider that decrypts, so the caller sees what is really stored.
    QSqlQuery q =
        h.db().exec(QStringLiteral("SELECT %1 FROM GN_ZELTO WHERE COD_EMPR = 1 AND COD_ENDP = ?")
                        .arg(QLatin1String(column)),
                    {endpoint});
    // A missing row gives an invalid QVariant, for which isNull() is true just as for a NULL
    // column. A test that must tell the two apart has to check that the row exists in some other
    // way.
    return q.next() ? q.value(0) : QVariant();
}

// Sends a single change as a delta of one. A change that finds no matching row does not make the
// call fail: it is counted in result.errorCount and described in result.errors, so callers check
// those as well as a top-level "error".
json apply(ServerHarness &h, const QString &object, const json &change) {
    return h.call("provider.applyUpdates", {{"object", object.toStdString()},
                                            {"provider", "SPrvdrGnZelto"},
                                            {"maxErrors", -1},
                                            {"delta", json::array({change})}});
}

// The program is found through the environment, so GNZELTO_BUILD_DIR has to be set for the test
// that starts it; unset, the path would become /bin/gnzelto-server.
QString serverProgram() {
    return qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-server");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot of the same name ending in _data first
// supplies its rows. The tests that need a database build their own ServerHarness for the row's
// engine and skip when PostgreSQL is not available. The last two work on key files instead, and
// one of them starts the real server program.
class TestServerSecrets : public QObject {
    Q_OBJECT

private slots:
    void storedEncryptedReadInTheClear_data() { ServerHarness::addEngineRows(); }
    void storedEncryptedReadInTheClear();
    void updatesFindRowsByTheOriginalSecret_data() { ServerHarness::addEngineRows(); }
    void updatesFindRowsByTheOriginalSecret();
    void clientTextCannotReachSecrets_data();
    void clientTextCannotReachSecrets();
    void migrationEncryptsPlainValues_data() { ServerHarness::addEngineRows(); }
    void migrationEncryptsPlainValues();
    void anotherKeyIsRefused_data() { ServerHarness::addEngineRows(); }
    void anotherKeyIsRefused();
    void mailboxPasswordOnlyToItsOwner_data() { ServerHarness::addEngineRows(); }
    void mailboxPasswordOnlyToItsOwner();
    void undecryptableValuesAreReported_data();
    void undecryptableValuesAreReported();
    void keyFileIsCreatedPrivateAndReused();
    void serveRefusesABadKeyFile_data();
    void serveRefusesABadKeyFile();
};

// Reads one password in two ways, by raw SQL and through the providers, and expects the encrypted
// form from the first and the plain text from the second.
void TestServerSecrets::storedEncryptedReadInTheClear() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // The demo's Login endpoint has a password.
    const QString raw = stored(h, "AUT_PASS", 1).toString();
    // The prefix marks a value as encrypted. A stored value without it is reported as not
    // encrypted, as the last row of undecryptableValuesAreReported_data shows.
    QVERIFY2(raw.startsWith(QLatin1String("gnz1:")), qPrintable(raw));
    // The prefix alone would prove little: a plain password written after it would pass the check
    // above.
    QVERIFY(!raw.contains(QLatin1String("cambiar")));
    const QString object = h.login(QStringLiteral("ADMIN"));
    const json row = endpointRow(h, object, 10, 1);
    QCOMPARE(row["AUT_PASS"], json("cambiar"));
    // An endpoint without a token reads as null; the missing value is not treated as one that
    // fails to decrypt.
    QCOMPARE(row["AUT_TOKN"], json(nullptr));
    // The exports' provider of every endpoint of the company reads them the same way, and only
    // for the session's company.
    const json all = h.getRecords(object, "SPrvdrGnZeltoEmpresa",
                                  json::array({param("P_COD_EMPR", "int16", 1)}));
    // endpointRow() does not serve here because it passes a group, while this provider takes only
    // the company.
    QVERIFY2(!all.contains("error"), all.dump().c_str());
    bool found = false;
    for (const json &r : all["result"]["rows"]) {
        json named;
        for (std::size_t i = 0; i < all["result"]["fields"].size(); ++i)
            named[all["result"]["fields"][i]["name"].get<std::string>()] = r[i];
        if (named["COD_ENDP"] == json(1)) {
            found = true;
            QCOMPARE(named["AUT_PASS"], json("cambiar"));
        }
    }
    // Without the flag, a reply that lacks endpoint 1 would pass, since the comparison inside the
    // loop would not run at all.
    QVERIFY(found);
    const json other = h.getRecords(object, "SPrvdrGnZeltoEmpresa",
                                    json::array({param("P_COD_EMPR", "int16", 2)}));
    // ADMIN has the right to both companies, so this refusal comes from the company the session
    // works for and not from a missing right.
    QVERIFY2(other.contains("error"), other.dump().c_str());
    // -32602 is JSON-RPC's code for invalid parameters.
    QCOMPARE(other["error"]["code"], json(-32602));
    // The packet declares the catalog's widths, not the stored ones.
    const json packet = h.getRecords(object, "SPrvdrGnZelto", endpointParams(10))["result"];
    // The encrypted text is longer than the plain one and the database column is wider to hold it.
    // The client must still be told 20 and 500, the limits for the text it sends.
    for (const json &f : packet["fields"]) {
        if (f["name"] == json("AUT_PASS"))
            QCOMPARE(f["size"], json(20));
        if (f["name"] == json("AUT_TOKN"))
            QCOMPARE(f["size"], json(500));
    }
}

// The client sends back the plain values it read, and the server has to find the row by them
// although the table holds encrypted text. That works only while equal plain text gives equal
// stored text. The steps build on each other: a change, a stale change, an emptied password and an
// insert.
void TestServerSecrets::updatesFindRowsByTheOriginalSecret() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    // Kept unchanged to the end: it is the valid original of the first change, the stale original
    // of the second and the template of the inserted row.
    const json before = endpointRow(h, object, 10, 1);
    QCOMPARE(before["AUT_PASS"], json("cambiar"));

    // A token of full width with characters outside ASCII; the password changes too.
    const std::string token = std::string(480, 'k') + "ñandú-€-token";
    // 480 letters and 13 more characters make 493, within the column's 500, so left() keeps the
    // whole text. In UTF-8 it is 497 bytes, because ñ and ú take two bytes each and the euro sign
    // three. The limit is applied to the QString, so it counts characters and not bytes.
    const json plainToken = QString::fromStdString(token).left(500).toStdString();
    json reply = apply(h, object,
                       {{"kind", "modify"},
                        {"original", before},
                        {"values", {{"AUT_PASS", "nueva clave"}, {"AUT_TOKN", plainToken}}}});
    QVERIFY2(!reply.contains("error"), reply.dump().c_str());
    // The absence of "error" only says that the call was carried out; the count says that the row
    // was changed too.
    QCOMPARE(reply["result"]["errorCount"], json(0));
    json after = endpointRow(h, object, 10, 1);
    QCOMPARE(after["AUT_PASS"], json("nueva clave"));
    QCOMPARE(after["AUT_TOKN"], plainToken);
    // The token begins with 480 times the letter k, so any sizeable piece of it stored in the
    // clear would contain this run.
    QVERIFY(!stored(h, "AUT_TOKN", 1).toString().contains(QLatin1String("kkkk")));
    // The same plain value is stored the same way (the row is found by it).
    const QVariant storedPass = stored(h, "AUT_PASS", 1);
    // Encrypts the same text again, outside the update, and expects the identical result. Were
    // some random part mixed in at each call, the search by the original password would find no
    // row.
    QCOMPARE(h.handler().context().secrets.encrypt(kZelto, QStringLiteral("AUT_PASS"),
                                                   QStringLiteral("nueva clave")),
             storedPass);

    // Another user's change made meanwhile: the stale original no longer matches.
    reply = apply(h, object,
                  {{"kind", "modify"}, {"original", before}, {"values", {{"AUT_PASS", "otra"}}}});
    // The original still says "cambiar" while the row now holds "nueva clave", so its encrypted
    // form matches nothing. The conflict is reported for the change and not as a failure of the
    // call.
    QCOMPARE(reply["result"]["errorCount"], json(1));
    QCOMPARE(reply["result"]["errors"][0]["message"],
             json("The record was changed by another user"));
    // The refused change must leave the stored value exactly as the first one wrote it.
    QCOMPARE(stored(h, "AUT_PASS", 1), storedPass);

    // Emptied: stored as null, found again by its empty original.
    reply =
        apply(h, object, {{"kind", "modify"}, {"original", after}, {"values", {{"AUT_PASS", ""}}}});
    // This change uses the row read after the first update as its original, so it matches; the
    // older copy would be refused like the change before it.
    QCOMPARE(reply["result"]["errorCount"], json(0));
    // An empty text gets no encrypted form, so having no password looks the same in the table
    // however the client expresses it.
    QVERIFY(stored(h, "AUT_PASS", 1).isNull());
    after = endpointRow(h, object, 10, 1);
    QCOMPARE(after["AUT_PASS"], json(nullptr));

    // An inserted endpoint's secrets are stored encrypted as well.
    json values = before;
    // The copy of endpoint 1 supplies the other columns the table needs. Only the code, which must
    // be free, and the two secrets are replaced.
    values["COD_ENDP"] = 9;
    values["AUT_PASS"] = "clave nueva";
    values["AUT_TOKN"] = "tok";
    reply = apply(h, object, {{"kind", "insert"}, {"values", values}});
    QCOMPARE(reply["result"]["errorCount"], json(0));
    QVERIFY(stored(h, "AUT_TOKN", 9).toString().startsWith(QLatin1String("gnz1:")));
    // Read back through the provider, which proves that the inserted text decrypts to what was
    // sent and does not merely carry the prefix.
    const json inserted = endpointRow(h, object, 10, 9);
    QCOMPARE(inserted["AUT_PASS"], json("clave nueva"));
    QCOMPARE(inserted["AUT_TOKN"], json("tok"));
    // The request log names calls, never the values they carry.
    const QString log = h.logLines().join(QLatin1Char('\n'));
    // With an empty log, the searches below would succeed without proving anything.
    QVERIFY(!log.isEmpty());
    // These are the first password, the changed one, the inserted one and a piece of the long
    // token, all of which passed through calls made above.
    for (const char *secret : {"cambiar", "nueva clave", "clave nueva", "kkkk"})
        QVERIFY2(!log.contains(QLatin1String(secret)), secret);
}

// Gives nine rows for each engine, seven reads and two writes. The "query" column decides which
// remote call carries the text.
void TestServerSecrets::clientTextCannotReachSecrets_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("query");
    // The rows reach for a secret by different routes. Those with a condition and a subquery
    // return no secret column, yet they must be refused as well: using such a column anywhere in
    // the statement counts, not only in the select list.
    const QList<std::pair<const char *, const char *>> reads{
        {"password", "SELECT AUT_PASS FROM GN_ZELTO"},
        {"token, lower case", "select aut_tokn from gn_zelto where cod_empr = 1"},
        {"star", "SELECT * FROM GN_ZELTO"},
        {"in a condition", "SELECT COD_ENDP FROM GN_ZELTO WHERE AUT_PASS LIKE 'c%'"},
        {"returned by a delete",
         "DELETE FROM GN_ZELTO WHERE COD_EMPR = 1 AND COD_ENDP = 99 RETURNING AUT_PASS"},
        {"through a subquery",
         "SELECT NMB_GRUP FROM GN_GIAPI WHERE EXISTS (SELECT 1 FROM GN_ZELTO z WHERE "
         "z.AUT_TOKN IS NOT NULL)"},
        {"the key check", "SELECT chk_clav FROM gn_clave"}};
    // The insert names neither secret column and is still refused. Its endpoint code, 50, is the
    // one the test afterwards checks for.
    const QList<std::pair<const char *, const char *>> writes{
        {"update", "UPDATE GN_ZELTO SET AUT_TOKN = 'x' WHERE COD_EMPR = 1"},
        {"insert",
         "INSERT INTO GN_ZELTO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, COD_GRUP, "
         "NMB_ENDP, MET_ENDP, URL_ENDP, RES_ENDP, AUT_ENDP, DES_ENDP, BDY_FRMT) VALUES ('X', "
         "'2024-01-01 00:00:00', 'A', 1, 50, 10, 'n', 'P', 'u', 'r', 'N', 'd', 'J')"}};
    for (const QString &engine : ServerHarness::engines()) {
        for (const auto &r : reads)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(r.first)))
                << engine << QString::fromLatin1(r.second) << true;
        for (const auto &w : writes)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(w.first)))
                << engine << QString::fromLatin1(w.second) << false;
    }
}

// Runs the text as a logged-in administrator, so a refusal cannot be put down to a missing login
// or to an ordinary user's rights.
void TestServerSecrets::clientTextCannotReachSecrets() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(bool, query);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    // Both calls go to the same provider, which takes its statement from the client: getRecords
    // for text that returns rows, provider.execute for the rest.
    const json reply = query ? h.getRecords(object, "DtsPTemporal", json::array(), text)
                             : h.call("provider.execute", {{"object", object.toStdString()},
                                                           {"provider", "DtsPTemporal"},
                                                           {"commandText", text.toStdString()},
                                                           {"params", json::array()}});
    QVERIFY2(ServerHarness::errorCode(reply) == -32003, reply.dump().c_str());
    // The whole reply is searched, because an error message could carry the value as well as a row
    // could.
    QVERIFY(!QString::fromStdString(reply.dump()).contains(QLatin1String("cambiar")));
    // The stored secrets are untouched; the catalog's own look-up of endpoints still works.
    QVERIFY(stored(h, "AUT_PASS", 1).toString().startsWith(QLatin1String("gnz1:")));
    // The update row tries to store 'x' here; the demo endpoint has no token, so anything but null
    // means that the statement got through.
    QVERIFY(stored(h, "AUT_TOKN", 1).isNull());
    // stored() returns an invalid QVariant when there is no row, which is what the refused insert
    // must leave behind.
    QCOMPARE(stored(h, "COD_ENDP", 50), QVariant());
    const json lookup = h.getRecords(
        object, "DtsPTemporal", json::array(),
        QStringLiteral("Select COD_ENDP, NMB_ENDP from GN_ZELTO\r\n where COD_EMPR = 1     "));
    // The same table is read here, but only its other columns, so the refusal depends on the
    // columns used. Mixed case, a line break and trailing blanks must not matter either.
    QVERIFY2(!lookup.contains("error"), lookup.dump().c_str());
    QCOMPARE(lookup["result"]["rows"].size(), std::size_t(3));
}

// The harness hands over a database that is already up to date. The test first takes it back to
// the state of version 1, then migrates it again and checks both the stored values and what a
// client can read.
void TestServerSecrets::migrationEncryptsPlainValues() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // The database as version 1 left it: secrets in the clear, in their catalog widths.
    server::Database &db = h.db();
    // migrate() goes by the versions recorded here. With the later ones removed it applies them
    // again, and gn_clave is dropped because one of them creates it.
    db.exec(QStringLiteral("DELETE FROM gn_versi WHERE num_vers >= 2"));
    db.exec(QStringLiteral("DROP TABLE gn_clave"));
    // Plain text goes in before the columns are narrowed below: PostgreSQL refuses to shrink a
    // column to 20 characters while it holds a longer, encrypted value.
    db.exec(QStringLiteral("UPDATE GN_ZELTO SET AUT_PASS = 'cambiar' WHERE COD_ENDP = 1"));
    db.exec(QStringLiteral("UPDATE GN_ZELTO SET AUT_TOKN = 'Bearer ñ 123', AUT_PASS = '' WHERE "
                           "COD_ENDP = 2"));
    // SQLite needs none of this: it does not enforce a VARCHAR length and has no roles to grant
    // rights to.
    if (db.engine() == server::Database::Engine::PostgreSQL) {
        db.exec(QStringLiteral("ALTER TABLE GN_ZELTO ALTER COLUMN AUT_PASS TYPE VARCHAR(20)"));
        db.exec(QStringLiteral("ALTER TABLE GN_ZELTO ALTER COLUMN AUT_TOKN TYPE VARCHAR(500)"));
        db.exec(QStringLiteral("ALTER TABLE GN_USUAR ALTER COLUMN PAS_MBOX TYPE VARCHAR(255)"));
        // Gives the client role the access it had under version 1, so the refusal at the end of
        // the test proves that the migration takes it away.
        db.exec(QStringLiteral("GRANT SELECT (AUT_PASS, AUT_TOKN), UPDATE (AUT_PASS, AUT_TOKN) "
                               "ON GN_ZELTO TO %1")
                    .arg(db.clientRole()));
    }
    db.exec(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'buzón-clave' WHERE COD_USUA = 'ANA'"));
    // One value already encrypted (a migration stopped half-way) stays as it is.
    const QVariant already = h.handler().context().secrets.encrypt(
        kZelto, QStringLiteral("AUT_TOKN"), QStringLiteral("ya cifrado"));
    db.exec(QStringLiteral("UPDATE GN_ZELTO SET AUT_TOKN = ? WHERE COD_ENDP = 3"), {already});

    // Uses the harness's own key, so that what is encrypted here can be decrypted by the same
    // server further down.
    const QList<int> applied = server::Migrations::migrate(db, h.handler().context().secrets);
    QList<int> later; // every version after the first
    // Counted up to latestVersion() so that the expectation still holds when a version is added;
    // migrate() has to report them in ascending order.
    for (int v = 2; v <= server::Migrations::latestVersion(); ++v)
        later << v;
    QCOMPARE(applied, later);
    QVERIFY(stored(h, "AUT_PASS", 1).toString().startsWith(QLatin1String("gnz1:")));
    QVERIFY(stored(h, "AUT_TOKN", 2).toString().startsWith(QLatin1String("gnz1:")));
    // This password was set to an empty text above. The migration turns it into null, the same
    // form an update through the provider gives it.
    QVERIFY(stored(h, "AUT_PASS", 2).isNull());
    // Encrypting the value a second time would give another text here, and the provider would then
    // return the inner encrypted text instead of the token.
    QCOMPARE(stored(h, "AUT_TOKN", 3), already);
    {
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"));
        // A query stands before its first record after exec(), so next() is needed before value()
        // can be read.
        QVERIFY(q.next());
        // Decrypted with the mailbox's own table and column, since the value is tied to them.
        QCOMPARE(h.handler().context().secrets.decrypt(
                     QStringLiteral("GN_USUAR"), QStringLiteral("PAS_MBOX"), q.value(0).toString()),
                 QStringLiteral("buzón-clave"));
    }
    // A full-width token fits the widened column.
    db.exec(QStringLiteral("UPDATE GN_ZELTO SET AUT_TOKN = ? WHERE COD_ENDP = 3"),
            {h.handler().context().secrets.encrypt(kZelto, QStringLiteral("AUT_TOKN"),
                                                   QString(500, QChar(0x20AC)))});

    const QString object = h.login(QStringLiteral("ADMIN"));
    QCOMPARE(endpointRow(h, object, 10, 1)["AUT_PASS"], json("cambiar"));
    QCOMPARE(endpointRow(h, object, 10, 2)["AUT_TOKN"], json("Bearer ñ 123"));
    // 500 euro signs are 1,500 bytes in UTF-8, three for each character. A column sized for 500
    // plain characters could not hold their encrypted form.
    QCOMPARE(endpointRow(h, object, 20, 3)["AUT_TOKN"],
             json(QString(500, QChar(0x20AC)).toStdString()));
    // The client role lost its reach to the secrets with the new version's grants.
    const json refused = h.getRecords(object, "DtsPTemporal", json::array(),
                                      QStringLiteral("SELECT AUT_PASS FROM GN_ZELTO"));
    QCOMPARE(ServerHarness::errorCode(refused), -32003);
}

// Checks the comparison of keys in two states: first with the key check the database keeps, then
// with that record removed, where only the stored secrets themselves can show which key is right.
void TestServerSecrets::anotherKeyIsRefused() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    server::Database &db = h.db();
    const server::SecretColumns &right = h.handler().context().secrets;
    QByteArray otherKey = ServerHarness::testSecretKey();
    // XOR with a value other than zero is certain to change the byte. The length stays the same,
    // so this is a well-formed key that is simply not the right one.
    otherKey[0] = char(otherKey[0] ^ 0x5a);
    const server::SecretColumns other(otherKey);
    QVERIFY(server::Migrations::keyMatches(db, right));
    QVERIFY(!server::Migrations::keyMatches(db, other));
    // keyMatches() answers with a bool and checkKey() throws for the same mismatch.
    QVERIFY_THROWS_EXCEPTION(server::SecretKeyMismatch, server::Migrations::checkKey(db, other));
    // A database whose secrets were stored before it remembered its key is tied to a key only
    // when they decrypt with it.
    db.exec(QStringLiteral("DROP TABLE gn_clave"));
    // Together with the dropped table this leaves a database of version 2: secrets encrypted, but
    // no record of the key.
    db.exec(QStringLiteral("DELETE FROM gn_versi WHERE num_vers >= 3"));
    // The next step relies on this. With no stored secret there would be nothing for the wrong key
    // to fail on.
    QVERIFY(!stored(h, "AUT_PASS", 1).isNull());
    QVERIFY_THROWS_EXCEPTION(server::SecretKeyMismatch, server::Migrations::migrate(db, other));
    // The failed migration must not record version 3; otherwise the right key would find nothing
    // left to do.
    QCOMPARE(server::Migrations::currentVersion(db), 2);
    QList<int> fromThree;
    for (int v = 3; v <= server::Migrations::latestVersion(); ++v)
        fromThree << v;
    // The same database is now tied to the right key, so the refused attempt has left it fit for
    // use.
    QCOMPARE(server::Migrations::migrate(db, right), fromThree);
    QVERIFY(server::Migrations::keyMatches(db, right));
    QVERIFY(!server::Migrations::keyMatches(db, other));
}

// The mailbox password is handed out by a remote function and not by a provider, so this test
// covers the function's own rule: the user asked about must be the user of the session.
void TestServerSecrets::mailboxPasswordOnlyToItsOwner() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString secret = QStringLiteral("clave-del-buzón");
    h.db().exec(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = ? WHERE COD_USUA = 'ANA'"),
                {h.handler().context().secrets.encrypt(QStringLiteral("GN_USUAR"),
                                                       QStringLiteral("PAS_MBOX"), secret)});
    {
        QSqlQuery q =
            h.db().exec(QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"));
        QVERIFY(q.next());
        // Makes sure that the password found in the reply below was decrypted by the server on the
        // way out.
        QVERIFY(q.value(0).toString().startsWith(QLatin1String("gnz1:")));
    }
    // Generic takes the request array, with the function's name first and its argument second, and
    // a null in the place of the reply. The reply comes back in that second place, as args[1].
    const auto mailbox = [&](const QString &object, const char *user) {
        return h.call("object.invoke",
                      {{"object", object.toStdString()},
                       {"method", "Generic"},
                       {"args", json::array({json{{"type", "array"},
                                                  {"low", 0},
                                                  {"items", json::array({"BuzonCorreo", user})}},
                                             nullptr})}});
    };
    // The owner's session gets it, whatever the letter case of the code it asks with.
    const json own = mailbox(h.login(QStringLiteral("ANA")), "ana");
    QVERIFY2(!own.contains("error"), own.dump().c_str());
    // On success the first item, the error text, is empty, and the password is item 4.
    const json &reply = own["result"]["args"][1]["items"];
    QCOMPARE(reply[0], json(""));
    QCOMPARE(reply[1], json(true));
    QCOMPARE(reply[3], json("ana@quillon.example"));
    QCOMPARE(reply[4], json(secret.toStdString()));
    // Another user's session gets an error and no value.
    const json other = mailbox(h.login(QStringLiteral("LUIS")), "ANA");
    const std::string text = other.dump();
    // The refusal is not a JSON-RPC error: the reply array shrinks to a single item, the message,
    // so there is no place left in which a value could travel.
    QVERIFY2(other["result"]["args"][1]["items"].size() == 1, text.c_str());
    QVERIFY(QString::fromStdString(other["result"]["args"][1]["items"][0].get<std::string>())
                .contains(QLatin1String("solo se entrega")));
    // Searches the full reply, since the secret must not turn up in the message either.
    QVERIFY(!QString::fromStdString(text).contains(secret));
    for (const QString &line : h.logLines())
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

// The bad values are made here with SecretColumns alone, because the rows are built before a
// harness exists.
void TestServerSecrets::undecryptableValuesAreReported_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // A key of the right size but other content, so encrypting works and only the decryption by
    // the server can fail.
    const server::SecretColumns other(QByteArray(server::SecretColumns::KeySize, 'x'));
    const QString otherKey =
        other.encrypt(kZelto, QStringLiteral("AUT_PASS"), QStringLiteral("cambiar")).toString();
    // A value encrypted for the other column does not pass as this one's.
    const QString otherColumn =
        server::SecretColumns(ServerHarness::testSecretKey())
            .encrypt(kZelto, QStringLiteral("AUT_TOKN"), QStringLiteral("cambiar"))
            .toString();
    for (const QString &engine : ServerHarness::engines()) {
        QTest::newRow(qPrintable(engine + QStringLiteral(": another key")))
            << engine << otherKey << "does not decrypt with this server's secret key";
        QTest::newRow(qPrintable(engine + QStringLiteral(": another column")))
            << engine << otherColumn << "does not decrypt with this server's secret key";
        // The 20 characters are the five of the prefix and 15 of what follows. The value is still
        // recognised as encrypted but is too short to be whole, which gives a different message
        // from a wrong key.
        QTest::newRow(qPrintable(engine + QStringLiteral(": truncated")))
            << engine << otherKey.left(20) << "is damaged";
        // The character @ does not belong to the base64 alphabet, so decoding fails before any key
        // is tried.
        QTest::newRow(qPrintable(engine + QStringLiteral(": not base64")))
            << engine << QStringLiteral("gnz1:@@@@") << "is damaged";
        QTest::newRow(qPrintable(engine + QStringLiteral(": in the clear")))
            << engine << QStringLiteral("cambiar") << "is not encrypted";
    }
}

void TestServerSecrets::undecryptableValuesAreReported() {
    QFETCH(QString, engine);
    QFETCH(QString, value);
    QFETCH(QString, message);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // Written by SQL because the provider would encrypt the value first and so could not produce a
    // bad one.
    h.db().exec(QStringLiteral("UPDATE GN_ZELTO SET AUT_PASS = ? WHERE COD_ENDP = 1"), {value});
    const QString object = h.login(QStringLiteral("ADMIN"));
    const json reply = h.getRecords(object, "SPrvdrGnZelto", endpointParams(10));
    QVERIFY2(reply.contains("error"), reply.dump().c_str());
    const QString text = QString::fromStdString(reply["error"].value("message", std::string()));
    // The message names table and column so that an administrator can find the value, but the
    // value itself must stay out of it, as the last of these checks demands.
    QVERIFY2(text.contains(QStringLiteral("GN_ZELTO.AUT_PASS")), qPrintable(text));
    QVERIFY2(text.contains(message), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("cambiar")));
    // The session goes on: another group's endpoints still read.
    const json other = h.getRecords(object, "SPrvdrGnZelto", endpointParams(20));
    // Group 20 does not contain endpoint 1, so its rows can be read although the other group fails
    // as a whole.
    QVERIFY2(!other.contains("error"), other.dump().c_str());
}

// Creates a key file, reads it again, and checks the order in which the default path is chosen.
void TestServerSecrets::keyFileIsCreatedPrivateAndReused() {
    QTemporaryDir dir;
    // Neither folder in this path exists yet, so loadOrCreate() has to make them as well.
    const QString path = dir.filePath(QStringLiteral("conf/gnzelto/server-secret.key"));
    bool created = false;
    const QByteArray key = server::SecretKeyFile::loadOrCreate(path, &created);
    QVERIFY(created);
    QCOMPARE(key.size(), server::SecretColumns::KeySize);
    // In Qt's permission flags 0x0070 stands for the group and 0x0007 for others, so the mask
    // picks out all rights of anyone but the owner.
    QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    // Qt reports the rights twice, for the owner and for the user running the program. A file of
    // mode 0600 owned by that user therefore shows four flags and not two.
    QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(server::SecretKeyFile::loadOrCreate(path, &created), key);
    // The flag was true from the first call, so this also shows that it is written when the file
    // already exists.
    QVERIFY(!created);
    QCOMPARE(server::SecretKeyFile::load(path), key);
    // Another file gets another key.
    QVERIFY(server::SecretKeyFile::loadOrCreate(dir.filePath(QStringLiteral("k2"))) != key);

    // The default follows GNZELTO_SECRET_KEY_FILE, then XDG_CONFIG_HOME.
    const QByteArray savedFile = qgetenv("GNZELTO_SECRET_KEY_FILE");
    // Both variables belong to the whole process, so they are put back at the end for the tests
    // that follow.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("GNZELTO_SECRET_KEY_FILE", "/somewhere/key");
    QCOMPARE(server::SecretKeyFile::defaultPath(), QStringLiteral("/somewhere/key"));
    // It has to go first, because as long as it is set it wins over XDG_CONFIG_HOME.
    qunsetenv("GNZELTO_SECRET_KEY_FILE");
    qputenv("XDG_CONFIG_HOME", "/xdg");
    QCOMPARE(server::SecretKeyFile::defaultPath(),
             QStringLiteral("/xdg/gnzelto/server-secret.key"));
    qputenv("GNZELTO_SECRET_KEY_FILE", savedFile);
    if (savedXdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
}

// The "setup" column is either a word for what to put in the place of the key or an octal file
// mode. With a mode the file holds the right key, so the mode is all that can cause the refusal.
void TestServerSecrets::serveRefusesABadKeyFile_data() {
    QTest::addColumn<QString>("setup"); // what the key file is
    QTest::addColumn<bool>("byOption"); // --secret-key, or GNZELTO_SECRET_KEY_FILE
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << true << "does not exist";
    QTest::newRow("missing, from the environment") << "missing" << false << "does not exist";
    QTest::newRow("readable by others") << "0644" << true << "may be read by other users";
    QTest::newRow("readable by the group") << "0640" << false << "may be read by other users";
    QTest::newRow("too short") << "short" << true << "is not a secret key";
    // The file is the right key followed by a newline, so a single extra byte is enough to be
    // refused.
    QTest::newRow("too long") << "long" << true << "is not a secret key";
    QTest::newRow("a folder") << "folder" << true << "is not a file";
    QTest::newRow("unreadable") << "0000" << true << "cannot be read";
    // Here the file itself is in order; only the comparison with the database can reject it.
    QTest::newRow("another key")
        << "other" << true << "is not the key this database's endpoint secrets are stored with";
}

// Lets the program's init command make a database and its key, swaps the key file for a bad one,
// and expects serve to stop with an error that names the file.
void TestServerSecrets::serveRefusesABadKeyFile() {
    QFETCH(QString, setup);
    QFETCH(bool, byOption);
    QFETCH(QString, message);
    // The superuser reads any file: as root, the server of the unreadable case runs as the
    // nobody user, who then owns the folder.
    const bool asNobody = setup == QLatin1String("0000") && ::geteuid() == 0;
    QTemporaryDir dir;
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("gnzelto.db"));
    const QString key = dir.filePath(QStringLiteral("server-secret.key"));
    // A database ready to serve, with its own key.
    {
        QProcess init;
        init.start(serverProgram(), {QStringLiteral("init"), QStringLiteral("--db"), db,
                                     QStringLiteral("--secret-key"), key});
        QVERIFY(init.waitForFinished(60000));
        QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());
        QVERIFY(init.readAllStandardOutput().contains("secret key file"));
    }
    // Read before the file is removed, because the variants written below are derived from it.
    const QByteArray good = server::SecretKeyFile::load(key);
    QFile::remove(key);
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(key));
    } else if (setup != QLatin1String("missing")) {
        QFile f(key);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray other = good;
        // The length stays right, so this file passes the checks on the file itself.
        other[0] = char(other[0] ^ 0x5a);
        f.write(setup == QLatin1String("short")   ? good.left(16)
                : setup == QLatin1String("long")  ? good + "\n"
                : setup == QLatin1String("other") ? other
                                                  : good);
        f.close();
        bool ok = false;
        // "0644" read in base 8 gives that mode, while a word such as "short" fails and falls back
        // to 0600. The ok flag is needed because "0000" is a valid mode that also converts to 0.
        const int mode = setup.toInt(&ok, 8);
        QCOMPARE(::chmod(QFile::encodeName(key).constData(), mode_t(ok ? mode : 0600)), 0);
    }
    QStringList command;
    if (asNobody) {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // The iterator lists what lies below the folder but not the folder itself, which therefore
        // opens the list that follows.
        QDirIterator files(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                           QDirIterator::Subdirectories);
        QStringList owned{dir.path()};
        while (files.hasNext())
            owned << files.next();
        // The database and its folder change owner too. Otherwise the server could fail on them,
        // and the test would not show that the key file was the cause.
        for (const QString &path : owned)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid),
                     0);
        // setpriv changes the user and then runs the server. Clearing the groups drops those
        // inherited from root, and "--" ends setpriv's own options, so that the rest goes to the
        // server.
        command << QStringLiteral("--reuid=%1").arg(nobody->pw_uid)
                << QStringLiteral("--regid=%1").arg(nobody->pw_gid)
                << QStringLiteral("--clear-groups") << QStringLiteral("--") << serverProgram();
    }
    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Port 0 asks the system for any free port, so a server that did start would not collide with
    // another one.
    QStringList args{QStringLiteral("serve"), QStringLiteral("--db"), db,
                     QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (byOption)
        args << QStringLiteral("--secret-key") << key;
    else
        env.insert(QStringLiteral("GNZELTO_SECRET_KEY_FILE"), key);
    serve.setProcessEnvironment(env);
    if (asNobody)
        serve.start(QStringLiteral("setpriv"), command + args);
    else
        serve.start(serverProgram(), args);
    // A server that accepted the key would go on serving, the wait would run out and the check
    // would fail.
    QVERIFY(serve.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(serve.readAllStandardError());
    QCOMPARE(serve.exitCode(), 1);
    // The path in the message shows that the server used the file meant by this row, whether it
    // came from the option or from the environment.
    QVERIFY2(err.contains(QStringLiteral("The secret key file ") + key), qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(!err.contains(QLatin1String("listening")));
}

QTEST_GUILESS_MAIN(TestServerSecrets)
#include "tst_ServerSecrets.moc"
