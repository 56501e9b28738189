// The explorer's exchange with API tools through the module's exports, as the menu loads it, on
// a real gnzelto-server: the exports written through the save dialog and read back, an OpenAPI
// document imported into a group and seen in its tree, and the structure editor's send button
// against a local HTTP service started here, with the answer's dialog.
#include "tests/catalog/HostedExplorerTest.h"
#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

// Before nlohmann: Qt Test's comparison overloads need qfloat16 complete.
#include <QtCore/qfloat16.h>

#include <httplib.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace explorertest;

// Handed out by /auth/token in Service. sendShowsTheAnswer looks for it in the requests that
// arrive, where it must be whole, and in the texts of the result dialog, where it must not appear.
const char kToken[] = "TKN-SECRETO-77";

QString screenshotDir() {
    const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/screenshots/");
    QDir().mkpath(dir);
    return dir;
}

/// A save or open dialog's script: the path chosen and accepted.
testsupport::HostedModalDriver::Script choose(const QString &path) {
    // The path is captured by value because the script runs later, when a command opens its
    // dialog. The cast holds only for file dialogs, so use this script just for dialogs that are a
    // QFileDialog.
    return [path](QDialog &d) {
        static_cast<QFileDialog &>(d).selectFile(path);
        return int(QDialog::Accepted);
    };
}

/// A dialog's script: shows it, acts on it, and answers with the result it closed with.
testsupport::HostedModalDriver::Script acting(std::function<void(QDialog &)> steps) {
    // The script shows the dialog itself, so that clicks, grabs and visibility checks work on an
    // exposed window. Steps that close the dialog keep the result it closed with; a dialog they
    // leave open is rejected here, so the script does not end with it still on screen.
    return [steps = std::move(steps)](QDialog &d) {
        d.show();
        if (!QTest::qWaitForWindowExposed(&d))
            qWarning("the dialog was not exposed");
        steps(d);
        if (d.isVisible())
            d.reject();
        return d.result();
    };
}

// A file that can't be opened reads as an empty string, so an export that was not written shows up
// as a text without the expected parts.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// Every file under a folder, relative, sorted, with their texts joined.
QStringList filesUnder(const QString &dir, QString *texts) {
    // Texts are appended to the caller's string in the order the iterator meets the files, which
    // is not defined; just the list of names is sorted. Check the texts by what they contain, not
    // by position.
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(dir).relativeFilePath(path);
        *texts += readAll(path);
    }
    out.sort();
    return out;
}

// One request as the service received it, copied out because httplib's request does not outlive
// its handler. A request without an Authorization header leaves that field empty.
struct Arrived {
    std::string path;
    std::string authorization;
    std::string body;
};

/// The service the demo's Login (1) and Crear pago (2) are pointed at: /auth/token answers a
/// token (or 401 when told), every other path echoes the authorization it got.
class Service {
public:
    Service() {
        // One pattern takes the POST of every path, so a request sent to an unexpected path is
        // still recorded and shows up in the test's count.
        m_server.Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // Handlers run on httplib's threads while the test reads from its own, hence the
                // lock, held just for the append. Recording comes before the answer is chosen, so
                // a refused token request counts as arrived too.
                std::lock_guard lock(m_mutex);
                m_arrived.push_back({req.path, req.get_header_value("Authorization"), req.body});
            }
            if (req.path == "/auth/token") {
                if (refuse.load()) {
                    res.status = 401;
                    res.set_content(R"({"error":"denied"})", "application/json");
                } else {
                    // No status is set here, so httplib answers 200. The other paths answer 201,
                    // which lets the test tell in the dialog which of the two answers it is
                    // looking at.
                    res.set_content(std::string(R"({"access_token":")") + kToken + "\"}",
                                    "application/json");
                }
                return;
            }
            res.status = 201;
            // The authorization goes back both as a header and inside the JSON body, so the result
            // dialog receives the token in two places and has to mask it in both.
            res.set_header("X-Eco", req.get_header_value("Authorization"));
            res.set_content(R"({"eco":")" + req.get_header_value("Authorization") + R"(","id":7})",
                            "application/json");
        });
        // Binding happens before the thread starts, so the port is known once the constructor ends
        // and url() can be used at once. Port 0 would mean that nothing had been bound yet.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Service() {
        // stop() must come before join(): it ends listen_after_bind(), without which the join
        // would wait forever. Destroying the thread unjoined would terminate the program.
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Hands over the requests gathered since the last call and leaves the list empty, so a call
    // whose result is dropped serves to start a test from zero.
    std::vector<Arrived> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_arrived, {});
    }
    // Set by the test's thread and read by the handlers' threads, hence atomic. It keeps its value
    // between tests, so each test that depends on it has to set it.
    std::atomic<bool> refuse{false};

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Arrived> m_arrived;
    int m_port = 0;
};

// A document with a single operation. Its one header and its body, with an array of objects, give
// four structure rows: X-Canal, nit, contactos and the nested correo. importSeenInTheTree counts
// on exactly these, so a field added here changes its numbers.
const char kOpenApi[] = "openapi: 3.0.3\n"
                        "info: {title: Proveedores, version: \"1\"}\n"
                        "servers: [{url: \"https://proveedores.example.com\"}]\n"
                        "paths:\n"
                        "  /v2/proveedores:\n"
                        "    post:\n"
                        "      operationId: crearProveedor\n"
                        "      summary: Alta de proveedor\n"
                        "      parameters:\n"
                        "        - {name: X-Canal, in: header, schema: {type: string}}\n"
                        "      requestBody:\n"
                        "        content:\n"
                        "          application/json:\n"
                        "            schema:\n"
                        "              type: object\n"
                        "              properties:\n"
                        "                nit: {type: integer, example: 900}\n"
                        "                contactos:\n"
                        "                  type: array\n"
                        "                  items:\n"
                        "                    type: object\n"
                        "                    properties:\n"
                        "                      correo: {type: string}\n";

} // namespace

// Tests follow one path: load() puts the explorer's tree on an engine's server, select() sets what
// a command applies to, m_driver gets a script for each dialog to be answered, and trigger() runs
// the command. Scripts have to be in place before the trigger, because the checks on boxes,
// dialogsSeen and the files come straight after it. The tests with a _data slot run once per
// engine and case, and skip when load() returns null.
class TstCatalogExchange : public HostedExplorerTest {
    Q_OBJECT

    Service m_service;

    /// The engine's server on a fresh demo database whose Login and Crear pago are pointed at
    /// the local service; null when the engine is missing here.
    ServerProcess *server(const QString &engine) {
        return serverFor(engine, QStringLiteral("exchange"));
    }
    void prepareDatabase(const QString &address) override {
        server::Database d(address);
        // Just endpoints 1 and 2 of company 1 get the local address; the others keep the demo's.
        // The service is a member, already bound when this runs, so its url() carries the real
        // port.
        d.exec(QStringLiteral("UPDATE GN_ZELTO SET URL_ENDP = '%1' WHERE COD_EMPR = 1 AND "
                              "COD_ENDP IN (1, 2)")
                   .arg(m_service.url()));
    }

    QTreeWidget *load(const QString &engine) {
        // The previous explorer is unloaded before the server is looked up, so each test starts
        // with a tree of its own.
        unload();
        ServerProcess *s = server(engine);
        if (!s)
            return nullptr;
        return loadOn(*s, false);
    }

    int count(const QString &engine, const QString &sql) {
        // Opens its own connection and reads the stored rows, so a check does not depend on what
        // the tree shows. A query that yields no row gives -1, which can't be mistaken for a count
        // of 0.
        server::Database db(m_databases.at(engine));
        QSqlQuery q = db.exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

    /// Selects a group (endpoint 0), an endpoint of it, or nothing (group -1).
    static void select(QTreeWidget *tree, int group, int endpoint) {
        // Qt keeps the current item and the selection apart, so both are cleared to have nothing
        // selected.
        if (group < 0) {
            tree->setCurrentItem(nullptr);
            tree->clearSelection();
            return;
        }
        QTreeWidgetItem *g = groupNode(tree, group);
        // The group is expanded before its endpoint's node is looked up. select(tree, 10, 2) opens
        // group 10 and makes endpoint 2 current; select(tree, 10, 0) stops at the group's own
        // node.
        g->setExpanded(true);
        tree->setCurrentItem(endpoint > 0 ? endpointNode(g, endpoint) : g);
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_lib.open(), qPrintable(m_lib.error));
        // Both variables are set before the first load(), so that settings go to the test's own
        // folder and not to those of the user who runs it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("suite"))));
    }
    void cleanupTestCase() {
        // The explorer goes before the servers, since it works against one of them.
        unload();
        m_servers.clear();
    }

    // The sub-menu follows the editors' two, each command with its key; a picture of it.
    void subMenuAfterTheEditors() {
        QTreeWidget *tree = load(QStringLiteral("sqlite"));
        auto *popup = child<QMenu>(*form(), "PopupMenuCatalogo");
        QStringList menus;
        // An entry that opens a sub-menu is listed by the menu's name, any other by the action's
        // own. Comparing the whole list also catches an extra entry or a changed order.
        for (QAction *a : popup->actions())
            menus << (a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(menus, (QStringList{"GruposdeAPIs1", "Endpoints1", "Intercambio1"}));
        const struct {
            const char *name;
            QKeySequence key;
        } keys[] = {{"ExportarOpenAPI", QKeySequence(QStringLiteral("Ctrl+Shift+O"))},
                    {"ExportarPostman", QKeySequence(QStringLiteral("Ctrl+Shift+P"))},
                    {"ExportarBruno", QKeySequence(QStringLiteral("Ctrl+Shift+B"))},
                    {"ExportarCurl", QKeySequence(QStringLiteral("Ctrl+Shift+U"))},
                    {"ImportarOpenAPI", QKeySequence(QStringLiteral("Ctrl+I"))}};
        for (const auto &k : keys)
            QCOMPARE(action(k.name)->shortcut(), k.key);
        // A key on the tree opens the command's dialog.
        select(tree, 10, 0);
        for (const auto &[key, modifiers] :
             {std::pair{Qt::Key_I, Qt::KeyboardModifiers(Qt::ControlModifier)},
              std::pair{Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier}}) {
            // Shortcuts fire only in the active window, and the dialog of the previous round may
            // have taken the activation, so window and focus are set again for each key.
            form()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form()));
            tree->setFocus();
            QTest::keyClick(tree, key, modifiers);
        }
        // Both dialogs were seen in the order of the keys. No message followed, as neither was
        // given a file.
        QCOMPARE(m_driver->dialogsSeen, (QStringList{"OpnDlgOpenAPI", "SvDlgIntercambio"}));
        QCOMPARE(m_driver->texts(), QStringList());

        auto *exchange = child<QMenu>(*form(), "Intercambio1");
        const QRect node = tree->visualItemRect(tree->currentItem());
        // popup() returns at once, where exec() would block the test until the menu closed.
        popup->popup(tree->viewport()->mapToGlobal(node.bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // The sub-menu is placed by hand at the top right corner of its entry, with the entry
        // highlighted, as it looks when opened with the mouse. The picture takes in the sub-menu
        // alone.
        popup->setActiveAction(exchange->menuAction());
        exchange->popup(
            popup->mapToGlobal(popup->actionGeometry(exchange->menuAction()).topRight()));
        QVERIFY(QTest::qWaitForWindowExposed(exchange));
        QVERIFY(exchange->grab().save(screenshotDir() + QStringLiteral("exchange-menu.png")));
        exchange->hide();
        popup->hide();
    }

    // Each export writes what the selection covers, read back from the file the save dialog
    // chose; secrets only when asked for, and the choice holds for one export.
    void exportsWrittenAndReadBack_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("group"); // -1: nothing selected
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<bool>("company");
        QTest::addColumn<bool>("secrets");
        QTest::addColumn<QStringList>("has");
        QTest::addColumn<QStringList>("lacks");
        // Each case names what the export must contain and what must stay out. For group 10 that
        // is /v1/pagos inside and /empleados, from another group, outside, unless the whole
        // company is asked for. The password of the demo's Login is expected in the one case that
        // asks for secrets.
        const struct {
            const char *name;
            const char *command;
            int group;
            int endpoint;
            bool company;
            bool secrets;
            QStringList has;
            QStringList lacks;
        } cases[] = {
            {"openapi of nothing selected: the company",
             "ExportarOpenAPI",
             -1,
             0,
             false,
             false,
             {"\"/v1/pagos\"", "\"/auth/token\"", "\"/empleados\""},
             {"cambiar"}},
            {"openapi of a group asked for the company",
             "ExportarOpenAPI",
             10,
             0,
             true,
             false,
             {"\"/v1/pagos\"", "\"/empleados\""},
             {}},
            {"postman of a group, secrets as variables",
             "ExportarPostman",
             10,
             0,
             false,
             false,
             {"\"Pagos\"", "/v1/pagos\"", "{{"},
             {"cambiar", "/empleados"}},
            {"postman of a group with its secrets",
             "ExportarPostman",
             10,
             0,
             false,
             true,
             {"cambiar"},
             {"/empleados"}},
            {"curl of an endpoint",
             "ExportarCurl",
             10,
             1,
             false,
             false,
             {"/auth/token", "curl "},
             {"cambiar", "/v1/pagos"}},
            {"bruno of the company",
             "ExportarBruno",
             -1,
             0,
             false,
             false,
             {"bruno.json", "Pagos/", "Nómina/", "/v1/pagos"},
             {"cambiar"}},
        };
        // Every case is repeated for each engine, with the engine's name in front to keep the row
        // names distinct: two engines would give twelve rows.
        for (const QString &engine : testsupport::ServerHarness::engines())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(engine + QLatin1Char(' ') + QLatin1String(c.name)))
                    << engine << QString::fromLatin1(c.command) << c.group << c.endpoint
                    << c.company << c.secrets << c.has << c.lacks;
    }
    void exportsWrittenAndReadBack() {
        QFETCH(QString, engine);
        QFETCH(QString, command);
        QFETCH(int, group);
        QFETCH(int, endpoint);
        QFETCH(bool, company);
        QFETCH(bool, secrets);
        QFETCH(QStringList, has);
        QFETCH(QStringList, lacks);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTemporaryDir out;
        // Bruno's export is a folder, the others a single file. The folder does not exist yet,
        // since one that already holds files is refused.
        const bool bruno = command == QLatin1String("ExportarBruno");
        const QString path =
            out.filePath(bruno ? QStringLiteral("coleccion") : QStringLiteral("export.txt"));
        QString proposed;
        m_driver->scripts[QStringLiteral("SvDlgIntercambio")] = [&](QDialog &d) {
            auto &dialog = static_cast<QFileDialog &>(d);
            // The proposed name has to be read before selectFile() replaces it with the test's
            // path.
            proposed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        };
        select(tree, group, endpoint);
        // Both choices are set after the selection and just before the trigger, because a
        // successful export consumes them; the last two checks of this test see them cleared.
        action("ExportarEmpresa")->setChecked(company);
        action("IncluirSecretos")->setChecked(secrets);
        action(qPrintable(command))->trigger();
        QCOMPARE(m_driver->boxes.size(), 1);
        QCOMPARE(m_driver->boxes[0].icon, platform::MessageIcon::Information);
        QVERIFY2(m_driver->texts()[0].endsWith(QDir::toNativeSeparators(path)),
                 qPrintable(m_driver->texts()[0]));
        // Proposed after what is exported.
        const QString expected = group < 0 || company ? QStringLiteral("catalogo-1")
                                 : endpoint > 0       ? QStringLiteral("endpoint-%1").arg(endpoint)
                                                      : QStringLiteral("grupo-%1").arg(group);
        // The company wins over the selection: group 10 with the company asked for proposes
        // catalogo-1, group 10 with endpoint 1 endpoint-1, and group 10 alone grupo-10. Only the
        // start is compared, so what follows the name is left open.
        QVERIFY2(proposed.startsWith(expected), qPrintable(proposed));

        // For Bruno the relative file names go in front of the contents, so one search covers
        // both: "Pagos/" is found in a name, "/v1/pagos" in a text.
        QString text;
        if (bruno)
            text = filesUnder(path, &text).join(u'\n') + u'\n' + text;
        else
            text = readAll(path);
        // The OpenAPI and Postman exports must parse as JSON, whatever the extension of the chosen
        // file. An empty text fails here as well. Curl's export is a command and Bruno's a folder,
        // so neither is parsed.
        if (command != QLatin1String("ExportarCurl") && !bruno) {
            QJsonParseError error{};
            QJsonDocument::fromJson(text.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
        for (const QString &s : has)
            QVERIFY2(text.contains(s), qPrintable(s));
        for (const QString &s : lacks)
            QVERIFY2(!text.contains(s), qPrintable(s));
        QVERIFY(!action("ExportarEmpresa")->isChecked());
        QVERIFY(!action("IncluirSecretos")->isChecked());
    }

    // A dialog cancelled writes nothing and says nothing; a Bruno folder that holds other files
    // is refused with the reason, left as it was.
    void exportRefusedOrCancelled() {
        QTreeWidget *tree = load(QStringLiteral("sqlite"));
        QTemporaryDir out;
        select(tree, 10, 0);
        // The save dialog has no script in this first half, so the export goes through as a
        // cancelled one: the dialog is seen and no message follows.
        action("ExportarPostman")->trigger();
        QCOMPARE(m_driver->dialogsSeen, QStringList{"SvDlgIntercambio"});
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());

        // An empty file is enough for the folder to count as not empty.
        QFile other(out.filePath(QStringLiteral("otro.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        m_driver->scripts[QStringLiteral("SvDlgIntercambio")] = choose(out.path());
        action("IncluirSecretos")->setChecked(true);
        action("ExportarBruno")->trigger();
        // A single box in total, which also confirms that the cancelled export before it added
        // none.
        QCOMPARE(m_driver->boxes.size(), 1);
        QCOMPARE(m_driver->boxes[0].icon, platform::MessageIcon::Error);
        QVERIFY2(m_driver->texts()[0].contains(QStringLiteral("no está vacía")),
                 qPrintable(m_driver->texts()[0]));
        // Comparing the full listing shows both that the existing file was kept and that no part
        // of the collection was left beside it.
        QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"otro.txt"});
        // Nothing was written, so the choice still holds.
        QVERIFY(action("IncluirSecretos")->isChecked());
    }

    // An OpenAPI document imported into the selected group shows there at once; importing it
    // again changes nothing; a broken document is refused naming the file, nothing imported.
    void importSeenInTheTree_data() { testsupport::ServerHarness::addEngineRows(); }
    void importSeenInTheTree() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTemporaryDir in;
        const QString path = in.filePath(QStringLiteral("proveedores.yaml"));
        {
            // The inner block closes the file, which flushes it to disk before the import reads
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kOpenApi);
        }
        const QString endpoints =
            QStringLiteral("SELECT COUNT(*) FROM GN_ZELTO WHERE COD_EMPR = 1 AND COD_GRUP = 20");
        // Counts are compared with this starting value, not with a fixed number: one more after
        // the first import, and still just one more after the repeated and the broken ones.
        const int before = count(engine, endpoints);
        // One script serves the three imports below, since each of them reads the same path with
        // whatever it holds by then.
        m_driver->scripts[QStringLiteral("OpnDlgOpenAPI")] = choose(path);
        select(tree, 20, 3); // an endpoint's node imports into its group
        action("ImportarOpenAPI")->trigger();
        QCOMPARE(m_driver->boxes.size(), 1);
        QCOMPARE(m_driver->boxes[0].icon, platform::MessageIcon::Information);
        QVERIFY2(m_driver->texts()[0].startsWith(
                     QLatin1String("Importado al grupo 20: 1 creados, 0 actualizados")),
                 qPrintable(m_driver->texts()[0]));
        QTreeWidgetItem *nomina = groupNode(tree, 20);
        QVERIFY(nomina->isExpanded());
        QVERIFY2(childCaptions(nomina).contains(
                     "Alta de proveedor[https://proveedores.example.com//v2/proveedores]"),
                 qPrintable(childCaptions(nomina).join(u',')));
        QCOMPARE(count(engine, endpoints), before + 1);
        // The new endpoint's code is not known beforehand, so its structure rows are found through
        // the path it was imported with.
        QCOMPARE(count(engine, QStringLiteral("SELECT COUNT(*) FROM GN_DEAPI d JOIN GN_ZELTO z ON "
                                              "z.COD_EMPR = d.COD_EMPR AND z.COD_ENDP = "
                                              "d.COD_ENDP WHERE z.COD_EMPR = 1 AND z.RES_ENDP = "
                                              "'/v2/proveedores'")),
                 4); // X-Canal, nit, contactos, correo

        // The driver keeps adding to its boxes, so they are cleared before each new import for
        // index 0 to be that import's message.
        m_driver->boxes.clear();
        action("ImportarOpenAPI")->trigger();
        // value(0) gives an empty string when no message came, so the check fails with its text
        // instead of reading past the end of the list.
        QVERIFY2(m_driver->texts().value(0).contains(QLatin1String("0 creados, 0 actualizados, 1 "
                                                                   "sin cambios")),
                 qPrintable(m_driver->texts().join(u'|')));
        QCOMPARE(count(engine, endpoints), before + 1);

        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Opening with WriteOnly truncates, so nothing remains of the good document. The
            // bracket is never closed, which makes the YAML itself unreadable.
            f.write("openapi: 3.0.3\npaths: [no es un objeto\n");
        }
        m_driver->boxes.clear();
        action("ImportarOpenAPI")->trigger();
        QCOMPARE(m_driver->boxes.size(), 1);
        QCOMPARE(m_driver->boxes[0].icon, platform::MessageIcon::Error);
        QVERIFY2(m_driver->texts()[0].startsWith(
                     QStringLiteral("No se importó %1 al grupo 20: ").arg(path)),
                 qPrintable(m_driver->texts()[0]));
        QCOMPARE(count(engine, endpoints), before + 1);
    }

    // The request page's send button sends Crear pago after its token from Login, once each,
    // and shows status, timing, headers and body with the token masked; a token endpoint that
    // refuses ends in a message naming it, with no dialog of a result.
    void sendShowsTheAnswer_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("refused");
        // Two rows per engine, one for each way the token endpoint can answer.
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            QTest::newRow(qPrintable(engine + QStringLiteral(" answered"))) << engine << false;
            QTest::newRow(qPrintable(engine + QStringLiteral(" token refused"))) << engine << true;
        }
    }
    void sendShowsTheAnswer() {
        QFETCH(QString, engine);
        QFETCH(bool, refused);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        // Set in both kinds of row, because the service is shared and a refusal would otherwise
        // carry over to the next one. The take() that follows drops requests left from earlier
        // rows, so the counts below belong to this send.
        m_service.refuse = refused;
        m_service.take();
        QString status;
        QStringList headers;
        QString body;
        QString steps;
        // The texts are copied into the test's variables while the dialog is open, as its widgets
        // can't be relied on once it has closed. Checking them later also keeps a failed check
        // from leaving the dialog open.
        m_driver->scripts[QStringLiteral("DlgResultadoEnvio")] = acting([&](QDialog &d) {
            status = child<QLabel>(d, "LblEstado")->text();
            auto *grid = child<QTableWidget>(d, "GrdHeaders");
            for (int r = 0; r < grid->rowCount(); ++r)
                headers << grid->item(r, 0)->text() + QStringLiteral(": ") +
                               grid->item(r, 1)->text();
            body = child<QPlainTextEdit>(d, "MemoBody")->toPlainText();
            steps = child<QPlainTextEdit>(d, "MemoPasos")->toPlainText();
            QVERIFY(
                d.grab().save(screenshotDir() + QStringLiteral("send-result-%1.png").arg(engine)));
            QTest::mouseClick(child<QAbstractButton>(d, "BtnCerrar"), Qt::LeftButton);
        });
        // Widgets on a hidden tab page are not visible and take no real click, so the page with
        // the send button is brought up first and the button's visibility checked. Once the steps
        // are done, acting() rejects this dialog, which has not been closed by them.
        m_driver->scripts[QStringLiteral("FrmRequestStruct")] = acting([&](QDialog &d) {
            child<QTabWidget>(d, "PageControl1")->setCurrentIndex(2);
            auto *send = child<QAbstractButton>(d, "BtnEnviar");
            QVERIFY(send->isVisible());
            QTest::mouseClick(send, Qt::LeftButton);
        });
        select(tree, 10, 2);
        action("EstructuraEndpoint")->trigger();
        // Taken after trigger() has returned, when the dialogs are over and the requests of the
        // send have arrived.
        const std::vector<Arrived> arrived = m_service.take();
        if (refused) {
            // The one request is the one for the token: with that refused, Crear pago must not be
            // sent at all.
            QCOMPARE(arrived.size(), std::size_t(1));
            QCOMPARE(m_driver->dialogsSeen, QStringList{"FrmRequestStruct"});
            QCOMPARE(m_driver->boxes.size(), 1);
            QCOMPARE(m_driver->boxes[0].icon, platform::MessageIcon::Error);
            QVERIFY2(m_driver->texts()[0].startsWith(QLatin1String("No se pudo enviar el "
                                                                   "endpoint 2: ")),
                     qPrintable(m_driver->texts()[0]));
            QVERIFY2(m_driver->texts()[0].contains(QLatin1String("401")),
                     qPrintable(m_driver->texts()[0]));
            QVERIFY(!m_driver->texts()[0].contains(QLatin1String("cambiar")));
            return;
        }
        QCOMPARE(m_driver->dialogsSeen, (QStringList{"FrmRequestStruct", "DlgResultadoEnvio"}));
        QCOMPARE(m_driver->texts(), QStringList());
        // Exactly two, in order: the token first, then the payment that needs it. A third would
        // mean that something was sent twice.
        QCOMPARE(arrived.size(), std::size_t(2));
        QCOMPARE(arrived[0].path, std::string("/auth/token"));
        // HTTP Basic authorization is the base64 of user and password joined by a colon, built
        // here from the demo's values for Login.
        QCOMPARE(arrived[0].authorization,
                 "Basic " + QByteArray("quillon:cambiar").toBase64().toStdString());
        QCOMPARE(arrived[1].path, std::string("/v1/pagos"));
        QCOMPARE(arrived[1].authorization, std::string("Bearer ") + kToken);
        // The token also travels inside the payment's body. The service must get it whole there
        // and in the header, as masking belongs to what is shown and not to what is sent.
        QVERIFY(QByteArray::fromStdString(arrived[1].body).contains(kToken));

        // The elapsed time differs from run to run, so the text is checked up to the number and
        // then from its unit, " ms".
        QVERIFY2(status.startsWith(
                     QStringLiteral("POST %1/v1/pagos  ->  Estado 201 en ").arg(m_service.url())),
                 qPrintable(status));
        QVERIFY2(status.endsWith(QLatin1String(" ms")), qPrintable(status));
        QVERIFY2(
            steps.startsWith(
                QStringLiteral("1 (Login): POST %1/auth/token -> 200 en ").arg(m_service.url())),
            qPrintable(steps));
        QVERIFY2(headers.contains(QStringLiteral("X-Eco: Bearer ********")),
                 qPrintable(headers.join(u'|')));
        // The service sends its JSON without spaces, as in "id":7, and the dialog shows "id": 7,
        // so this checks the formatting along with the mask.
        QVERIFY2(body.contains(QLatin1String("\"eco\": \"Bearer ********\"")), qPrintable(body));
        QVERIFY2(body.contains(QLatin1String("\"id\": 7")), qPrintable(body));
        // Beyond the exact places checked above, neither the token nor Login's password may turn
        // up anywhere in the four texts collected.
        for (const QString &shown : {status, steps, headers.join(u'\n'), body}) {
            QVERIFY(!shown.contains(QLatin1String(kToken)));
            QVERIFY(!shown.contains(QLatin1String("cambiar")));
        }
    }
};

// Supplies a main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TstCatalogExchange)
#include "tst_catalogexchange.moc"
