// The exports checked by the API tools' own command-line clients: every OpenAPI export passes
// `redocly lint` and swagger-parser; newman runs the Postman export, `bru` the Bruno export and a
// POSIX shell the cURL lines against a local HTTP service, which checks that each request arrives
// with the method, path, headers, authentication and body the catalog holds. On SQLite and
// PostgreSQL, through gnzelto-cli and a real gnzelto-server.
#include "tests/catalog/CatalogSession.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "catalog/TDtmGnZelto.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

using platform::Variant;

namespace {

// One request as the service received it, reduced to the parts that checkArrivals() compares.
struct Arrived {
    std::string method;
    std::string path;
    // A multimap, since a request may carry the same header twice. Its lookup is case-sensitive,
    // unlike HTTP header names, hence the single spelling in lower case.
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;

    // The name must be given in lower case. An absent header and an empty one both come back as an
    // empty string, which is how the check on /interop/ping asserts that no Authorization was
    // sent.
    std::string header(const std::string &name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

/// The local service the peers send to: records every request, answers 200 with "{}".
class Recorder {
public:
    // Order matters: the handlers are registered first, then the port is bound, and the listener
    // thread starts last, so port() is valid as soon as the constructor returns.
    Recorder() {
        // Runs on the HTTP server's own threads, not on the test's, so m_arrived is touched only
        // under m_mutex. The lock is released before the answer is written.
        const auto record = [this](const httplib::Request &req, httplib::Response &res) {
            Arrived a{req.method, req.path, {}, req.body};
            for (const auto &[name, value] : req.headers)
                a.headers.emplace(QByteArray::fromStdString(name).toLower().toStdString(), value);
            {
                std::lock_guard lock(m_mutex);
                m_arrived.push_back(std::move(a));
            }
            res.set_content("{}", "application/json");
        };
        // The pattern matches whatever path is asked for, so a request to a wrong path is recorded
        // and fails the comparison with its path in view. GET is recorded for the same reason,
        // although the checks expect POST.
        m_server.Post(R"(/.*)", record);
        m_server.Get(R"(/.*)", record);
        // Port 0 is not configured anywhere: the system picks a free port, so parallel test runs
        // do not collide. The catalog must therefore be filled after this point, with the port
        // that was obtained.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The service needs a thread of its own because run() blocks the test thread until the
        // tool exits, and the tool is waiting for these answers meanwhile.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Recorder() {
        // stop() makes listen_after_bind() return, which lets the join finish. Destroying a
        // std::thread that is still joinable would terminate the program.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Hands over what has been recorded since the previous call and leaves the list empty, so
    // calling it and dropping the result serves as a reset between rows.
    std::vector<Arrived> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_arrived, {});
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Arrived> m_arrived;
    int m_port = 0;
};

// Result of a finished process; -1 marks one that crashed, as its exit code would have no meaning.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both output streams. It blocks the calling thread, for up
// to 240000 ms (four minutes) in the wait.
Run run(const QString &program, const QStringList &args, const QString &workDir = {},
        const QMap<QString, QString> &env = {}) {
    QProcess p;
    // Starting from the system environment keeps PATH, which is needed to find "node". The
    // caller's entries are inserted last, so they win over inherited ones and over the settings
    // below.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("REDOCLY_TELEMETRY"), QStringLiteral("off"));
    e.insert(QStringLiteral("REDOCLY_SUPPRESS_UPDATE_NOTICE"), QStringLiteral("true"));
    e.insert(QStringLiteral("NO_UPDATE_NOTIFIER"), QStringLiteral("1"));
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // Closing standard input gives the child an immediate end of file, so a tool that reads from
    // it does not sit waiting for input.
    p.closeWriteChannel();
    if (!p.waitForFinished(240000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Directory holding node_modules and validate-openapi.mjs. It is empty when the variable is unset;
// peer() then yields a path under the root directory, which prepare() looks for like any other.
QString interopDir() {
    return qEnvironmentVariable("GNZELTO_INTEROP_DIR");
}
QString peer(const char *name) {
    return interopDir() + QStringLiteral("/node_modules/.bin/") + QLatin1String(name);
}

// Decodes a form body into names and values, so the check does not depend on field order or on how
// a space was encoded. A repeated name keeps its last value.
std::map<std::string, std::string> formFields(const std::string &body) {
    std::map<std::string, std::string> out;
    // Splitting comes before decoding: an ampersand inside a value travels as %26 and must not be
    // taken for a separator. "nombre=A+%26+b&edad=30" gives nombre "A & b" and edad "30".
    for (const QByteArray &pair : QByteArray::fromStdString(body).split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const auto decode = [](QByteArray text) {
            // The plus signs are replaced before percent-decoding; the other way round, a real
            // plus sent as %2B would turn into a space.
            text.replace('+', ' ');
            return QByteArray::fromPercentEncoding(text).toStdString();
        };
        out[decode(pair.left(eq))] = decode(pair.mid(eq + 1));
    }
    return out;
}

// Holds a single quote, a space and double quotes, so it arrives intact only if each export format
// and the shell script quote it properly.
const char kPassword[] = "s3cr'et \"x\"";
const char kLiteralToken[] = "tok-123";

} // namespace

// Qt Test calls the private slots, pairing each test with its _data function. Each test goes
// through prepare(), which starts and fills the engine's server on first use, then exports with
// cli() and hands the result to the tools. Servers and recorder live for the whole run, so the
// tests share one catalog per engine and must not alter it.
class TstExportPeers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the servers of all engines, whose endpoints store its port. Since its requests
    // accumulate across rows, a test has to empty it before running a tool.
    Recorder m_recorder;
    // Keyed by engine name, so an engine's database is created and filled once, not once per row.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;

    /// The server of the engine with group 40 added through the data module, its endpoints on
    /// the recorder; null when the engine is missing.
    ServerProcess *server(const QString &engine) {
        // A reference into the map: the slot is created null on first use and filled below. If the
        // engine is unavailable it stays null, and the next row tries again.
        auto &slot = m_servers[engine];
        if (slot)
            return slot.get();
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(engine + QStringLiteral(".db")));
        if (db.isEmpty())
            return nullptr;
        slot = std::make_unique<ServerProcess>();
        // qFatal ends the whole test program, as no row of this engine could give a meaningful
        // result without its server.
        if (!slot->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(slot->log()));
        addInteropGroup(*slot);
        return slot.get();
    }

    // Fills the catalog through the data module over a real connection. The order is group, then
    // endpoints, then their items, because each level is added to the record located before it.
    void addInteropGroup(ServerProcess &srv) {
        remote::SDCOMConnection conn;
        if (testsupport::openAndLogIn(conn, srv.url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")),
                                      QStringLiteral("ADMIN")) != 0)
            qFatal("login refused");
        // Declared after the connection it uses, so it is destroyed first, while the connection
        // still exists.
        catalog::TDtmGnZelto dm;
        dm.SetRemoteServer(&conn);
        dm.SetUsuario(QStringLiteral("ADMIN"));
        dm.SetEmpresa(1);
        dm.OpenDataQuerys();
        const auto set = [](remote::SClientDataSet *ds, const char *name, const Variant &v) {
            ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
        };
        remote::SClientDataSet *groups = dm.SClntGnGiapi;
        dm.SetInitialDataGroupApis();
        set(groups, "COD_GRUP", Variant(40));
        set(groups, "NMB_GRUP", Variant("Interop"));
        set(groups, "DES_GRUP", Variant("Pruebas con las herramientas de APIs"));
        groups->Post();
        dm.OpenDataQuerys();
        // endpoint() never sets a group code, so the group located here is the one that receives
        // the endpoints created next.
        dm.LocalizeDataGroupApis(40);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_recorder.port());
        // Fills the common fields and returns the record unposted, so the caller can add
        // authentication fields before Post(). Authentication "B" arrives as Basic, "R" as Bearer
        // and "N" as no header; format "J" arrives as JSON, "F" as a URL-encoded form and "N" as
        // an empty body.
        const auto endpoint = [&](int code, const char *name, const char *res, const char *auth,
                                  const char *format) {
            dm.InitializeEndpointData();
            remote::SClientDataSet *ep = dm.SClntGnZelto;
            set(ep, "COD_ENDP", Variant(code));
            set(ep, "NMB_ENDP", Variant(name));
            set(ep, "URL_ENDP", Variant(base));
            set(ep, "RES_ENDP", Variant(res));
            set(ep, "DES_ENDP", Variant(name));
            set(ep, "AUT_ENDP", Variant(auth));
            set(ep, "BDY_FRMT", Variant(format));
            return ep;
        };
        remote::SClientDataSet *ep = endpoint(41, "Token", "/interop/token", "B", "J");
        set(ep, "AUT_USUA", Variant("quillon"));
        set(ep, "AUT_PASS", Variant(kPassword));
        ep->Post();
        // The bearer token is not stored: it refers to item access_token in the answer of endpoint
        // 41, "Token". The exports turn that into the variable token_access_token, so endpoint 41
        // is posted first.
        ep = endpoint(42, "Pago", "/interop/pagos", "R", "J");
        set(ep, "AUT_UENP", Variant("S"));
        set(ep, "AUT_CNDP", Variant(std::int16_t(41)));
        set(ep, "AUT_ITEM", Variant("access_token"));
        ep->Post();
        // In contrast with the previous endpoint, the token is a literal stored in the catalog,
        // which makes it a secret that the export includes only with --with-secrets.
        ep = endpoint(43, "Alta", "/interop/alta", "R", "F");
        set(ep, "AUT_TOKN", Variant(kLiteralToken));
        ep->Post();
        endpoint(44, "Ping", "/interop/ping", "N", "N")->Post();

        // Locates the endpoint and opens its elements and headers. It has to run before any item()
        // call, since those receive the data set and no endpoint code.
        const auto items = [&](int code) {
            dm.LocalizeEndpointApis(code);
            dm.OpenInfoDataElementsFromDataBase();
            dm.OpenInfoDataHeadersFromDataBase();
        };
        // Forwards whatever arguments it gets, so short calls still use the default arguments of
        // CatalogSession::item. The returned code identifies the new item as a parent for others.
        const auto item = [](auto &&...args) {
            return CatalogSession::item(std::forward<decltype(args)>(args)...);
        };
        items(41);
        item(dm.SClntGnDeapiElements, "usuario", "S", Variant("ana o'neil"));
        items(42);
        remote::SClientDataSet *el = dm.SClntGnDeapiElements;
        item(dm.SClntGnDepaiHeader, "X-Canal", "S", Variant("web"));
        // Quotes and a dollar sign: the shell must not expand $HOME, and the quotes must be
        // escaped in the JSON body.
        item(el, "nombre", "S", Variant("Ana \"Q\" $HOME"));
        item(el, "monto", "F", Variant("120.5"));
        item(el, "fecha", "D", Variant("2026-12-24"));
        // The list has no value of its own; its code becomes the parent of "codigo" and "extra",
        // and the code of "extra" the parent of "nota". The body sent then holds "items":
        // [{"codigo": 5, "extra": {"nota": "x"}}].
        const std::int16_t list = item(el, "items", "A", Variant::null());
        item(el, "codigo", "I", Variant("5"), Variant(list));
        const std::int16_t extra = item(el, "extra", "X", Variant::null(), Variant(list));
        item(el, "nota", "S", Variant("x"), Variant(extra));
        // No value and no parent: the content comes from item "id" in the answer of endpoint 41,
        // which the exports write as the variable token_id.
        item(el, "ref", "S", Variant::null(), Variant::null(), Variant(std::int16_t(41)), "id");
        // Group 20, outside the requests sent: a path parameter and a query for OpenAPI.
        dm.LocalizeDataGroupApis(20);
        endpoint(46, "Consulta", "/interop/items/{id}?vista=corta&orden=1", "N", "N")->Post();
        // Back to group 40, because the endpoint that items() locates next belongs to it.
        dm.LocalizeDataGroupApis(40);
        items(43);
        // The accents and the ampersand have to be percent-encoded in the form body; a bare
        // ampersand would split the name into two fields.
        item(dm.SClntGnDeapiElements, "nombre", "S", Variant("José Pérez & hijos"));
        item(dm.SClntGnDeapiElements, "edad", "I", Variant("30"));
    }

    // Runs the client's export command as ADMIN; args are the options that follow "export". The
    // credential goes in the environment, not on the command line.
    Run cli(ServerProcess &srv, const QStringList &args) {
        return run(qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-cli"),
                   QStringList{QStringLiteral("--server"), srv.url(), QStringLiteral("--user"),
                               QStringLiteral("ADMIN"), QStringLiteral("export")} +
                       args,
                   {},
                   {{QStringLiteral("GNZELTO_CREDENTIAL"),
                     QString::fromLatin1(ServerProcess::credential())}});
    }

    /// The server of the row's engine, or a skip; and the peers, or a skip (a failure under CI).
    ServerProcess *prepare() {
        // Reads the current row, so each test that calls prepare() needs an "engine" column in its
        // data.
        QFETCH(QString, engine);
        // One tool stands for the whole installation: newman's presence is taken to mean that the
        // others are there too.
        if (!QFile::exists(peer("newman"))) {
            const QByteArray why = "the API tools are not installed in tests/interop "
                                   "(scripts/install-deps.sh runs npm ci there)";
            if (qEnvironmentVariableIsSet("CI"))
                qFatal("%s", why.constData());
            return nullptr;
        }
        return server(engine);
    }

    /// The values the tools are given for the collection's variables.
    static QMap<QString, QString> variables(bool withSecrets) {
        // These two would normally come from the Token endpoint's answer, but the recorder answers
        // "{}", so they are supplied in both modes.
        QMap<QString, QString> v{{QStringLiteral("token_access_token"), QStringLiteral("TKN-42")},
                                 {QStringLiteral("token_id"), QStringLiteral("REF-1")}};
        // Without secrets the export leaves variables in their place, so the tool needs the values
        // from here. With secrets they are withheld, so the requests can be right only if the
        // export itself carries them.
        if (!withSecrets) {
            v.insert(QStringLiteral("token_password"), QString::fromUtf8(kPassword));
            v.insert(QStringLiteral("alta_token"), QString::fromLatin1(kLiteralToken));
        }
        return v;
    }

    /// The four requests of group 40 as the catalog holds them; `bodyPlaceholders`: the cURL lines
    /// keep "{{token_id}}" in the body, the collections substitute it.
    void checkArrivals(bool bodyPlaceholders) {
        // The comparisons below return from this function alone, not from its caller, so a test
        // should call it as its last step.
        std::vector<Arrived> arrived = m_recorder.take();
        // Counted before grouping by path, where a repeated request would overwrite the earlier
        // one. Four arrivals and four distinct paths together prove that each was sent exactly
        // once.
        QCOMPARE(arrived.size(), size_t(4));
        std::map<std::string, Arrived> byPath;
        for (Arrived &a : arrived)
            byPath[a.path] = std::move(a);
        for (const char *path :
             {"/interop/token", "/interop/pagos", "/interop/alta", "/interop/ping"}) {
            // Checked with count() first, since operator[] would insert an empty record for a path
            // that never arrived.
            QVERIFY2(byPath.count(path), path);
            QCOMPARE(byPath[path].method, std::string("POST"));
        }
        const Arrived &token = byPath["/interop/token"];
        // Basic authentication is the Base64 form of user, colon and password, computed here from
        // the plain values.
        QCOMPARE(token.header("authorization"),
                 "Basic " +
                     QByteArray(QByteArray("quillon:") + kPassword).toBase64().toStdString());
        QCOMPARE(token.header("content-type"), std::string("application/json"));
        // Compared as parsed JSON, so member order and spacing are free to differ between tools.
        QCOMPARE(nlohmann::json::parse(token.body), nlohmann::json({{"usuario", "ana o'neil"}}));

        const Arrived &pago = byPath["/interop/pagos"];
        QCOMPARE(pago.header("authorization"), std::string("Bearer TKN-42"));
        QCOMPARE(pago.header("x-canal"), std::string("web"));
        QCOMPARE(pago.header("content-type"), std::string("application/json"));
        // Types count here: 120.5 and 5 were entered as text but must arrive as numbers, while the
        // date stays a string. The extra pair of braces around the "items" content makes it an
        // array with one object.
        const nlohmann::json expected = {{"nombre", "Ana \"Q\" $HOME"},
                                         {"monto", 120.5},
                                         {"fecha", "2026-12-24"},
                                         {"items", {{{"codigo", 5}, {"extra", {{"nota", "x"}}}}}},
                                         {"ref", bodyPlaceholders ? "{{token_id}}" : "REF-1"}};
        QCOMPARE(nlohmann::json::parse(pago.body), expected);

        const Arrived &alta = byPath["/interop/alta"];
        QCOMPARE(alta.header("authorization"), std::string("Bearer tok-123"));
        // Compares the beginning only, as a tool may append a parameter such as the charset.
        QVERIFY(alta.header("content-type").starts_with("application/x-www-form-urlencoded"));
        const std::map<std::string, std::string> form{{"nombre", "José Pérez & hijos"},
                                                      {"edad", "30"}};
        QCOMPARE(formFields(alta.body), form);

        const Arrived &ping = byPath["/interop/ping"];
        QCOMPARE(ping.header("authorization"), std::string());
        QCOMPARE(ping.body, std::string());
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Destroys the servers while the recorder and the temporary directory still exist.
    void cleanupTestCase() { m_servers.clear(); }

    void openApiPassesThePeers_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("scope");
        // Three scopes per engine: no option for the whole catalog, one group, and one endpoint.
        // Of these, only the whole catalog reaches endpoint 46 of group 20, with its path
        // parameter and query.
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            QTest::newRow(qPrintable(engine + QStringLiteral(" catalog")))
                << engine << QStringList();
            QTest::newRow(qPrintable(engine + QStringLiteral(" group")))
                << engine << QStringList{QStringLiteral("--group"), QStringLiteral("40")};
            QTest::newRow(qPrintable(engine + QStringLiteral(" endpoint")))
                << engine << QStringList{QStringLiteral("--endpoint"), QStringLiteral("42")};
        }
    }
    void openApiPassesThePeers() {
        QFETCH(QStringList, scope);
        ServerProcess *srv = prepare();
        if (!srv)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // The row's tag goes into the name, with dashes for spaces, so rows sharing the directory
        // do not overwrite each other's file.
        const QString file = m_dir.filePath(
            QStringLiteral("openapi-%1.json").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        const Run exported =
            cli(*srv, QStringList{QStringLiteral("--format"), QStringLiteral("openapi"),
                                  QStringLiteral("--out"), file} +
                          scope);
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        const Run lint = run(peer("redocly"), {QStringLiteral("lint"), file});
        // Both streams go into the failure message, since a tool may report its findings on either
        // one.
        QVERIFY2(lint.exitCode == 0, (lint.out + lint.err).constData());
        const Run parser =
            run(QStringLiteral("node"),
                {interopDir() + QStringLiteral("/validate-openapi.mjs"), file}, interopDir());
        QVERIFY2(parser.exitCode == 0, (parser.out + parser.err).constData());
    }

    void requestsArrive_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("withSecrets");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            // Each format runs twice, once with the secrets supplied as variables and once with
            // them written into the export.
            for (const char *format : {"postman", "curl", "bruno"}) {
                QTest::newRow(qPrintable(engine + u' ' + QLatin1String(format) + " variables"))
                    << engine << QString::fromLatin1(format) << false;
                QTest::newRow(qPrintable(engine + u' ' + QLatin1String(format) + " with secrets"))
                    << engine << QString::fromLatin1(format) << true;
            }
        }
    }
    void requestsArrive() {
        QFETCH(QString, format);
        QFETCH(bool, withSecrets);
        ServerProcess *srv = prepare();
        if (!srv)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // For postman and curl this is a file; for bruno it is a directory, which is later used as
        // the tool's working directory.
        const QString out =
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QStringList args{QStringLiteral("--format"), format,
                         QStringLiteral("--group"),  QStringLiteral("40"),
                         QStringLiteral("--out"),    out};
        if (withSecrets)
            args << QStringLiteral("--with-secrets");
        const Run exported = cli(*srv, args);
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        // Drops anything recorded earlier, for instance by a row that failed halfway, so that the
        // count of four refers to this tool's run alone.
        m_recorder.take();
        const QMap<QString, QString> vars = variables(withSecrets);
        Run peerRun;
        if (format == QLatin1String("postman")) {
            QStringList a{QStringLiteral("run"), out};
            for (auto it = vars.begin(); it != vars.end(); ++it)
                a << QStringLiteral("--env-var") << it.key() + u'=' + it.value();
            peerRun = run(peer("newman"), a);
        } else if (format == QLatin1String("bruno")) {
            // bru runs the collection in its working directory, hence the export directory passed
            // below; "catalogo" is the environment it selects there.
            QStringList a{QStringLiteral("run"), QStringLiteral("--env"),
                          QStringLiteral("catalogo")};
            for (auto it = vars.begin(); it != vars.end(); ++it)
                a << QStringLiteral("--env-var") << it.key() + u'=' + it.value();
            peerRun = run(peer("bru"), a, out);
        } else {
            // With -e the script stops at the first failing command, and with -u an unset variable
            // is an error instead of an empty string. The values therefore reach it as environment
            // variables.
            peerRun = run(QStringLiteral("/bin/sh"), {QStringLiteral("-eu"), out}, {}, vars);
        }
        QVERIFY2(peerRun.exitCode == 0, (peerRun.out + peerRun.err).constData());
        checkArrivals(format == QLatin1String("curl"));
    }

    // The session's usual queries (directory, groups, users), then two for the export: the
    // company's endpoints and every request item.
    void wholeCatalogInTwoRoundTrips_data() { testsupport::ServerHarness::addEngineRows(); }
    void wholeCatalogInTwoRoundTrips() {
        ServerProcess *srv = prepare();
        if (!srv)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // The log already holds the start-up and, on first use, the filling of the catalog.
        // Remembering its length limits the counts below to this export.
        const qsizetype before = srv->log().size();
        const Run exported = cli(*srv, {QStringLiteral("--format"), QStringLiteral("postman")});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        // The server's log can lag behind the client's exit, so the test waits up to 20 seconds
        // for the session's release before counting.
        QTRY_VERIFY_WITH_TIMEOUT(srv->log().mid(before).contains(QLatin1String("object.release")),
                                 20000);
        const QString lines = srv->log().mid(before);
        QCOMPARE(lines.count(QLatin1String("provider.getRecords")), 3 + 2);
        // Each of the export's two queries must appear exactly once. Asking the server again for
        // each endpoint would raise these counts, even if the exported file were the same.
        QCOMPARE(lines.count(QLatin1String("SPrvdrGnZeltoEmpresa")), 1);
        QCOMPARE(lines.count(QLatin1String("DtsPTemporal")), 1);
    }
};

// Provides a QCoreApplication without a GUI, so the test runs on machines with no display.
QTEST_GUILESS_MAIN(TstExportPeers)
#include "tst_exportpeers.moc"
