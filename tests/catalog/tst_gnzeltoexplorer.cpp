// The catalog explorer through the module's exports, as the menu loads it, on a real
// gnzelto-server on loopback (SQLite and PostgreSQL): the tree's order, captions, records and
// expand buttons, the commands on the wrong kind of node, the company change and the deletion of
// an endpoint. The module is driven only through Qt's own classes and the components' names.
#include "tests/catalog/HostedExplorerTest.h"
#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QDir>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTabWidget>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace {

using namespace explorertest;

constexpr int kImageRole = Qt::UserRole;

QStringList captions(const QTreeWidget *tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

/// Every caption of the tree, children indented, to see that nothing changed.
QStringList wholeTree(const QTreeWidget *tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *g = tree->topLevelItem(i);
        out << g->text(0) + (g->isExpanded() ? QStringLiteral(" -") : QStringLiteral(" +"));
        for (const QString &c : childCaptions(g))
            out << QStringLiteral("  ") + c;
    }
    return out;
}

/// Types into a data-aware edit as the user does, replacing its text.
void type(QWidget *edit, const QString &value) {
    edit->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->selectAll();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(edit))
        memo->selectAll();
    QTest::keyClicks(edit, value);
}

void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

/// Clicks the button of that name ("INSERTAR", "APLICAR", ...) of a navigator.
void clickNav(QWidget &parent, const char *navigator, const char *button) {
    QWidget *nav = child<QWidget>(parent, navigator);
    auto *b = nav->findChild<QAbstractButton *>(QString::fromLatin1(button));
    if (!b)
        qFatal("no %s on %s", button, navigator);
    QVERIFY2(b->isEnabled(), button);
    click(b);
}

/// The cell of a grid's current row in that column.
QModelIndex cell(const QAbstractItemView *grid, int column) {
    return grid->model()->index(grid->currentIndex().row(), column);
}

/// Types a value into a grid's cell, as the cell editor does on leaving it.
void typeCell(QAbstractItemView *grid, int column, const QString &value) {
    const QModelIndex index = cell(grid, column);
    grid->setCurrentIndex(index);
    QVERIFY(grid->model()->setData(index, value));
}

/// The open cell editor's widget of that kind and name (closed editors are gone first).
template <typename T> T *cellEditor(QAbstractItemView *grid, const char *name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (T *w : grid->viewport()->findChildren<T *>(QString::fromLatin1(name)))
        if (w->isVisible())
            return w;
    return nullptr;
}

/// Opens a cell's editor as a click into the current cell does.
void openCell(QAbstractItemView *grid, int column) {
    const QModelIndex index = cell(grid, column);
    grid->setFocus();
    grid->setCurrentIndex(index);
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !grid->viewport()->isAncestorOf(focus))
        grid->edit(index);
}

/// Chooses an item of a cell's pick list.
void pick(QAbstractItemView *grid, int column, const QString &item) {
    openCell(grid, column);
    auto *list = cellEditor<QComboBox>(grid, "PickList");
    QVERIFY2(list, qPrintable(item));
    const int i = list->findText(item);
    QVERIFY2(i >= 0, qPrintable(item));
    list->setCurrentIndex(i);
    emit list->activated(i);
}

/// Clicks the ellipsis of a cell, which opens the capture dialog.
void ellipsis(QAbstractItemView *grid, int column) {
    openCell(grid, column);
    auto *button = cellEditor<QAbstractButton>(grid, "EditButton");
    QVERIFY(button);
    click(button);
}

/// A grid's rows, the shown texts of the columns given, joined by '|'.
QStringList gridRows(const QAbstractItemView *grid, std::initializer_list<int> columns) {
    const QAbstractItemModel *m = grid->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList values;
        for (const int c : columns)
            values << m->index(r, c).data().toString().trimmed();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

/// The capture dialog as the user works it: the search column chosen by its title, the text
/// typed into the incremental search, the row it found accepted. `offered` gets the first
/// column of every row the dialog showed, `found` the row the search landed on.
struct Capture {
    QString column;
    QString search;
    QStringList offered;
    QString found;

    /// The search of the next dialog.
    void look(const QString &by, const QString &text) {
        column = by;
        search = text;
        offered.clear();
        found.clear();
    }

    void operator()(QDialog &d) {
        auto *grid = child<QAbstractItemView>(d, "DBGrid1");
        offered.clear();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            offered << grid->model()->index(r, 0).data().toString().trimmed();
        offered.sort();
        auto *columns = child<QComboBox>(d, "CmbCampos");
        const int c = columns->findText(column);
        QVERIFY2(c >= 0, qPrintable(column));
        columns->setCurrentIndex(c);
        emit columns->activated(c);
        type(child<QLineEdit>(d, "edtBusqueda"), search);
        found = grid->model()->index(grid->currentIndex().row(), c).data().toString().trimmed();
        click(child<QAbstractButton>(d, "BitBtnAceptar"));
    }
};

/// A picture of a window as it is now, in build/screenshots/.
void screenshot(QWidget &w, const QString &name) {
    const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/screenshots/");
    QDir().mkpath(dir);
    // The grids from their first column, which the last cell edited may have scrolled away.
    for (QAbstractItemView *grid : w.findChildren<QAbstractItemView *>())
        grid->horizontalScrollBar()->setValue(0);
    QVERIFY(w.grab().save(dir + name));
}

/// A dialog's script: shows it, acts on it, and answers with the result it closed with.
testsupport::HostedModalDriver::Script acting(std::function<void(QDialog &)> steps) {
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

} // namespace

class TstGnZeltoExplorer : public HostedExplorerTest {
    Q_OBJECT

    /// The engine's server, started once on a fresh demo database with a few rows of the tests'
    /// own; null when the engine is missing here.
    ServerProcess *server(const QString &engine) {
        return serverFor(engine, QStringLiteral("explorer"));
    }
    void prepareDatabase(const QString &address) override { addRows(address); }

    /// Company 0 for ADMIN; a group whose code needs 32 bits, with an endpoint; a second
    /// endpoint in group 20 for the deletion.
    static void addRows(const QString &address) {
        server::Database db(address);
        const auto exec = [&db](const char *sql) { db.exec(QString::fromLatin1(sql)); };
        exec("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES "
             "(0, 'CERO', 'Empresa Cero', 1, 57)");
        exec("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, blq_usua) VALUES "
             "('ADMIN', 0, 'D', 'SS', 'N')");
        exec("INSERT INTO GN_GIAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUP, NMB_GRUP, "
             "DES_GRUP, IND_ACTI) VALUES ('ADMIN', '2026-12-24 10:00:00', 'A', 1, 40000, "
             "'Grande', 'Codigo de 32 bits', 'A')");
        const char *endpoint =
            "INSERT INTO GN_ZELTO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, COD_GRUP, "
            "NMB_ENDP, MET_ENDP, URL_ENDP, RES_ENDP, AUT_ENDP, DES_ENDP, BDY_FRMT, AUT_UENP) "
            "VALUES ('ADMIN', '2026-12-24 10:00:00', 'A', 1, %1, %2, '%3', 'P', "
            "'https://x.example', '/r', 'N', 'prueba', 'J', 'N')";
        db.exec(QString::fromLatin1(endpoint).arg(91).arg(40000).arg(QStringLiteral("Consulta")));
        db.exec(QString::fromLatin1(endpoint).arg(92).arg(20).arg(QStringLiteral("Borrable")));
    }

    /// Loads the module on the engine's server, as the menu does, and returns its tree; null
    /// when the engine is missing (the test is skipped).
    QTreeWidget *load(const QString &engine) {
        unload();
        ServerProcess *s = server(engine);
        if (!s)
            return nullptr;
        return loadOn(*s);
    }

    QTreeWidget *loadOn(ServerProcess &server) { return HostedExplorerTest::loadOn(server, true); }

    void chooseCompany(int code) {
        auto *combo = form()->findChild<QComboBox *>(QStringLiteral("cmbEmpresa"));
        const QStringList codes = combo->property("Codigos").toStringList();
        const int index = int(codes.indexOf(QString::number(code)));
        QVERIFY2(index >= 0, qPrintable(codes.join(QLatin1Char(','))));
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QStringList row(const QString &engine, const QString &sql) {
        server::Database db(m_databases.at(engine));
        QSqlQuery q = db.exec(sql);
        QStringList out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i).toString().trimmed();
        return out;
    }

    /// A key pressed while the tree has the focus, in the active explorer.
    void pressOnTree(QTreeWidget *tree, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        form()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form()));
        tree->setFocus();
        QTest::keyClick(tree, key, modifiers);
    }

    int rowCount(const QString &engine, const QString &sql) {
        server::Database db(m_databases.at(engine));
        QSqlQuery q = db.exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_lib.open(), qPrintable(m_lib.error));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("suite"))));
    }
    void cleanupTestCase() {
        unload();
        m_servers.clear();
    }

    // The provider's order (10, 20, 30, 40000) shows reversed; every group node has its record,
    // image 1 and an expand button before it is filled.
    void groupsShowLastFirst_data() { testsupport::ServerHarness::addEngineRows(); }
    void groupsShowLastFirst() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QCOMPARE(captions(tree),
                 (QStringList{"40000:(Grande)", "30:(Archivo)", "20:(Nómina)", "10:(Pagos)"}));
        const QVariantMap first = tree->topLevelItem(0)->data(0, kRecordRole).toMap();
        QCOMPARE(first.value(QStringLiteral("CodGrup")).toInt(), 40000);
        QCOMPARE(first.value(QStringLiteral("NbmGrup")).toString(), QStringLiteral("Grande"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QCOMPARE(tree->topLevelItem(i)->data(0, kImageRole).toInt(), 1);
            QCOMPARE(tree->topLevelItem(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
            QCOMPARE(tree->topLevelItem(i)->childCount(), 0);
        }
    }

    // Expanding fills a group once: endpoints as name directly followed by [URL/resource],
    // image 2, their records; an empty group loses its button. A group code above 32767 reaches
    // its endpoints.
    void expandingFillsAGroup_data() { testsupport::ServerHarness::addEngineRows(); }
    void expandingFillsAGroup() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTreeWidgetItem *pagos = groupNode(tree, 10);
        pagos->setExpanded(true);
        QCOMPARE(childCaptions(pagos),
                 (QStringList{"Login[https://pagos.example.com//auth/token]",
                              "Crear pago[https://pagos.example.com//v1/pagos]"}));
        const QVariantMap login = pagos->child(0)->data(0, kRecordRole).toMap();
        QCOMPARE(login.value(QStringLiteral("CodEmpr")).toInt(), 1);
        QCOMPARE(login.value(QStringLiteral("CodGrup")).toInt(), 10);
        QCOMPARE(login.value(QStringLiteral("CodEndp")).toInt(), 1);
        QCOMPARE(login.value(QStringLiteral("NbmEndp")).toString(), QStringLiteral("Login"));
        QCOMPARE(login.value(QStringLiteral("UrlEndp")).toString(),
                 QStringLiteral("[https://pagos.example.com//auth/token]"));
        QCOMPARE(pagos->child(1)->data(0, kImageRole).toInt(), 2);

        QTreeWidgetItem *archivo = groupNode(tree, 30);
        archivo->setExpanded(true);
        QCOMPARE(archivo->childCount(), 0);
        QCOMPARE(archivo->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

        QTreeWidgetItem *grande = groupNode(tree, 40000);
        grande->setExpanded(true);
        QCOMPARE(childCaptions(grande), QStringList{"Consulta[https://x.example//r]"});
        QCOMPARE(m_driver->texts(), QStringList());

        // The populated explorer, for review.
        const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        tree->setCurrentItem(pagos->child(1));
        QVERIFY(form()->grab().save(dir + QStringLiteral("/explorer-%1.png").arg(engine)));
    }

    // A command whose node kind does not match, or with no node selected, opens nothing, asks
    // nothing and changes nothing.
    void commandOnTheWrongNodeDoesNothing_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("group");    // the node selected: a group,
        QTest::addColumn<int>("endpoint"); // or this endpoint of it; -1: none selected
        const struct {
            const char *command;
            int group;
            int endpoint;
        } cases[] = {{"AdicionarEndpoint", 10, 1},  {"EliminarEndpoint", 10, 0},
                     {"EstructuraEndpoint", 10, 0}, {"EditarEndpoint", 10, 0},
                     {"EditarGrupodeAPIs", 10, 2},  {"EliminarEndpoint", -1, -1},
                     {"EditarGrupodeAPIs", -1, -1}};
        for (const QString &engine : testsupport::ServerHarness::engines())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 on %3")
                                             .arg(engine, QLatin1String(c.command))
                                             .arg(c.group < 0      ? QStringLiteral("nothing")
                                                  : c.endpoint > 0 ? QStringLiteral("endpoint")
                                                                   : QStringLiteral("group"))))
                    << engine << QString::fromLatin1(c.command) << c.group << c.endpoint;
    }
    void commandOnTheWrongNodeDoesNothing() {
        QFETCH(QString, engine);
        QFETCH(QString, command);
        QFETCH(int, group);
        QFETCH(int, endpoint);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTreeWidgetItem *g = groupNode(tree, 10);
        g->setExpanded(true);
        tree->setCurrentItem(group < 0 ? nullptr : endpoint > 0 ? endpointNode(g, endpoint) : g);
        if (group < 0)
            tree->clearSelection();
        const QStringList before = wholeTree(tree);
        action(qPrintable(command))->trigger();
        QCOMPARE(m_driver->dialogsSeen, QStringList());
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(wholeTree(tree), before);
        QCOMPARE(rowCount(engine, QStringLiteral("SELECT COUNT(*) FROM GN_ZELTO WHERE COD_EMPR = "
                                                 "1 AND COD_GRUP = 10")),
                 2);
    }

    // Choosing a company refills the tree with its groups; company 0 sets the selection
    // button's tag to 0, any other to 1.
    void companyChangeRefillsTheTree_data() { testsupport::ServerHarness::addEngineRows(); }
    void companyChangeRefillsTheTree() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QObject *qbe = form()->findChild<QObject *>(QStringLiteral("KSDBQbe1"));
        QVERIFY(qbe);
        QCOMPARE(qbe->property("Tag").toInt(), 1);
        groupNode(tree, 10)->setExpanded(true);

        chooseCompany(2);
        QCOMPARE(captions(tree), QStringList{"10:(Bancos)"});
        QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
        QCOMPARE(qbe->property("Tag").toInt(), 1);

        chooseCompany(0);
        QCOMPARE(captions(tree), QStringList());
        QCOMPARE(qbe->property("Tag").toInt(), 0);

        chooseCompany(1);
        QCOMPARE(captions(tree).size(), 4);
        QCOMPARE(qbe->property("Tag").toInt(), 1);
        QCOMPARE(m_driver->texts(), QStringList());
    }

    // Every command has a key while the tree has the focus, and the menu key opens the pop-up
    // menu: each key opens its editor on the node of its kind.
    void keysReachTheCommands_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("endpoint"); // selected: this endpoint of group 10, or 0 the group
        QTest::addColumn<QString>("dialog");
        const struct {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int endpoint;
            const char *dialog;
        } cases[] = {{"Ctrl+N", Qt::Key_N, Qt::ControlModifier, 0, "FrmCatalogoAPIs"},
                     {"Ctrl+G", Qt::Key_G, Qt::ControlModifier, 0, "FrmCatalogoAPIs"},
                     {"Insert", Qt::Key_Insert, Qt::NoModifier, 0, "FrmEndpoint"},
                     {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, 2, "FrmRequestStruct"},
                     {"F2", Qt::Key_F2, Qt::NoModifier, 2, "FrmEndpoint"},
                     {"F2 on a group", Qt::Key_F2, Qt::NoModifier, 0, ""}};
        for (const QString &engine : testsupport::ServerHarness::engines())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(engine + QLatin1Char(' ') + QLatin1String(c.name)))
                    << engine << int(c.key) << int(c.modifiers) << c.endpoint
                    << QString::fromLatin1(c.dialog);
    }
    void keysReachTheCommands() {
        QFETCH(QString, engine);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, endpoint);
        QFETCH(QString, dialog);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTreeWidgetItem *pagos = groupNode(tree, 10);
        pagos->setExpanded(true);
        tree->setCurrentItem(endpoint ? endpointNode(pagos, endpoint) : pagos);
        pressOnTree(tree, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_driver->dialogsSeen, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(m_driver->texts(), QStringList());

        auto *popup = form()->findChild<QMenu *>(QStringLiteral("PopupMenuCatalogo"));
        QVERIFY(popup);
        // The menu key or Shift+F10 reach the tree as a context menu event of the keyboard.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(tree, &menuKey);
        QTRY_VERIFY(popup->isVisible());
        const QRect node = tree->visualItemRect(tree->currentItem());
        QCOMPARE(popup->pos(), tree->viewport()->mapToGlobal(node.bottomLeft()));
        popup->hide();
    }

    // Deleting an endpoint asks nothing, removes it with its structure and reloads its group,
    // which stays expanded; it works also after an empty group was opened since (the endpoints
    // dataset then holds no row to take the company from).
    void deleteReloadsTheGroup_data() { testsupport::ServerHarness::addEngineRows(); }
    void deleteReloadsTheGroup() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        QTreeWidgetItem *nomina = groupNode(tree, 20);
        nomina->setExpanded(true);
        QCOMPARE(childCaptions(nomina),
                 (QStringList{"Empleados[https://nomina.example.com//empleados]",
                              "Borrable[https://x.example//r]"}));
        groupNode(tree, 30)->setExpanded(true);
        tree->setCurrentItem(endpointNode(nomina, 92));
        pressOnTree(tree, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(m_driver->dialogsSeen, QStringList());
        nomina = groupNode(tree, 20);
        QVERIFY(nomina->isExpanded());
        QCOMPARE(childCaptions(nomina),
                 QStringList{"Empleados[https://nomina.example.com//empleados]"});
        QCOMPARE(tree->currentItem(), nomina);
        QCOMPARE(rowCount(engine, QStringLiteral("SELECT COUNT(*) FROM GN_ZELTO WHERE COD_EMPR = "
                                                 "1 AND COD_ENDP = 92")),
                 0);
    }

    // A server that goes away while the explorer is open: expanding a group leaves it empty
    // with its expand button (the next expansion tries again) and the reason on its tool tip;
    // a command shows the connection's error; nothing waits for the server.
    void serverGoneGivesAClearError() {
        unload();
        const QString db = ServerProcess::initFreshDatabase(
            QStringLiteral("sqlite"), m_dir.filePath(QStringLiteral("gone.db")));
        ServerProcess gone;
        QVERIFY(gone.start(db));
        QTreeWidget *tree = loadOn(gone);
        QTreeWidgetItem *nomina = groupNode(tree, 20);
        nomina->setExpanded(true);
        QCOMPARE(nomina->childCount(), 1);
        gone.stop();

        QTreeWidgetItem *pagos = groupNode(tree, 10);
        pagos->setExpanded(true);
        QCOMPARE(pagos->childCount(), 0);
        QVERIFY(!pagos->isExpanded());
        QCOMPARE(pagos->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QVERIFY(!pagos->toolTip(0).isEmpty());
        QCOMPARE(m_driver->texts(), QStringList());

        tree->setCurrentItem(nomina->child(0));
        action("EliminarEndpoint")->trigger();
        QCOMPARE(m_driver->texts().size(), 1);
        QVERIFY2(
            m_driver->texts().constFirst().contains(QLatin1String("Non successful connection")),
            qPrintable(m_driver->texts().constFirst()));
        QCOMPARE(childCaptions(nomina),
                 QStringList{"Empleados[https://nomina.example.com//empleados]"});
        unload();
    }

    // A user's day through the menus: a new group and its permitted user chosen through the
    // capture dialog; an endpoint added with basic authentication and changed to a bearer token
    // from an endpoint picked through the lookup; its headers and nested elements built in the
    // structure editor's grids, with values from endpoints, the template after each navigator
    // click; a second endpoint added, edited and deleted; after the module is loaded again
    // everything is as it was left.
    void aUsersDay_data() { testsupport::ServerHarness::addEngineRows(); }
    void aUsersDay() {
        QFETCH(QString, engine);
        QTreeWidget *tree = load(engine);
        if (!tree)
            QSKIP("PostgreSQL is not installed here");
        const QString shot = QStringLiteral("day-%1-").arg(engine);

        // Every capture dialog of the day runs the search set up last.
        Capture capture;
        m_driver->scripts[QStringLiteral("Captura")] = acting([&](QDialog &d) { capture(d); });

        bool usersEnabled = false;
        QStringList users;
        m_driver->scripts[QStringLiteral("FrmCatalogoAPIs")] = acting([&](QDialog &d) {
            QVERIFY(!child<QGroupBox>(d, "GrpBxPermisos")->isEnabled());
            type(child<QWidget>(d, "DBECOD_GRUP"), QStringLiteral("70"));
            type(child<QWidget>(d, "DBENMB_GRUP"), QStringLiteral("Diario"));
            type(child<QWidget>(d, "DBMemo1"), QStringLiteral("Servicios del dia"));
            click(child<QAbstractButton>(d, "SpdBttnCrearGrupo"));
            usersEnabled = child<QGroupBox>(d, "GrpBxPermisos")->isEnabled();
            // The user through the grid's ellipsis: the incremental search on the name.
            auto *grid = child<QAbstractItemView>(d, "DBGrdPermisos");
            clickNav(d, "KNvgdrUsuarios", "INSERTAR");
            capture.look(QStringLiteral("Nombre"), QStringLiteral("ana"));
            ellipsis(grid, 0);
            clickNav(d, "KNvgdrUsuarios", "APLICAR");
            users = gridRows(grid, {0, 1});
            screenshot(d, shot + QStringLiteral("group-editor.png"));
            click(child<QAbstractButton>(d, "SpdBttnCancelar"));
        });
        tree->setCurrentItem(groupNode(tree, 20));
        groupNode(tree, 10)->setExpanded(true);
        action("CrearGrupodeAPIs")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        QVERIFY(usersEnabled);
        QCOMPARE(capture.offered, (QStringList{"ADMIN", "ANA", "LUIS"}));
        QCOMPARE(capture.found, QStringLiteral("Ana Pérez"));
        QCOMPARE(users, QStringList{QStringLiteral("ANA|Ana Pérez")});
        QCOMPARE(captions(tree), (QStringList{"40000:(Grande)", "70:(Diario)", "30:(Archivo)",
                                              "20:(Nómina)", "10:(Pagos)"}));
        // The rebuilt tree keeps what was expanded and selected.
        QVERIFY(groupNode(tree, 10)->isExpanded());
        QCOMPARE(groupNode(tree, 10)->childCount(), 2);
        QCOMPARE(tree->currentItem(), groupNode(tree, 20));
        QCOMPARE(row(engine, QStringLiteral("SELECT COD_USUA FROM GN_DUGIA WHERE COD_EMPR = 1 "
                                            "AND COD_GRUP = 70")),
                 QStringList{QStringLiteral("ANA")});

        m_driver->scripts[QStringLiteral("FrmEndpoint")] = acting([&](QDialog &d) {
            type(child<QWidget>(d, "DBECOD_ENDP"), QStringLiteral("95"));
            type(child<QWidget>(d, "DBENMB_ENDP"), QStringLiteral("Alta"));
            type(child<QWidget>(d, "DBEURL_ENDP"), QStringLiteral("https://diario.example.com"));
            type(child<QWidget>(d, "DBERES_ENDP"), QStringLiteral("/alta"));
            auto *auth = child<QComboBox>(d, "DBCmbBxAutorizacion");
            auth->setCurrentIndex(1);
            emit auth->activated(1);
            type(child<QWidget>(d, "DBEAUT_USUA"), QStringLiteral("diario"));
            type(child<QWidget>(d, "DBEAUT_PASS"), QStringLiteral("secreto"));
            type(child<QWidget>(d, "DBMemo1"), QStringLiteral("Alta de registros"));
            click(child<QAbstractButton>(d, "SpdBttnCrearGrupo"));
        });
        tree->setCurrentItem(groupNode(tree, 70));
        action("AdicionarEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(childCaptions(groupNode(tree, 70)),
                 QStringList{"Alta[https://diario.example.com//alta]"});
        QCOMPARE(row(engine, QStringLiteral("SELECT AUT_ENDP, AUT_USUA, AUT_UENP FROM GN_ZELTO "
                                            "WHERE COD_EMPR = 1 AND COD_ENDP = 95")),
                 (QStringList{"B", "diario", "N"}));

        // The token's endpoint picked through the lookup, searched by its name.
        QString tokenEndpoint;
        m_driver->scripts[QStringLiteral("FrmEndpoint")] = acting([&](QDialog &d) {
            auto *auth = child<QComboBox>(d, "DBCmbBxAutorizacion");
            auth->setCurrentIndex(2);
            emit auth->activated(2);
            click(child<QAbstractButton>(d, "DBChckBxUsaEndpoint"));
            capture.look(QStringLiteral("Nombre"), QStringLiteral("log"));
            click(child<QAbstractButton>(d, "KPFldItems"));
            tokenEndpoint = child<QLineEdit>(d, "DBEAUT_CNDP")->text();
            type(child<QWidget>(d, "DBEAUT_ITEM"), QStringLiteral("access_token"));
            screenshot(d, shot + QStringLiteral("endpoint-editor.png"));
            click(child<QAbstractButton>(d, "SpdBttnCrearGrupo"));
        });
        tree->setCurrentItem(endpointNode(groupNode(tree, 70), 95));
        action("EditarEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(capture.found, QStringLiteral("Login"));
        QCOMPARE(tokenEndpoint, QStringLiteral("1"));
        QCOMPARE(row(engine, QStringLiteral("SELECT AUT_ENDP, AUT_UENP, AUT_CNDP, AUT_ITEM, "
                                            "AUT_USUA FROM GN_ZELTO WHERE COD_EMPR = 1 AND "
                                            "COD_ENDP = 95")),
                 (QStringList{"R", "S", "1", "access_token", ""}));

        // The template of the demo endpoint with nested arrays, as the editor opens.
        QString text;
        m_driver->scripts[QStringLiteral("FrmRequestStruct")] =
            acting([&](QDialog &d) { text = child<QPlainTextEdit>(d, "MemoJSON")->toPlainText(); });
        tree->setCurrentItem(endpointNode(groupNode(tree, 10), 2));
        action("EstructuraEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        for (const char *member :
             {"\"nombre\"", "\"items\"", "\"codigo\"", "\"detalle\"", "\"valor\""})
            QVERIFY2(text.contains(QLatin1String(member)), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Content-Type")), qPrintable(text));

        // The new endpoint's structure, built in the grids; the template after each click of
        // the elements' navigator.
        QStringList templates;
        QStringList offeredParents;
        m_driver->scripts[QStringLiteral("FrmRequestStruct")] = acting([&](QDialog &d) {
            auto *pages = child<QTabWidget>(d, "PageControl1");
            auto *memo = child<QPlainTextEdit>(d, "MemoJSON");
            templates << memo->toPlainText();

            // A header whose value comes from an endpoint: in no template.
            auto *headers = child<QAbstractItemView>(d, "DBGrid1");
            clickNav(d, "KNvgdrHeader", "INSERTAR");
            typeCell(headers, 0, QStringLiteral("X-Origen"));
            pick(headers, 1, QStringLiteral("S-Cadena"));
            typeCell(headers, 3, QStringLiteral("Si"));
            capture.look(QStringLiteral("Endpoint"), QStringLiteral("emp"));
            ellipsis(headers, 4);
            clickNav(d, "KNvgdrHeader", "APLICAR");
            QCOMPARE(gridRows(headers, {0, 1, 3, 4}),
                     QStringList{QStringLiteral("X-Origen|S|S|Empleados")});
            screenshot(d, shot + QStringLiteral("structure-headers.png"));

            pages->setCurrentIndex(1);
            auto *elements = child<QAbstractItemView>(d, "DBGrid2");
            const auto element = [&](const QString &name, const QString &kind, const QString &value,
                                     const QString &parent, const QString &fromEndpoint) {
                clickNav(d, "KNvgdrElements", "INSERTAR");
                templates << memo->toPlainText();
                typeCell(elements, 1, name);
                pick(elements, 2, kind);
                if (!value.isEmpty())
                    typeCell(elements, 3, value);
                if (!parent.isEmpty()) {
                    capture.look(QStringLiteral("Nombre"), parent);
                    ellipsis(elements, 4);
                    offeredParents << capture.offered.join(QLatin1Char(','));
                }
                if (!fromEndpoint.isEmpty()) {
                    pick(elements, 5, QStringLiteral("Si"));
                    capture.look(QStringLiteral("Endpoint"), fromEndpoint);
                    ellipsis(elements, 6);
                }
                clickNav(d, "KNvgdrElements", "APLICAR");
                templates << memo->toPlainText();
            };
            // A container needs a value too (the template does not show it).
            element(QStringLiteral("cliente"), QStringLiteral("X-Extendido"), QStringLiteral("{}"),
                    {}, {});
            element(QStringLiteral("lineas"), QStringLiteral("A-Array"), QStringLiteral("[]"),
                    QStringLiteral("cli"), {});
            element(QStringLiteral("nombre"), QStringLiteral("S-Cadena"), QStringLiteral("Ana"),
                    QStringLiteral("cli"), {});
            element(QStringLiteral("origen"), QStringLiteral("S-Cadena"), {}, QStringLiteral("lin"),
                    QStringLiteral("emp"));
            auto *first = child<QWidget>(d, "KNvgdrElements")
                              ->findChild<QAbstractButton *>(QStringLiteral("PRIMERO"));
            clickNav(d, "KNvgdrElements", first->isEnabled() ? "PRIMERO" : "ULTIMO");
            templates << memo->toPlainText();
            screenshot(d, shot + QStringLiteral("structure-elements.png"));
            pages->setCurrentIndex(2);
            screenshot(d, shot + QStringLiteral("structure-request.png"));
        });
        tree->setCurrentItem(endpointNode(groupNode(tree, 70), 95));
        action("EstructuraEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        // Compared without the layout's blanks: the members and their nesting.
        QStringList compact;
        for (QString t : templates)
            compact << t.remove(QRegularExpression(QStringLiteral("\\s")));
        const QString withClient = QStringLiteral(R"({"cliente":{}})");
        const QString withLines = QStringLiteral(R"({"cliente":{"lineas":[{}]}})");
        const QString withName = QStringLiteral(R"({"cliente":{"lineas":[{}],"nombre":"Ana"}})");
        const QString whole =
            QStringLiteral(R"({"cliente":{"lineas":[{"origen":"Empleados"}],"nombre":"Ana"}})");
        // Opened, then each insert (the new row left alone) and post, then a move.
        QCOMPARE(compact, (QStringList{"{}", "{}", withClient, withClient, withLines, withLines,
                                       withName, withName, whole, whole}));
        // The parents offered: only the object and the array.
        QCOMPARE(offeredParents, (QStringList{"1", "1,2", "1,2"}));
        QCOMPARE(rowCount(engine, QStringLiteral("SELECT COUNT(*) FROM GN_DEAPI WHERE COD_EMPR = "
                                                 "1 AND COD_ENDP = 95 AND TYP_ITEM = 'E'")),
                 4);
        QCOMPARE(row(engine, QStringLiteral("SELECT NMB_ITEM, TYP_DATA, USE_ENDP, END_CODE FROM "
                                            "GN_DEAPI WHERE COD_EMPR = 1 AND COD_ENDP = 95 AND "
                                            "TYP_ITEM = 'H'")),
                 (QStringList{"X-Origen", "S", "S", "3"}));

        // A second endpoint added, edited and deleted.
        m_driver->scripts[QStringLiteral("FrmEndpoint")] = acting([&](QDialog &d) {
            type(child<QWidget>(d, "DBECOD_ENDP"), QStringLiteral("96"));
            type(child<QWidget>(d, "DBENMB_ENDP"), QStringLiteral("Baja"));
            type(child<QWidget>(d, "DBEURL_ENDP"), QStringLiteral("https://diario.example.com"));
            type(child<QWidget>(d, "DBERES_ENDP"), QStringLiteral("/baja"));
            type(child<QWidget>(d, "DBMemo1"), QStringLiteral("Baja de registros"));
            click(child<QAbstractButton>(d, "SpdBttnCrearGrupo"));
        });
        tree->setCurrentItem(groupNode(tree, 70));
        action("AdicionarEndpoint")->trigger();
        m_driver->scripts[QStringLiteral("FrmEndpoint")] = acting([&](QDialog &d) {
            type(child<QWidget>(d, "DBENMB_ENDP"), QStringLiteral("Retiro"));
            type(child<QWidget>(d, "DBERES_ENDP"), QStringLiteral("/retiro"));
            click(child<QAbstractButton>(d, "SpdBttnCrearGrupo"));
        });
        tree->setCurrentItem(endpointNode(groupNode(tree, 70), 96));
        action("EditarEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        // An edit does not refresh the tree: the node keeps the caption it was made with.
        QCOMPARE(childCaptions(groupNode(tree, 70)),
                 (QStringList{"Alta[https://diario.example.com//alta]",
                              "Baja[https://diario.example.com//baja]"}));
        QCOMPARE(row(engine, QStringLiteral("SELECT NMB_ENDP, RES_ENDP FROM GN_ZELTO WHERE "
                                            "COD_EMPR = 1 AND COD_ENDP = 96")),
                 (QStringList{"Retiro", "/retiro"}));
        tree->setCurrentItem(endpointNode(groupNode(tree, 70), 96));
        action("EliminarEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(childCaptions(groupNode(tree, 70)),
                 QStringList{"Alta[https://diario.example.com//alta]"});

        // Loaded again: everything as it was left.
        tree = load(engine);
        QCOMPARE(captions(tree).at(1), QStringLiteral("70:(Diario)"));
        groupNode(tree, 70)->setExpanded(true);
        QCOMPARE(childCaptions(groupNode(tree, 70)),
                 QStringList{"Alta[https://diario.example.com//alta]"});
        groupNode(tree, 10)->setExpanded(true);
        QCOMPARE(groupNode(tree, 10)->childCount(), 2);
        users.clear();
        m_driver->scripts[QStringLiteral("FrmCatalogoAPIs")] = acting([&](QDialog &d) {
            users = gridRows(child<QAbstractItemView>(d, "DBGrdPermisos"), {0, 1});
        });
        tree->setCurrentItem(groupNode(tree, 70));
        action("EditarGrupodeAPIs")->trigger();
        QCOMPARE(users, QStringList{QStringLiteral("ANA|Ana Pérez")});
        QStringList token;
        m_driver->scripts[QStringLiteral("FrmEndpoint")] = acting([&](QDialog &d) {
            token = QStringList{child<QComboBox>(d, "DBCmbBxAutorizacion")->currentText(),
                                child<QLineEdit>(d, "DBEAUT_CNDP")->text(),
                                child<QLineEdit>(d, "DBEAUT_ITEM")->text()};
        });
        tree->setCurrentItem(endpointNode(groupNode(tree, 70), 95));
        action("EditarEndpoint")->trigger();
        QCOMPARE(token, (QStringList{"R", "1", "access_token"}));
        text.clear();
        m_driver->scripts[QStringLiteral("FrmRequestStruct")] =
            acting([&](QDialog &d) { text = child<QPlainTextEdit>(d, "MemoJSON")->toPlainText(); });
        action("EstructuraEndpoint")->trigger();
        QCOMPARE(m_driver->texts(), QStringList());
        QCOMPARE(text, templates.constLast());
        QCOMPARE(rowCount(engine, QStringLiteral("SELECT COUNT(*) FROM GN_ZELTO WHERE COD_EMPR = "
                                                 "1 AND COD_ENDP = 96")),
                 0);
    }
};

QTEST_MAIN(TstGnZeltoExplorer)
#include "tst_gnzeltoexplorer.moc"
