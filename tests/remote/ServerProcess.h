#pragma once

#include "tests/support/PostgresCluster.h"

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

/// A gnzelto-server process on loopback, on a database it prepares with the demo data.
class ServerProcess {
public:
    static QString program() {
        return qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-server");
    }
    static QByteArray credential() { return QByteArrayLiteral("remote-test-secret"); }

    /// The first argument of ProgramLogin on the wire: ADMIN with the demo credential, company
    /// rights "C", program KGnZelto, from 127.0.0.1 over `protocol`.
    static nlohmann::json loginRequest(const char *protocol) {
        return {{"type", "array"},
                {"low", 0},
                {"items",
                 {"",
                  "ADMIN",
                  credential().toStdString(),
                  "C",
                  {{"type", "int32"}, {"value", 1}},
                  "KGnZelto",
                  "127.0.0.1",
                  protocol}}};
    }

    /// A fresh database of the engine ("sqlite": the file given; "postgresql": a new database on
    /// the shared cluster), initialised with the demo data; empty when PostgreSQL is not
    /// installed. A cluster or init failure stops the test program.
    static QString initFreshDatabase(const QString &engine, const QString &sqliteFile) {
        QString db;
        if (engine == QLatin1String("sqlite")) {
            db = QStringLiteral("sqlite:") + sqliteFile;
        } else {
            if (testsupport::PostgresCluster::binDir().isEmpty())
                return QString();
            testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
            if (!cluster.isRunning())
                qFatal("PostgreSQL cluster did not start: %s", qPrintable(cluster.errorString()));
            db = cluster.createDatabase();
        }
        QString output;
        if (!init(db, &output))
            qFatal("gnzelto-server init failed: %s", qPrintable(output));
        return db;
    }

    /// `gnzelto-server init --db ADDRESS --demo`; the output on failure.
    static bool init(const QString &db, QString *output) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNZELTO_DEMO_CREDENTIAL"), QString::fromLatin1(credential()));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program(),
                {QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo")});
        p.waitForFinished(120000);
        *output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    /// Serves `db` on a free loopback port; `options` are further serve options ("--trace").
    bool start(const QString &db, const QStringList &options = {}) {
        m_process.setProgram(program());
        m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                                           QStringLiteral("--listen"),
                                           QStringLiteral("127.0.0.1:0")} +
                               options);
        // The server logs a line per request: into a file, so that a full pipe never stops it.
        m_logFile = m_logDir.filePath(QStringLiteral("server.log"));
        m_process.setStandardErrorFile(m_logFile);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < 300 && m_port == 0; ++i) {
            QThread::msleep(50);
            const auto m = re.match(log());
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
            if (m_process.state() != QProcess::Running)
                break;
        }
        return m_port != 0;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    qint64 pid() const { return m_process.processId(); }
    QString log() const {
        QFile f(m_logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    void stop() {
        if (m_process.state() != QProcess::Running)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ~ServerProcess() { stop(); }

private:
    QProcess m_process;
    QTemporaryDir m_logDir;
    QString m_logFile;
    int m_port = 0;
};
