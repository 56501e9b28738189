// Document numbers taken on the server in one step ("TomarConsecutivo" of "Generic"): every
// counter kind and its edge cases, the session's company only, and sessions taking numbers of
// one counter at the same time never getting the same number, on SQLite and PostgreSQL.
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using nlohmann::json;
using testsupport::ServerHarness;

namespace {

// The braces become a JSON object because each inner pair starts with a string, giving {"type":
// "int16", "value": v}. The type tag goes with the number as part of the argument.
json int16(int v) {
    return {{"type", "int16"}, {"value", v}};
}

/// The reply of TomarConsecutivo: the number or code, or the error text when it failed.
struct Taken {
    // Also 0 when the take failed, and 0 is a normal result for a document that is not numbered,
    // so check error before reading it.
    int number = 0;
    QString error;
};

// Makes one call to the server and folds two kinds of failure into Taken::error: an error of the
// call itself and an error text inside the reply. Negative codes such as -2 are not errors here;
// they come back in number.
Taken take(ServerHarness &h, const QString &object, int company, int document, const char *date) {
    // The first item names the operation and the rest are its arguments by position: company,
    // document, date. The order matters, since the items carry no names.
    const json request = {{"type", "array"},
                          {"low", 0},
                          {"items",
                           {"TomarConsecutivo",
                            int16(company),
                            int16(document),
                            {{"type", "datetime"}, {"value", date}}}}};
    // The second argument is sent as null and holds the reply when the call returns.
    const json r = h.call("object.invoke", {{"object", object.toStdString()},
                                            {"method", "Generic"},
                                            {"args", json::array({request, nullptr})}});
    if (r.contains("error"))
        return {0, QString::fromStdString(r["error"]["message"].get<std::string>())};
    // Item 0 of the reply is the error text, empty on success, and item 1 the tagged number. The
    // text is tested first, so item 1 is read only on success.
    const json &reply = r["result"]["args"][1]["items"];
    const QString error = QString::fromStdString(reply[0].get<std::string>());
    if (!error.isEmpty())
        return {0, error};
    return {reply[1]["value"].get<int>(), QString()};
}

/// Document kinds of company 1 (their counters in brackets):
///  10 monthly [10], 10/10 for 2027-03;   11 yearly [11], 57 without limit for 2027;
///  12 permanent [12] at 500;             13 not numbered ("N");  14 "X";
///  15 its counter [15] has no definition; 16 lower-case monthly [16], 4/0 for 2027-03;
///  17 yearly [17] with no row for 2027.
void seed(server::Database &db) {
    // Documents 13 and 14 point at the permanent counter 12 on purpose: a take that wrongly used
    // it would move it from 500. Yearly rows have month 0. Company 2 gets its own document 10,
    // counter and period row, so a refusal there cannot come from missing data.
    for (const char *sql :
         {"INSERT INTO gn_docum (cod_empr, cod_docu, con_line, cod_cons) VALUES (1, 10, 'S', 10), "
          "(1, 11, 'S', 11), (1, 12, 'S', 12), (1, 13, 'N', 12), (1, 14, 'X', 12), "
          "(1, 15, 'S', 15), (1, 16, 'S', 16), (1, 17, 'S', 17), (2, 10, 'S', 10)",
          "INSERT INTO gn_conse (cod_empr, cod_cons, per_cons, num_cons) VALUES (1, 10, 'M', 0), "
          "(1, 11, 'A', 0), (1, 12, 'P', 500), (1, 16, 'm', 0), (1, 17, 'A', 0), (2, 10, 'M', 0)",
          "INSERT INTO gn_perco (cod_empr, cod_cons, ano_peri, mes_peri, num_cons, max_cons) "
          "VALUES (1, 10, 2027, 3, 10, 10), (1, 11, 2027, 0, 57, 0), (1, 16, 2027, 3, 4, 0), "
          "(1, 17, 2026, 0, 1, 0), (2, 10, 2027, 3, 1, 0)"})
        db.exec(QString::fromLatin1(sql));
}

// Reads the first column of the first row. Without a row it gives -100, a value no test expects,
// so a missing counter cannot pass as 0.
int counterValue(server::Database &db, const QString &sql) {
    QSqlQuery q = db.exec(sql);
    return q.next() ? q.value(0).toInt() : -100;
}

} // namespace

// Qt Test runs each private slot once per row of the slot with the same name plus _data, so every
// test here is repeated for each engine.
class TestServerNumbering : public QObject {
    Q_OBJECT

private slots:
    void takes_data();
    void takes();
    void otherCompanyRefused_data() { ServerHarness::addEngineRows(); }
    void otherCompanyRefused();
    void concurrentSessions_data() { ServerHarness::addEngineRows(); }
    void concurrentSessions();
};

void TestServerNumbering::takes_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QList<int>>("results"); // of three takes in a row
    QTest::addColumn<QString>("counter");    // the counter's value afterwards
    QTest::addColumn<int>("value");
    struct Case {
        // Becomes part of the row's name after the engine, so it must tell the cases apart.
        const char *name;
        int document;
        const char *date;
        QList<int> results;
        const char *counter;
        int value;
    };
    // A counter holds the next number to give, not the last one given: 57 yields 57, 58, 59 and
    // ends at 60. At 10 with limit 10, the take gives 10 and leaves 11; later ones answer -2 and
    // do not move it. A missing period row answers -3 and none is created, which the COUNT query
    // checks.
    const QList<Case> cases{
        {"monthly at its limit",
         10,
         "2027-03-15T10:00:00.000",
         {10, -2, -2},
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 10 AND mes_peri = 3",
         11},
        {"yearly without limit",
         11,
         "2027-12-31T23:59:59.000",
         {57, 58, 59},
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 11",
         60},
        {"permanent",
         12,
         "2027-01-01T00:00:00.000",
         {500, 501, 502},
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 12",
         503},
        {"month without a row",
         10,
         "2027-04-01T00:00:00.000",
         {-3, -3, -3},
         "SELECT COUNT(*) FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 10",
         1},
        {"not numbered",
         13,
         "2027-03-15T00:00:00.000",
         {0, 0, 0},
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 12",
         500},
        {"neither S nor N",
         14,
         "2027-03-15T00:00:00.000",
         {-3, -3, -3},
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 12",
         500},
        {"unknown document",
         99,
         "2027-03-15T00:00:00.000",
         {-1, -1, -1},
         "SELECT COUNT(*) FROM gn_docum WHERE cod_docu = 99",
         0},
        {"no counter definition",
         15,
         "2027-03-15T00:00:00.000",
         {-3, -3, -3},
         "SELECT COUNT(*) FROM gn_conse WHERE cod_cons = 15",
         0},
        {"lower-case period kind",
         16,
         "2027-03-02T00:00:00.000",
         {4, 5, 6},
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 16",
         7},
        {"year without a row",
         17,
         "2027-06-01T00:00:00.000",
         {-3, -3, -3},
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 17",
         1},
    };
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            QTest::addRow("%s %s", qPrintable(engine), c.name)
                << engine << c.document << QString::fromLatin1(c.date) << c.results
                << QString::fromLatin1(c.counter) << c.value;
}

// Builds and seeds a harness for each row, so the three takes start from the seeded values. It
// checks both the answers and the stored counter, because a refused take could return the right
// code and still change the table.
void TestServerNumbering::takes() {
    QFETCH(QString, engine);
    QFETCH(int, document);
    QFETCH(QString, date);
    QFETCH(QList<int>, results);
    QFETCH(QString, counter);
    QFETCH(int, value);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    seed(h.db());
    const QString object = h.login(QStringLiteral("ANA"));
    QVERIFY(!object.isEmpty());
    QList<int> got;
    for (int i = 0; i < results.size(); ++i) {
        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid during the call.
        const Taken t = take(h, object, 1, document, date.toLatin1().constData());
        QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
        got << t.number;
    }
    QCOMPARE(got, results);
    QCOMPARE(counterValue(h.db(), counter), value);
}

void TestServerNumbering::otherCompanyRefused() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    seed(h.db());
    const QString object = h.login(QStringLiteral("ANA"));
    QVERIFY(!object.isEmpty());
    // Company 2's counter would give 1 for this date, so only the company check can stop the take.
    // The counter must still be 1 afterwards.
    const Taken t = take(h, object, 2, 10, "2027-03-15T00:00:00.000");
    QCOMPARE(t.error, QStringLiteral("La empresa 2 no es la empresa de la sesión"));
    QCOMPARE(
        counterValue(h.db(), QStringLiteral("SELECT num_cons FROM gn_perco WHERE cod_empr = 2")),
        1);
}

void TestServerNumbering::concurrentSessions() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    seed(h.db());
    // A monthly counter limited to 150 and a permanent one; two sessions take 100 numbers of
    // each, interleaved, at the same time.
    h.db().exec(QStringLiteral("UPDATE gn_perco SET num_cons = 1, max_cons = 150 WHERE cod_empr "
                               "= 1 AND cod_cons = 10"));
    const QStringList objects{h.login(QStringLiteral("ANA")), h.login(QStringLiteral("ADMIN"))};
    QVERIFY(!objects[0].isEmpty() && !objects[1].isEmpty());
    // Two sessions make 200 takes of each counter. That exceeds the limit of 150, so the limit is
    // reached while both are still competing.
    constexpr int kEach = 100;
    // Sized before the threads start, with one slot per session: each thread writes only to its
    // own index, so the results need no lock.
    std::vector<std::vector<int>> monthly(2), permanent(2);
    std::vector<QString> errors(2);
    std::vector<std::thread> threads;
    // The session index is captured by value because the loop changes it. The rest is captured by
    // reference and outlives the threads, which are joined below. Errors are only stored in the
    // threads and checked after the join, since a QVERIFY inside the lambda would return from the
    // lambda alone.
    for (int s = 0; s < 2; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < kEach && errors[s].isEmpty(); ++i) {
                for (int document : {10, 12}) {
                    const Taken t = take(h, objects[s], 1, document, "2027-03-15T00:00:00.000");
                    if (!t.error.isEmpty())
                        errors[s] = t.error;
                    (document == 10 ? monthly : permanent)[s].push_back(t.number);
                }
            }
        });
    for (std::thread &t : threads)
        t.join();
    QVERIFY2(errors[0].isEmpty(), qPrintable(errors[0]));
    QVERIFY2(errors[1].isEmpty(), qPrintable(errors[1]));

    // Which session got which number is not fixed, so both lists are merged and sorted. They must
    // equal 500 to 699 exactly, which rules out both duplicates and gaps.
    std::vector<int> all = permanent[0];
    all.insert(all.end(), permanent[1].begin(), permanent[1].end());
    std::sort(all.begin(), all.end());
    std::vector<int> expected(2 * kEach);
    for (int i = 0; i < 2 * kEach; ++i)
        expected[i] = 500 + i;
    QCOMPARE(all, expected);

    // The limited counter hands out 1..150 once each, then only "past its limit".
    std::multiset<int> numbers;
    // Of 200 takes, 50 must be past the limit. The multiset keeps duplicates, so 150 entries that
    // are also 150 distinct values, with minimum 1 and maximum 150, can only be 1 to 150 once
    // each. Any other code, such as -3, would land among the numbers and break the minimum.
    int pastLimit = 0;
    for (const auto &list : monthly)
        for (int n : list)
            n == -2 ? void(++pastLimit) : void(numbers.insert(n));
    QCOMPARE(pastLimit, 2 * kEach - 150);
    QCOMPARE(int(numbers.size()), 150);
    QCOMPARE(int(std::set<int>(numbers.begin(), numbers.end()).size()), 150);
    QCOMPARE(*numbers.begin(), 1);
    QCOMPARE(*numbers.rbegin(), 150);
    // One above the limit, as the last number given was 150 and the 50 refused takes must not have
    // moved the counter.
    QCOMPARE(counterValue(h.db(), QStringLiteral("SELECT num_cons FROM gn_perco WHERE cod_empr = "
                                                 "1 AND cod_cons = 10")),
             151);
}

// The main without a GUI lets the test run with no display. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestServerNumbering)
#include "tst_ServerNumbering.moc"
