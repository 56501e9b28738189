// The process form end to end: the real module loaded through its exports, as the menu loads it,
// logs in over DCOM on a real gnzelto-server (SQLite and PostgreSQL) and is checked through its
// window tree: the rights applied to its buttons, the launch marker, the company selector and
// its colours, the status line.
#include "platform/core/Library.h"
#include "platform/core/Registry.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/PropertyByName.h"
#include "server/core/CredentialStore.h"
#include "server/core/Database.h"
#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"
#include "tests/support/ServerHarness.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <map>
#include <memory>

using platform::ColorValue;
using testsupport::HostedModalDriver;

namespace {

const char kCredential[] = "e2e-form-secret";

// The users of the cases: company, user type and flags as the server keeps them.
struct Right {
    // One row stands for one user in one company. The flags are zero, one or two letters read by
    // position, so their order matters.
    const char *user;
    int company;
    const char *type, *flags;
};
// Most user names spell out their row: U15CSN is company 15, type C, flags SN. UEMPR appears
// twice, for companies 3 and 5, which gives the selector two entries to choose from.
const Right kRights[] = {
    {"U15CSN", 15, "C", "SN"}, {"U15CSS", 15, "C", "SS"}, {"U15CNS", 15, "C", "NS"},
    {"U15CXS", 15, "C", "XS"}, {"U7A", 7, "A", "SS"},     {"U7D", 7, "D", ""},
    {"U7C", 7, "C", ""},       {"UEMPR", 3, "D", "SS"},   {"UEMPR", 5, "D", "SS"},
};

void seed(const QString &address) {
    server::Database db(address);
    const server::ServerConfig config = testsupport::ServerHarness::testConfig();
    server::CredentialStore credentials(db, config);
    QStringList users;
    for (const Right &r : kRights) {
        const QString user = QString::fromLatin1(r.user);
        // The credential belongs to the user and not to the company, so it is set once, at the
        // user's first row. The second UEMPR row adds only its company rights.
        if (!users.contains(user)) {
            credentials.set(user, user, kCredential, false);
            users << user;
        }
        db.exec(QStringLiteral("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, "
                               "blq_usua) VALUES (?, ?, ?, ?, 'N')"),
                {user, r.company, QString::fromLatin1(r.type), QString::fromLatin1(r.flags)});
    }
    db.exec(
        QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) "
                       "VALUES (3, 'UNO', 'Uno', 1, 57), (5, 'DOS', 'Dos', 2, 57)"));
}

// The result points into the string's own buffer and is valid only while that string lives
// unchanged. Callers must pass a string that outlasts the use of the pointer.
const char16_t *utf16(const QString &s) {
    return reinterpret_cast<const char16_t *>(s.utf16());
}

} // namespace

class TstFormaProcesosModulo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void permissions_data();
    void permissions();
    void launchMarker_data();
    void launchMarker();
    void companies_data();
    void companies();
    void statusLine_data();
    void statusLine();
    void screenshot();

private:
    // The server of an engine with the given serve options, started on first use.
    QString serverUrl(const QString &engine, const QStringList &options = {});
    QWidget *load(const QString &url, const QString &user, const QString &rights);
    // Gives null when there is no form, or when no descendant has both this name and this type.
    // The cases use the result directly, so they check load first.
    template <typename T> T *child(const char *name) const {
        return m_form ? m_form->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // The module's application object is found as a direct child of qApp by its name. Its state,
    // such as Terminated and Tag, is then read through Qt properties without needing its class.
    static QObject *application() {
        return qApp->findChild<QObject *>(QStringLiteral("Application"),
                                          Qt::FindDirectChildrenOnly);
    }
    static QColor colour(QWidget *w) {
        return platform::propertyByName(w, u"Color").value<QColor>();
    }

    ModuleLibrary m_lib;
    QTemporaryDir m_dir;
    // Database address by engine. An empty address is kept too, so an engine that is not available
    // is not tried again for each row.
    std::map<QString, QString> m_databases;
    // Keyed by engine and options together. Being declared after m_dir, the servers are destroyed
    // before the directory with the SQLite files is removed.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    std::unique_ptr<HostedModalDriver> m_driver;
    // A QPointer turns null by itself when the form is destroyed, for example by unloading the
    // module, so child then gives null instead of reaching into a dead window.
    QPointer<QWidget> m_form;
};

void TstFormaProcesosModulo::initTestCase() {
    QVERIFY2(m_lib.open(), qPrintable(m_lib.error));
    // These are set before any case loads the form, so what it keeps under these directories goes
    // to the temporary one and not to the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("suite"))));
}

void TstFormaProcesosModulo::init() {
    // Each row gets a new driver, so the boxes it records are those of that row alone.
    m_driver = std::make_unique<HostedModalDriver>();
}

void TstFormaProcesosModulo::cleanup() {
    // The module goes first, while the driver still exists, so a box opened during unloading would
    // still meet a driver.
    m_lib.unload();
    m_driver.reset();
}

// Creates and seeds the engine's database at most once, then starts one server for each set of
// options on it. Rows thus share their data, and an empty result tells the caller to skip.
QString TstFormaProcesosModulo::serverUrl(const QString &engine, const QStringList &options) {
    if (!m_databases.count(engine)) {
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("form-%1.sqlite").arg(engine)));
        if (!db.isEmpty())
            seed(db);
        m_databases[engine] = db;
    }
    const QString db = m_databases[engine];
    if (db.isEmpty())
        return QString();
    // For example, sqlite alone gives the key "sqlite", and with --trace it gives "sqlite--trace".
    // These are two servers on the same database.
    const QString key = engine + options.join(u' ');
    if (!m_servers.count(key)) {
        auto server = std::make_unique<ServerProcess>();
        // Without its server no row of this engine could run, so the whole test program ends here
        // and prints the server's log.
        if (!server->start(db, options))
            qFatal("gnzelto-server did not start: %s", qPrintable(server->log()));
        m_servers[key] = std::move(server);
    }
    return m_servers[key]->url();
}

QWidget *TstFormaProcesosModulo::load(const QString &url, const QString &user,
                                      const QString &rights) {
    // Held in a named local because utf16 hands out a pointer into it, which must stay valid until
    // loadW returns.
    const QString credential = QString::fromLatin1(kCredential);
    const GnWindowHandle h = m_lib.loadW(0, u"DCOM", u"", utf16(url), utf16(user),
                                         utf16(credential), utf16(rights), u"", u"1.0;22/12/2026");
    // The handle is turned back into a widget of this same process. An unknown handle gives null,
    // which the callers' QVERIFY reports.
    m_form = QWidget::find(h);
    return m_form;
}

// The rights text of the company: type letter and flags decide the Accept and Selection buttons;
// no type letter stops before the server is reached; type C without its second flag may not use
// the program, and nothing more is opened.
void TstFormaProcesosModulo::permissions_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ended");
    struct Case {
        const char *name, *user, *rights;
        bool enabled;
        const char *message;
        bool ended;
    };
    // The flags are not part of the rights text: U15CSN and U15CSS both pass "15C" but expect
    // different buttons, so the difference must come from the rows in gn_uempr. The two rows with
    // a message expect enabled buttons, as their start-up stops before any rights change them.
    const Case cases[] = {
        {"15CSN", "U15CSN", "15C", false, "", false},
        {"15CSS", "U15CSS", "15C", true, "", false},
        {"15CNS", "U15CNS", "15C", true, "", false},
        {"15CXS keeps the buttons as they are", "U15CXS", "15C", true, "", false},
        {"7A", "U7A", "7A", false, "", false},
        {"7D with no flags", "U7D", "7D", true, "", false},
        {"7C with no flags", "U7C", "7C", true,
         "El Usuario No Tiene Permiso Para Acceder Al Programa", true},
        {"12XSS", "U15CSS", "12XSS", true, "Tipo de Usuario Inválido.", false},
    };
    for (const QString &engine : testsupport::ServerHarness::engines())
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(engine), c.name)
                << engine << QString::fromLatin1(c.user) << QString::fromLatin1(c.rights)
                << c.enabled << QString::fromUtf8(c.message) << c.ended;
}

void TstFormaProcesosModulo::permissions() {
    QFETCH(QString, engine);
    QFETCH(QString, user);
    QFETCH(QString, rights);
    QFETCH(bool, enabled);
    QFETCH(QString, message);
    QFETCH(bool, ended);
    const QString url = serverUrl(engine);
    if (url.isEmpty())
        QSKIP("PostgreSQL is not installed here");
    QVERIFY(load(url, user, rights));
    // The whole list is compared, so a second box after the expected one would fail the row as
    // well.
    QCOMPARE(m_driver->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        // The permission message is a plain one; the invalid type is an error.
        const platform::MessageBoxSpec &box = m_driver->boxes.first();
        // Only the missing permission ends the application, so ended also tells the two messages
        // apart: no icon for that one, the error icon for the invalid type.
        QCOMPARE(box.icon, ended ? platform::MessageIcon::None : platform::MessageIcon::Error);
        QCOMPARE(box.caption, QStringLiteral("Catálogo APIS por Demanda"));
    }
    QCOMPARE(child<QAbstractButton>("BitBtnAcepta")->isEnabled(), enabled);
    QCOMPARE(child<QAbstractButton>("KSDBQbe1")->isEnabled(), enabled);
    QCOMPARE(application()->property("Terminated").toBool(), ended);
    // Only a usable start-up lists the companies and names the program.
    const bool usable = message.isEmpty();
    // A usable row has one company, as each of these users has a single row in gn_uempr. A stopped
    // start-up leaves both the selector and the program label empty.
    QCOMPARE(child<QComboBox>("cmbEmpresa")->count(), usable ? 1 : 0);
    QCOMPARE(child<QLabel>("pnlPrograma")->text(), usable ? QString("KGnZelto") : QString());
}

// A server that requires the menu's launch marker accepts one from the suite's parameter
// library or the registry, whatever its text, and each marker serves one start only.
void TstFormaProcesosModulo::launchMarker_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("source");
    for (const QString &engine : testsupport::ServerHarness::engines())
        for (const char *source : {"none", "registry", "library"})
            QTest::addRow("%s: %s", qPrintable(engine), source)
                << engine << QString::fromLatin1(source);
}

void TstFormaProcesosModulo::launchMarker() {
    QFETCH(QString, engine);
    QFETCH(QString, source);
    // The option is part of the server's key, so this strict server is separate from the one the
    // other cases use, and they can go on logging in without a marker.
    const QString url = serverUrl(engine, {QStringLiteral("--require-launch-marker")});
    if (url.isEmpty())
        QSKIP("PostgreSQL is not installed here");
    platform::Registry registry;
    QVERIFY(registry.openKey(QStringLiteral("CoSymUndoAsq"), true));
    // The value is written for each source, empty unless the registry is the one under test, so a
    // marker left over from elsewhere cannot let the "none" or "library" rows in.
    registry.writeString(QStringLiteral("CusVerK"), source == QLatin1String("registry")
                                                        ? QStringLiteral("any text")
                                                        : QString());
    // The library is loaded into this test's process, where the form's module also runs, and a
    // result of 0 from SetParams means the text was taken.
    if (source == QLatin1String("library")) {
        platform::Library params = platform::Library::load(
            qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/libWlxParams.so"));
        QVERIFY2(params.isLoaded(), qPrintable(params.errorString()));
        auto setParams = params.function<int (*)(const char16_t *)>("SetParams");
        QVERIFY(setParams);
        QCOMPARE(setParams(u"Tandor by Miravel V14.0"), 0);
    }
    const QString menuMessage =
        QStringLiteral("No ha ejecutado el programa a través del Menú TANDOR HCM o el tiempo de "
                       "sesión ha sido superado.");
    // Two starts follow one marker. With "registry" or "library" the first is accepted and the
    // second refused; with "none" both are refused.
    for (int start = 0; start < 2; ++start) {
        // The driver lives for the whole row, so the boxes of the first start are dropped before
        // the second is judged.
        m_driver->boxes.clear();
        // A refused start still returns a form. The refusal shows in the message and in the empty
        // selector.
        QVERIFY(load(url, QStringLiteral("UEMPR"), QStringLiteral("5D")));
        const bool accepted = start == 0 && source != QLatin1String("none");
        QCOMPARE(m_driver->texts(), accepted ? QStringList() : QStringList{menuMessage});
        QCOMPARE(child<QComboBox>("cmbEmpresa")->count(), accepted ? 2 : 0);
        // Checked after each start, accepted or not: the registry value must be empty by then,
        // which is what makes a marker good for one start.
        QCOMPARE(registry.readString(QStringLiteral("CusVerK")), QString());
        // Unloading makes the next pass a new start of the module, and not a second form in a
        // running one.
        m_lib.unload();
    }
}

// The selector lists the companies of the login reply and selects the session's company, or the
// first when the session's is not among them; a company other than the session's colours the
// status panels like a tooltip.
void TstFormaProcesosModulo::companies_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<int>("selected");
    // UEMPR has companies 3 and 5, listed in that order. "5D" therefore selects index 1, while 9
    // is not in the list and falls back to index 0.
    for (const QString &engine : testsupport::ServerHarness::engines()) {
        QTest::addRow("%s: session company 5", qPrintable(engine)) << engine << "5D" << 1;
        QTest::addRow("%s: session company 9", qPrintable(engine)) << engine << "9D" << 0;
    }
}

void TstFormaProcesosModulo::companies() {
    QFETCH(QString, engine);
    QFETCH(QString, rights);
    QFETCH(int, selected);
    const QString url = serverUrl(engine);
    if (url.isEmpty())
        QSKIP("PostgreSQL is not installed here");
    QVERIFY(load(url, QStringLiteral("UEMPR"), rights));
    QCOMPARE(m_driver->texts(), QStringList());
    auto *combo = child<QComboBox>("cmbEmpresa");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Uno"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Dos"));
    // The codes are kept beside the item texts in the same order, so index 1 means company 5.
    QCOMPARE(combo->property("Codigos").toStringList(), (QStringList{"3", "5"}));
    QCOMPARE(combo->currentIndex(), selected);
    // Tag carries the code of the company in force, not its index. With "9D" it is 3, the
    // fallback, although the session was opened for 9.
    QCOMPARE(application()->property("Tag").toInt(), selected == 1 ? 5 : 3);

    const QColor own = ColorValue::toQColor(ColorValue::system(ColorValue::BtnFace));
    const QColor other = ColorValue::toQColor(ColorValue::system(ColorValue::InfoBk));
    const char *const panels[] = {"PD", "pnlUsuario", "pnlPrograma", "pnlEmpresa"};
    // With "9D" the fallback company 3 is not the session's, so the panels are already in the
    // tooltip colour before the user touches the selector.
    for (const char *p : panels)
        QCOMPARE(colour(child<QWidget>(p)), rights == QLatin1String("5D") ? own : other);

    // The user chooses the other company: it is in force everywhere, and the colours follow.
    const int choice = 1 - selected;
    combo->setCurrentIndex(choice);
    // QComboBox emits activated only when the user picks an item, and setCurrentIndex does not, so
    // the signal is raised by hand to run what a real choice runs.
    QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, choice)));
    QCOMPARE(m_driver->texts(), QStringList());
    QCOMPARE(application()->property("Tag").toInt(), choice == 1 ? 5 : 3);
    // From "5D" the choice falls on company 3, and from "9D" on company 5. Neither is the
    // session's company, so both rows end in the tooltip colour.
    const bool isSession = rights == QLatin1String("5D") ? choice == 1 : false;
    for (const char *p : panels)
        QCOMPARE(colour(child<QWidget>(p)), isSession ? own : other);
}

// The status caption names the engine, the database, its server and the protocol; the engine
// indicator is green for PostgreSQL, keeps its colour for another engine, and is yellow while the
// server traces.
void TstFormaProcesosModulo::statusLine_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("trace");
    for (const QString &engine : testsupport::ServerHarness::engines())
        for (bool trace : {false, true})
            QTest::addRow("%s%s", qPrintable(engine), trace ? ", traced" : "") << engine << trace;
}

void TstFormaProcesosModulo::statusLine() {
    QFETCH(QString, engine);
    QFETCH(bool, trace);
    // The traced rows get a server of their own on the same database, so an untraced row is never
    // answered by a tracing one.
    const QString url =
        serverUrl(engine, trace ? QStringList{QStringLiteral("--trace")} : QStringList());
    if (url.isEmpty())
        QSKIP("PostgreSQL is not installed here");
    QVERIFY(load(url, QStringLiteral("UEMPR"), QStringLiteral("5D")));
    QCOMPARE(m_driver->texts(), QStringList());
    // The expected parts are read straight from the database and not through the server, so the
    // caption is compared with an independent source.
    const server::Database db(m_databases[engine]);
    // The text is compared exactly, with the runs of blanks between its parts.
    const QString caption = QStringLiteral("    Motor :") + db.engineCode() +
                            QStringLiteral("  Base: ") + db.databaseName() +
                            QStringLiteral("  Servidor: ") + db.serverName() +
                            QStringLiteral("     Protocolo: DCOM");
    QCOMPARE(child<QAction>("Vacio01")->text(), caption);
    QWidget *motor = child<QWidget>("PnlMotor");
    // Tracing is tested first and so wins over the engine: a traced PostgreSQL is yellow, not
    // green. The lowest byte of these values is red, so 0x0006FFFF is red FF, green FF and blue
    // 06.
    const QColor expected = trace ? ColorValue::toQColor(0x0006FFFF)
                            : engine == QLatin1String("postgresql")
                                ? ColorValue::toQColor(0x008000)
                                : child<QWidget>("PnlStatus")->palette().color(QPalette::Window);
    QCOMPARE(colour(motor), expected);
    // Takes all that follows the first colon, so the label in front of the user code is not
    // checked.
    QCOMPARE(child<QLabel>("pnlUsuario")->text().section(u':', 1), QStringLiteral("UEMPR"));
}

// The form after a usable start-up, kept as a picture for review in <build>/screenshots.
void TstFormaProcesosModulo::screenshot() {
    const QString url = serverUrl(QStringLiteral("sqlite"));
    QVERIFY(load(url, QStringLiteral("UEMPR"), QStringLiteral("5D")));
    QCOMPARE(m_driver->texts(), QStringList());
    // The picture has exactly this size only where the device pixel ratio is 1, because grab
    // scales by it.
    m_form->resize(803, 547);
    const QImage picture = m_form->grab().toImage();
    QCOMPARE(picture.size(), QSize(803, 547));
    const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/screenshots");
    // mkpath also succeeds when the directory is already there, and saving replaces the picture of
    // an earlier run.
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(picture.save(dir + QStringLiteral("/TFrmFormaProcesos.png")));
}

QTEST_MAIN(TstFormaProcesosModulo)
#include "tst_formaprocesos_modulo.moc"
