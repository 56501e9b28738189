// Start-up of the module's main window, from the load export to a usable process form (logged
// in, companies listed, company in force, status line, feature flags), on the embedded server
// (protocol SQLITE, in-process) and over loopback HTTP to gnzelto-server (protocol DCOM), on the
// same demo SQLite file. Reports the median time of a load of each kind, the round trips one
// loopback start-up makes (from the server's request log), and as the reference a bare login of
// a DCOM connection (create the server object, ProgramLogin) measured in the same run.
// Usage: bench_startup [runs]
#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/ModalDriver.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"
#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using platform::Variant;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Any message box would mean the start-up did not get through: counted, answered at once.
class CountingDriver : public platform::ModalDriver {
public:
    int boxes = 0;
    int runDialog(QDialog &) override { return 0; }
    platform::MessageButton messageBox(const platform::MessageBoxSpec &box) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(box.text));
        ++boxes;
        return platform::MessageButton::Ok;
    }
};

const char16_t *utf16(const QString &s) {
    return reinterpret_cast<const char16_t *>(s.utf16());
}

// The server writes its request log on a thread of its own: the count is read once it has
// stopped growing.
QStringList requestLines(const ServerProcess &server) {
    QStringList lines = server.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int stable = 0; stable < 4;) {
        QThread::msleep(50);
        const QStringList now = server.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        stable = now.size() == lines.size() ? stable + 1 : 0;
        lines = now;
    }
    return lines;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(dir.filePath(QStringLiteral("suite"))));
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    const QString db = ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), file);
    ServerProcess server;
    if (!server.start(db)) {
        std::fprintf(stderr, "gnzelto-server did not start\n");
        return 1;
    }
    ModuleLibrary lib;
    if (!lib.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.error));
        return 1;
    }
    CountingDriver driver;
    app.setProperty(platform::kHostModalDriverProperty, QVariant::fromValue(quintptr(&driver)));
    const QString credential = QString::fromLatin1(ServerProcess::credential());

    const auto startOnce = [&](const char16_t *protocol, const QString &server, QStringList *trips,
                               const ServerProcess *log) {
        const qsizetype before = log ? requestLines(*log).size() : 0;
        QElapsedTimer t;
        t.start();
        const GnWindowHandle h = lib.loadW(0, protocol, u"", utf16(server), u"ADMIN",
                                           utf16(credential), u"1C", u"", u"1.0;22/12/2026");
        const double ms = double(t.nsecsElapsed()) / 1e6;
        QWidget *form = QWidget::find(h);
        auto *combo = form ? form->findChild<QComboBox *>(QStringLiteral("cmbEmpresa")) : nullptr;
        if (!combo || combo->count() == 0 || driver.boxes != 0) {
            std::fprintf(stderr, "the start-up did not reach a usable form\n");
            std::exit(1);
        }
        // Counted before the unload: its own calls (ActualizarSalidas, releasing the object) are
        // not start-up.
        if (trips && log)
            *trips = requestLines(*log).mid(before);
        lib.unload();
        return ms;
    };

    std::vector<double> embedded, loopback, login;
    QStringList trips;
    startOnce(u"SQLITE", file, nullptr, nullptr); // first use: libraries, fonts, schema check
    for (int i = 0; i < runs; ++i) {
        embedded.push_back(startOnce(u"SQLITE", file, nullptr, nullptr));
        loopback.push_back(startOnce(u"DCOM", server.url(), &trips, &server));
        // The reference: connect and log in, nothing else.
        QElapsedTimer t;
        t.start();
        remote::SDCOMConnection conn;
        conn.SetComputerName(server.url());
        conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
        conn.SetRegistryFile(dir.filePath(QStringLiteral("registry.ini")));
        conn.Open();
        const Variant request = Variant::arrayOf(
            {Variant(""), Variant("ADMIN"), Variant(credential), Variant("C"),
             Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"), Variant("DCOM")});
        QList<Variant> args{request, Variant::null(), Variant("")};
        conn.AppServer().Invoke(QStringLiteral("ProgramLogin"), args);
        login.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double e = median(embedded), l = median(loopback), r = median(login);
    std::printf("start-up, embedded server (SQLITE):  %8.2f ms  (%.2f x bare DCOM login)\n", e,
                e / r);
    std::printf("start-up, loopback server (DCOM):    %8.2f ms  (%.2f x bare DCOM login)\n", l,
                l / r);
    std::printf("bare DCOM login (create + ProgramLogin): %8.2f ms\n", r);
    std::printf("round trips of one loopback start-up: %lld\n",
                static_cast<long long>(trips.size()));
    for (const QString &line : trips)
        std::printf("  %s\n", qPrintable(line.section(u' ', 1, 2)));
    std::printf("median of %d runs\n", runs);
    app.setProperty(platform::kHostModalDriverProperty, QVariant());
    lib.close();
    return 0;
}
