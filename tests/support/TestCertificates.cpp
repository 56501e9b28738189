/*
 * Builds throwaway TLS material by running the openssl command line tool step by step in one
 * folder. Two self-signed authorities come first, then a server key and signing request, then an
 * extension file, and last the signing that joins them. The steps pass data only through files in
 * that folder, so their order matters, and the first failure ends the run, leaving earlier files
 * in place.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace testsupport {

namespace {

// Relative file names in args resolve against dir, since it becomes the working directory of the
// child process.
bool openssl(const QStringList &args, const QString &dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // The wait fails both when openssl cannot be started and when it runs past 60000 ms; a crash
    // or a nonzero exit code also counts as failure.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))),
                 p.readAll().constData());
        return false;
    }
    return true;
}
} // namespace

bool makeTestCertificates(const QString &d) {
    // The name gives both outputs, so "ca" yields ca.key and ca.pem. The -nodes option leaves the
    // key unencrypted, so no passphrase prompt can stall the run.
    const auto authority = [&d](const char *name, const char *subject) {
        return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"), QLatin1String(name) + QStringLiteral(".key"),
                        QStringLiteral("-out"), QLatin1String(name) + QStringLiteral(".pem"),
                        QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                        QLatin1String(subject)},
                       d);
    };
    if (!authority("ca", "/CN=Test CA") || !authority("other", "/CN=Other CA"))
        return false;
    if (!openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                  QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=127.0.0.1")},
                 d))
        return false;
    // Clients check an IP address against the subjectAltName, so the address in the CN is not
    // enough.
    QFile ext(d + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\n");
    // Closing flushes the text to disk before openssl reads it.
    ext.close();
    return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("1"),
                    QStringLiteral("-extfile"), QStringLiteral("ext.cnf")},
                   d);
}

} // namespace testsupport
