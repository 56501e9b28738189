#pragma once

#include "tests/remote/ServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace bench {

/// Starts `server` on a fresh SQLite database in `file` that also holds the rows `insert` adds,
/// run on a connection of its own before the server starts. A failure stops the program.
inline void startSeeded(ServerProcess &server, const QString &file, const QString &insert) {
    QString output;
    if (!ServerProcess::init(QStringLiteral("sqlite:") + file, &output))
        qFatal("cannot prepare the database: %s", qPrintable(output));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(insert))
            qFatal("cannot seed the database: %s", qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    if (!server.start(QStringLiteral("sqlite:") + file))
        qFatal("gnzelto-server did not start: %s", qPrintable(server.log()));
}

} // namespace bench
