// The cost of a client text call on PostgreSQL, in process (no HTTP): getRecords with command
// text, on the restricted connection with its companies' row policies, against getRecords of a
// provider's own statement reading the same rows, in one run. "alternating" has sessions of
// users with other company sets take turns on one thread, so the company set changes each call.
#include "bench/support/Ratio.h"
#include "tests/support/ServerHarness.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

struct Fixture {
    ServerHarness h{QStringLiteral("postgresql")};
    QString ana, admin;
    json companyOne = json::array({param("P_COD_EMPR", "int16", 1)});
    QString text =
        QStringLiteral("SELECT * FROM GN_GIAPI WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_GRUP");
};

std::unique_ptr<Fixture> g_fixture;

void call(benchmark::State &state, const QString &object, const char *provider,
          const QString &text = QString()) {
    if (g_fixture->h.getRecords(object, provider, g_fixture->companyOne, text).contains("error"))
        state.SkipWithError("a call failed");
}

void BM_ProviderStatement(benchmark::State &state) {
    bench::reference(state, "provider", [&] { call(state, g_fixture->ana, "SPrvdrGnGiapi"); });
}

void BM_ClientText(benchmark::State &state) {
    bench::against(state, "provider",
                   [&] { call(state, g_fixture->ana, "DtsPTemporal", g_fixture->text); });
}

void BM_ClientTextAlternatingUsers(benchmark::State &state) {
    bool turn = false;
    bench::against(state, "provider", [&] {
        turn = !turn;
        call(state, turn ? g_fixture->ana : g_fixture->admin, "DtsPTemporal", g_fixture->text);
    });
}

BENCHMARK(BM_ProviderStatement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientTextAlternatingUsers)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_fixture = std::make_unique<Fixture>();
    if (!g_fixture->h.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(g_fixture->h.skipReason()));
        return 1;
    }
    g_fixture->ana = g_fixture->h.login(QStringLiteral("ANA"));
    g_fixture->admin = g_fixture->h.login(QStringLiteral("ADMIN"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
