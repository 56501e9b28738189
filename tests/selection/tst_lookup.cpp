// The lookup button and its capture dialog against a real gnzelto-server on loopback (SQLite and
// PostgreSQL): the parametrization check and the registration of validated lookups, typed values
// checked on the server, the capture's empty open, incremental search (quotes and % are plain
// characters), the title-count message, write-back with the destination field's tag restored,
// and double-click. Dialogs and message boxes go through the scripted modal driver.
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "controls/TTandorDBgrid.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "selection/TCaptura.h"
#include "selection/TKPField.h"
#include "selection/TKSDBQbe.h"
#include "selection/TKsCmbCodigo.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using platform::FieldType;
using platform::Variant;
using selection::TCaptura;
using selection::TKPField;

namespace {

// makeLookup hands these two constants over as two separate lines of the SQL property. The blanks
// at their ends are part of the text, so a lookup built from them also has to cope with padded
// lines.
const QString kEndpoints = QStringLiteral("Select COD_ENDP, NMB_ENDP, URL_ENDP from GN_ZELTO     ");
const QString kCompany1 = QStringLiteral(" where COD_EMPR = 1     ");

// Keeps the order of the list, so comparing the result with an expected list checks wording, order
// and number of boxes at once. An empty list means that no box was shown.
QStringList texts(const QList<platform::MessageBoxSpec> &boxes) {
    QStringList out;
    for (const auto &b : boxes)
        out.append(b.text);
    return out;
}

// A form's destination dataset: an in-memory table with the columns a lookup writes into.
struct Destination {
    // The form must be declared before ds, because members are initialised in declaration order
    // and the dataset takes the form in its constructor. A QPointer turns null if something else
    // destroys the form first, for example the application that adopted it.
    QPointer<QWidget> form = new QWidget;
    platform::DataSet &ds = *new platform::DataSet(QStringLiteral("QryDestino"), form);
    Destination() {
        form->setObjectName(QStringLiteral("FrmDestino"));
        // The display label, not the field name, is what the refusal message shows:
        // validatedLookup expects "[Endpoint]" in it.
        ds.AddField(QStringLiteral("AUT_CNDP"), FieldType::Int32).SetDisplayLabel("Endpoint");
        ds.AddField(QStringLiteral("NMB_CNDP"), FieldType::String, 60);
        ds.AddField(QStringLiteral("NMB_GRUP"), FieldType::String, 60);
        ds.CreateDataSet();
        // One posted row, 7 and "antes", is the starting state that the expected values refer to;
        // NMB_GRUP stays unset. After Post the dataset is browsing, so a test that writes calls
        // Edit first, and the "browsing" row of writeBack relies on not doing so.
        ds.Append();
        ds.FieldByName(QStringLiteral("AUT_CNDP")).SetAsInteger(7);
        ds.FieldByName(QStringLiteral("NMB_CNDP")).SetAsString(QStringLiteral("antes"));
        ds.Post();
    }
    // Deleting a null pointer does nothing, so this also holds when the form is already gone. The
    // dataset is not deleted by name here; it was created with the form as its second argument.
    ~Destination() { delete form.data(); }
    platform::Field &field(const char *name) { return ds.FieldByName(QLatin1String(name)); }
};

// Builds a complete lookup on the form. Variables and Destino pair up by position: COD_ENDP goes
// to AUT_CNDP and NMB_ENDP to NMB_CNDP, so a test that replaces one list normally has to replace
// the other. Validate keeps its default of false; tests that want registration set it before
// Conectar_Eventos. A null conn will do where no query is run.
TKPField *makeLookup(QWidget &form, const QString &name, platform::DataSet *ds,
                     remote::DCOMConnection *conn) {
    auto *kp = new TKPField(&form);
    kp->setObjectName(name);
    kp->SetDataSet(ds);
    kp->SetServidor(conn);
    kp->SetDataBaseName(QStringLiteral("GNZELTO"));
    kp->SetSQL({kEndpoints, kCompany1});
    kp->SetVariables({QStringLiteral("COD_ENDP"), QStringLiteral("NMB_ENDP")});
    kp->SetDestino({QStringLiteral("AUT_CNDP"), QStringLiteral("NMB_CNDP")});
    return kp;
}

// Finds a control by type and object name. A missing one ends the whole run through qFatal instead
// of failing one row, so the result can be used without a null check. The names are those of the
// dialog's controls and must change together with them.
template <class T> T *child(QDialog &d, const char *name) {
    T *w = d.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no %s in the dialog", name);
    return w;
}

QString current(remote::SClientDataSet &ds, const char *column) {
    return ds.FieldByName(QLatin1String(column)).AsString();
}

// A dialog script that checks with QCOMPARE (which returns from the function on failure) and
// sets the modal result; Rejected unless it says otherwise.
template <class F> ScriptedDriver::Script script(F body) {
    // The body returns void because the test macros expand to a plain return; the dialog result
    // therefore travels through the reference. If a check fails halfway, the wrapper still returns
    // whatever result held by then and the modal call can end. The body is copied into the script,
    // but what it captured by reference must outlive the dialog.
    return [body](QDialog &d) {
        int result = QDialog::Rejected;
        body(d, result);
        return result;
    };
}

} // namespace

// Servers and connections are started once per engine and shared by the tests, while the
// application and the error list are new for each data row. Tests therefore must not leave changed
// rows behind on the server: those that edit work on the in-memory Destination and cancel. The
// usual path is to set up a lookup on a Destination, trigger it by an assignment or by a TCaptura
// call, and compare the fields, the message boxes and the errors afterwards.
class TstLookup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The connection is declared after the server so that it is also destroyed before it, as
    // members go in reverse order.
    struct Engine {
        std::unique_ptr<ServerProcess> server;
        std::unique_ptr<remote::SDCOMConnection> conn;
    };
    // Keyed by engine name. References to map elements stay valid when other engines are added,
    // which connection() relies on while it fills an entry.
    std::map<QString, Engine> engines;
    std::unique_ptr<platform::Application> app;
    QStringList errors; // what the application's exception handler received

    // The logged-in connection to a server of the engine, started on first use with the demo
    // data and two groups whose names hold a quote and a percent sign.
    remote::SDCOMConnection *connection(const QString &engine) {
        // The lookup creates an empty entry for an engine not seen before. A set conn is the sign
        // that the engine is ready; without it the whole start is run, so an engine that could not
        // be prepared is tried again on the next call.
        Engine &e = engines[engine];
        if (e.conn)
            return e.conn.get();
        const QString db =
            ServerProcess::initFreshDatabase(engine, dir.filePath(engine + QStringLiteral(".db")));
        // An empty database name is the one failure reported by a null return, which CONNECTION
        // turns into a skipped test. The later failures, server start and login, end the run.
        if (db.isEmpty())
            return nullptr;
        e.server = std::make_unique<ServerProcess>();
        if (!e.server->start(db))
            qFatal("server did not start: %s", qPrintable(e.server->log()));
        // Set only once the server runs. The login uses a registry file of its own per engine, so
        // the two engines do not share stored settings, and a return other than 0 counts as
        // failure.
        e.conn = std::make_unique<remote::SDCOMConnection>();
        if (testsupport::openAndLogIn(*e.conn, e.server->url(),
                                      dir.filePath(engine + QStringLiteral("-registry.ini"))) != 0)
            qFatal("login failed");
        // The extra groups go in through the server's own provider rather than by SQL. The
        // parameter limits the dataset to company 1, and the new rows carry the same COD_EMPR, so
        // the queries with COD_EMPR = 1 find them.
        remote::SClientDataSet groups(QStringLiteral("SClntGnGiapi"));
        groups.SetRemoteServer(e.conn.get());
        groups.SetProviderName(QStringLiteral("SPrvdrGnGiapi"));
        groups.Params().CreateParam(FieldType::Int16, QStringLiteral("P_COD_EMPR")).SetAsInteger(1);
        groups.Open();
        // Other tests depend on these exact codes and names. "100% Pagos" must not be found by the
        // value "100%", which it would be if % acted as a wildcard, and code 40 must not be
        // reached by typing "4".
        const QList<std::pair<int, QString>> extra{{40, QStringLiteral("O'Brien y socios")},
                                                   {50, QStringLiteral("100% Pagos")}};
        for (const auto &[code, name] : extra) {
            groups.Append();
            groups.FieldByName(QStringLiteral("ACT_USUA")).SetAsString(QStringLiteral("ADMIN"));
            groups.FieldByName(QStringLiteral("ACT_HORA"))
                .SetAsDateTime(QDateTime::currentDateTime());
            groups.FieldByName(QStringLiteral("ACT_ESTA")).SetAsString(QStringLiteral("A"));
            groups.FieldByName(QStringLiteral("COD_EMPR")).SetAsInteger(1);
            groups.FieldByName(QStringLiteral("COD_GRUP")).SetAsInteger(code);
            groups.FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(name);
            groups.FieldByName(QStringLiteral("DES_GRUP")).SetAsString(name);
            groups.FieldByName(QStringLiteral("IND_ACTI")).SetAsString(QStringLiteral("A"));
            groups.Post();
        }
        return e.conn.get();
    }

// Declares conn in the test function itself and may skip it, so it must stand as a statement of
// its own at the top level of a test, not under an if or in a helper. The tests use it before
// creating the driver and the form, so a skipped row has set up nothing.
#define CONNECTION(engine)                                                                         \
    remote::SDCOMConnection *conn = connection(engine);                                            \
    if (!conn)                                                                                     \
        GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Set before any test can call connection() and start a server process, as the environment
        // of a child process is taken when it starts.
        qputenv("GNZELTO_SUITE_DIR", dir.filePath("suite").toUtf8());
    }

    void init() {
        // The assignment builds the new application first and destroys the previous one after
        // that. Each row thus starts with terminated() false and without forms adopted by an
        // earlier row.
        app = std::make_unique<platform::Application>();
        errors.clear();
        // Collects exceptions that reach the application's handler, such as one thrown while a
        // dialog button is handled. An exception that propagates out of a direct assignment is not
        // seen here; the tests catch that one themselves.
        app->setExceptionHandler(
            [this](const std::exception &e) { errors.append(platform::exceptionMessage(e)); });
    }
    void cleanup() {}

    void cleanupTestCase() {
        // Each connection is dropped while its server is still running. Entries of engines that
        // were never started hold null pointers, for which reset does nothing.
        for (auto &[name, e] : engines) {
            e.conn.reset();
            e.server.reset();
        }
    }

    void created() {
        TKPField kp;
        // The blanks around the default title are part of the expected value.
        QCOMPARE(kp.Titulo(), QStringLiteral(" Lista de Valores "));
        QCOMPARE(kp.size(), QSize(24, 21));
        QVERIFY(!kp.icon().isNull());
        QVERIFY(!kp.Validate());
        QVERIFY(!kp.AbortOnError());
        // The properties by name, as forms and translation reach them.
        QVERIFY(kp.setProperty("SQL", QStringList{"Select 1"}));
        // setProperty returns true only for a property declared in the class; a misspelt name
        // would create a dynamic property and return false. Reading the value back through the
        // getter shows that the property and the method share the same list.
        QCOMPARE(kp.SQL(), QStringList{"Select 1"});
        // Each list gets a value first, so that one which Inicializar did not clear would show up
        // in the check below.
        kp.SetVariables({"A"});
        kp.SetTitulos({"T"});
        kp.SetValores({"V"});
        kp.SetDestino({"D"});
        kp.Inicializar();
        QVERIFY(kp.SQL().isEmpty() && kp.Variables().isEmpty() && kp.Destino().isEmpty() &&
                kp.Titulos().isEmpty() && kp.Valores().isEmpty());
    }

    // The check runs in order and stops at the first fault; a faulty lookup asks the
    // application to terminate and is not registered.
    void parametrization_data() {
        // "change" is a key that the test body translates into one altered setting; "message" is
        // the complete text of the one expected box, with an empty text meaning that the lookup is
        // accepted.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        // Common start of several messages. The blanks and the \r are compared literally, so any
        // change to the wording in the component has to be repeated here.
        const QString p =
            QStringLiteral(" Error en parametrización de componente [KPFldEndpoint] ");
        QTest::newRow("all set") << ""
                                 << "";
        QTest::newRow("no database name")
            << "db"
            << " Error pendiente definir nombre de base de datos en [KPFldEndpoint]";
        QTest::newRow("no dataset") << "ds"
                                    << " Error pendiente definir query destino en [KPFldEndpoint]";
        QTest::newRow("counts differ")
            << "count" << p + "número de campos en variables y destino deben ser iguales ";
        QTest::newRow("no variables")
            << "empty" << p + "campos en variables y destino no definidos ";
        QTest::newRow("unknown destination")
            << "field" << p + "\r el campo [NO_EXISTE] no fue encontrado en query [QryDestino]";
        QTest::newRow("alias with a point")
            << "alias" << p + "\r caracter [.] no valido en propiedad [AliasName] ";
        QTest::newRow("plain alias") << "alias ok"
                                     << "";
    }
    void parametrization() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        ScriptedDriver driver;
        Destination d;
        app->adopt(d.form.data());
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldEndpoint"), &d.ds, nullptr);
        // The altered settings below must all be in place before Conectar_Eventos, which is where
        // the check and the registration take place. No server connection is needed, since nothing
        // is assigned to the fields.
        kp->SetValidate(true);
        // A name made of blanks has to count as missing, just like an empty one.
        if (change == "db")
            kp->SetDataBaseName(QStringLiteral("   "));
        if (change == "ds")
            kp->SetDataSet(nullptr);
        // One destination against the two variables from makeLookup, so 2 and 1 differ.
        if (change == "count")
            kp->SetDestino({QStringLiteral("AUT_CNDP")});
        // Both lists are emptied together: 0 and 0 are equal, so the check of the counts passes
        // and the one for undefined fields is reached. Emptying one list alone would give the
        // message about differing counts.
        if (change == "empty") {
            kp->SetVariables({});
            kp->SetDestino({});
        }
        // The first destination exists and only the second is wrong, yet AUT_CNDP must keep tag 0:
        // a faulty lookup connects none of its fields. The blanks around the name are absent from
        // the expected message, so the name is trimmed before the search.
        if (change == "field")
            kp->SetDestino({QStringLiteral("AUT_CNDP"), QStringLiteral(" NO_EXISTE ")});
        if (change == "alias")
            kp->SetAliasField(QStringLiteral("A.B"));
        // Blanks around an alias are accepted; the point in "A.B" is what gets refused.
        if (change == "alias ok")
            kp->SetAliasField(QStringLiteral(" A "));
        kp->Conectar_Eventos();
        if (message.isEmpty()) {
            QVERIFY(driver.boxes.isEmpty());
            // Registered lookups are numbered from 1, and the destination field carries the same
            // number in its tag. Tag 0 stands for a field without a lookup. The count of 1 also
            // shows that nothing is left from the previous row.
            QCOMPARE(TKPField::RegisteredCount(), 1);
            QCOMPARE(TKPField::RegisteredLookup(1), kp);
            QCOMPARE(d.field("AUT_CNDP").Tag(), 1);
            QVERIFY(!app->terminated());
        } else {
            // Exactly one box: the check ends at its first fault. This comparison also guarantees
            // that boxes[0] exists for the next line.
            QCOMPARE(texts(driver.boxes), QStringList{message});
            QCOMPARE(driver.boxes[0].icon, platform::MessageIcon::Error);
            QVERIFY(app->terminated());
            QCOMPARE(TKPField::RegisteredLookup(1), nullptr);
            QCOMPARE(d.field("AUT_CNDP").Tag(), 0);
        }
    }

    void registrationLimit_data() {
        QTest::addColumn<int>("lookups");
        QTest::newRow("30 register") << 30;
        QTest::newRow("the 31st is refused") << 31;
    }
    // Places one lookup more on the form than should be registered, each on a field of its own.
    // With 31 there are fields CAMPO1 to CAMPO32, lookups 1 to 31 ask for validation and lookup 32
    // does not.
    void registrationLimit() {
        QFETCH(int, lookups);
        ScriptedDriver driver;
        auto *form = new QWidget;
        app->adopt(form);
        auto *ds = new platform::DataSet(QStringLiteral("QryDestino"), form);
        for (int i = 1; i <= lookups + 1; ++i)
            ds->AddField(QStringLiteral("CAMPO%1").arg(i), FieldType::Int32);
        ds->CreateDataSet();
        for (int i = 1; i <= lookups + 1; ++i) {
            auto *kp = new TKPField(form);
            kp->setObjectName(QStringLiteral("KPFld%1").arg(i));
            kp->SetDataSet(ds);
            kp->SetDataBaseName(QStringLiteral("GNZELTO"));
            kp->SetVariables({QStringLiteral("COD_ENDP")});
            kp->SetDestino({QStringLiteral("CAMPO%1").arg(i)});
            kp->SetValidate(i <= lookups); // the last is never registered nor checked
        }
        // One call on a temporary lookup registers those of the whole form, so the call does not
        // have to come from a lookup that takes part. The temporary has Validate false by default
        // and is gone at the end of the statement.
        TKPField(form).Conectar_Eventos();
        // The count includes the lookup that was refused: with 31 lookups it is 31, although
        // CAMPO31 gets no handler.
        QCOMPARE(TKPField::RegisteredCount(), lookups);
        QCOMPARE(ds->FieldByName(QStringLiteral("CAMPO30")).Tag(), 30);
        // This is the field of the extra lookup without validation, CAMPO31 or CAMPO32, so its tag
        // stays 0 in both rows.
        QCOMPARE(ds->FieldByName(QStringLiteral("CAMPO%1").arg(lookups + 1)).Tag(), 0);
        if (lookups <= TKPField::MaxLookups) {
            QVERIFY(driver.boxes.isEmpty());
            QVERIFY(!app->terminated());
        } else {
            QCOMPARE(texts(driver.boxes),
                     QStringList{" Error se ha superado el máximo número \r de componentes lupa "
                                 "por aplicación [30]"});
            QVERIFY(app->terminated());
            QVERIFY(ds->FieldByName(QStringLiteral("CAMPO31")).OnValidate == nullptr);
        }
    }

    // A typed value is checked against the lookup query on the server.
    void validatedLookup_data() {
        // A refusal raises Abort whether abortOnError is set or not; the flag decides what stays
        // in the field. With "99" typed over 7, true keeps 7 and false leaves the field null.
        // LookUpValue remains "antes" in both cases, whereas an accepted null empties it.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("abortOnError");
        QTest::addColumn<QString>("kept");   // the field afterwards
        QTest::addColumn<QString>("lookUp"); // LookUpValue afterwards
        QTest::addColumn<bool>("refused");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            // Returns a pointer because a lambda with a deduced return type would return the
            // QTestData by value, and that class cannot be copied. Each row therefore starts with
            // *row(...), and the engine is already its first column.
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            *row("found") << "2" << false << "2"
                          << "Crear pago" << false;
            *row("not found, keeps the old value") << "99" << true << "7"
                                                   << "antes" << true;
            *row("not found, null") << "99" << false << ""
                                    << "antes" << true;
            *row("null accepted without a query") << "" << false << ""
                                                  << "" << false;
            *row("endpoint of another company") << "3" << true << "7"
                                                << "antes" << true;
        }
    }
    void validatedLookup() {
        QFETCH(QString, engine);
        QFETCH(QString, typed);
        QFETCH(bool, abortOnError);
        QFETCH(QString, kept);
        QFETCH(QString, lookUp);
        QFETCH(bool, refused);
        CONNECTION(engine);
        ScriptedDriver driver;
        Destination d;
        app->adopt(d.form.data());
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldEndpoint"), &d.ds, conn);
        kp->SetValidate(true);
        kp->SetAbortOnError(abortOnError);
        // Everything up to Conectar_Eventos is preparation. The blanks around the column name must
        // not prevent it from being found, and the starting value "antes" makes an untouched
        // LookUpValue different from an emptied one.
        kp->SetLookUpField(QStringLiteral(" NMB_ENDP "));
        kp->SetLookUpValue(QStringLiteral("antes"));
        kp->SetAliasField(QStringLiteral("Z"));
        // The table is called Z here, the same alias as in AliasField. emptyOpen counts three rows
        // in GN_ZELTO with and without the company condition, so the company excludes none of
        // them; the group condition is what can turn down a stored code such as 3.
        kp->SetSQL({QStringLiteral("Select Z.COD_ENDP, Z.NMB_ENDP from GN_ZELTO Z"),
                    QStringLiteral(" where Z.COD_EMPR = 1 and Z.COD_GRUP <> 20")});
        int assignSql = 0;
        // Counts how often the lookup is about to query. If the sender were wrong, the comparison
        // would leave the lambda before the increment, and the count checked at the end would be
        // off as well.
        kp->AssignSQL = [&](TKPField &sender) {
            QCOMPARE(&sender, kp);
            ++assignSql;
        };
        // The field's own handlers are assigned before Conectar_Eventos, so that the lookup finds
        // them and takes them over. They record the value they see, which shows both their order
        // and that they run after acceptance.
        QStringList ownHandlers;
        d.field("AUT_CNDP").OnValidate = [&](platform::Field &f) {
            ownHandlers.append("validate " + f.AsString());
        };
        d.field("AUT_CNDP").OnChange = [&](platform::Field &f) {
            ownHandlers.append("change " + f.AsString());
        };
        kp->Conectar_Eventos();
        // Registering again (another form calling it) keeps the field's own handlers, once each.
        kp->Conectar_Eventos();
        // An OnChange left on the field would run a second time, besides the call made by the
        // lookup.
        QVERIFY(!d.field("AUT_CNDP").OnChange); // the lookup calls it itself

        d.ds.Edit();
        // The check runs inside the assignment, so a refusal comes out of it as Abort. Clear is
        // used for the null case, which is not the same as assigning an empty text.
        try {
            if (typed.isEmpty())
                d.field("AUT_CNDP").Clear();
            else
                d.field("AUT_CNDP").SetAsString(typed);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here if
            // the value got in.
            QVERIFY(!refused);
        } catch (const platform::Abort &) {
            QVERIFY(refused);
        }
        QCOMPARE(d.field("AUT_CNDP").AsString(), kept);
        QCOMPARE(kp->LookUpValue(), lookUp);
        if (refused) {
            QCOMPARE(texts(driver.boxes), QStringList{" Valor para campo [Endpoint] no valido "});
            // Neither of the field's own handlers may hear of a value that was refused.
            QVERIFY(ownHandlers.isEmpty());
        } else {
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(texts(driver.boxes).join('|')));
            // Validation comes before change, each exactly once despite the double registration.
            // For typed "2" the list is "validate 2", "change 2"; for null, the part after the
            // blank is empty.
            QCOMPARE(ownHandlers, (QStringList{"validate " + typed, "change " + typed}));
        }
        QCOMPARE(assignSql, typed.isEmpty() ? 0 : 1);
        // The SQL lines are left as they were: a second check builds the same query.
        QCOMPARE(kp->SQL().size(), 2);
        // A second assignment on the same lookup, also after a refusal. If the first check had
        // left its condition in the SQL, the query for 1 would still ask for the earlier value as
        // well and find nothing.
        d.field("AUT_CNDP").SetAsString(QStringLiteral("1"));
        QCOMPARE(kp->LookUpValue(), QStringLiteral("Login"));
        QCOMPARE(d.field("AUT_CNDP").AsInteger(), 1);
        d.ds.Cancel();
    }

    // A text value with quotes or % is a value, never SQL; the condition goes after a
    // lower-case "where", or on a new line when there is none.
    void validatedText_data() {
        // The query is compared by exact value: "100%" finds nothing although "100% Pagos" exists.
        // The text x' OR '1'='1 is tried on the SQL without a where; pasted into the statement it
        // would make the condition true for every group, so "not found" shows that it was compared
        // as plain text.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            const QStringList where{QStringLiteral("Select NMB_GRUP from GN_GIAPI"),
                                    QStringLiteral("where COD_EMPR = 1")};
            const QStringList none{QStringLiteral("Select NMB_GRUP from GN_GIAPI")};
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            *row("quote") << where << "O'Brien y socios" << true;
            *row("percent") << where << "100% Pagos" << true;
            *row("percent is no wildcard") << where << "100%" << false;
            *row("quote that would end the text") << none << "x' OR '1'='1" << false;
            *row("no where clause") << none << "Bancos" << true;
        }
    }
    void validatedText() {
        QFETCH(QString, engine);
        QFETCH(QStringList, sql);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        CONNECTION(engine);
        ScriptedDriver driver;
        Destination d;
        app->adopt(d.form.data());
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldGrupo"), &d.ds, conn);
        // Replaces what makeLookup set with a single text column. Variables and Destino are
        // changed together so that their counts remain equal.
        kp->SetSQL(sql);
        kp->SetVariables({QStringLiteral("NMB_GRUP")});
        kp->SetDestino({QStringLiteral("NMB_GRUP")});
        kp->SetValidate(true);
        kp->SetAbortOnError(true);
        kp->Conectar_Eventos();
        d.ds.Edit();
        bool accepted = true;
        try {
            d.field("NMB_GRUP").SetAsString(typed);
        } catch (const platform::Abort &) {
            accepted = false;
        }
        QCOMPARE(accepted, found);
        QCOMPARE(errors, QStringList()); // no database error: the text never reached the SQL
        // A refusal shows its one message, an accepted value none. The SQL must come out as it
        // went in, including the statement that had no where line.
        QCOMPARE(driver.boxes.size(), found ? 0 : 1);
        QCOMPARE(kp->SQL(), sql);
        d.ds.Cancel();
    }

    // The dialog opens on the columns only, then lists every row (Tag 0) or asks the
    // query-by-example dialog first (any other Tag; cancelling it leaves the list empty).
    void emptyOpen_data() {
        // "rows" is what the list holds when the dialog is shown: 3 with tag 0, and 0 when the
        // query-by-example dialog was asked for and cancelled. A date format made of blanks is
        // replaced by dd/MM/yyyy, while the others pass through unchanged, even in the case of the
        // month letters.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("dateFormat"); // the application's short date format
        QTest::addColumn<QString>("qbeFormat");  // what the query-by-example button gets
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            *row("all rows") << " where COD_EMPR = 1" << 0 << 3 << "dd/mm/yyyy"
                             << "dd/mm/yyyy";
            *row("no where, no date format") << "" << 0 << 3 << "  "
                                             << "dd/MM/yyyy";
            *row("query by example cancelled") << " where COD_EMPR = 1" << 1 << 0 << "yyyy-mm-dd"
                                               << "yyyy-mm-dd";
        }
    }
    void emptyOpen() {
        QFETCH(QString, engine);
        QFETCH(QString, where);
        QFETCH(int, tag);
        QFETCH(int, rows);
        QFETCH(QString, dateFormat);
        QFETCH(QString, qbeFormat);
        CONNECTION(engine);
        // The format settings are shared by the whole process, so the old value is kept and put
        // back after the checks. They are changed after CONNECTION, so a skipped row does not
        // touch them.
        platform::FormatSettings &format = platform::FormatSettings::global();
        const QString savedFormat = format.shortDateFormat;
        format.shortDateFormat = dateFormat;
        ScriptedDriver driver;
        Destination d;
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldEndpoint"), &d.ds, conn);
        kp->SetSQL({QStringLiteral("Select COD_ENDP, NMB_ENDP from GN_ZELTO"), where});
        kp->SetTag(tag);
        kp->SetTitulo(QStringLiteral("Endpoints"));
        // A marker that no query would produce: finding it again after the call shows that
        // cancelling did not write to the list.
        kp->SetValores({QStringLiteral("sin cambio")});
        TCaptura captura;
        // No row count can be -1, so the comparison after the call also fails if the script never
        // ran or stopped before reading the count.
        int seen = -1;
        // Runs while the modal dialog is open, inside LlamarCapturaLupa. The dataset has to be
        // examined here, since it is closed again when the call returns.
        driver.scripts[QStringLiteral("Captura")] = script([&](QDialog &dlg, int &result) {
            auto *qbe = child<selection::TKSDBQbe>(dlg, "KSDBQbe1");
            QCOMPARE(qbe->formatoFecha(), qbeFormat);
            // The button's tag tells whether the lookup's SQL already has a condition: 1 with the
            // where line, 0 when that line is empty.
            QCOMPARE(qbe->tag(), where.isEmpty() ? 0 : 1);
            QVERIFY(qbe->sqlOrig().startsWith(QStringLiteral("Select COD_ENDP, NMB_ENDP")));
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Endpoints"));
            seen = captura.CdsTmp()->RecordCount();
            // With no row to take, accepting must be impossible.
            QCOMPARE(child<QPushButton>(dlg, "BitBtnAceptar")->isEnabled(), seen > 0);
            QVERIFY(child<QWidget>(dlg, "LblVersion")
                        ->property("text")
                        .toString()
                        .startsWith(QStringLiteral("Versión ") +
                                    QDate::currentDate().toString("yy") + ".0 "));
            // Double-clicking an empty grid does nothing.
            auto *grid = child<controls::TTandorDBgrid>(dlg, "DBGrid1");
            if (seen == 0) {
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton);
                return;
            }
            // This button closes the dialog without accepting. Its result is passed on so that the
            // call sees what the click produced and returns false.
            child<QPushButton>(dlg, "BitBtn2")->click();
            result = dlg.result();
        });
        QVERIFY(!captura.LlamarCapturaLupa(*kp));
        QCOMPARE(seen, rows);
        // The KQBE dialog gets no script, and the row counts on it ending as cancelled. It may
        // appear only with a tag other than 0, and before the capture, which is checked as the
        // last dialog seen.
        QCOMPARE(driver.dialogsSeen.contains(QStringLiteral("KQBE")), tag != 0);
        QCOMPARE(driver.dialogsSeen.last(), QStringLiteral("Captura"));
        QCOMPARE(kp->Valores(), QStringList{"sin cambio"}); // cancelled: left as it was
        // The replacement for a blank format is also stored in the global settings, not just given
        // to the button.
        QCOMPARE(format.shortDateFormat, qbeFormat);
        format.shortDateFormat = savedFormat;
        QVERIFY(!captura.CdsTmp()->Active());
        QVERIFY(errors.isEmpty());
    }

    // Incremental search: a text converted to the selected column's type, a case-insensitive
    // prefix match; a text that does not convert is undone without a message.
    void incrementalSearch_data() {
        // "column" is the position in the combo: 0 is the numeric COD_GRUP, 1 the text NMB_GRUP. A
        // number is matched as a whole: typing "4" does not go to code 40, and "30" reaches
        // Archivo on its second key. With "4x" the x does not convert, so the box returns to "4"
        // and the row stays.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // the search box afterwards
        QTest::addColumn<QString>("row");   // NMB_GRUP of the current row; empty: unmoved
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            *row("prefix, any case") << 1 << "nóm"
                                     << "nóm"
                                     << "Nómina";
            *row("quote") << 1 << "o'b"
                          << "o'b"
                          << "O'Brien y socios";
            *row("percent is a character") << 1 << "100%"
                                           << "100%"
                                           << "100% Pagos";
            *row("percent alone matches nothing") << 1 << "%"
                                                  << "%"
                                                  << "Pagos";
            *row("number") << 0 << "30"
                           << "30"
                           << "Archivo";
            *row("letters in a number column") << 0 << "4x"
                                               << "4"
                                               << "";
        }
    }
    void incrementalSearch() {
        QFETCH(QString, engine);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, row);
        CONNECTION(engine);
        ScriptedDriver driver;
        TCaptura captura;
        QStringList valores;
        driver.scripts[QStringLiteral("Captura")] = script([&](QDialog &dlg, int &) {
            auto *combo = child<selection::TKsCmbCodigo>(dlg, "CmbCampos");
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->maxVisibleItems(), 15);
            // The column is chosen before typing because its type decides how the text is
            // converted.
            combo->setCurrentIndex(column);
            auto *edit = child<QLineEdit>(dlg, "edtBusqueda");
            edit->setFocus();
            // Read after the column was chosen and before the first key, so that only a move
            // caused by typing counts as one.
            const QString before = current(*captura.CdsTmp(), "NMB_GRUP");
            for (const QChar ch : typed) // key by key, as typed (keyClicks is ASCII only)
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            QCOMPARE(edit->text(), shown);
            QCOMPARE(current(*captura.CdsTmp(), "NMB_GRUP"), row.isEmpty() ? before : row);
            // The value box copied into the search runs it again.
            auto *valor = child<QLineEdit>(dlg, "edtValor");
            valor->setText(QStringLiteral("ban"));
            // The button is put in its released state first, so that the click starts from there.
            child<QWidget>(dlg, "SpeedButton1")->setProperty("down", false);
            QTest::mouseClick(child<QWidget>(dlg, "SpeedButton1"), Qt::LeftButton);
            // "ban" is a prefix of Bancos in the name column. For the numeric column it does not
            // convert, so the copy is undone and the box keeps what was typed before.
            if (column == 1) {
                QCOMPARE(edit->text(), QStringLiteral("ban"));
                QCOMPARE(current(*captura.CdsTmp(), "NMB_GRUP"), QStringLiteral("Bancos"));
            } else { // letters for a number: the search text stays
                QCOMPARE(edit->text(), shown);
            }
            return;
        });
        // Calls the capture directly, without a lookup component. The script leaves the result at
        // Rejected, so the call is used here only for what happens while the dialog is open.
        captura.LlamarCaptura(conn, nullptr,
                              {QStringLiteral("Select COD_GRUP, NMB_GRUP from GN_GIAPI")},
                              {QStringLiteral("COD_GRUP")}, {}, valores, {}, QStringLiteral("x"));
        // A text that does not convert must be silent both ways: no message box and no exception
        // reaching the application.
        QVERIFY(driver.boxes.isEmpty());
        QVERIFY(errors.isEmpty());
    }

    // Titles: one per column names the grid's columns; a wrong count is reported on every
    // opening and the field names stay.
    void titles_data() {
        // With two titles for three columns the grid and the combo differ: the grid keeps all
        // three field names, while the combo uses the titles it has and fills up with URL_ENDP.
        // The single opening reports the wrong count twice, hence 2 messages. No titles at all is
        // not an error.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("titulos");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("messages");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            *row("three titles") << QStringList{"Código", "Nombre", "Dirección"}
                                 << QStringList{"Código", "Nombre", "Dirección"}
                                 << QStringList{"Código", "Nombre", "Dirección"} << 0;
            *row("two titles for three columns")
                << QStringList{"Código", "Nombre"}
                << QStringList{"COD_ENDP", "NMB_ENDP", "URL_ENDP"}
                << QStringList{"Código", "Nombre", "URL_ENDP"} << 2;
            *row("no titles") << QStringList{} << QStringList{"COD_ENDP", "NMB_ENDP", "URL_ENDP"}
                              << QStringList{"COD_ENDP", "NMB_ENDP", "URL_ENDP"} << 0;
        }
    }
    void titles() {
        QFETCH(QString, engine);
        QFETCH(QStringList, titulos);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, items);
        QFETCH(int, messages);
        CONNECTION(engine);
        ScriptedDriver driver;
        Destination d;
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldEndpoint"), &d.ds, conn);
        kp->SetTitulos(titulos);
        TCaptura captura;
        driver.scripts[QStringLiteral("Captura")] = script([&](QDialog &dlg, int &) {
            auto *grid = child<controls::TTandorDBgrid>(dlg, "DBGrid1");
            QStringList shownHeaders;
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                shownHeaders.append(grid->model()->headerData(c, Qt::Horizontal).toString());
            QCOMPARE(shownHeaders, headers);
            auto *combo = child<selection::TKsCmbCodigo>(dlg, "CmbCampos");
            QStringList shownItems;
            for (int i = 0; i < combo->count(); ++i)
                shownItems.append(combo->itemText(i));
            QCOMPARE(shownItems, items);
            // The codes behind the combo entries are the field names whatever the titles say, so
            // the choice of a column does not depend on the displayed text.
            QCOMPARE(combo->codigos(), (QStringList{"COD_ENDP", "NMB_ENDP", "URL_ENDP"}));
            if (titulos.size() == 3) {
                // The populated dialog, for review.
                const QString build =
                    qEnvironmentVariable("GNZELTO_BUILD_DIR", QDir::currentPath());
                // Falls back to the current directory when the build directory is not set. Each
                // engine writes the same file name, so the picture of the last one remains.
                QDir shots(build + QStringLiteral("/screenshots"));
                shots.mkpath(QStringLiteral("."));
                dlg.show();
                grid->resizeColumnsToContents();
                captura.CdsTmp()->SetRecNo(2);
                QTest::qWait(50); // lets the offscreen window paint once
                QVERIFY(dlg.grab().save(shots.filePath(QStringLiteral("captura.png"))));
                dlg.hide();
            }
            return;
        });
        captura.LlamarCapturaLupa(*kp);
        const QString message = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");
        // This constructor repeats the message the given number of times, so 0 gives an empty list
        // and expects no box.
        QCOMPARE(texts(driver.boxes), QStringList(messages, message));
    }

    // Accepting a row writes its columns into the destination fields while their tag is raised
    // by 1000 (so a validated field does not ask the server), and restores the tag also when the
    // assignment fails; a browsing dataset receives nothing.
    void writeBack_data() {
        // "accepted" is true in all rows: the call reports that the user accepted, even if a later
        // step shows a message or fails. "valores" holds what was read from the chosen row and
        // "written" what reached the fields, so together they show how far the work got. An
        // unknown second variable leaves {"2"} and "2|antes", because the first pair was already
        // done.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("valores");
        QTest::addColumn<QString>("written"); // AUT_CNDP|NMB_CNDP afterwards
        QTest::addColumn<QStringList>("messages");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine);
            };
            const QStringList second{"2", "Crear pago"};
            *row("accept") << "accept" << true << second << "2|Crear pago" << QStringList{};
            *row("double-click") << "double" << true << second << "2|Crear pago" << QStringList{};
            *row("browsing") << "browse" << true << second << "7|antes" << QStringList{};
            *row("assignment fails") << "fail" << true << second << "2|antes" << QStringList{};
            *row("empty variable line") << "empty variable" << true << QStringList{} << "7|antes"
                                        << QStringList{"[Error en VARIABLES][Linea (1) vacia ]"};
            *row("unknown variable")
                << "unknown variable" << true << QStringList{"2"} << "2|antes"
                << QStringList{"[Error en VARIABLES][no existe variable <NO_EXISTE> en Query ]"};
            *row("empty destination")
                << "empty destination" << true << QStringList{"2", "Crear pago"} << "2|antes"
                << QStringList{"[Error en DESTINO][Linea (2) vacia ]"};
            *row("unknown lookup column")
                << "lookup column" << true << second << "2|Crear pago"
                << QStringList{" Error de parametrización de componente [KPFldEndpoint] campo "
                               "LookUpField [NO_EXISTE] no encontrado en query de consulta ",
                               " Error de parametrización de componente [KPFldEndpoint] campo "
                               "LookUpField [NO_EXISTE] no encontrado en query de consulta "};
        }
    }
    void writeBack() {
        QFETCH(QString, engine);
        QFETCH(QString, how);
        QFETCH(bool, accepted);
        QFETCH(QStringList, valores);
        QFETCH(QString, written);
        QFETCH(QStringList, messages);
        CONNECTION(engine);
        ScriptedDriver driver;
        Destination d;
        app->adopt(d.form.data());
        TKPField *kp = makeLookup(*d.form, QStringLiteral("KPFldEndpoint"), &d.ds, conn);
        // URL_ENDP is not among the variables, so LookUpValue has to come from the query's row and
        // not from the written fields.
        kp->SetLookUpField(how == "lookup column" ? QStringLiteral("NO_EXISTE")
                                                  : QStringLiteral("URL_ENDP"));
        // The first line is blank, so the work stops before any value is read or written: Valores
        // stays empty and the fields keep 7 and "antes".
        if (how == "empty variable")
            kp->SetVariables({QStringLiteral("  "), QStringLiteral("NMB_ENDP")});
        // The first name has lower-case letters and a trailing blank and must still match
        // COD_ENDP; only the second one is unknown.
        if (how == "unknown variable")
            kp->SetVariables({QStringLiteral("cod_endp "), QStringLiteral("NO_EXISTE")});
        // One destination for two variables. Both values are read, the first is written, and the
        // missing second line is reported as empty.
        if (how == "empty destination")
            kp->SetDestino({QStringLiteral("aut_cndp")});

        // A validated lookup on the same field whose query finds nothing: only a value that
        // skips the server check can get in.
        TKPField *validator = makeLookup(*d.form, QStringLiteral("KPFldValidar"), &d.ds, conn);
        // The condition 1 = 0 is false for every row, so a check on the server would refuse even
        // the existing code 2.
        validator->SetSQL({QStringLiteral("Select COD_ENDP from GN_ZELTO where 1 = 0")});
        validator->SetVariables({QStringLiteral("COD_ENDP")});
        validator->SetDestino({QStringLiteral("AUT_CNDP")});
        validator->SetValidate(true);
        // The handler is set before Conectar_Eventos so that the lookup takes it over. It must
        // still run when the server check is skipped; kp itself does not ask for validation, so
        // the validator gets number 1.
        int ownValidate = 0;
        d.field("AUT_CNDP").OnValidate = [&](platform::Field &) { ++ownValidate; };
        validator->Conectar_Eventos();
        QCOMPARE(d.field("AUT_CNDP").Tag(), 1);
        QList<int> tagsSeen;
        // 64535 plus 1000 is 65535, the highest unsigned 16-bit value. A signed 16-bit tag could
        // not hold it, and the handler below would record a different number.
        d.field("NMB_CNDP").SetTag(65535 - 1000); // kept as an unsigned 16-bit value
        d.field("NMB_CNDP").OnValidate = [&](platform::Field &f) {
            tagsSeen.append(f.Tag());
            // Thrown while the tag is raised and after the code was written, so this row ends as
            // "2|antes" and shows whether the tag is restored on the way out.
            if (how == "fail")
                throw platform::Exception(QStringLiteral("rechazado"));
        };
        // Without Edit the dataset stays in browse state. The values are then still collected into
        // Valores, but the fields are left alone.
        if (how != "browse")
            d.ds.Edit();

        TCaptura captura;
        driver.scripts[QStringLiteral("Captura")] = script([&](QDialog &dlg, int &result) {
            // Makes code 2 the current row. It is also the second row of the grid, index 1, which
            // is where the double-click lands.
            captura.CdsTmp()->Locate(QStringLiteral("COD_ENDP"), Variant(std::int32_t(2)));
            auto *grid = child<controls::TTandorDBgrid>(dlg, "DBGrid1");
            if (how == "double") {
                // Item views receive mouse events on their viewport, and visualRect gives its
                // rectangle in viewport coordinates, so the two belong together.
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                                   grid->visualRect(grid->model()->index(1, 0)).center());
                result = dlg.result();
                return;
            }
            QTest::mouseClick(child<QPushButton>(dlg, "BitBtnAceptar"), Qt::LeftButton);
            result = dlg.result();
        });
        QCOMPARE(captura.LlamarCapturaLupa(*kp), accepted);
        QCOMPARE(kp->Valores(), valores);
        QCOMPARE(d.field("AUT_CNDP").AsString() + "|" + d.field("NMB_CNDP").AsString(), written);
        QCOMPARE(texts(driver.boxes), messages);
        // Both tags must be back in every row, including the failed assignment: 1 still links the
        // field to its lookup, and a tag left at 1001 would not.
        QCOMPARE(d.field("AUT_CNDP").Tag(), 1);
        QCOMPARE(d.field("NMB_CNDP").Tag(), 65535 - 1000);
        // The exception from the handler arrives at the application's handler instead of leaving
        // LlamarCapturaLupa, which still returned true above.
        if (how == "fail")
            QCOMPARE(errors, QStringList{"rechazado"});
        else
            QVERIFY(errors.isEmpty());
        const bool wroteCode = written.startsWith("2|");
        // The field's own validation runs once if the code was written and not at all otherwise,
        // so skipping the server check does not skip the handler.
        QCOMPARE(ownValidate, wroteCode ? 1 : 0);
        // In the two excluded cases the work stops before NMB_CNDP, so its handler records
        // nothing. The failing row is included, because the tag is recorded before the throw.
        if (wroteCode && how != "unknown variable" && how != "empty destination")
            QCOMPARE(tagsSeen, QList<int>{65535});
        if (how == "accept" || how == "double")
            QCOMPARE(kp->LookUpValue(), QStringLiteral("https://pagos.example.com"));
        // The "browsing" row never entered edit state, so there is nothing to cancel in it.
        if (d.ds.State() != platform::DataSetState::Browse)
            d.ds.Cancel();
    }
};

// Provides main with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstLookup)
#include "tst_lookup.moc"
