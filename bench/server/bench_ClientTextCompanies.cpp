// The cost of a client text call on PostgreSQL, in-process (no HTTP): getRecords with command
// text against getRecords of a provider's own statement reading the same rows, in one run.
// Rounds alternate (provider, client text, client text, provider) so that a change in the
// machine's load weighs on both; the figure is the ratio of the mean times per call.
#include "tests/support/ServerHarness.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

constexpr int kCalls = 500;

double perCall(const std::function<void()> &call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ServerHarness h(QStringLiteral("postgresql"));
    if (!h.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(h.skipReason()));
        return 1;
    }
    const QString ana = h.login(QStringLiteral("ANA"));
    const QString admin = h.login(QStringLiteral("ADMIN"));
    const json companyOne = json::array({param("P_COD_EMPR", "int16", 1)});
    const QString text =
        QStringLiteral("SELECT * FROM GN_GIAPI WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_GRUP");
    bool failed = false;
    auto provider = [&] {
        failed |= h.getRecords(ana, "SPrvdrGnGiapi", companyOne).contains("error");
    };
    auto clientText = [&] {
        failed |= h.getRecords(ana, "DtsPTemporal", companyOne, text).contains("error");
    };
    // Sessions of users with other companies taking turns on the same thread.
    bool turn = false;
    auto alternating = [&] {
        turn = !turn;
        failed |=
            h.getRecords(turn ? ana : admin, "DtsPTemporal", companyOne, text).contains("error");
    };
    provider();
    clientText();
    double p = 0, c = 0, a = 0;
    for (int round = 0; round < 2; ++round) {
        p += perCall(provider);
        c += perCall(clientText);
        a += perCall(alternating);
        a += perCall(alternating);
        c += perCall(clientText);
        p += perCall(provider);
    }
    if (failed) {
        std::fprintf(stderr, "a call failed\n");
        return 1;
    }
    p /= 4;
    c /= 4;
    a /= 4;
    std::printf("PostgreSQL, %d calls per round: provider %.1f us, client text %.1f us (%.2fx), "
                "client text with alternating users %.1f us (%.2fx)\n",
                kCalls, p, c, c / p, a, a / p);
    return 0;
}
