// The notes form and the notes button against a real gnzelto-server on loopback, on SQLite and
// PostgreSQL, driven offscreen through the modal seam: who sees which note, numbering, the
// checks before saving, the alert rules, deleting with files, the mail step, a note changed by
// another user meanwhile, the button's picture, and screenshots of each tab and of the button.
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"

#include "notes/TFrmNotas.h"
#include "notes/TKNotas.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "controls/TKNavegador.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBEdit.h"
#include "selection/TDBCmbCodigoBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>
#include <memory>

using notes::TFrmNotas;
using notes::TKNotas;
using platform::MessageButton;
using platform::Variant;
using remote::SClientDataSet;
using remote::SDCOMConnection;

namespace {

// The title and field name feed each opening of the window: with the label "Grupo" and the value
// 10 the caption becomes "Prueba de Notas-Grupo-10". The field name is also the key column of the
// dataset in button().
const QString kForm = QStringLiteral("FrmPrueba");
const QString kTitle = QStringLiteral("Prueba de Notas");
const QString kField = QStringLiteral("COD_GRUP");

platform::Field &f(platform::DataSet *ds, const char *name) {
    return ds->FieldByName(QString::fromLatin1(name));
}

// Turns a refused post into its message so that a test can compare texts; an empty string means
// the post went through. Only platform::Exception is caught, so any other exception type leaves
// the test function.
QString postError(platform::DataSet *ds) {
    try {
        ds->Post();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QString();
}

// Finds a control by object name and type at any depth below o. A missing one ends the whole run
// through qFatal, which is why callers use the result without a null check.
template <typename T> T *child(QObject &o, const char *name) {
    T *c = o.findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

/// Records the file addresses the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it has to stay a slot
    // called open that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Runs the tests against one server per engine, started on first need and shared by the later
// tests, so data left by one test is still there for the next. Tests stay apart by using different
// form names. Most follow one path: connect() logs in, withNotes() opens the window and runs a
// script inside it, and exists() then asks from a new form what was saved.
class TstFrmNotas : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owns the server processes by engine name; server() hands out plain pointers that stay valid
    // until cleanupTestCase() clears the map.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    // Raised for each database asked for, so that two engines do not get the same file name:
    // notes-1.db, then notes-2.db.
    int m_files = 0;

    // Returns the running server of the engine, creating its database and process on the first
    // call. Null means that no database could be made; that result is not remembered, so the next
    // call tries again.
    ServerProcess *server(const QString &engine) {
        auto it = m_servers.find(engine);
        if (it != m_servers.end())
            return it->second.get();
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("notes-%1.db").arg(++m_files)));
        // An empty name is the sign of an engine that is not available, which the tests answer
        // with a skip. A server that fails to start is fatal instead.
        if (db.isEmpty())
            return nullptr;
        auto process = std::make_unique<ServerProcess>();
        if (!process->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
        // Stored only after a successful start, so an entry found in the map is one that has
        // started.
        return (m_servers[engine] = std::move(process)).get();
    }

    /// A logged-in connection of `user` to the engine's server; null when the engine is missing.
    std::unique_ptr<SDCOMConnection> connect(const QString &engine, const QString &user) {
        ServerProcess *s = server(engine);
        // The null is passed up to the test, because a skip has to be issued in the test function
        // itself.
        if (!s)
            return nullptr;
        auto conn = std::make_unique<SDCOMConnection>();
        QString refusal;
        // Zero is the only result taken as a login; any other value ends the run with the refusal
        // text, so the callers receive either null or a usable session.
        if (testsupport::openAndLogIn(*conn, s->url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")), user,
                                      &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        return conn;
    }

    /// Opens the notes of `form`/`value` as `user` and runs `script` on the shown window.
    static void withNotes(SDCOMConnection *conn, const QString &user, const QString &form,
                          const QString &value, const std::function<void(TFrmNotas &)> &script,
                          ScriptedDriver &driver) {
        // The entry stays in the driver after this function returns and holds script by reference,
        // so it may run only during this call. The next call, or a test that sets its own script,
        // replaces it before a window opens again.
        driver.scripts[QStringLiteral("FrmNotas")] = [&](QDialog &d) {
            // A failed QCOMPARE or QVERIFY in the script returns from the script only: the failure
            // is recorded, the dialog still ends as accepted and the test function goes on after
            // withNotes().
            script(static_cast<TFrmNotas &>(d));
            return int(QDialog::Accepted);
        };
        TFrmNotas frm;
        // A null value means the notes of the whole form, so the field name is left empty as well.
        // The test is for null, not for empty: an empty but non-null string would still pass the
        // field name.
        frm.PGenerarNotas(nullptr, conn, user, form, kTitle, value.isNull() ? QString() : kField,
                          QStringLiteral("Grupo"), value);
    }

    static bool exists(SDCOMConnection *conn, const QString &user, const QString &form,
                       const QString &value) {
        // Uses a form of its own for the question, so the answer cannot come from the rows that an
        // earlier window had loaded.
        TFrmNotas frm;
        return frm.PExistenNotas(nullptr, conn, user, form, value.isNull() ? QString() : kField,
                                 value, value);
    }

    /// Appends a note with a topic (and the type) and saves it; returns its number.
    static int addNote(TFrmNotas &frm, const QString &topic, const QString &tipo = "U") {
        // Works on the current dataset of the open window and leaves the cursor on the new row,
        // which lets a caller go on to edit it or to append files to it.
        frm.QryGnNotas->Append();
        f(frm.QryGnNotas, "TEM_NOTA").SetAsString(topic);
        f(frm.QryGnNotas, "TIP_ALER").SetAsString(tipo);
        const QString error = postError(frm.QryGnNotas);
        // A refused post is only logged; the number is read all the same, and the failure has to
        // show in what the caller checks afterwards.
        if (!error.isEmpty())
            qWarning("post: %s", qPrintable(error));
        // Read after the post, while the saved row is still the current one.
        return f(frm.QryGnNotas, "RMT_NOTA").AsInteger();
    }

    // Lists the topics in dataset order, trimmed so that blank padding does not matter in
    // comparisons. It moves the cursor and leaves it at the end.
    static QStringList topics(TFrmNotas &frm) {
        QStringList l;
        for (frm.QryGnNotas->First(); !frm.QryGnNotas->Eof(); frm.QryGnNotas->Next())
            l << f(frm.QryGnNotas, "TEM_NOTA").AsString().trimmed();
        return l;
    }

private slots:
    void initTestCase() {
        // If this fails, Qt Test runs none of the test functions, since the databases and the
        // registry file live in this directory.
        QVERIFY(m_dir.isValid());
        // Made up front because saving a picture does not create missing directories.
        QDir().mkpath(qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/screenshots"));
    }
    // Ends the servers here rather than in the destructor, while the temporary directory with
    // their databases still exists.
    void cleanupTestCase() { m_servers.clear(); }

    // Shared by the tests that run once per engine. Both rows are always present; the PostgreSQL
    // one turns into a skip when connect() returns null.
    void engines_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    // Own notes, generic notes of others, and another user's user note (even addressed to the
    // viewer) never; numbers 1, then max + 1 whatever the user and the key.
    void visibilityAndNumbering_data() { engines_data(); }
    // Builds up notes as two users under several keys and forms, collects the numbers in order of
    // creation, then reads back what each user sees.
    void visibilityAndNumbering() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // Not checked for null: admin has already shown that the engine is there.
        auto ana = connect(engine, QStringLiteral("ANA"));
        const QString form = kForm + engine.left(2);
        ScriptedDriver driver;
        QList<int> numbers;
        // Confirms the starting point, without which the numbers below would not begin at 1.
        QVERIFY(!exists(admin.get(), "ADMIN", form, QString()));
        withNotes(
            admin.get(), "ADMIN", form, "10",
            [&](TFrmNotas &frm) {
                QCOMPARE(frm.windowTitle(), kTitle + "-Grupo-10");
                // The operands of << are evaluated left to right in C++17, so "propia" is saved
                // first and gets 1, "general" gets 2.
                numbers << addNote(frm, "propia") << addNote(frm, "general", "G");
                frm.QryGnNotas->Append();
                // Left without an explicit type and addressed to ANA through USU_ALTE, to show
                // that being the addressee does not make the note visible to her.
                f(frm.QryGnNotas, "TEM_NOTA").SetAsString("para ana");
                f(frm.QryGnNotas, "USU_ALTE").SetAsString("ANA");
                frm.QryGnNotas->Post();
                numbers << f(frm.QryGnNotas, "RMT_NOTA").AsInteger();
            },
            driver);
        withNotes(
            admin.get(), "ADMIN", form, "11",
            [&](TFrmNotas &frm) { numbers << addNote(frm, "otra clave"); }, driver);
        withNotes(
            ana.get(), "ANA", form, "10",
            [&](TFrmNotas &frm) {
                // Of the three notes under key 10 ANA sees only the one of type G; "propia" and
                // "para ana" belong to ADMIN, and "otra clave" has another key.
                QCOMPARE(topics(frm), QStringList{"general"});
                numbers << addNote(frm, "de ana");
            },
            driver);
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) { numbers << addNote(frm, "de la forma"); }, driver);
        withNotes(
            admin.get(), "ADMIN", form + "X", QString(),
            [&](TFrmNotas &frm) { numbers << addNote(frm, "otra forma"); }, driver);
        // Key 10 gives 1 to 3, key 11 gives 4, ANA's note 5 and the note without a key 6: the
        // count runs on over users and keys. The form with the extra X has its own count and
        // starts again at 1.
        QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5, 6, 1}));

        withNotes(
            admin.get(), "ADMIN", form, "10",
            [&](TFrmNotas &frm) {
                // The mirror case: "de ana" is a user note of ANA, so ADMIN does not get it
                // although the form and key are the same.
                QCOMPARE(topics(frm), (QStringList{"propia", "general", "para ana"}));
            },
            driver);
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) { QCOMPARE(topics(frm), QStringList{"de la forma"}); }, driver);
        // For ANA key 10 holds the general note and her own. Key 11 and the whole form hold only
        // user notes of ADMIN, so the same question is answered with no.
        QVERIFY(exists(ana.get(), "ANA", form, "10"));
        QVERIFY(!exists(ana.get(), "ANA", form, "11"));
        QVERIFY(!exists(ana.get(), "ANA", form, QString()));
        QVERIFY(exists(admin.get(), "ADMIN", form, QString()));
    }

    // The form name and key value are LIKE patterns, upper-cased: the check finds the same notes
    // whether it can go through the index (a pattern that matches only itself) or not ('_' and
    // '%' are wildcards; PostgreSQL reads a backslash as an escape, SQLite as itself).
    void existenceWithPatterns_data() { engines_data(); }
    void existenceWithPatterns() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        // The x in FrmAxB is there to be matched by the underscore of FrmA_B. The first pair is
        // spelled out because the element type of the list is deduced from it.
        for (const auto &[form, value] : {std::pair{"FrmCaso", "abc"}, {"FrmAxB", "7"}})
            withNotes(
                admin.get(), "ADMIN", form, value, [&](TFrmNotas &frm) { addNote(frm, "nota"); },
                driver);
        const bool pg = engine == QLatin1String("postgresql");
        // Worked cases: "Frm%" with "abc" finds FrmCaso, while "FrmCas" has no wildcard and a mere
        // prefix is no match. The pattern a\bc reads as abc where the backslash escapes the b, so
        // it finds the note on PostgreSQL; on SQLite the backslash must itself be in the key, and
        // it is not.
        const struct {
            const char *form, *value;
            bool found;
        } cases[] = {
            {"frmcaso", "ABC", true}, {"FrmCaso", "abd", false}, {"FrmA_B", "7", true},
            {"FrmAxB", "_", true},    {"FrmAxB", "8", false},    {"Frm%", "abc", true},
            {"Frm%", "%", true},      {"FrmCas", "abc", false},  {"FrmCaso", "a\\bc", pg},
        };
        // The message names the form and the value, since a failure in a loop would otherwise not
        // tell which case it was.
        for (const auto &c : cases)
            QVERIFY2(exists(admin.get(), "ADMIN", c.form, c.value) == c.found,
                     qPrintable(QStringLiteral("%1 / %2").arg(c.form, c.value)));
    }

    // The checks in their order and with their texts; the row stays in edit, nothing is sent.
    void checksBeforeSave_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("priority");
        QTest::addColumn<bool>("topic");
        QTest::addColumn<QString>("message");
        // Built by hand instead of through engines_data() because each case is crossed with each
        // engine: three cases and two engines give six rows.
        for (const QString &e : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const QByteArray p = e.toLatin1() + ": ";
            // Date, priority and topic are all missing, so getting the date message proves that
            // this check comes before the other two.
            QTest::newRow(p + "alert without date or priority")
                << e << true << false << false << false
                << "No Existe Fecha de Control Para Cumplimiento de Alerta!!";
            QTest::newRow(p + "alert without priority")
                << e << true << true << false << true << "No Existe Prioridad de Alerta!!";
            // Date and priority are missing here too, but without an alert they are not asked for
            // and the topic message is the one that appears.
            QTest::newRow(p + "no topic") << e << false << false << false << false
                                          << "No Existe Tema/Objeto de NOTA/ALERTA!!!";
        }
    }
    void checksBeforeSave() {
        QFETCH(QString, engine);
        QFETCH(bool, alert);
        QFETCH(bool, date);
        QFETCH(bool, priority);
        QFETCH(bool, topic);
        QFETCH(QString, message);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        const QString form = QStringLiteral("FrmChecks") + engine.left(2);
        // The fields are filled in from the flags of the row, then one post is tried and has to
        // fail with the expected text.
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) {
                SClientDataSet *ds = frm.QryGnNotas;
                ds->Append();
                // Comes before the date and the priority, because switching the alert on sets
                // values of its own.
                if (alert)
                    f(ds, "ALE_NOTA").SetAsString("S");
                if (date)
                    f(ds, "FEC_ALER").SetAsDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
                // Leaving the field untouched would not do: turning on the alert fills in a
                // priority, so a missing one has to be made by clearing it afterwards.
                if (!priority)
                    f(ds, "PRI_ALER").Clear();
                if (topic)
                    f(ds, "TEM_NOTA").SetAsString("tema");
                QCOMPARE(postError(ds), message);
                // The refused row is still being inserted and has not entered the change log, so
                // the user can complete it and nothing is waiting to be sent.
                QCOMPARE(ds->State(), platform::DataSetState::Insert);
                QCOMPARE(ds->ChangeCount(), 0);
                // Drops the refused row so that the window does not close with it in edit.
                ds->Cancel();
            },
            driver);
        // Asks the server as well: no trace of the note may have reached it.
        QVERIFY(!exists(admin.get(), "ADMIN", form, QString()));
    }

    // Ticking "Alertas" sets the alert values and enables its controls; clearing it clears them.
    void alertSwitching_data() { engines_data(); }
    void alertSwitching() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        withNotes(
            admin.get(), "ADMIN", "FrmAlert" + engine.left(2), QString(),
            [&](TFrmNotas &frm) {
                SClientDataSet *ds = frm.QryGnNotas;
                // The simulated mouse clicks below need visible widgets.
                frm.show();
                ds->Append();
                // The values of a new note before any click: no alert, but MOS_NOTA already at S.
                QCOMPARE(f(ds, "ALE_NOTA").AsString(), QString("N"));
                QCOMPARE(f(ds, "MOS_NOTA").AsString(), QString("S"));
                auto *alertas = child<platform::DBCheckBox>(frm, "DBChckBxAlertas");
                auto *prioridad = child<selection::TDBCmbCodigoBox>(frm, "DBCmbBxPrioridad");
                auto *correo = child<platform::DBCheckBox>(frm, "DBChckBxCorreo");
                QVERIFY(!prioridad->isEnabled());
                // Clicks near the left edge, at half height, to hit the box itself; the middle of
                // a wide check box can lie outside the area that reacts.
                QTest::mouseClick(alertas, Qt::LeftButton, {}, QPoint(8, alertas->height() / 2));
                QCOMPARE(f(ds, "ALE_NOTA").AsString(), QString("S"));
                // Nobody has chosen a priority yet: ticking the alert presets code 1, which the
                // combo box shows as "Media".
                QCOMPARE(f(ds, "PRI_ALER").AsString(), QString("1"));
                QCOMPARE(f(ds, "MOS_NOTA").AsString(), QString("S"));
                QCOMPARE(f(ds, "COR_ALER").AsString(), QString("N"));
                QVERIFY(prioridad->isEnabled() && correo->isEnabled());
                QCOMPARE(prioridad->currentText(), QString("Media"));
                // Gives the date a value, so that finding it null after the second click proves
                // that it was cleared.
                f(ds, "FEC_ALER").SetAsDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
                QTest::mouseClick(correo, Qt::LeftButton, {}, QPoint(8, correo->height() / 2));
                // Makes the controls write their pending input to the record, so that COR_ALER can
                // be read while the row is still in edit.
                ds->UpdateRecord();
                QCOMPARE(f(ds, "COR_ALER").AsString(), QString("S"));
                // Unticks the alert, which has to undo the date, the priority and the mail mark in
                // one go.
                QTest::mouseClick(alertas, Qt::LeftButton, {}, QPoint(8, alertas->height() / 2));
                QCOMPARE(f(ds, "ALE_NOTA").AsString(), QString("N"));
                QVERIFY(f(ds, "FEC_ALER").IsNull());
                QVERIFY(f(ds, "PRI_ALER").IsNull());
                QCOMPARE(f(ds, "COR_ALER").AsString(), QString("N"));
                // Not a return to the start: MOS_NOTA was S on the new note and is N once an alert
                // has been switched on and off again.
                QCOMPARE(f(ds, "MOS_NOTA").AsString(), QString("N"));
                QVERIFY(!prioridad->isEnabled());
                // With a null priority nothing is selected in the combo box, as opposed to the
                // first item.
                QCOMPARE(prioridad->currentIndex(), -1);
                ds->Cancel();
            },
            driver);
    }

    // The mail goes out on every save of a note with mail on, before the row is applied; a
    // refused mail is shown and the note is still saved.
    void mailOnEverySave_data() { engines_data(); }
    void mailOnEverySave() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        QList<notes::AlertMailRequest> sent;
        QList<int> pendingAtSend;
        // Lets the sender reach the dataset of the open window; the script sets it before the
        // first post, and thus before the sender can run.
        TFrmNotas *current = nullptr;
        // Replaces the real mail step by one that records the request. An empty return means sent,
        // any other text is the reason for the refusal.
        TFrmNotas::setAlertMailSender([&](const notes::AlertMailRequest &r) {
            sent << r;
            // One pending change at this moment means that the row is already in the change log
            // but has not been applied to the server.
            pendingAtSend << current->QryGnNotas->ChangeCount();
            // The request has just been added, so size 2 is the second save: the first mail
            // succeeds and the second is refused.
            return sent.size() == 2 ? QStringLiteral("Imposible conectar") : QString();
        });
        // The sender is static and refers to locals of this function. Declared after them, the
        // guard runs before they are destroyed, also when a check fails.
        const auto restore = qScopeGuard([] { TFrmNotas::setAlertMailSender({}); });
        const QString form = "FrmMail" + engine.left(2);
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) {
                current = &frm;
                SClientDataSet *ds = frm.QryGnNotas;
                ds->Append();
                f(ds, "TEM_NOTA").SetAsString("Aviso");
                f(ds, "ALE_NOTA").SetAsString("S");
                f(ds, "FEC_ALER").SetAsDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
                f(ds, "COR_ALER").SetAsString("S");
                f(ds, "USU_ALTE").SetAsString("ANA");
                // Only the second description line is filled in, so the request must carry
                // lines[1] and leave lines[0] without a value.
                f(ds, "DES_NOT2").SetAsString("segunda");
                QCOMPARE(postError(ds), QString());
                // Saved again with no field changed: the mail depends on the save, not on what was
                // edited.
                ds->Edit();
                QCOMPARE(postError(ds), QString());
                // The second post had its mail refused, yet it raised no error and left no pending
                // change, so the row was applied.
                QCOMPARE(ds->ChangeCount(), 0);
            },
            driver);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(pendingAtSend, (QList<int>{1, 1}));
        QCOMPARE(sent.at(0).topic, QString("Aviso"));
        QCOMPARE(sent.at(0).alternateUser.trimmed(), QString("ANA"));
        // The priority was not set in this test: it comes from switching on the alert, and the
        // mail carries the text and not the code.
        QCOMPARE(sent.at(0).priority, QString("Media"));
        QCOMPARE(sent.at(0).lines[1].value_or(QString()), QString("segunda"));
        QVERIFY(!sent.at(0).lines[0].has_value());
        // One box for two saves: the mail that went out is silent and only the refusal is shown.
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes.at(0).text, QString("Imposible conectar"));
        QVERIFY(exists(admin.get(), "ADMIN", form, QString()));
    }

    // Deleting a note with files: No to the second question keeps both; Yes removes the files
    // from the last, then the note.
    void deleteWithFiles_data() { engines_data(); }
    void deleteWithFiles() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        const QString form = "FrmDelete" + engine.left(2);
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("informe.txt"));
        {
            // The inner scope closes the file, so that its content is on disk before the dialog is
            // asked to select it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // Answers the file dialog that BuscarArchivo() opens, by choosing the prepared file.
        driver.scripts[QStringLiteral("OpnDlgArchivo")] = [&](QDialog &d) {
            auto &dialog = static_cast<QFileDialog &>(d);
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        };
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) {
                addNote(frm, "con archivos");
                // Two ways to give a path: "uno" takes it from the file dialog, "dos" gets it
                // written straight into the field, with a path that does not exist on disk.
                for (const char *description : {"uno", "dos"}) {
                    frm.QryGnNfile->Append();
                    f(frm.QryGnNfile, "DES_FILE").SetAsString(description);
                    if (QLatin1String(description) == QLatin1String("uno"))
                        frm.BuscarArchivo();
                    else
                        f(frm.QryGnNfile, "RUT_FILE").SetAsString(path + "2");
                    QCOMPARE(postError(frm.QryGnNfile), QString());
                }
                QCOMPARE(frm.QryGnNfile->RecordCount(), 2);
                QStringList paths;
                for (frm.QryGnNfile->First(); !frm.QryGnNfile->Eof(); frm.QryGnNfile->Next())
                    paths << f(frm.QryGnNfile, "RUT_FILE").AsString().trimmed();
                // Sorted because the order of the file rows is not what is being checked.
                paths.sort();
                QCOMPARE(paths, (QStringList{path, path + "2"}));

                auto *nav = child<controls::TKNavegador>(frm, "KNvgdrNotas");
                // Forgets earlier messages, so that the indexes below count from the first
                // question of the deletion.
                driver.boxes.clear();
                int asked = 0;
                // Yes to the first question, No to the second.
                driver.answer = MessageButton::Yes;
                // ScriptedDriver gives the same answer to every question, so this wrapper counts
                // the boxes and answers Yes to the first and No from the second on. Dialogs and
                // the record of boxes still go through the inner driver.
                class Once : public platform::ModalDriver {
                public:
                    // A local class cannot use the variables of the function around it, hence the
                    // references passed in through the constructor.
                    ScriptedDriver &inner;
                    int &n;
                    Once(ScriptedDriver &d, int &count) : inner(d), n(count) {}
                    int runDialog(QDialog &d) override { return inner.runDialog(d); }
                    MessageButton messageBox(const platform::MessageBoxSpec &b) override {
                        inner.boxes << b;
                        return ++n == 1 ? MessageButton::Yes : MessageButton::No;
                    }
                } once(driver, asked);
                platform::setModalDriver(&once);
                nav->btnClick(controls::TKNavegador::Delete);
                // Put back before the block ends, because once is a local object and must not stay
                // installed after it is gone.
                platform::setModalDriver(&driver);
                QCOMPARE(driver.boxes.size(), 2);
                QCOMPARE(driver.boxes.at(0).text, QString("Desea Eliminar el Registro?"));
                QCOMPARE(driver.boxes.at(0).caption, kTitle);
                QCOMPARE(driver.boxes.at(0).icon, platform::MessageIcon::Question);
                QCOMPARE(driver.boxes.at(1).text,
                         QString("La nota seleccionada contiene archivos asociados que serán "
                                 "eliminados.\nDesea continuar?"));
                // The Yes to the first question has deleted nothing yet: after the No, the note
                // and both file rows are still there.
                QCOMPARE(frm.QryGnNotas->RecordCount(), 1);
                QCOMPARE(frm.QryGnNfile->RecordCount(), 2);

                // The file opens with the desktop's application, the path as it is.
                UrlRecorder recorder;
                // Takes over the file scheme, so that the test sees the address instead of
                // starting a desktop application.
                QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
                // AbrirArchivo() works on the current row, so the cursor is first placed on the
                // file with the known path.
                QVERIFY(frm.QryGnNfile->Locate("RUT_FILE", Variant(path)));
                frm.AbrirArchivo();
                // Removed before recorder goes out of scope, since the handler is registered by
                // pointer.
                QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
                QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(path)});

                driver.answer = MessageButton::Yes;
                // Both questions now get Yes, so the files and then the note are removed.
                nav->btnClick(controls::TKNavegador::Delete);
                QCOMPARE(frm.QryGnNotas->RecordCount(), 0);
            },
            driver);
        QVERIFY(!exists(admin.get(), "ADMIN", form, QString()));
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) {
                // With the note gone the window has no row from which to reach its files. The
                // query is therefore pointed by hand at note 1, the first number of this form,
                // with the form name in upper case, to prove that no file rows were left behind.
                frm.QryGnNfile->Close();
                frm.QryGnNfile->Params().ParamByName("PIN_RMT_NOTA").SetAsInteger(1);
                frm.QryGnNfile->Params().ParamByName("PST_FOR_NOTA").SetAsString(form.toUpper());
                frm.QryGnNfile->Open();
                QCOMPARE(frm.QryGnNfile->RecordCount(), 0);
            },
            driver);
    }

    // Another user changed or deleted the note meanwhile: the reconcile dialog reports it and
    // the note stays as typed; a topic longer than its column is cut at the column's width in
    // the edit itself, so what is saved is what is shown.
    void changedMeanwhile_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("deleted");
        for (const QString &e : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            QTest::newRow(qPrintable(e + ": changed")) << e << false;
            QTest::newRow(qPrintable(e + ": deleted")) << e << true;
        }
    }
    void changedMeanwhile() {
        QFETCH(QString, engine);
        QFETCH(bool, deleted);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // The same user on a second connection, because the note is a user note and would not be
        // visible to anyone else.
        auto other = connect(engine, QStringLiteral("ADMIN"));
        QStringList reported;
        const auto previous = SClientDataSet::CurrentUpdateErrorDialog();
        // The lambda given to SetUpdateErrorDialog captures nothing, so it reaches the list
        // through a static pointer that is set anew for each data row.
        static QStringList *sink = nullptr;
        sink = &reported;
        SClientDataSet::SetUpdateErrorDialog(
            [](platform::ReconcileError &error, platform::UpdateKind, platform::ReconcileAction) {
                *sink << error.Message();
                // Abort leaves the conflicting change pending, which is the state checked further
                // down.
                return platform::ReconcileAction::Abort;
            });
        // The dialog is a setting of the class and not of one dataset, so it is put back however
        // the test ends.
        const auto restore = qScopeGuard([&] { SClientDataSet::SetUpdateErrorDialog(previous); });
        ScriptedDriver driver;
        // The last character is 0 or 1 from the flag, as in FrmMeanwhilesq1, so that the two cases
        // on one engine do not meet each other's notes.
        const QString form = QStringLiteral("FrmMeanwhile%1%2").arg(engine.left(2)).arg(deleted);
        withNotes(
            admin.get(), "ADMIN", form, QString(),
            [&](TFrmNotas &frm) {
                frm.show();
                addNote(frm, "original");
                // A second driver is needed because the entry "FrmNotas" of the outer one is the
                // script that is running right now.
                ScriptedDriver inner;
                TFrmNotas second;
                bool applied = false;
                // Runs while the first window still holds the note as it was saved; the change or
                // deletion made here is what the first window will collide with.
                inner.scripts[QStringLiteral("FrmNotas")] = [&](QDialog &) {
                    if (deleted) {
                        second.QryGnNotas->Delete();
                    } else {
                        second.QryGnNotas->Edit();
                        f(second.QryGnNotas, "TEM_NOTA").SetAsString("del otro");
                        second.QryGnNotas->Post();
                    }
                    // No pending change left means that the server accepted it. Without this the
                    // conflict below would prove nothing.
                    applied = second.QryGnNotas->ChangeCount() == 0;
                    return int(QDialog::Accepted);
                };
                second.PGenerarNotas(nullptr, other.get(), "ADMIN", form, kTitle, QString(),
                                     QString(), QString());
                // Sends the dialogs of the rest of the test back to the outer driver.
                platform::setModalDriver(&driver);
                QVERIFY(applied);

                auto *tema = child<platform::DBEdit>(frm, "DBETEM_NOTA");
                tema->setFocus();
                // Selects the old topic so that the typing replaces it.
                tema->selectAll();
                // Ten characters more than the column holds. They are typed key by key, because
                // the limit is applied by the edit to user input: 60 typed, 50 kept.
                const QString typed = QString(60, QLatin1Char('m'));
                QTest::keyClicks(tema, typed);
                QCOMPARE(tema->text(), typed.left(50));
                // The conflict does not come back as an exception; it goes through the dialog set
                // above, which is why the number of reports is checked next.
                frm.QryGnNotas->Post();
                QCOMPARE(reported.size(), 1);
                // The row is back in edit with the typed text, and the change still counts as
                // pending instead of being lost.
                QVERIFY(frm.QryGnNotas->State() == platform::DataSetState::Edit);
                QCOMPARE(f(frm.QryGnNotas, "TEM_NOTA").AsString().trimmed(), typed.left(50));
                QCOMPARE(frm.QryGnNotas->ChangeCount(), 1);
                // Two steps: the first leaves the edit, the second throws away the change that was
                // kept, so that the window closes with nothing left to send.
                frm.QryGnNotas->Cancel();
                frm.QryGnNotas->CancelUpdates();
            },
            driver);
    }

    // The button: its picture follows the record after a scroll and a post, the dataset's own
    // handlers still run first, and a click opens the record's notes.
    void button_data() { engines_data(); }
    void button() {
        QFETCH(QString, engine);
        auto admin = connect(engine, QStringLiteral("ADMIN"));
        if (!admin)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ScriptedDriver driver;
        const QString form = "FrmButton" + engine.left(2);
        // Gives record 20 a note and leaves record 10 without one, so that moving between them has
        // to change the picture.
        withNotes(
            admin.get(), "ADMIN", form, "20", [&](TFrmNotas &frm) { addNote(frm, "del veinte"); },
            driver);

        QWidget host;
        host.setObjectName(form);
        // Stands for the host form's own data: an in-memory dataset with the codes 10 and 20 that
        // is not connected to the server.
        platform::DataSet groups;
        // The display label, not the field name, is what later appears in the window caption.
        groups.AddField(kField, platform::FieldType::Int32).SetDisplayLabel("Grupo");
        groups.CreateDataSet();
        for (int code : {10, 20}) {
            groups.Append();
            f(&groups, "COD_GRUP").SetAsInteger(code);
            groups.Post();
        }
        groups.First();
        QStringList own;
        // Set before the button gets the dataset, to show that the button keeps the handlers it
        // finds and calls them.
        groups.AfterScroll = [&](platform::DataSet &) { own << "scroll"; };
        groups.AfterPost = [&](platform::DataSet &) { own << "post"; };
        auto *button = new TKNotas(&host);
        button->SetServidor(admin.get());
        button->SetUsuario("ADMIN");
        button->SetForma(form);
        button->SetTituloForma(kTitle);
        button->SetCampo(kField);
        // Attaching the dataset is enough to look up the current record, here 10, which has no
        // notes.
        button->SetDataSet(&groups);
        QStringList order;
        button->OnClick = [&] { order << "host"; };
        QVERIFY(!button->ShowsNotes());

        groups.Next();
        QVERIFY(button->ShowsNotes());
        groups.Prior();
        QVERIFY(!button->ShowsNotes());
        // Two moves, two entries: each scroll reached the host's handler exactly once.
        QCOMPARE(own, (QStringList{"scroll", "scroll"}));
        button->grab().save(qEnvironmentVariable("GNZELTO_BUILD_DIR") +
                            "/screenshots/notes-button-empty.png");

        // Replaces the script left by withNotes() above; it adds the first note of record 10 from
        // inside the window that the click opens.
        driver.scripts[QStringLiteral("FrmNotas")] = [&](QDialog &d) {
            auto &frm = static_cast<TFrmNotas &>(d);
            order << d.windowTitle();
            addNote(frm, "del diez");
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(button, Qt::LeftButton);
        // The host's click handler runs before the window opens, and the caption shows that the
        // window belongs to the current record, 10.
        QCOMPARE(order, (QStringList{"host", kTitle + "-Grupo-10"}));
        // No scroll or post has happened since the click, so the button looks again by itself once
        // the window has closed.
        QVERIFY(button->ShowsNotes());
        button->grab().save(qEnvironmentVariable("GNZELTO_BUILD_DIR") +
                            "/screenshots/notes-button-notes.png");

        // Saving a new record whose key has no notes has to clear the picture that record 10 had
        // left on.
        groups.Append();
        f(&groups, "COD_GRUP").SetAsInteger(30);
        groups.Post();
        QCOMPARE(own.last(), QString("post"));
        QVERIFY(!button->ShowsNotes());
        // A record whose key is null leaves the picture as it was.
        QVERIFY(groups.Locate(kField, Variant(std::int32_t(20))));
        QVERIFY(button->ShowsNotes());
        groups.Append();
        groups.Post();
        QVERIFY(f(&groups, "COD_GRUP").IsNull());
        QVERIFY(button->ShowsNotes());
        // Without a field of the whole form: none.
        QVERIFY(!button->ExistenNotas());

        // Campo without DataSet fails before anything opens.
        TKNotas lone(&host);
        lone.SetCampo(kField);
        // Forgets the windows opened earlier, so that an empty list afterwards means that Click()
        // failed before showing one.
        driver.dialogsSeen.clear();
        QVERIFY_THROWS_EXCEPTION(platform::Exception, lone.Click());
        QVERIFY(driver.dialogsSeen.isEmpty());
    }

    // The key value as text per field type.
    void keyValueText_data() {
        // The field type travels as an int, which Qt Test can store without registering the enum,
        // and is cast back in the test.
        QTest::addColumn<int>("type");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("text");
        using T = platform::FieldType;
        QTest::newRow("small integer") << int(T::Int16) << Variant(std::int16_t(-7)) << "-7";
        QTest::newRow("integer") << int(T::Int32) << Variant(std::int32_t(120)) << "120";
        QTest::newRow("float") << int(T::Float) << Variant(2.5) << "2,5";
        QTest::newRow("string") << int(T::String) << Variant(QStringLiteral("Ab c")) << "Ab c";
        // A time of exactly midnight is left out of the text, while any other time is added after
        // the date, as the next row shows.
        QTest::newRow("midnight") << int(T::DateTime)
                                  << Variant(QDateTime(QDate(2026, 2, 3), QTime(0, 0)))
                                  << "03/02/2026";
        QTest::newRow("date and time")
            << int(T::DateTime) << Variant(QDateTime(QDate(2026, 2, 3), QTime(14, 5, 9)))
            << "03/02/2026 14:05:09";
        // A type without a rule of its own gives an empty text and not an error.
        QTest::newRow("large integer: other") << int(T::Int64) << Variant(std::int64_t(5)) << "";
    }
    void keyValueText() {
        QFETCH(int, type);
        QFETCH(Variant, value);
        QFETCH(QString, text);
        platform::FormatSettings &fs = platform::FormatSettings::global();
        // The settings are global to the process, so a copy is kept and put back by the guard even
        // when the comparison fails.
        const platform::FormatSettings saved = fs;
        // Starts from the defaults and changes only the decimal sign, so that the expected "2,5"
        // does not depend on the machine or on an earlier test.
        fs = platform::FormatSettings();
        fs.decimalSeparator = QLatin1Char(',');
        const auto restore = qScopeGuard([&] { fs = saved; });
        platform::DataSet ds;
        // Only the string field needs a length; the others get 0.
        ds.AddField("K", platform::FieldType(type),
                    type == int(platform::FieldType::String) ? 10 : 0);
        ds.CreateDataSet();
        ds.Append();
        f(&ds, "K").SetValue(value);
        ds.Post();
        QCOMPARE(TKNotas::KeyValueText(f(&ds, "K")), text);
    }

    // The print button hands the listed notes to the print library: a PDF whose pages render,
    // with the notes' text, opened with the desktop's viewer.
    void printsToPdf() {
        // Both tools come from outside the project, so their absence skips the test instead of
        // failing it.
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty() ||
            QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("poppler-utils is not installed (scripts/install-deps.sh)");
        auto admin = connect(QStringLiteral("sqlite"), QStringLiteral("ADMIN"));
        ScriptedDriver driver;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const auto unset =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        withNotes(
            admin.get(), "ADMIN", "FrmPrint", "7",
            [&](TFrmNotas &frm) {
                addNote(frm, "Primera nota impresa");
                // addNote() has left the cursor on the saved note, so the detail line is added to
                // that one before the second note exists.
                frm.QryGnNotas->Edit();
                f(frm.QryGnNotas, "DES_NOT1").SetAsString("Linea de detalle");
                frm.QryGnNotas->Post();
                addNote(frm, "Segunda nota", "G");
                frm.Imprimir();
            },
            driver);
        // The print step is seen only through the address it asks the desktop to open; exactly one
        // is expected, and it leads to the PDF.
        QCOMPARE(recorder.opened.size(), 1);
        const QString pdf = recorder.opened.at(0).toLocalFile();
        // The PDF lies outside the temporary directory of the test, or may do so, and is therefore
        // deleted on every way out.
        const auto remove = qScopeGuard([&] { QFile::remove(pdf); });
        QProcess render;
        // Renders only page 1, at 40 dpi, as proof that the file can be drawn. pdftoppm adds the
        // page number to the given prefix, which makes notes-print-1.png.
        render.start("pdftoppm",
                     {"-png", "-r", "40", "-f", "1", "-l", "1", pdf,
                      qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots/notes-print"});
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        QVERIFY(
            QFileInfo(qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots/notes-print-1.png")
                .size() > 0);
        QProcess text;
        // The dash sends the text to standard output, from where it is read without another file.
        text.start("pdftotext", {pdf, "-"});
        QVERIFY(text.waitForFinished(60000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        // All the text taken from the PDF is the failure message, so a missing note can be looked
        // up directly in the test log.
        QVERIFY2(out.contains("Primera nota impresa") && out.contains("Segunda nota") &&
                     out.contains("Linea de detalle"),
                 qPrintable(out));
    }

    // The window's tabs as they look, with a note on screen.
    void screenshots() {
        auto admin = connect(QStringLiteral("sqlite"), QStringLiteral("ADMIN"));
        ScriptedDriver driver;
        const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots/";
        withNotes(
            admin.get(), "ADMIN", "FrmShots", "10",
            [&](TFrmNotas &frm) {
                SClientDataSet *ds = frm.QryGnNotas;
                ds->Append();
                f(ds, "DES_NOT1").SetAsString("Revisar el contrato del grupo");
                f(ds, "DES_NOT2").SetAsString("Llamar al proveedor");
                f(ds, "ALE_NOTA").SetAsString("S");
                f(ds, "FEC_ALER").SetAsDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
                f(ds, "LIT_NOTA").SetAsString("Texto libre de la nota.\nSegunda línea.");
                ds->Post();
                frm.QryGnNfile->Append();
                f(frm.QryGnNfile, "DES_FILE").SetAsString("Contrato");
                // Only the row is needed for the picture; the file is not opened, so the path does
                // not have to exist.
                f(frm.QryGnNfile, "RUT_FILE").SetAsString("/srv/documentos/contrato.pdf");
                frm.QryGnNfile->Post();
                frm.show();
                auto *tabs = child<QTabWidget>(frm, "PgCntrlNotas");
                // In the order of the tabs, since the index of the loop selects both the tab and
                // the file name.
                const char *names[] = {"notes-form-notas.png", "notes-form-texto.png",
                                       "notes-form-archivos.png"};
                for (int i = 0; i < 3; ++i) {
                    tabs->setCurrentIndex(i);
                    QVERIFY(frm.grab().save(dir + QLatin1String(names[i])));
                }
                // Switches the window to its grid view for the last picture, after the three tabs
                // have been taken.
                frm.CambiarVista();
                QVERIFY(frm.grab().save(dir + "notes-form-grid.png"));
            },
            driver);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because classes with Q_OBJECT are defined in this source and not in a header.
QTEST_MAIN(TstFrmNotas)
#include "tst_frmnotas.moc"
