// The catalog explorer for a user whose language is English: the module loaded through its
// exports on a real gnzelto-server on loopback, the user's language and the translation service's
// address in the database, the service's local stand-in answering with its own dictionary. The
// explorer's commands, menus, buttons and hints are read by their components' names.
#include "suite/talvo/TalvoStandIn.h"
#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace {

/// What a component shows: "text" (an action's or a button's text, a menu's title) or "hint".
QString shown(const QObject *o, const QString &what) {
    // Any value other than "hint" is read as "text". For an action with no tooltip set, Qt returns
    // one derived from its text, so a hint read from an action is not proof that one was assigned.
    if (what == QLatin1String("hint")) {
        if (const auto *w = qobject_cast<const QWidget *>(o))
            return w->toolTip();
        if (const auto *a = qobject_cast<const QAction *>(o))
            return a->toolTip();
        return QString();
    }
    // The title keeps its & mnemonic mark, as the texts of actions and buttons do, so the expected
    // strings must contain it too.
    if (const auto *m = qobject_cast<const QMenu *>(o))
        return m->title();
    if (const auto *a = qobject_cast<const QAction *>(o))
        return a->text();
    if (const auto *b = qobject_cast<const QAbstractButton *>(o))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    return QString();
}

/// The component of that name; a menu before an action of the same name (a menu's own action
/// carries its name too).
QObject *component(QWidget *form, const QString &name) {
    // Searches all descendants of the form. The result is null when neither search finds the name,
    // which callers have to check before using it.
    if (auto *menu = form->findChild<QMenu *>(name))
        return menu;
    return form->findChild<QObject *>(name);
}

} // namespace

class TstGnZeltoEnglish : public QObject {
    Q_OBJECT
    ModuleLibrary m_lib;
    QTemporaryDir m_dir;
    suite::TalvoStandIn m_talvo;
    // Keyed by engine name. A server is added only once it has started and is kept until
    // cleanupTestCase().
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    std::map<QString, QString> m_databases;
    std::unique_ptr<testsupport::HostedModalDriver> m_driver;
    // The engine of the last load that got as far as a server. unload() leaves it set, so it tells
    // nothing about an open window without m_handle.
    QString m_engine;
    GnWindowHandle m_handle = 0;

    // Looks the handle up among this process's own widgets; null when no window is loaded.
    QWidget *form() const { return QWidget::find(m_handle); }

    /// The explorer loaded for ADMIN in `language` on the engine's server (started once per
    /// engine); false when the engine is missing here.
    bool load(const QString &engine, int language) {
        // Closes the window even when the engine stays the same, so each call opens a new one
        // under the language set below.
        unload();
        if (!m_servers.count(engine)) {
            const QString db = ServerProcess::initFreshDatabase(
                engine, m_dir.filePath(QStringLiteral("english-%1.db").arg(engine)));
            // A missing engine is an expected case and lets the caller skip. A server that does
            // not start ends the whole run with qFatal.
            if (db.isEmpty())
                return false;
            auto process = std::make_unique<ServerProcess>();
            if (!process->start(db))
                qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
            m_servers[engine] = std::move(process);
            m_databases[engine] = db;
        }
        m_engine = engine;
        // The user's language and the service's address, as an administrator sets them.
        server::Database db(m_databases.at(engine));
        db.exec(QStringLiteral("DELETE FROM GN_WEBSE WHERE UPPER(TIP_SERV) = 'EML'"));
        db.exec(QStringLiteral("INSERT INTO GN_WEBSE (TIP_SERV, WES_URLU) VALUES ('EML', ?)"),
                {m_talvo.url()});
        // Written before the module is loaded: 2 is used for English and 1 for Spanish.
        db.exec(QStringLiteral("UPDATE GN_USUAR SET COD_LANG = ? WHERE COD_USUA = 'ADMIN'"),
                {language});

        // Has to exist before loadW(), so that messages shown during start-up are collected; the
        // check below relies on them.
        m_driver = std::make_unique<testsupport::HostedModalDriver>();
        const QString url = m_servers.at(engine)->url();
        const QString credential = QString::fromLatin1(ServerProcess::credential());
        // url and credential are named variables because utf16() points into the string's own
        // data, which must stay alive during the call.
        m_handle = m_lib.loadW(0, u"DCOM", u"", reinterpret_cast<const char16_t *>(url.utf16()),
                               u"ADMIN", reinterpret_cast<const char16_t *>(credential.utf16()),
                               u"1C", u"", u"1.0;2026-12-25");
        if (!m_handle)
            qFatal("the module returned no window");
        if (!m_driver->texts().isEmpty())
            qFatal("start-up messages: %s", qPrintable(m_driver->texts().join(QLatin1Char('|'))));
        return true;
    }

    // The module goes first, so the driver is still there while the window closes. Calling it with
    // nothing loaded does no harm.
    void unload() {
        if (m_handle)
            m_lib.unload();
        m_handle = 0;
        m_driver.reset();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_lib.open(), qPrintable(m_lib.error));
        // Set before the first load, so that settings are looked up in the temporary folder and
        // not in the configuration of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("suite"))));
        QVERIFY(m_talvo.start() > 0);
    }
    void cleanupTestCase() {
        unload();
        m_servers.clear();
        m_talvo.stop();
    }

    // Every fixed text of the explorer in English: the pop-up menu's commands, the form's
    // menus, buttons and hints. The service was asked for the English definition of KGnZelto.
    void explorerShowsInEnglish_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("english");
        // Some components appear twice, once for the text and once for the hint. That is why the
        // row name below includes the kind, as in "sqlite BitBtnAcepta hint".
        const struct {
            const char *name, *what, *english;
        } cases[] = {
            {"GruposdeAPIs1", "text", "API Groups"},
            {"CrearGrupodeAPIs", "text", "Create API Group"},
            {"EditarGrupodeAPIs", "text", "Edit API Group"},
            {"Endpoints1", "text", "Endpoints"},
            {"AdicionarEndpoint", "text", "Add Endpoint"},
            {"EstructuraEndpoint", "text", "Endpoint Structure"},
            {"EditarEndpoint", "text", "Edit Endpoint"},
            {"EliminarEndpoint", "text", "Delete Endpoint"},
            {"Intercambio1", "text", "&Exchange"},
            {"ExportarOpenAPI", "text", "Export to &OpenAPI..."},
            {"ExportarCurl", "text", "Export to c&URL..."},
            {"ExportarEmpresa", "text", "The whole &company catalog"},
            {"IncluirSecretos", "text", "Include &secrets"},
            {"ImportarOpenAPI", "text", "&Import OpenAPI into the group..."},
            {"ExportarDatos1", "text", "E&xport Data"},
            {"Texto1", "text", "&Text"},
            {"XML1", "text", "&XML"},
            {"Parametros1", "text", "&Settings"},
            {"MnuIGnBandx", "text", "Feature Flag&s"},
            {"MnuParametrosDependInfo", "text", "Linked Libraries"},
            {"BitBtnAcepta", "text", "&OK"},
            {"BitBtnAcepta", "hint", "Accept the process"},
            {"BitBtnCancela", "text", "&Cancel"},
            {"BitBtnAyuda", "text", "&Help"},
            {"KSDBQbe1", "text", "&Selection"},
            {"KSDBQbe1", "hint", "Selection and sorting"},
            {"ImgTandoR", "hint", "About TandoR"},
            {"NotasTandor", "hint", "On-demand API Catalog Notes"},
        };
        // With the engine as the outer loop, all rows of one engine follow each other and the
        // window is loaded once for each engine, not once for each row.
        for (const QString &engine : testsupport::ServerHarness::engines())
            for (const auto &c : cases)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 %2 %3")
                                   .arg(engine, QLatin1String(c.name), QLatin1String(c.what))))
                    << engine << QString::fromLatin1(c.name) << QString::fromLatin1(c.what)
                    << QString::fromUtf8(c.english);
    }
    void explorerShowsInEnglish() {
        QFETCH(QString, engine);
        QFETCH(QString, name);
        QFETCH(QString, what);
        QFETCH(QString, english);
        // The first row of an engine loads the window and checks the service's request; later rows
        // reuse it. A row run on its own also works, since m_handle is then 0.
        if (m_engine != engine || !m_handle) {
            if (!load(engine, 2))
                QSKIP("PostgreSQL is not installed here");
            const QList<suite::TalvoStandIn::Request> asked = m_talvo.requests();
            QVERIFY(!asked.isEmpty());
            // Comparing with an optional tells a request without the value from one that carries a
            // different value. "2" is the language passed to load(), as text.
            QCOMPARE(asked.last().langId, std::optional<QString>(QStringLiteral("2")));
            QCOMPARE(asked.last().programId, std::optional<QString>(QStringLiteral("KGnZelto")));
        }
        QObject *o = component(form(), name);
        QVERIFY2(o, qPrintable(name));
        QCOMPARE(shown(o, what), english);
    }

    // The populated explorer in English, its pop-up menu open on an endpoint, for review; a
    // Spanish user of the same server keeps the design texts.
    void screenshotAndSpanishUser() {
        // Loads again even if an English SQLite window is open, so the picture does not depend on
        // the earlier rows.
        if (!load(QStringLiteral("sqlite"), 2))
            QFAIL("no SQLite server");
        auto *tree = form()->findChild<QTreeWidget *>(QStringLiteral("VirtualStringTree"));
        QVERIFY(tree && tree->topLevelItemCount() > 0);
        QTreeWidgetItem *group = tree->topLevelItem(tree->topLevelItemCount() - 1);
        // The child has a usable rectangle in visualItemRect() below only while its group is
        // expanded.
        group->setExpanded(true);
        QVERIFY(group->childCount() > 0);
        tree->setCurrentItem(group->child(0));

        auto *popup = form()->findChild<QMenu *>(QStringLiteral("PopupMenuCatalogo"));
        auto *endpoints = form()->findChild<QMenu *>(QStringLiteral("Endpoints1"));
        QVERIFY(popup && endpoints);
        const QRect node = tree->visualItemRect(group->child(0));
        popup->popup(tree->viewport()->mapToGlobal(node.center()));
        // The menu must be on screen before the position of its item is read and its picture
        // taken.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect item = popup->actionGeometry(endpoints->menuAction());
        // Opens the submenu by hand at the top right corner of its item, where a cascading menu
        // would appear.
        endpoints->popup(popup->mapToGlobal(item.topRight()));
        QVERIFY(QTest::qWaitForWindowExposed(endpoints));
        // Grabs the form alone. The menus are windows of their own and are painted on afterwards,
        // the submenu last so that it lies on top.
        QPixmap shot = form()->grab();
        {
            // The inner block ends the painter before the pixmap is saved.
            QPainter painter(&shot);
            for (QMenu *m : {popup, endpoints})
                painter.drawPixmap(form()->mapFromGlobal(m->pos()), m->grab());
        }
        endpoints->close();
        popup->close();
        const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
        // Saving an image does not create missing folders.
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + QStringLiteral("/explorer-english.png")));

        // Same server and database with only the language changed to 1. This shows that the
        // English texts belong to the user's setting and do not stay behind after a reload.
        QVERIFY(load(QStringLiteral("sqlite"), 1));
        QCOMPARE(
            shown(component(form(), QStringLiteral("CrearGrupodeAPIs")), QStringLiteral("text")),
            QStringLiteral("Crear Grupo de APIs"));
        QCOMPARE(shown(component(form(), QStringLiteral("BitBtnAcepta")), QStringLiteral("hint")),
                 QStringLiteral("Aceptar proceso"));
    }
};

// Creates a full QApplication, which the module's widgets and menus need.
QTEST_MAIN(TstGnZeltoEnglish)
#include "tst_gnzeltoenglish.moc"
