// The reference of bench_remote_open: the server core answering the same getRecords in-process
// (request text in, reply text out), and QtSql reading the same rows straight from the file.
// Prints "core_ms=<median> qtsql_ms=<median> rows=<n>". Usage: bench_remote_core FILE CREDENTIAL
#include "server/core/Database.h"
#include "server/core/RequestHandler.h"
#include "server/core/ServerConfig.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

using nlohmann::json;

namespace {

constexpr int kRuns = 5;
const char *kQuery = "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1";

// Takes a copy, so sorting leaves the caller's timings in run order. With five runs it returns
// index 5 / 2 = 2, the third smallest; an even count would give the upper of the two middle
// values. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns the whole parsed reply, not just its result, so callers pick out what they need from it.
json call(server::RequestHandler &h, const std::string &method, const json &params) {
    const json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const QByteArray reply = h.handle(QByteArray::fromStdString(request.dump()));
    return json::parse(reply.constBegin(), reply.constEnd());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_remote_core FILE CREDENTIAL\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    server::Database db(QStringLiteral("sqlite:") + file);
    server::RequestHandler handler(db, server::ServerConfig());
    // The id returned here ties the later login and getRecords calls to one server object. A reply
    // without a result leaves a null here, and converting that to a string throws.
    const std::string object =
        call(handler, "object.create",
             {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}})["result"]["object"];
    const json login{{"type", "array"},
                     {"low", 0},
                     {"items",
                      {"",
                       "ADMIN",
                       argv[2],
                       "C",
                       {{"type", "int32"}, {"value", 1}},
                       "KGnZelto",
                       "127.0.0.1",
                       "DCOM"}}};
    call(handler, "object.invoke",
         {{"object", object}, {"method", "ProgramLogin"}, {"args", {login, nullptr, ""}}});

    const json request{
        {"jsonrpc", "2.0"},
        {"id", 2},
        {"method", "provider.getRecords"},
        {"params", {{"object", object}, {"provider", "DtsPTemporal"}, {"commandText", kQuery}}}};
    // Serialized once, before the timer, so each run measures only the handler's path from request
    // text to reply text.
    const QByteArray body = QByteArray::fromStdString(request.dump());
    std::vector<double> core;
    std::size_t bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        bytes = std::size_t(handler.handle(body).size());
        // Nanoseconds to milliseconds: 2,500,000 ns is stored as 2.5.
        core.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    QSqlDatabase direct =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
    direct.setDatabaseName(file);
    direct.open();
    std::vector<double> qtsql;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(direct);
        // Has to be set before exec; it lets the driver skip caching rows for backward moves.
        q.setForwardOnly(true);
        q.exec(QString::fromLatin1(kQuery));
        const int columns = q.record().count();
        // One slot per column, overwritten by each row, so the loop fetches every value without
        // storing the whole result.
        std::vector<QVariant> values(static_cast<std::size_t>(columns));
        // Reset on each run, so the printed count is that of the last run, not the sum of all
        // five.
        rows = 0;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                values[std::size_t(c)] = q.value(c);
            ++rows;
        }
        qtsql.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("core_ms=%.1f qtsql_ms=%.1f rows=%d reply_bytes=%zu\n", median(core), median(qtsql),
                rows, bytes);
    return 0;
}
