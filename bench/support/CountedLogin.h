#pragma once

#include "bench/support/CountingChannel.h"

#include "platform/rpc/JsonRpcTransport.h"
#include "remote/SDCOMConnection.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"

#include <QString>

#include <memory>

namespace bench {

/// Starts `server` on a fresh demo database: a new one on the shared PostgreSQL cluster, or the
/// SQLite file `sqliteFile`. A missing engine or a failed start stops the program.
inline void startOnFreshDatabase(ServerProcess &server, bool postgres, const QString &sqliteFile) {
    const QString db = ServerProcess::initFreshDatabase(
        postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"), sqliteFile);
    if (db.isEmpty())
        qFatal("PostgreSQL is not installed");
    if (!server.start(db))
        qFatal("gnzelto-server did not start: %s", qPrintable(server.log()));
}

/// Opens `conn` on `server` through a channel that counts its calls (round trips) in `calls`, and
/// logs the test server's ADMIN in (company 1, program KGnZelto). A refused login stops the
/// program.
inline void openCountedAndLogIn(remote::SDCOMConnection &conn, const ServerProcess &server,
                                const QString &registryFile, long &calls) {
    conn.SetChannelFactory([&calls](const QString &computer) {
        return std::make_unique<CountingChannel>(
            std::make_unique<platform::JsonRpcTransport>(computer), calls);
    });
    QString message;
    if (testsupport::openAndLogIn(conn, server.url(), registryFile, QStringLiteral("ADMIN"),
                                  &message) != 0)
        qFatal("login refused: %s", qPrintable(message));
}

} // namespace bench
