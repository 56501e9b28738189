/*
 * Checks how the start-up arguments turn into session values. A start filter is cut down to its
 * first token beginning with AND, and a client version is split at semicolons into version and
 * date. Two tables exercise these string functions alone; the last slot passes a full set of
 * arguments to StoreSessionArguments, which applies both, and reads the result from the shared
 * object behind sessionValues. That object outlives each call, so a second call must overwrite
 * what the first one left.
 */
#include "module/SessionValues.h"

#include <QTest>

using gnmodule::sessionValues;

class TstSessionValues : public QObject {
    Q_OBJECT
private slots:
    void reduceStartFilter_data();
    void reduceStartFilter();
    void clientVersion_data();
    void clientVersion();
    void storeArguments();
};

// Blanks separate tokens, but a phrase in double quotes counts as one token. The first token whose
// start matches AND, in either case, is the result, and without one the result is empty.
void TstSessionValues::reduceStartFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("reduced");
    QTest::newRow("word then quoted phrase") << R"(COD_EMPR "AND COD_GRUP = 5")"
                                             << "AND COD_GRUP = 5";
    // Without quotes the tokens are COD_EMPR, AND, COD_GRUP, = and 5, so the condition after AND
    // is lost.
    QTest::newRow("unquoted condition keeps AND alone") << "COD_EMPR AND COD_GRUP = 5"
                                                        << "AND";
    QTest::newRow("first AND phrase in text order, case kept") << R"(x "AND A = 1" "and B = 2")"
                                                               << "AND A = 1";
    QTest::newRow("lower-case first") << R"("and B = 2" "AND A = 1")"
                                      << "and B = 2";
    // Upper and lower case both match, and position decides, so the upper-case phrase further on
    // does not win.
    QTest::newRow("prefix test, not a word test") << "ANDREA"
                                                  << "ANDREA";
    QTest::newRow("no AND token") << "COD_GRUP = 5"
                                  << "";
    QTest::newRow("quoted phrase alone") << R"("AND COD_GRUP = 5")"
                                         << "AND COD_GRUP = 5";
    QTest::newRow("blanks inside the phrase are trimmed") << R"(COD_EMPR "   AND X = 1   ")"
                                                          << "AND X = 1";
    QTest::newRow("leading and trailing blanks") << R"(   "AND X = 1"   )"
                                                 << "AND X = 1";
    // Without a closing quote the phrase is read again word by word.
    QTest::newRow("unclosed quote") << R"(COD "AND X = 1)"
                                    << "AND";
    // The empty pair of quotes matches nothing and does not stop the search.
    QTest::newRow("empty quotes then phrase") << R"("" "AND Y = 2")"
                                              << "AND Y = 2";
    // A quote in mid-word does not open a phrase, so the result stops at AND instead of running to
    // the 3.
    QTest::newRow("quote inside a word drops the word's first character") << R"(ab"AND Z = 3")"
                                                                          << "AND";
    // A tab does not separate tokens: this is a single word beginning with x.
    QTest::newRow("tab belongs to the word") << "x\tAND"
                                             << "";
    // The accented first letter does not count as an A, although a plain lower-case a does.
    QTest::newRow("non-letters are not upper-cased") << QString::fromUtf16(u"ând") << "";
    QTest::newRow("several AND phrases: the first in text order") << R"("AND A" "AND B" "AND C")"
                                                                  << "AND A";
}

void TstSessionValues::reduceStartFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, reduced);
    // The reduction changes its argument in place, so it works on a copy.
    QString f = filter;
    gnmodule::ReduceStartFilter(f);
    QCOMPARE(f, reduced);
}

void TstSessionValues::clientVersion_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::newRow("version and date") << "5.2.1;2026-12-01"
                                      << "5.2.1"
                                      << "2026-12-01";
    QTest::newRow("further text dropped") << "5.2.1;2026-12-01;extra;more"
                                          << "5.2.1"
                                          << "2026-12-01";
    // Without a semicolon the text is not taken as the version either: both parts come back empty.
    QTest::newRow("no separator") << "5.2.1"
                                  << ""
                                  << "";
    QTest::newRow("nothing after separator") << "5.2.1;"
                                             << "5.2.1"
                                             << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("separator only") << ";"
                                    << ""
                                    << "";
    QTest::newRow("empty version") << ";2026-12-01"
                                   << ""
                                   << "2026-12-01";
}

void TstSessionValues::clientVersion() {
    QFETCH(QString, argument);
    QFETCH(QString, version);
    QFETCH(QString, date);
    // Both outputs start with a wrong text, so a function that left one untouched would fail the
    // rows that expect an empty part.
    QString v = QStringLiteral("stale"), d = QStringLiteral("stale");
    gnmodule::SplitClientVersion(argument, v, d);
    QCOMPARE(v, version);
    QCOMPARE(d, date);
}

void TstSessionValues::storeArguments() {
    gnmodule::StoreSessionArguments("DCOM", "login", "appserver:8443", "ADMIN", "secret", "3C11111",
                                    "   ", "7.1;2026-11-30;x");
    // A reference, not a copy: the checks after the second call read the new values through it.
    const auto &s = sessionValues();
    QCOMPARE(s.gStProtocol, QStringLiteral("DCOM"));
    QCOMPARE(s.gStLoginParam, QStringLiteral("login"));
    QCOMPARE(s.gStServerComputer, QStringLiteral("appserver:8443"));
    QCOMPARE(s.gStUserCode, QStringLiteral("ADMIN"));
    QCOMPARE(s.gStUserCredential, QStringLiteral("secret"));
    QCOMPARE(s.gStCompanyRights, QStringLiteral("3C11111"));
    // Only blanks: not reduced, kept as passed.
    QCOMPARE(s.gStStartFilter, QStringLiteral("   "));
    QCOMPARE(s.gStClientVersion, QStringLiteral("7.1"));
    QCOMPARE(s.gStClientDate, QStringLiteral("2026-11-30"));
    // These five have no counterpart among the arguments passed above; storing the arguments must
    // leave them filled in.
    QCOMPARE(s.gStServerGuid, QStringLiteral("{1B788F33-A32C-4DDB-9B88-642B7137445C}"));
    QCOMPARE(s.gStServerProgId, QStringLiteral("KGnZelto.KGnZeltoDmr"));
    QCOMPARE(s.gStServerGuidNet, QStringLiteral("{C6899716-ADE6-4EFB-B307-587F402AF57E}"));
    QCOMPARE(s.gStServerNameNet, QStringLiteral("KGnZeltoBD.KGnZelto"));
    QCOMPARE(s.gStServerPublicToken, QStringLiteral("5be0c41d9a7f2e63"));

    // The same object is filled again, this time with a filter that can be reduced and no client
    // version.
    gnmodule::StoreSessionArguments("SQLITE", "", "", "", "", "", R"(COD_EMPR "AND COD_GRUP = 5")",
                                    "");
    QCOMPARE(s.gStStartFilter, QStringLiteral("AND COD_GRUP = 5"));
    // The 7.1 of the first call must be gone. QString compares null and empty as equal, so either
    // would pass.
    QCOMPARE(s.gStClientVersion, QString());
}

QTEST_GUILESS_MAIN(TstSessionValues)
#include "tst_sessionvalues.moc"
