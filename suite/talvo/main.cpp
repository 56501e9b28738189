// gnzelto-talvo: the local stand-in of the suite's language service, for the
// demo. Serves until SIGTERM or SIGINT.
#include "suite/talvo/TalvoStandIn.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {
// Set by the signal handler and polled by the loop in main; volatile sig_atomic_t is a type the
// standard lets a handler write.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString listen = QStringLiteral("127.0.0.1:54310");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A trailing --listen without a value matches neither branch and ends in the usage text
        // with exit code 2.
        if (a == QLatin1String("--listen") && i + 1 < args.size()) {
            listen = args.at(++i);
        } else if (a.startsWith(QLatin1String("--listen="))) {
            listen = a.mid(9);
        } else {
            std::fprintf(stderr,
                         "usage: gnzelto-talvo [--listen HOST:PORT]  (default 127.0.0.1:54310)\n");
            return 2;
        }
    }
    // The last colon splits host from port, so "::1:8080" gives host "::1" and port 8080. Without
    // a colon ok stays false and the text is refused.
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon < 0 ? -1 : listen.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "--listen wants HOST:PORT, not %s\n", qPrintable(listen));
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    suite::TalvoStandIn service;
    if (service.start(listen.left(colon), port) < 0) {
        std::fprintf(stderr, "gnzelto-talvo: cannot listen on %s\n", qPrintable(listen));
        return 1;
    }
    std::printf("%s\n", qPrintable(service.url()));
    // Piped stdout is block-buffered, so without the flush a reader would not get the URL while
    // the process waits.
    std::fflush(stdout);
    while (!g_stop)
        pause();
    service.stop();
    return 0;
}
