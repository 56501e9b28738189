// gnzelto-cli against a real gnzelto-server on loopback: the list, the template byte for byte,
// the credential from the environment or standard input, and failures on standard error.
#include "tests/catalog/TemplateTable.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"

#include "catalog/TDtmGnZelto.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using platform::Variant;

namespace {

// What one run of the program left behind. The expected codes in these tests are 0, 1 and 2, so
// the initial -1, which cli() also returns for a crash, matches none of them.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// One server and one SQLite file serve all the tests. initTestCase() fills them, and each test
// then runs the program as a separate process through cli() and checks the exit code and streams.
// Qt Test runs the slots in the order they are declared, so serverGone(), which stops the shared
// server, has to stay last.
class TstGnZeltoCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and therefore destroyed before it, so the process is released before
    // the folder with its database is removed.
    std::unique_ptr<ServerProcess> m_server;

    Run cli(const QStringList &args, const QByteArray &input, bool envCredential) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed in both modes. A value inherited from the shell would otherwise reach the
        // program and the standard input cases would prove nothing.
        env.remove(QStringLiteral("GNZELTO_CREDENTIAL"));
        if (envCredential)
            env.insert(QStringLiteral("GNZELTO_CREDENTIAL"),
                       QString::fromLatin1(ServerProcess::credential()));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-cli"),
                args);
        p.write(input);
        // Gives the program an end of file once the pending bytes are written, also when input is
        // empty. A program that reads to the end would otherwise keep waiting.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned
        // into -1.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Returns a new list on each call, so callers can append their command with << without
    // touching another test's arguments. m_server must already exist.
    QStringList base() const {
        return {QStringLiteral("--server"), m_server->url(), QStringLiteral("--user"),
                QStringLiteral("ADMIN")};
    }

    /// Endpoint 70 with the worked example's elements, entered through the data module.
    void addWorkedExample() {
        // Declared before dm, which is given its address, so that the connection outlives the data
        // module.
        remote::SDCOMConnection conn;
        // A failed QCOMPARE returns from this function, so nothing is entered without a login.
        QCOMPARE(testsupport::openAndLogIn(conn, m_server->url(),
                                           m_dir.filePath(QStringLiteral("registry.ini")),
                                           QStringLiteral("ADMIN")),
                 0);
        catalog::TDtmGnZelto dm;
        dm.SetRemoteServer(&conn);
        dm.SetUsuario(QStringLiteral("ADMIN"));
        dm.SetEmpresa(1);
        dm.OpenDataQuerys();
        // Both new endpoints go into this group: list() expects 70 and 71 under 20.
        dm.LocalizeDataGroupApis(20);
        // No Append on ep follows, unlike in item() below. This call is what readies the dataset
        // for the field values and the Post.
        dm.InitializeEndpointData();
        remote::SClientDataSet *ep = dm.SClntGnZelto;
        const auto set = [](remote::SClientDataSet *ds, const char *name, const Variant &v) {
            ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
        };
        set(ep, "COD_ENDP", Variant(70));
        set(ep, "NMB_ENDP", Variant("Ejemplo"));
        set(ep, "URL_ENDP", Variant("https://x.example"));
        set(ep, "RES_ENDP", Variant("/r"));
        set(ep, "DES_ENDP", Variant("ejemplo"));
        // The endpoint has to be stored before it can be located and its elements opened.
        ep->Post();
        dm.LocalizeEndpointApis(70);
        dm.OpenInfoDataElementsFromDataBase();
        remote::SClientDataSet *el = dm.SClntGnDeapiElements;
        // Adds one element to the endpoint whose elements are open in el. A null use is stored as
        // a null value, not as an empty string.
        const auto item = [&](const char *name, const char *type, const Variant &value,
                              const char *use, const Variant &endCode, const Variant &parent) {
            el->Append();
            set(el, "NMB_ITEM", Variant(name));
            set(el, "TYP_DATA", Variant(type));
            set(el, "VAL_ITEM", value);
            set(el, "USE_ENDP", use ? Variant(use) : Variant::null());
            set(el, "END_CODE", endCode);
            set(el, "SEC_ITCT", parent);
            el->Post();
        };
        // No call gives its element a number, yet the last one names its parent by the number 2 in
        // SEC_ITCT. Keep the order of these four calls.
        item("nombre", "S", Variant("Ana"), "N", Variant::null(), Variant::null());
        item("token", "S", Variant::null(), "S", Variant(std::int16_t(1)), Variant::null());
        item("items", "A", Variant::null(), nullptr, Variant::null(), Variant::null());
        item("codigo", "I", Variant("5"), "N", Variant::null(), Variant(std::int16_t(2)));
        // Endpoint 71: two members of one name, which no JSON object can hold.
        dm.InitializeEndpointData();
        set(ep, "COD_ENDP", Variant(71));
        set(ep, "NMB_ENDP", Variant("Repetido"));
        set(ep, "URL_ENDP", Variant("https://x.example"));
        set(ep, "RES_ENDP", Variant("/d"));
        set(ep, "DES_ENDP", Variant("dos miembros iguales"));
        ep->Post();
        // Moves el to the new endpoint, so the item() calls below write under 71 and leave the
        // elements of 70 alone.
        dm.LocalizeEndpointApis(71);
        dm.OpenInfoDataElementsFromDataBase();
        // The two elements share a name and a null parent and differ only in value. The last row
        // of failures_data() exports this endpoint and expects exit code 1.
        item("a", "S", Variant("1"), "N", Variant::null(), Variant::null());
        item("a", "S", Variant("2"), "N", Variant::null(), Variant::null());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString db = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("cli.db"));
        QString output;
        // Has to come before start(), which runs on the same database. The output is kept to
        // explain a failure.
        QVERIFY2(ServerProcess::init(db, &output), qPrintable(output));
        m_server = std::make_unique<ServerProcess>();
        QVERIFY2(m_server->start(db), qPrintable(m_server->log()));
        // Needs the running server, because the rows are entered through a remote connection.
        addWorkedExample();
    }
    void cleanupTestCase() { m_server.reset(); }

    void templateByteForByte_data() {
        QTest::addColumn<bool>("envCredential");
        QTest::newRow("environment") << true;
        QTest::newRow("standard input") << false;
    }
    void templateByteForByte() {
        QFETCH(bool, envCredential);
        // Only one source holds the credential in each row: the variable with an empty input, or a
        // line on standard input with the variable removed.
        const Run r =
            cli(base() << QStringLiteral("template") << QStringLiteral("70"),
                envCredential ? QByteArray() : ServerProcess::credential() + '\n', envCredential);
        // Compared first so that a failure shows the program's own message and not just a wrong
        // exit code.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, workedExampleText().toUtf8());
    }

    // The in-process local object on the same SQLite file gives the same text.
    void embeddedTemplate() {
        // The file is named by its plain path here, without the "sqlite:" prefix the server was
        // given. The server is still running on it.
        const Run r = cli({QStringLiteral("--embedded"), m_dir.filePath(QStringLiteral("cli.db")),
                           QStringLiteral("--user"), QStringLiteral("ADMIN"),
                           QStringLiteral("template"), QStringLiteral("70")},
                          {}, true);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, workedExampleText().toUtf8());
    }

    void list() {
        const Run r = cli(base() << QStringLiteral("--company") << QStringLiteral("1")
                                 << QStringLiteral("list"),
                          {}, true);
        QCOMPARE(r.exitCode, 0);
        // A group is its code, a tab and its name; its endpoints follow with a leading tab. Group
        // 30 has none and is still listed, and so is 71, although its structure cannot be
        // exported.
        QCOMPARE(r.out, QStringLiteral("10\tPagos\n\t1\tLogin\n\t2\tCrear pago\n"
                                       "20\tNómina\n\t3\tEmpleados\n\t70\tEjemplo\n"
                                       "\t71\tRepetido\n"
                                       "30\tArchivo\n")
                            .toUtf8());
    }

    // The codes fall into two kinds: 2 when the command line itself is wrong, 1 when it is well
    // formed but the work fails. So "template x" gives 2, while "template 99" gives 1.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("wrong credential")
            << QStringList{QStringLiteral("list")} << QByteArray("not-the-secret\n") << 1;
        QTest::newRow("unknown endpoint")
            << QStringList{QStringLiteral("template"), QStringLiteral("99")}
            << ServerProcess::credential() << 1;
        QTest::newRow("no command") << QStringList() << ServerProcess::credential() << 2;
        QTest::newRow("bad endpoint code")
            << QStringList{QStringLiteral("template"), QStringLiteral("x")}
            << ServerProcess::credential() << 2;
        // Puts the command before its options: {"--group", "10"} becomes export --group 10.
        const auto exportArgs = [](std::initializer_list<const char *> args) {
            QStringList l{QStringLiteral("export")};
            for (const char *a : args)
                l << QString::fromLatin1(a);
            return l;
        };
        QTest::newRow("export without format")
            << exportArgs({"--group", "10"}) << ServerProcess::credential() << 2;
        QTest::newRow("export unknown format")
            << exportArgs({"--format", "har"}) << ServerProcess::credential() << 2;
        // Group 10 and endpoint 2 both exist, and 2 belongs to 10, so it is giving both options
        // together that is refused.
        QTest::newRow("export group and endpoint")
            << exportArgs({"--format", "curl", "--group", "10", "--endpoint", "2"})
            << ServerProcess::credential() << 2;
        QTest::newRow("export bruno without folder")
            << exportArgs({"--format", "bruno"}) << ServerProcess::credential() << 2;
        QTest::newRow("export option after another command")
            << QStringList{QStringLiteral("list"), QStringLiteral("--format"),
                           QStringLiteral("curl")}
            << ServerProcess::credential() << 2;
        QTest::newRow("export unknown group")
            << exportArgs({"--format", "openapi", "--group", "99"}) << ServerProcess::credential()
            << 1;
        QTest::newRow("export unknown endpoint")
            << exportArgs({"--format", "postman", "--endpoint", "99"})
            << ServerProcess::credential() << 1;
        // The root folder exists and has entries on any Unix system, so the row needs no folder of
        // its own.
        QTest::newRow("export into a folder that is not empty")
            << exportArgs({"--format", "bruno", "--out", "/"}) << ServerProcess::credential() << 1;
        QTest::newRow("export of a structure that does not build")
            << exportArgs({"--format", "openapi", "--endpoint", "71"})
            << ServerProcess::credential() << 1;
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        // The credential goes through standard input here, in most rows without a line end, so the
        // program must also accept input that stops at the end of file.
        const Run r = cli(base() + args, input, false);
        QCOMPARE(r.exitCode, exitCode);
        // A failed command must leave standard output empty, so that a redirected file never holds
        // an error text or half a result.
        QCOMPARE(r.out, QByteArray());
        QVERIFY(r.err.startsWith("gnzelto-cli: "));
        // An error message must not repeat the credential it was given.
        QVERIFY(!r.err.contains(ServerProcess::credential()));
    }

    void serverGone() {
        // Read while the server is up; the address is then used after nothing answers there.
        const QString url = m_server->url();
        m_server->stop();
        const Run r = cli({QStringLiteral("--server"), url, QStringLiteral("--user"),
                           QStringLiteral("ADMIN"), QStringLiteral("list")},
                          {}, true);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.startsWith("gnzelto-cli: "));
        QCOMPARE(r.out, QByteArray());
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstGnZeltoCli)
#include "tst_gnzeltocli.moc"
