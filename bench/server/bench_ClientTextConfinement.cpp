// The cost of confining client text to the user's companies on SQLite: the same statements as
// client text (their own connection, the companies' views and triggers) against the server's own
// statements (no confinement), in one run, in process.
#include "server/core/Database.h"
#include "server/core/PacketWriter.h"
#include "server/core/ReplyText.h"
#include "server/core/StatementRunner.h"
#include "tests/support/ServerHarness.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 7;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void seed(server::Database &db) {
    db.begin();
    db.exec(
        QStringLiteral(
            "WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
            "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
            "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, VAL_ENDP) "
            "SELECT 'BENCH', '2026-12-22T10:00:00.000', 'A', 1 + (g / 100) % 2, 100 + g / 200, g % 100, "
            "'elemento_' || g, 'E', 'S', 'valor de prueba ' || g, NULL, 'N', NULL, NULL FROM s")
            .arg(kRows - 1));
    db.commit();
}

struct Case {
    const char *name;
    QString sql;
    bool query;
    int repeat;
};

/// Median seconds of `repeat` runs of the statement, confined (client text) or not.
double measure(server::Database &db, const Case &c, bool clientText) {
    const server::ClientScope scope{QStringLiteral("ANA"), {1}};
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const double t0 = now();
        for (int i = 0; i < c.repeat; ++i) {
            server::StatementRunner runner(db, 30000, scope);
            if (c.query) {
                runner.query(c.sql, {}, clientText, [](QSqlQuery &q) {
                    server::ReplyText out;
                    server::PacketWriter::write(q, server::PacketWriter::describe(q, nullptr, {}),
                                                out);
                });
            } else {
                runner.execute(c.sql, {}, clientText);
            }
        }
        times.push_back(now() - t0);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testsupport::ServerHarness h(QStringLiteral("sqlite"));
    if (!h.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(h.skipReason()));
        return 1;
    }
    seed(h.db());
    const Case cases[] = {
        {"SELECT 50,000 rows of one company",
         QStringLiteral("SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1"), true, 1},
        {"SELECT all 100,000 rows (50,000 visible)", QStringLiteral("SELECT * FROM GN_DEAPI"), true,
         1},
        {"SELECT one row by key (x2000)",
         QStringLiteral("SELECT NMB_ITEM FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = 150 AND "
                        "SEC_ITEM = 4"),
         true, 2000},
        {"UPDATE one row by key (x2000)",
         QStringLiteral("UPDATE GN_DEAPI SET VAL_ITEM = 'x' WHERE COD_EMPR = 1 AND COD_ENDP = 150 "
                        "AND SEC_ITEM = 4"),
         false, 2000},
        {"UPDATE 100 rows (x20)",
         QStringLiteral("UPDATE GN_DEAPI SET VAL_ITEM = 'y' WHERE COD_EMPR = 1 AND COD_ENDP = 150"),
         false, 20},
    };
    std::printf("%-44s %12s %12s %8s\n", "statement", "server ms", "client ms", "ratio");
    for (const Case &c : cases) {
        const double server = measure(h.db(), c, false);
        const double client = measure(h.db(), c, true);
        std::printf("%-44s %12.2f %12.2f %8.2f\n", c.name, server * 1000, client * 1000,
                    client / server);
    }
    return 0;
}
