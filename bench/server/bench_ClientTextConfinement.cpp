// The cost of confining client text to the user's companies on SQLite: the same statements as
// client text (their own connection, the companies' views and triggers) against the server's own
// statements (no confinement), in one run, in process.
#include "bench/support/Ratio.h"
#include "server/core/Database.h"
#include "server/core/PacketWriter.h"
#include "server/core/ReplyText.h"
#include "server/core/StatementRunner.h"
#include "tests/support/ServerHarness.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <functional>

namespace {

// The case names in main quote row counts that follow from this value, so they change together.
constexpr int kRows = 100000;

// The recursive select counts g from 0 to kRows - 1, one row for each. Blocks of 100 rows go to
// companies 1 and 2 in turn, and 200 rows share a COD_ENDP: g = 10004 gives company 1 + 100 % 2 =
// 1, COD_ENDP 100 + 50 = 150 and SEC_ITEM 4.
void seed(server::Database &db) {
    db.begin();
    db.exec(QStringLiteral(
                "WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
                "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
                "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, VAL_ENDP) "
                "SELECT 'BENCH', '2026-12-22T10:00:00.000', 'A', 1 + (g / 100) % 2, 100 + g / 200, "
                "g % 100, "
                "'elemento_' || g, 'E', 'S', 'valor de prueba ' || g, NULL, 'N', NULL, NULL FROM s")
                .arg(kRows - 1));
    db.commit();
}

struct Case {
    const char *name;
    QString sql;
    // True for a statement that returns rows, which run() passes to query; false sends it to
    // execute.
    bool query;
};

/// Runs the statement once, confined (client text) or not.
void run(server::Database &db, const Case &c, bool clientText) {
    // Both sides build the same runner with the same scope, so only the clientText flag differs
    // between them.
    server::StatementRunner runner(db, 30000, server::ClientScope{QStringLiteral("ANA"), {1}});
    if (c.query) {
        // The rows are also written into a reply, which is then dropped, so the figure covers
        // reading them and not just starting the statement.
        runner.query(c.sql, {}, clientText, [](QSqlQuery &q) {
            server::ReplyText out;
            server::PacketWriter::write(q, server::PacketWriter::describe(q, nullptr, {}), out);
        });
    } else {
        runner.execute(c.sql, {}, clientText);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    testsupport::ServerHarness h(QStringLiteral("sqlite"));
    if (!h.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(h.skipReason()));
        return 1;
    }
    seed(h.db());
    // Static, since the registered lambdas keep references to the elements. Company 1 with
    // COD_ENDP 150 is g = 10000 to 10099, the 100 rows of the last case, and SEC_ITEM 4 picks one
    // of them. The updates write a constant, so repeating them adds no rows.
    static const Case cases[] = {
        {"select_50000_rows_of_one_company",
         QStringLiteral("SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1"), true},
        {"select_all_100000_rows_50000_visible", QStringLiteral("SELECT * FROM GN_DEAPI"), true},
        {"select_one_row_by_key",
         QStringLiteral("SELECT NMB_ITEM FROM GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = 150 AND "
                        "SEC_ITEM = 4"),
         true},
        {"update_one_row_by_key",
         QStringLiteral("UPDATE GN_DEAPI SET VAL_ITEM = 'x' WHERE COD_EMPR = 1 AND COD_ENDP = 150 "
                        "AND SEC_ITEM = 4"),
         false},
        {"update_100_rows",
         QStringLiteral("UPDATE GN_DEAPI SET VAL_ITEM = 'y' WHERE COD_EMPR = 1 AND COD_ENDP = 150"),
         false},
    };
    // Each statement as the server's own (the reference), then as client text against it.
    server::Database &db = h.db();
    for (const Case &c : cases) {
        const std::string name = c.name;
        // Registering only stores the lambda, which runs later in RunSpecifiedBenchmarks. `name`
        // is local to the loop body and must be copied, while db and c outlive it.
        benchmark::RegisterBenchmark((name + "/server").c_str(), [&db, &c,
                                                                  name](benchmark::State &s) {
            bench::reference(s, name, [&] { run(db, c, false); });
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/client_text").c_str(), [&db, &c,
                                                                       name](benchmark::State &s) {
            bench::against(s, name, [&] { run(db, c, true); });
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
