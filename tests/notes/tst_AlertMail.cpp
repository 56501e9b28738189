// The alert mail of a saved note: real mail to a local SMTP server (aiosmtpd) over STARTTLS and
// implicit TLS with a certificate authority made for the test, login with the mailbox password
// that the application server (SQLite and PostgreSQL) hands to its owner's session only; the
// body, attachments, subject and recipients as the mail server received them, and every failure
// message with its box.
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"
#include "tests/support/TestCertificates.h"

#include "notes/AlertMail.h"
#include "notes/MailSettings.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using nlohmann::json;
using notes::AlertMailOutcome;
using notes::AlertMailRequest;
using platform::Variant;
using Kind = AlertMailOutcome::Kind;

// Lets QtTest keep these types in table columns and QFETCH read them back.
Q_DECLARE_METATYPE(AlertMailOutcome::Kind)
Q_DECLARE_METATYPE(AlertMailRequest)

namespace {

// The accented letter makes the UTF-8 form differ from the Latin-1 one, so a wrong encoding on the
// way to the mail server would make the login fail.
const QString kPassword = QStringLiteral("Clave-Buzón-7731");
// Expected as the caption of send errors; the other failures show a box without caption.
const QString kFormTitle = QStringLiteral("Explorador de APIs");

/// tests/notes/smtp_server.py on a free loopback port, with its own output folder and log.
class SmtpServer {
public:
    // Starts the script and waits for its first output line, which names the port: "PORT 40123"
    // gives 40123. The caller's arguments follow the common ones. False means that the process did
    // not start, stayed silent for 20 seconds, or wrote something else.
    bool start(const QString &certDir, const QStringList &args) {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(
            QStringList{qEnvironmentVariable("GNZELTO_SMTP_SERVER_SCRIPT"), QStringLiteral("--out"),
                        m_dir.path(), QStringLiteral("--log"),
                        m_dir.filePath(QStringLiteral("wire.log")), QStringLiteral("--cert"),
                        certDir + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                        certDir + QStringLiteral("/server.key"), QStringLiteral("--user"),
                        QStringLiteral("ana@quillon.example")} +
            args);
        // Error output goes straight to the test's own, so what is read below is standard output
        // alone.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // Output may arrive in pieces, so it waits until a whole line is there.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        // toInt gives 0 for text that is not a number, which the next line turns into a failure.
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }
    // Asks the process to end and kills it if it is still running after ten seconds. A process
    // that never started or has already ended is left alone.
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Members are destroyed in reverse order, so the folder would go before the process. Stopping
    // here ends the server while its output folder still exists.
    ~SmtpServer() { stop(); }
    int port() const { return m_port; }
    // Gives an empty text when there is no log, as for a server that was never started, so a
    // search for the password then finds nothing.
    QString log() const {
        QFile f(m_dir.filePath(QStringLiteral("wire.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Reads 1.json, 2.json and so on up to the first number without a file. A gap in the numbering
    // would therefore hide the messages after it.
    QList<json> messages() const {
        QList<json> out;
        for (int i = 1;; ++i) {
            QFile f(m_dir.filePath(QStringLiteral("%1.json").arg(i)));
            if (!f.open(QIODevice::ReadOnly))
                return out;
            out << json::parse(f.readAll().toStdString());
        }
    }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    int m_port = 0;
};

// Stands in for the user: it keeps each message box for the checks and answers Ok at once, so that
// a failing send does not block the run.
class RecordingDriver : public platform::ModalDriver {
public:
    QList<platform::MessageBoxSpec> boxes;
    int runDialog(QDialog &) override { return 0; }
    platform::MessageButton messageBox(const platform::MessageBoxSpec &box) override {
        boxes << box;
        return platform::MessageButton::Ok;
    }
};

// Global because a Qt message handler is a plain function and cannot carry an object along.
QStringList qtMessages;
void recordQtMessage(QtMsgType, const QMessageLogContext &, const QString &text) {
    qtMessages << text;
}

/// Whether `password` shows in the SMTP server's log outside the AUTH exchange: in the clear,
/// or base64-encoded alone or as a PLAIN response.
QString leakedLine(const QString &log, const QString &user, const QString &password) {
    const QByteArray p = password.toUtf8();
    // The PLAIN response encodes user and password together, with a zero byte before each. Base64
    // works on groups of three bytes, so the password's own encoding need not appear inside it,
    // and the whole response is searched for as well.
    const QStringList forms{password, QString::fromLatin1(p.toBase64()),
                            QString::fromLatin1(('\0' + user.toUtf8() + '\0' + p).toBase64())};
    // Returns the offending line itself, so that the failing check can print it. Lines starting
    // with A: are left out, since the password belongs there.
    for (const QString &line : log.split(QLatin1Char('\n')))
        for (const QString &form : forms)
            if (line.contains(form) && !line.startsWith(QLatin1String("A:")))
                return line;
    return QString();
}

// 3000 bytes run through the values 0 to 255 eleven times and part of a twelfth. Zero bytes, line
// ends and bytes above 127 are among them, so an attachment handled as text would come out
// changed.
QByteArray binaryContent() {
    QByteArray b;
    for (int i = 0; i < 3000; ++i)
        b += char(i % 256);
    return b;
}

} // namespace

class TestAlertMail : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_certs;
    QString m_suite;
    // One server per engine, started at first use and shared by the slots that follow.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    // Keyed by engine and user, such as sqlite/ANA, because the server decides by the logged-in
    // user which mailbox it hands over.
    std::map<QString, std::unique_ptr<remote::SDCOMConnection>> m_connections;
    // Owns the dataset that a request refers to by bare pointer. The next call of request()
    // replaces it, so an earlier request must not be used after that.
    std::unique_ptr<remote::SClientDataSet> m_temporal;
    RecordingDriver m_driver;

    /// The engine's application server with the demo data and the mailboxes: ANA with a
    /// password, LUIS without one, ADMIN without mailbox. Null when the engine is missing.
    ServerProcess *server(const QString &engine) {
        // The first call for an engine builds the database, adds the mailboxes and then starts the
        // server; later calls return the same process.
        auto it = m_servers.find(engine);
        if (it != m_servers.end())
            return it->second.get();
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("mail-%1.db").arg(engine)));
        // Null travels through connection() to the test slots, which then skip the engine's rows.
        if (db.isEmpty())
            return nullptr;
        // Sets a mailbox with the server program's own command. The password goes in through
        // standard input, so it does not appear among the process arguments.
        const auto mailbox = [&](const char *user, const char *address, const QString &password) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(ServerProcess::program(),
                    {QStringLiteral("user"), QStringLiteral("mailbox"), QLatin1String(user),
                     QStringLiteral("--db"), db, QStringLiteral("--address"),
                     QLatin1String(address)});
            p.write(password.toUtf8() + '\n');
            // Marks the end of the input, so the command does not wait for more.
            p.closeWriteChannel();
            p.waitForFinished(60000);
            // qFatal ends the whole run: without the mailboxes the results of the slots would mean
            // nothing.
            if (p.exitCode() != 0)
                qFatal("user mailbox failed: %s", p.readAll().constData());
        };
        mailbox("ANA", "ana@quillon.example", kPassword);
        // A null password sends just the line end. LUIS is the recipient here and does not log in
        // to the mail server.
        mailbox("LUIS", "luis@quillon.example", QString());
        auto process = std::make_unique<ServerProcess>();
        if (!process->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
        // The map takes ownership, and the pointer handed out stays valid until cleanupTestCase
        // empties the map.
        return (m_servers[engine] = std::move(process)).get();
    }

    /// A logged-in connection of `user` to the engine's server (kept for the whole run).
    remote::SDCOMConnection *connection(const QString &engine, const QString &user) {
        const QString key = engine + QLatin1Char('/') + user;
        auto it = m_connections.find(key);
        if (it != m_connections.end())
            return it->second.get();
        ServerProcess *s = server(engine);
        if (!s)
            return nullptr;
        auto conn = std::make_unique<remote::SDCOMConnection>();
        QString refusal;
        // Any result other than 0 is a refused login, with its reason in refusal.
        if (testsupport::openAndLogIn(*conn, s->url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")), user,
                                      &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        return (m_connections[key] = std::move(conn)).get();
    }

    /// The request of a note of ANA's for LUIS, through the temporal dataset on `engine`.
    AlertMailRequest request(remote::SDCOMConnection *conn) {
        // Each request gets a new dataset on the given connection, so mailbox data is read with
        // the rights of that connection's user and not of the name in currentUser.
        m_temporal = std::make_unique<remote::SClientDataSet>(QStringLiteral("QryTemporal"));
        m_temporal->SetProviderName(QStringLiteral("DtsPTemporal"));
        m_temporal->SetRemoteServer(conn);
        AlertMailRequest r;
        r.temporal = m_temporal.get();
        r.currentUser = QStringLiteral("ANA");
        r.alternateUser = QStringLiteral("LUIS");
        r.formTitle = kFormTitle;
        r.topic = QStringLiteral("Revisión del contrato ñ");
        r.alertDate = QStringLiteral("24/12/2026");
        r.priority = QStringLiteral("Alta");
        r.lines[0] = QStringLiteral("Primera línea");
        r.lines[2] = QStringLiteral("Tercera");
        r.text = QStringLiteral("Uno\r\nDos");
        return r;
    }

    // Replaces the whole settings file. A row that does not call this runs without one, because
    // init() removes it before each row.
    void writeSettings(const QStringList &lines) {
        QDir().mkpath(m_suite + QStringLiteral("/Version"));
        QFile f(m_suite + QStringLiteral("/Version/Textos.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[CORREO]\r\n" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }

    // Returns the full path for use as an attachment. The content is flushed and the file closed
    // when f goes out of scope.
    QString file(const QString &name, const QByteArray &content) {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        f.write(content);
        return f.fileName();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_certs = m_dir.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(m_certs));
        // The mail servers are given the certificate and key from this folder, so it must be
        // filled before the first of them starts.
        QVERIFY(testsupport::makeTestCertificates(m_certs));
        m_suite = m_dir.filePath(QStringLiteral("suite"));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_suite));
        // OpenSSL takes its trusted authorities from this variable, which lets the client accept
        // the test's own authority.
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs + QStringLiteral("/ca.pem")));
        // The driver is a member of this object, so cleanupTestCase takes the pointer out again
        // before the object goes.
        platform::setModalDriver(&m_driver);
    }
    void cleanupTestCase() {
        platform::setModalDriver(nullptr);
        // The dataset refers to the connection and the connection to the server, so they are
        // released in that order.
        m_temporal.reset();
        m_connections.clear();
        m_servers.clear();
    }
    // Runs before each row. failuresAreShown switches the authority and several slots write
    // settings, so both are put back to keep one row from affecting the next.
    void init() {
        m_driver.boxes.clear();
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs + QStringLiteral("/ca.pem")));
        QFile::remove(m_suite + QStringLiteral("/Version/Textos.ini"));
    }

    void bodyFollowsTheNote_data();
    void bodyFollowsTheNote();
    void settingsAreRead_data();
    void settingsAreRead();
    void mailArrives_data();
    void mailArrives();
    void failuresAreShown_data();
    void failuresAreShown();
    void senderWithoutMailboxSendsNothing_data() { testsupport::ServerHarness::addEngineRows(); }
    void senderWithoutMailboxSendsNothing();
    void exchangeSendsWithoutLogin_data() { testsupport::ServerHarness::addEngineRows(); }
    void exchangeSendsWithoutLogin();
};

void TestAlertMail::bodyFollowsTheNote_data() {
    QTest::addColumn<AlertMailRequest>("note");
    QTest::addColumn<QStringList>("lines");
    const QString e;
    AlertMailRequest topic;
    topic.topic = QStringLiteral("Tema");
    // The topic does not show in the body, as it travels in the subject; what remains is two empty
    // lines.
    QTest::newRow("topic only") << topic << QStringList{e, e};
    AlertMailRequest oneFile = topic;
    // The body names the file without its folders and puts the description on the next line.
    oneFile.files = {{QStringLiteral("/datos/actas/acta.pdf"), QStringLiteral("Acta firmada")}};
    QTest::newRow("one file") << oneFile
                              << QStringList{e, e, e, QStringLiteral("Archivo: acta.pdf"),
                                             QStringLiteral("Acta firmada")};
    AlertMailRequest full;
    full.alertDate = QStringLiteral("24/12/2026");
    full.priority = QStringLiteral("Media");
    full.lines[0] = QStringLiteral("Uno");
    full.lines[1] = QString(); // not null: an empty line
    // Lines are numbered from 1, so index 4 is shown as 5. Indexes 2 and 3 are null and leave no
    // trace.
    full.lines[4] = QStringLiteral("Cinco");
    // Mixes the three kinds of line end; each must split once, giving the four lines a, b, c and
    // d.
    full.text = QStringLiteral("a\r\nb\rc\nd");
    // The second file has no description but still takes an empty line, so names and descriptions
    // keep alternating.
    full.files = {{QStringLiteral("/x/1.txt"), QStringLiteral("primero")},
                  {QStringLiteral("/x/y/2.txt"), QString()},
                  {QStringLiteral("3.txt"), QStringLiteral("tercero")}};
    QTest::newRow("every item, three files") << full
                                             << QStringList{e,
                                                            QStringLiteral("Fecha: 24/12/2026"),
                                                            QStringLiteral("Prioridad: Media"),
                                                            e,
                                                            QStringLiteral("1: Uno"),
                                                            QStringLiteral("2: "),
                                                            QStringLiteral("5: Cinco"),
                                                            QStringLiteral("Texto: "),
                                                            QStringLiteral("a"),
                                                            QStringLiteral("b"),
                                                            QStringLiteral("c"),
                                                            QStringLiteral("d"),
                                                            e,
                                                            e,
                                                            QStringLiteral("Archivo: 1.txt"),
                                                            QStringLiteral("primero"),
                                                            QStringLiteral("Archivo: 2.txt"),
                                                            e,
                                                            QStringLiteral("Archivo: 3.txt"),
                                                            QStringLiteral("tercero")};
}

void TestAlertMail::bodyFollowsTheNote() {
    QFETCH(AlertMailRequest, note);
    QFETCH(QStringList, lines);
    // The whole list is compared, so a missing or extra empty line fails too.
    QCOMPARE(notes::alertMailBody(note), lines);
}

void TestAlertMail::settingsAreRead_data() {
    QTest::addColumn<QString>("content"); // null: no file
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("flags"); // ssl, exchange, tls as S/N
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << QString() << "" << 0 << "NNN"
                             << "";
    QTest::newRow("no section") << "[OTRA]\nSERVIDOR=x\n"
                                << "" << 0 << "NNN"
                                << "";
    // Section name and flags are accepted in either case, and the blanks around the server name
    // are trimmed.
    QTest::newRow("all five") << "[correo]\nSERVIDOR = smtp.quillon.example \nPORT=587\n"
                                 "USEASSL=S\nUSEAEXCHANGE=n\nUSETLS=s\n"
                              << "smtp.quillon.example" << 587 << "SNS"
                              << "";
    // The number at the start is not used: 25a is an error, not port 25. The test puts the file's
    // path in place of %1.
    QTest::newRow("port not a number")
        << "[CORREO]\nPORT=25a\n"
        << "" << 0 << "NNN"
        << "El valor \"25a\" de PORT en la sección [CORREO] de \"%1\" no es válido: se espera un "
           "número de puerto de 0 a 65535";
    QTest::newRow("port too large")
        << "[CORREO]\nPORT=70000\n"
        << "" << 0 << "NNN"
        << "El valor \"70000\" de PORT en la sección [CORREO] de \"%1\" no es válido: se espera "
           "un número de puerto de 0 a 65535";
    QTest::newRow("flag not S or N")
        << "[CORREO]\nUSEASSL=si\n"
        << "" << 0 << "NNN"
        << "El valor \"si\" de USEASSL en la sección [CORREO] de \"%1\" no es válido: se espera S "
           "o N";
}

void TestAlertMail::settingsAreRead() {
    QFETCH(QString, content);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, flags);
    QFETCH(QString, error);
    // A file name of its own for each row, so that the row without a file cannot find one written
    // by another.
    const QString path =
        m_dir.filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag()));
    if (!content.isNull())
        file(QFileInfo(path).fileName(), content.toUtf8());
    try {
        const notes::MailSettings s = notes::MailSettings::read(path);
        // In a row that expects an error, reaching this line means that none was raised. In the
        // other rows an exception ends below, where its text is compared with an empty one and
        // fails.
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(s.server, server);
        QCOMPARE(s.port, port);
        const auto f = [](bool b) { return b ? QLatin1Char('S') : QLatin1Char('N'); };
        // Writes the three flags as one text, so SNS means SSL on, Exchange off and TLS on.
        QCOMPARE(QString(f(s.useSsl)) + f(s.useExchange) + f(s.useTls), flags);
    } catch (const platform::Exception &e) {
        QCOMPARE(e.message(), error.arg(path));
    }
    QCOMPARE(notes::MailSettings::settingsFile(), m_suite + QStringLiteral("/Version/Textos.ini"));
}

void TestAlertMail::mailArrives_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<QStringList>("settings");
    // Empty where the row does not fix the mechanism; the log is then not searched for one.
    QTest::addColumn<QString>("mechanism");
    // Both flags on means STARTTLS: the connection begins in the clear and is then encrypted.
    // USEASSL alone, as in the last row, means TLS from the first byte.
    const QStringList startTls{QStringLiteral("USEASSL=S"), QStringLiteral("USETLS=S"),
                               QStringLiteral("USEAEXCHANGE=N")};
    for (const QString &engine : testsupport::ServerHarness::engines()) {
        const QByteArray e = engine.toLatin1();
        QTest::newRow(e + "/STARTTLS, AUTH PLAIN")
            << engine << QStringList{"--mode", "starttls", "--auth", "plain"} << startTls
            << "PLAIN";
        QTest::newRow(e + "/STARTTLS, AUTH LOGIN")
            << engine << QStringList{"--mode", "starttls", "--auth", "login"} << startTls
            << "LOGIN";
        QTest::newRow(e + "/implicit TLS")
            << engine << QStringList{"--mode", "implicit", "--auth", "any"}
            << QStringList{QStringLiteral("USEASSL=S"), QStringLiteral("USETLS=N")} << "";
    }
}

void TestAlertMail::mailArrives() {
    QFETCH(QString, engine);
    QFETCH(QStringList, serverArgs);
    QFETCH(QStringList, settings);
    QFETCH(QString, mechanism);
    remote::SDCOMConnection *conn = connection(engine, QStringLiteral("ANA"));
    if (!conn)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    SmtpServer smtp;
    // Started before the settings are written, because its port is known only from then on.
    QVERIFY(smtp.start(m_certs, serverArgs + QStringList{"--password", kPassword}));
    writeSettings(settings + QStringList{QStringLiteral("SERVIDOR=127.0.0.1"),
                                         QStringLiteral("PORT=%1").arg(smtp.port())});
    AlertMailRequest r = request(conn);
    const QByteArray binary = binaryContent();
    r.files = {
        {file(QStringLiteral("informe.txt"), "Informe de prueba\n"), QStringLiteral("El informe")},
        {file(QStringLiteral("datos.bin"), binary), QStringLiteral("Datos")}};

    qtMessages.clear();
    // Catches Qt's own messages during the send alone. The previous handler is back before the
    // checks, whose failures must be reported in the usual way.
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    const QString shown = notes::sendAlertMail(r);
    qInstallMessageHandler(previous);
    // An empty result together with no message box is how success shows.
    QCOMPARE(shown, QString());
    QCOMPARE(m_driver.boxes.size(), 0);

    const QList<json> got = smtp.messages();
    QCOMPARE(got.size(), 1);
    const json &m = got.first();
    // Sender and login are the address of ANA's mailbox, which the request itself does not
    // contain.
    QCOMPARE(m["mail_from"], json("ana@quillon.example"));
    QCOMPARE(m["rcpt_tos"], json::array({"luis@quillon.example"}));
    QCOMPARE(m["login"], json("ana@quillon.example"));
    QCOMPARE(QString::fromStdString(m["subject"]), r.topic);
    QCOMPARE(QString::fromStdString(m["from"]), QStringLiteral("Ana Pérez <ana@quillon.example>"));
    QCOMPARE(m["to"], json("luis@quillon.example"));
    QVERIFY(!m["date"].get<std::string>().empty());
    // Mail uses CRLF line ends, so they are reduced to plain ones before comparing.
    const QString body =
        QString::fromStdString(m["body"]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(body, QStringLiteral("\nFecha: 24/12/2026\nPrioridad: Alta\n\n1: Primera línea\n"
                                  "3: Tercera\nTexto: \nUno\nDos\n\n\nArchivo: informe.txt\n"
                                  "El informe\nArchivo: datos.bin\nDatos\n"));
    QCOMPARE(m["attachments"].size(), std::size_t(2));
    QCOMPARE(m["attachments"][0]["filename"], json("informe.txt"));
    // The script stores attachments in base64, which carries the binary one through JSON
    // unchanged.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(m["attachments"][0]["content"])),
             QByteArray("Informe de prueba\n"));
    QCOMPARE(m["attachments"][1]["filename"], json("datos.bin"));
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(m["attachments"][1]["content"])),
             binary);

    // The password went through the AUTH exchange only, and into no log of ours.
    const QString wire = smtp.log();
    if (!mechanism.isEmpty())
        QVERIFY2(wire.contains(QStringLiteral("A: AUTH %1 accepted").arg(mechanism)),
                 qPrintable(wire));
    const QString leak = leakedLine(wire, QStringLiteral("ana@quillon.example"), kPassword);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // The application server hands the password out, so its log is searched too.
    QVERIFY(!m_servers[engine]->log().contains(kPassword));
    for (const QString &line : std::as_const(qtMessages))
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
}

void TestAlertMail::failuresAreShown_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("serverArgs"); // empty: no mail server listening
    QTest::addColumn<QStringList>("settings");   // %PORT% is the server's port; empty: no file
    QTest::addColumn<QString>("alternate");
    QTest::addColumn<bool>("missingFile");
    // Base name of the authority file that the client is to trust: ca signed the mail server's
    // certificate, other did not.
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<AlertMailOutcome::Kind>("kind");
    QTest::addColumn<QString>("text"); // a trailing "…" means: the text begins so
    const QStringList startTls{"SERVIDOR=127.0.0.1", "PORT=%PORT%", "USEASSL=S", "USETLS=S"};
    const QStringList tlsServer{"--mode", "starttls", "--password", kPassword};
    // The text after this beginning comes from the failed connection and is not fixed, so just the
    // beginning is compared.
    const QString cannotConnect =
        QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r…");
    const QString sendError = QStringLiteral("Error enviando correo electrónico. \n");
    for (const QString &engine : testsupport::ServerHarness::engines()) {
        const QByteArray e = engine.toLatin1() + '/';
        QTest::newRow(e + "server down") << engine << QStringList() << startTls << "LUIS" << false
                                         << "ca" << Kind::Error << cannotConnect;
        // The server offers no STARTTLS. The send must fail as a connection error and not go on in
        // the clear.
        QTest::newRow(e + "STARTTLS refused")
            << engine << QStringList{"--mode", "plain", "--auth", "none"} << startTls << "LUIS"
            << false << "ca" << Kind::Error << cannotConnect;
        QTest::newRow(e + "certificate of another authority")
            << engine << tlsServer << startTls << "LUIS" << false << "other" << Kind::Error
            << cannotConnect;
        // The same server reached by a name its certificate does not cover: a trusted authority
        // alone is not enough.
        QTest::newRow(e + "host name not in the certificate")
            << engine << tlsServer
            << QStringList{"SERVIDOR=localhost", "PORT=%PORT%", "USEASSL=S", "USETLS=S"} << "LUIS"
            << false << "ca" << Kind::Error
            << QStringLiteral("Imposible conectar con el servidor \"localhost\"\r…");
        // The connection succeeds and the login fails, so this is a send error, with the form
        // title and the error icon.
        QTest::newRow(e + "login refused")
            << engine << QStringList{"--mode", "starttls", "--password", "otra"} << startTls
            << "LUIS" << false << "ca" << Kind::SendError << sendError + "ESmtpError: …";
        // Neither flag is set, so the connection stays in the clear. The mailbox password would be
        // accepted here, but it must not be sent.
        QTest::newRow(e + "login over a plain connection")
            << engine << QStringList{"--mode", "plain", "--password", kPassword}
            << QStringList{"SERVIDOR=127.0.0.1", "PORT=%PORT%"} << "LUIS" << false << "ca"
            << Kind::SendError
            << sendError + "ESmtpError: La conexión con el servidor de correo no está cifrada: "
                           "la contraseña del buzón no se envía sin TLS";
        // A file that exists is attached as well. One missing file is enough to stop the mail, and
        // %MISSING% becomes its path.
        QTest::newRow(e + "attachment no longer there")
            << engine << tlsServer << startTls << "LUIS" << true << "ca" << Kind::SendError
            << sendError + "EInOutError: No se puede leer el archivo adjunto \"%MISSING%\": el "
                           "archivo no existe";
        // ADMIN has no mailbox, which leaves the mail without a recipient.
        QTest::newRow(e + "alternate user without mailbox")
            << engine << tlsServer << startTls << "ADMIN" << false << "ca" << Kind::SendError
            << sendError + "ESmtpError: El mensaje no tiene destinatarios: el usuario alterno "
                           "\"ADMIN\" no tiene buzón de correo";
        QTest::newRow(e + "port not a number")
            << engine << tlsServer << QStringList{"SERVIDOR=127.0.0.1", "PORT=veinticinco"}
            << "LUIS" << false << "ca" << Kind::Error
            << "El valor \"veinticinco\" de PORT en la sección [CORREO] de \"%INI%\" no es válido: "
               "se espera un número de puerto de 0 a 65535";
        // USETLS asks for STARTTLS but USEASSL switches off the layer it needs, so the combination
        // is refused instead of sending without encryption.
        QTest::newRow(e + "explicit TLS without the TLS layer")
            << engine << tlsServer
            << QStringList{"SERVIDOR=127.0.0.1", "PORT=%PORT%", "USEASSL=N", "USETLS=S"} << "LUIS"
            << false << "ca" << Kind::Error
            << "El cifrado explícito (USETLS=S) necesita la capa TLS (USEASSL=S) en la sección "
               "[CORREO] de Textos.ini; el correo no se envió";
        // Without a file the server name is empty, which shows as the empty quotes in the message.
        QTest::newRow(e + "no settings file")
            << engine << tlsServer << QStringList() << "LUIS" << false << "ca" << Kind::Error
            << "Imposible conectar con el servidor \"\"\rNo se indicó el servidor de correo";
    }
}

void TestAlertMail::failuresAreShown() {
    QFETCH(QString, engine);
    QFETCH(QStringList, serverArgs);
    QFETCH(QStringList, settings);
    QFETCH(QString, alternate);
    QFETCH(bool, missingFile);
    QFETCH(QString, caFile);
    QFETCH(AlertMailOutcome::Kind, kind);
    QFETCH(QString, text);
    remote::SDCOMConnection *conn = connection(engine, QStringLiteral("ANA"));
    if (!conn)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    // Declared outside the branch because the checks at the end read its messages and log. In the
    // row without a mail server it is never started and yields neither.
    SmtpServer smtp;
    int port = 0;
    if (serverArgs.isEmpty()) {
        // A port that was just given up: nobody listens there.
        SmtpServer gone;
        QVERIFY(gone.start(m_certs, {}));
        // The helper server ends with this block, so the port is free again before the send.
        port = gone.port();
    } else {
        QVERIFY(smtp.start(m_certs, serverArgs));
        port = smtp.port();
    }
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs + QLatin1Char('/') + caFile + ".pem"));
    // Replaces the placeholder in this row's own copy of the settings. An empty list writes no
    // file at all, which the last row of the table relies on.
    if (!settings.isEmpty())
        writeSettings(settings.replaceInStrings(QStringLiteral("%PORT%"), QString::number(port)));
    AlertMailRequest r = request(conn);
    r.alternateUser = alternate;
    r.files = {{file(QStringLiteral("presente.txt"), "presente"), QStringLiteral("uno")}};
    const QString missing = m_dir.filePath(QStringLiteral("borrado.txt"));
    if (missingFile)
        r.files.append({missing, QStringLiteral("ya no está")});
    text.replace(QStringLiteral("%MISSING%"), missing)
        .replace(QStringLiteral("%INI%"), m_suite + QStringLiteral("/Version/Textos.ini"));

    const QString shown = notes::sendAlertMail(r);
    // Exactly one box, and its text must be what the function returned.
    QCOMPARE(m_driver.boxes.size(), 1);
    const platform::MessageBoxSpec box = m_driver.boxes.first();
    QCOMPARE(box.text, shown);
    // The ellipsis marks a text of which just the beginning is fixed; chopped(1) removes the mark
    // before comparing.
    if (text.endsWith(QChar(0x2026))) {
        QVERIFY2(shown.startsWith(text.chopped(1)), qPrintable(shown));
        QVERIFY2(shown.size() > text.size() + 2, qPrintable(shown)); // the error's own text
    } else {
        QCOMPARE(shown, text);
    }
    // Separates the two kinds of failure: a send error carries the form title and the error icon,
    // other errors have neither.
    QCOMPARE(box.caption, kind == Kind::SendError ? kFormTitle : QString());
    QCOMPARE(box.icon,
             kind == Kind::SendError ? platform::MessageIcon::Error : platform::MessageIcon::None);
    // Sends a second time, through the function that returns the kind. The count of received
    // messages below therefore covers both attempts.
    QCOMPARE(notes::runAlertMail(r).kind, kind);
    QVERIFY(!shown.contains(kPassword));
    QCOMPARE(smtp.messages().size(), 0);
    const QString leak = leakedLine(smtp.log(), QStringLiteral("ana@quillon.example"), kPassword);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestAlertMail::senderWithoutMailboxSendsNothing() {
    QFETCH(QString, engine);
    // The session belongs to ADMIN, who has no mailbox.
    remote::SDCOMConnection *conn = connection(engine, QStringLiteral("ADMIN"));
    if (!conn)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    SmtpServer smtp;
    QVERIFY(smtp.start(m_certs, {"--mode", "starttls", "--password", kPassword}));
    writeSettings({"SERVIDOR=127.0.0.1", QStringLiteral("PORT=%1").arg(smtp.port()), "USEASSL=S",
                   "USETLS=S"});
    AlertMailRequest r = request(conn);
    r.currentUser = QStringLiteral("ADMIN");
    // A sender without a mailbox is not an error: the outcome is Skipped, and the call that shows
    // messages stays silent.
    QCOMPARE(notes::runAlertMail(r).kind, Kind::Skipped);
    QCOMPARE(notes::sendAlertMail(r), QString());
    QCOMPARE(m_driver.boxes.size(), 0);
    QCOMPARE(smtp.messages().size(), 0);
    // Nor does the server hand over another user's mailbox to this session.
    r.currentUser = QStringLiteral("ANA");
    // The request now names ANA while the session is still ADMIN's. The refusal must come back as
    // an error and not as a skipped mail, and nothing may be sent.
    const AlertMailOutcome other = notes::runAlertMail(r);
    QCOMPARE(other.kind, Kind::Error);
    QVERIFY2(other.text.contains(QLatin1String("solo se entrega")), qPrintable(other.text));
    QCOMPARE(smtp.messages().size(), 0);
}

void TestAlertMail::exchangeSendsWithoutLogin() {
    QFETCH(QString, engine);
    remote::SDCOMConnection *conn = connection(engine, QStringLiteral("ANA"));
    if (!conn)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    SmtpServer smtp;
    // The server knows a password but also takes mail without a login, so logging in is left to
    // the client.
    QVERIFY(
        smtp.start(m_certs, {"--mode", "starttls", "--password", kPassword, "--auth-optional"}));
    writeSettings({"SERVIDOR=127.0.0.1", QStringLiteral("PORT=%1").arg(smtp.port()), "USEASSL=S",
                   "USETLS=S", "USEAEXCHANGE=S"});
    AlertMailRequest r = request(conn);
    QCOMPARE(notes::sendAlertMail(r), QString());
    const QList<json> got = smtp.messages();
    QCOMPARE(got.size(), 1);
    // An empty login means that the server took the mail without authentication, though ANA's
    // mailbox has a password that could have been used.
    QCOMPARE(got.first()["login"], json(""));
    QCOMPARE(got.first()["rcpt_tos"], json::array({"luis@quillon.example"}));
    // Shows that no AUTH was even tried, which the empty login alone would not prove.
    QVERIFY(!smtp.log().contains(QLatin1String("A: AUTH")));
}

QTEST_MAIN(TestAlertMail)
#include "tst_AlertMail.moc"
