// A company whose rights grant the user no access (blocked, or type C without its second flag)
// is never the session's company, whatever the client asks: the login does not make it the
// session's company, AsignaEmpresa refuses it, its row cannot be read through the company
// provider and client text does not see it. ANA may use company 1; company 2 gets the case's row.
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

#include <QTest>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

class TestServerCompanyRights : public QObject {
    Q_OBJECT
private slots:
    void rightsDecideTheSessionsCompanies_data();
    void rightsDecideTheSessionsCompanies();
};

void TestServerCompanyRights::rightsDecideTheSessionsCompanies_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("access");
    struct Case {
        const char *name, *type, *flags, *blocked;
        bool access;
    };
    const Case cases[] = {
        {"type D", "D", "SS", "N", true},
        {"type C with its second flag", "C", "SN", "N", true},
        {"type C without its second flag", "C", "S", "N", false},
        {"type C without flags", "C", "", "N", false},
        {"blocked", "D", "SS", "S", false},
    };
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(engine), c.name)
                << engine << QString::fromLatin1(c.type) << QString::fromLatin1(c.flags)
                << QString::fromLatin1(c.blocked) << c.access;
}

void TestServerCompanyRights::rightsDecideTheSessionsCompanies() {
    QFETCH(QString, engine);
    QFETCH(QString, type);
    QFETCH(QString, flags);
    QFETCH(QString, blocked);
    QFETCH(bool, access);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    h.db().exec(QStringLiteral("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, "
                               "blq_usua) VALUES ('ANA', 2, ?, ?, ?)"),
                {type, flags, blocked});

    // The login asks for company 2: the reply lists both and carries company 2's rights.
    const QString object = h.createObject();
    const json login =
        h.programLogin(object, QStringLiteral("ANA"), ServerHarness::demoCredential(), 2);
    QVERIFY2(!login.contains("error"), login.dump().c_str());
    const json &reply = login["result"]["args"][1]["items"];
    QCOMPARE(reply[7], json("1,2"));
    QCOMPARE(reply[11], json(("2" + type + flags).toStdString()));

    // The company row through the company provider: only for the session's own company.
    const json row =
        h.getRecords(object, "DtsGnEmpre", json::array({param("PSM_COD_EMPR", "int16", 2)}));
    QVERIFY2(ServerHarness::errorCode(row) == 0 || !access, row.dump().c_str());
    QCOMPARE(ServerHarness::errorCode(row), access ? 0 : -32602);

    // Choosing the company later is refused just the same.
    const json assign = h.call(
        "object.invoke",
        {{"object", object.toStdString()},
         {"method", "AsignaEmpresa"},
         {"args", json::array({{{"type", "array"},
                                {"low", 0},
                                {"items", json::array({{{"type", "int32"}, {"value", 2}}})}}})}});
    QCOMPARE(ServerHarness::errorCode(assign), access ? 0 : -32011);

    // Client text sees the companies with access only.
    const json text =
        h.getRecords(object, "DtsPTemporal", json::array(),
                     QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"));
    QVERIFY2(!text.contains("error"), text.dump().c_str());
    QCOMPARE(text["result"]["rows"], access ? json::parse("[[1],[2]]") : json::parse("[[1]]"));
}

QTEST_GUILESS_MAIN(TestServerCompanyRights)
#include "tst_ServerCompanyRights.moc"
