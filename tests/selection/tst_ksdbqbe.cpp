/*
 * Drives the selection button without a server: a dataset holds the base SQL, a recording provider
 * stands behind it and keeps the commands it receives, and the tests compare those commands as
 * exact text. Most tests set the command text first, then the button's settings, then call
 * Inicializar, and finish with Kquery for a plain query or KqueryJoin for one limited by employees
 * and contracts. The click tests go through Click or a mouse event instead, with a scripted dialog
 * that plays the user's part. Form, dataset, provider and button are shared members, rebuilt
 * around each test, so no state passes from one to the next.
 */
#include "QbeFixture.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include "platform/ui/Application.h"
#include "platform/ui/PropertyByName.h"
#include "selection/TKSDBQbe.h"

#include <QTest>

using platform::DataSet;
using platform::FieldType;
using selection::TKSDBQbe;

// The selection button over a dataset of endpoints: SQL analysis, offered fields, company
// filter, the dialog round trip and the employee and contract joins.
class TstKSDBQbe : public QObject {
    Q_OBJECT

    QWidget *form = nullptr;
    // Created with form as its parent, like the button, so a test that replaces form has to create
    // both again.
    DataSet *ds = nullptr;
    // Has no parent: cleanup deletes it by hand, after form, so it outlives the dataset that
    // points to it.
    RecordingProvider *provider = nullptr;
    TKSDBQbe *qbe = nullptr;

    // Registers a field twice, in the dataset and in the reply packet of the provider, so the
    // columns that come back match the ones declared. A test that builds a new dataset must clear
    // the packet's list first, or the old columns would stay in the reply.
    void declare(const QString &name, FieldType type, int size = 0) {
        ds->AddField(name, type, size);
        provider->packet.fields.append({name, type, size, false});
    }

private slots:
    // Qt Test runs this before each test function and again for each data row. Of the six fields,
    // COD_EMPR and ACT_USUA are normally held back from the dialog, which is why later tests count
    // four offered fields.
    void init() {
        form = new QWidget;
        provider = new RecordingProvider;
        ds = new DataSet("SClntGnZelto", form);
        ds->SetProvider(provider);
        declare("COD_EMPR", FieldType::Int16);
        declare("COD_ENDP", FieldType::Int16);
        declare("NMB_ENDP", FieldType::String, 60);
        declare("FEC_ALTA", FieldType::DateTime);
        declare("OBS_ENDP", FieldType::Memo);
        declare("ACT_USUA", FieldType::String, 8);
        qbe = new TKSDBQbe(form);
        qbe->setObjectName("KSDBQbe1");
        qbe->setDataset(ds);
    }
    // Deletes whatever form points to now, so tests that swap the form must store the new one in
    // the member.
    void cleanup() {
        delete form;
        delete provider;
    }

    void componentDefaults() {
        QCOMPARE(qbe->size(), QSize(28, 28));
        QVERIFY(qbe->autoRaise());
        QCOMPARE(qbe->toolTip(), QString("Query By Example"));
        QVERIFY(!qbe->icon().isNull());
        // Assigning the dataset in init does not initialise the button; that takes Inicializar or
        // a click.
        QVERIFY(!qbe->inicializo());
        QCOMPARE(platform::propertyByName(qbe, u"Dataset").value<DataSet *>(), ds);
        // The properties are looked up by their text names, so the spelling here matters,
        // "Restingir" included. The name is passed as the message to show which one is absent.
        for (const char *name : {"PermiteFiltro", "FormatoFecha", "Refrescar", "Restingir",
                                 "PregTodo", "SQLUpperCase", "ExcluirCampos", "Tag"})
            QVERIFY2(platform::hasPropertyByName(qbe, QString::fromLatin1(name)), name);
    }

    // tabla is the name used to qualify columns: the first table's alias, or the table itself when
    // it has none. campos is expected to be filled only when the FROM clause joins tables.
    void analizarSql_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("tabla");
        QTest::addColumn<bool>("alias");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QStringList>("campos");
        QTest::newRow("alias and WHERE")
            << "Select * from GN_ZELTO a where a.COD_EMPR = :P_COD_EMPR"
            << "a" << true << false << QStringList{};
        QTest::newRow("no alias") << "Select * from GN_ZELTO"
                                  << "GN_ZELTO" << false << false << QStringList{};
        // A column alias replaces the qualified name, so "g.NMB_GIAP nombre" is listed as
        // "nombre". The second table's alias g does not reach tabla.
        QTest::newRow("two tables")
            << "Select a.COD_EMPR, a.COD_ENDP, g.NMB_GIAP nombre from GN_ZELTO a, GN_GIAPI g"
            << "a" << true << true << QStringList{"a.COD_EMPR", "a.COD_ENDP", "nombre"};
        // Tabs, line breaks and runs of blanks all separate words, so z is still found as the
        // alias two lines below FROM.
        QTest::newRow("odd spacing") << "  SELECT *\r\n  FROM\t GN_ZELTO\r\n   z  \r\nWHERE x = 1"
                                     << "z" << true << false << QStringList{};
        QTest::newRow("lower case, line break") << "select * from\nGN_ZELTO"
                                                << "GN_ZELTO" << false << false << QStringList{};
        // AS is skipped; taking the word right after the table would give "AS" as the alias.
        QTest::newRow("AS before the alias") << "SELECT * FROM GN_ZELTO AS z"
                                             << "z" << true << false << QStringList{};
        // The comma ends the alias even with no blank after it, giving "x" and not "x,GN_GIAPI".
        // The line break inside the select list is trimmed off, leaving "y.B".
        QTest::newRow("table then comma") << "SELECT x.A,\r\ny.B FROM GN_ZELTO x,GN_GIAPI y"
                                          << "x" << true << true << QStringList{"x.A", "y.B"};
        // Without a table to find, here and in the next two rows, the analysis gives an empty name
        // and false flags instead of failing.
        QTest::newRow("no FROM") << "Select 1"
                                 << "" << false << false << QStringList{};
        QTest::newRow("empty") << ""
                               << "" << false << false << QStringList{};
        QTest::newRow("FROM only") << "Select * FROM"
                                   << "" << false << false << QStringList{};
    }
    void analizarSql() {
        QFETCH(QString, sql);
        QFETCH(QString, tabla);
        QFETCH(bool, alias);
        QFETCH(bool, join);
        QFETCH(QStringList, campos);
        ds->SetCommandText(sql);
        qbe->AnalizarSQL();
        QCOMPARE(qbe->tabEmpr(), tabla);
        QCOMPARE(qbe->exAlias(), alias);
        QCOMPARE(qbe->exJoin(), join);
        QCOMPARE(qbe->campos(), campos);
    }

    // The first SQL names one table in lower case, so the match ignores case.
    void joinedTablesAreFlagged() {
        ds->SetCommandText("SELECT * FROM bi_emple e, NM_CONTR n WHERE e.COD_EMPL = n.COD_EMPL");
        qbe->AnalizarSQL();
        QVERIFY(qbe->boBiEmple());
        QVERIFY(qbe->boNmContr());
        ds->SetCommandText("SELECT * FROM GN_ZELTO WHERE x IN (SELECT y FROM NM_CONTR)");
        // The same button analyses a second SQL: the contract flag set by the first one has to be
        // cleared, not just left unset.
        qbe->AnalizarSQL();
        QVERIFY(!qbe->boNmContr()); // only the FROM clause before WHERE counts
    }

    // The company filter after the base SQL: " WHERE " or " AND " by Tag, qualified when the
    // first table has an alias or the FROM clause joins, upper-cased; none for "0" or empty.
    void companyFilter_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("expected");
        // The line break at the end of the base SQL is removed before the filter is added, and the
        // alias a comes out as "A" in the added condition while the base text keeps its own case.
        // Tag 1 says the SQL already has a WHERE, hence " AND ".
        QTest::newRow("alias with own WHERE")
            << "Select * from GN_ZELTO a where a.IND_ACTI = 'S'\r\n"
            << 1 << "3"
            << "Select * from GN_ZELTO a where a.IND_ACTI = 'S' AND A.COD_EMPR = 3 And  1=0";
        QTest::newRow("no alias, no WHERE") << "Select * from GN_ZELTO" << 0 << "3"
                                            << "Select * from GN_ZELTO WHERE COD_EMPR = 3 And  1=0";
        // The company is trimmed as well: " 12 " gives "A.COD_EMPR = 12".
        QTest::newRow("joined") << "Select a.COD_EMPR, g.NMB_GIAP from GN_ZELTO a, GN_GIAPI g "
                                   "where a.COD_GRUP = g.COD_GRUP"
                                << 1 << " 12 "
                                << "Select a.COD_EMPR, g.NMB_GIAP from GN_ZELTO a, GN_GIAPI g "
                                   "where a.COD_GRUP = g.COD_GRUP AND A.COD_EMPR = 12 And  1=0";
        // With no filter to add, the suffix follows the base SQL directly, whatever the tag. This
        // row and the next compare text alone, as the provider just records it.
        QTest::newRow("company 0") << "Select * from GN_ZELTO" << 0 << "0"
                                   << "Select * from GN_ZELTO And  1=0";
        QTest::newRow("no company") << "  Select * from GN_ZELTO  " << 1 << ""
                                    << "Select * from GN_ZELTO And  1=0";
    }
    void companyFilter() {
        QFETCH(QString, sql);
        QFETCH(int, tag);
        QFETCH(QString, company);
        QFETCH(QString, expected);
        ds->SetCommandText(sql);
        qbe->setTag(tag);
        qbe->setCodEmpr(company);
        qbe->Inicializar(false);
        QString atSetup;
        // Captures the command text at the moment the owner is asked to set parameters, to compare
        // it with the final command.
        qbe->OnSetupParametros = [&] { atSetup = ds->CommandText(); };
        qbe->Kquery(" And  1=0");
        QCOMPARE(provider->commands, QStringList{expected});
        QVERIFY(ds->Active());
        QVERIFY(expected.startsWith(
            atSetup.trimmed())); // parameters are set before the suffix is added
        QVERIFY(!atSetup.endsWith("1=0"));
        // The base SQL stays: a second query starts from it again.
        qbe->Kquery(" And  2=2");
        // Just the suffix differs from the first command, so the company filter was not added a
        // second time. The copy is needed because replace changes the string it is called on.
        QCOMPARE(provider->commands.last(), QString(expected).replace("1=0", "2=2"));
    }

    // What the dialog is offered: data fields in order, with types, labels and qualified names;
    // never COD_EMPR, invisible, calculated or blob fields, ADJ_GUID or excluded names; the
    // audit fields only for an auditor.
    void offeredFields() {
        // This test needs another set of fields, so the form goes first, taking the dataset and
        // button from init with it. The provider is kept and only its field list is emptied.
        delete form;
        form = new QWidget;
        provider->packet.fields.clear();
        ds = new DataSet("SClntGnZelto", form);
        ds->SetProvider(provider);
        declare("COD_EMPR", FieldType::Int16);
        declare("COD_ENDP", FieldType::Int16);
        declare("NMB_ENDP", FieldType::String, 60);
        declare("TIP_AUTE", FieldType::FixedChar, 1);
        declare("FEC_ALTA", FieldType::DateTime);
        declare("OBS_ENDP", FieldType::Memo);
        declare("IMG_ENDP", FieldType::Blob);
        declare("ADJ_GUID", FieldType::String, 38);
        declare("URL_ENDP", FieldType::String, 200);
        declare("IND_OCUL", FieldType::String, 1);
        declare("VAL_TASA", FieldType::Float);
        declare("ACT_USUA", FieldType::String, 8);
        declare("CAS_CONT", FieldType::String, 1);
        // Added straight to the dataset and not through declare, because a calculated field has no
        // column in the provider's reply.
        ds->AddField("NMB_CALC", FieldType::String, 20, platform::FieldKind::Calculated);
        ds->FieldByName("IND_OCUL").SetVisible(false);
        ds->FieldByName("CAS_CONT").SetVisible(false);
        ds->FieldByName("NMB_ENDP").SetDisplayLabel("Nombre");
        qbe = new TKSDBQbe(form);
        qbe->setDataset(ds);
        // Given in lower case while the field is URL_ENDP: exclusions ignore case.
        qbe->setExcluirCampos({"url_endp"});
        ds->SetCommandText("Select * from GN_ZELTO e");

        // The argument says whether the user is an auditor; true further down brings in ACT_USUA.
        qbe->Inicializar(false);
        qbe->ArmarCampos();
        QStringList names, types;
        for (const selection::TArCampos &c : qbe->arCampos()) {
            names.append(c.lStNombCampo);
            types.append(c.lStTipoCampo);
        }
        // Six of the fourteen fields remain, in the order of declaration, each qualified with the
        // alias e from the base SQL.
        QCOMPARE(names, (QStringList{"e.COD_ENDP", "e.NMB_ENDP", "e.TIP_AUTE", "e.FEC_ALTA",
                                     "e.OBS_ENDP", "e.VAL_TASA"}));
        // The letters group the field types: Int16 and Float give "I", String and FixedChar "S",
        // DateTime "D" and Memo "M".
        QCOMPARE(types, (QStringList{"I", "S", "S", "D", "M", "I"}));
        QCOMPARE(qbe->arCampos().at(1).lStDescCampo, QString("Nombre"));
        QCOMPARE(qbe->cantCampos(), 6);
        // ArmarCampos writes hidden fields into the exclusion list itself, so CAS_CONT is there
        // although the test excluded just url_endp.
        QCOMPARE(qbe->excluirCampos().count("CAS_CONT"), 1);

        // Visible again: offered, and no stale exclusion is left behind.
        qbe->ArmarCampos();
        // ArmarCampos has now run twice with the field hidden. Had the second run added CAS_CONT
        // again, removing one entry would leave another, and the field would stay excluded after
        // being shown.
        ds->FieldByName("CAS_CONT").SetVisible(true);
        qbe->ArmarCampos();
        QCOMPARE(qbe->arCampos().last().lStNombCampo, QString("e.CAS_CONT"));
        QVERIFY(!qbe->excluirCampos().contains("CAS_CONT"));

        qbe->Inicializar(true);
        qbe->ArmarCampos();
        names.clear();
        for (const selection::TArCampos &c : qbe->arCampos())
            names.append(c.lStNombCampo);
        QVERIFY(names.contains("e.ACT_USUA"));
        QVERIFY(!names.contains("e.COD_EMPR"));
        qbe->setRefrescar(true); // with Refrescar the company column is offered too
        qbe->ArmarCampos();
        // The company column comes first because the offered list follows the dataset, where it
        // was declared first.
        QCOMPARE(qbe->arCampos().first().lStNombCampo, QString("e.COD_EMPR"));
    }

    // With joined tables the offered names come from the select list, by position.
    void joinedNamesFromTheSelectList() {
        // The six select items line up with the six fields declared in init: the second field,
        // COD_ENDP, takes the second item, "z.COD_ENDP". Dropping COD_EMPR and ACT_USUA must not
        // shift the names of the others.
        ds->SetCommandText("Select z.COD_EMPR, z.COD_ENDP, z.NMB_ENDP, z.FEC_ALTA, z.OBS_ENDP, "
                           "z.ACT_USUA from GN_ZELTO z, GN_GIAPI g");
        qbe->Inicializar(false);
        qbe->ArmarCampos();
        QStringList names;
        for (const selection::TArCampos &c : qbe->arCampos())
            names.append(c.lStNombCampo);
        QCOMPARE(names, (QStringList{"z.COD_ENDP", "z.NMB_ENDP", "z.FEC_ALTA", "z.OBS_ENDP"}));
    }

    // A click: the owner's handler first, the dialog (owned by the button's owner, freed after)
    // with the offered fields and settings, then the dataset reopened with the returned text.
    void clickRunsTheDialogAndReopens() {
        FakeQbeDialog::Script script;
        // While this object is in scope the button opens the scripted dialog, which records the
        // arguments of each opening in script.calls.
        FakeQbeDialog::Installed installed(script);
        script.sql = " AND (UPPER(NMB_ENDP) like UPPER('%pago%'))";
        ds->SetCommandText("Select * from GN_ZELTO");
        qbe->setCodEmpr("3");
        qbe->setFormatoFecha("dd/mm/yyyy");
        qbe->setRestingir(true);
        qbe->setPermiteFiltro(true);
        int ownerClicks = 0;
        qbe->OnClick = [&] {
            // calls grows by one per opening and ownerClicks still holds the count of earlier
            // clicks, so the two are equal only if the handler runs before the dialog.
            QCOMPARE(script.calls.size(), ownerClicks); // before the dialog opens
            ++ownerClicks;
        };
        QTest::mouseClick(qbe, Qt::LeftButton);
        QCOMPARE(ownerClicks, 1);
        QCOMPARE(script.calls.size(), 1);
        const QbeCall &call = script.calls[0];
        QCOMPARE(call.owner, form);
        QCOMPARE(call.stTabla, QString("GN_ZELTO"));
        QCOMPARE(call.cantCampos, 4);
        QCOMPARE(call.campos.size(), 4);
        QVERIFY(!call.clausWhere); // the company filter opens the WHERE clause
        QVERIFY(call.restringir);
        QVERIFY(call.permiteFiltro);
        QVERIFY(!call.pregTodo);
        QCOMPARE(call.formatoFecha, QString("dd/mm/yyyy"));
        // The entry turns null once the dialog is destroyed, which shows that the button does not
        // keep it.
        QVERIFY(script.dialogs[0].isNull());
        // Three parts in order: the base SQL, the company filter " WHERE COD_EMPR = 3", and the
        // text returned by the dialog, which therefore starts with " AND ".
        QCOMPARE(provider->commands,
                 QStringList{"Select * from GN_ZELTO WHERE COD_EMPR = 3 AND (UPPER(NMB_ENDP) "
                             "like UPPER('%pago%'))"});
        QVERIFY(ds->Active());

        // Cancelled: nothing is reopened.
        script.accept = false;
        qbe->Click();
        QCOMPARE(provider->commands.size(), 1);
        QVERIFY(script.dialogs[1].isNull());
    }

    // clausWhere tells the dialog to open the WHERE clause itself. It is true only when neither a
    // company filter nor the base SQL (tag 1) has opened one; a blank company counts as none.
    void startsWhereFlag_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("clausWhere");
        QTest::newRow("company 0, no WHERE") << "0" << 0 << true;
        QTest::newRow("no company, no WHERE") << " " << 0 << true;
        QTest::newRow("company 0, own WHERE") << "0" << 1 << false;
        QTest::newRow("company 3") << "3" << 0 << false;
    }
    void startsWhereFlag() {
        QFETCH(QString, company);
        QFETCH(int, tag);
        QFETCH(bool, clausWhere);
        FakeQbeDialog::Script script;
        FakeQbeDialog::Installed installed(script);
        script.sql = " where (COD_ENDP=1)";
        ds->SetCommandText("Select * from GN_ZELTO");
        qbe->setCodEmpr(company);
        qbe->setTag(tag);
        qbe->Click();
        // value(0) yields a default call if the dialog did not open, where an index would be out
        // of range.
        QCOMPARE(script.calls.value(0).clausWhere, clausWhere);
    }

    // Criteria typed in the dialog come back on the next opening, keyed by the column without
    // qualifier: also after Refrescar re-analyses; a name longer than 8 characters after the
    // alias's point loses its criterion.
    void criteriaSurvive() {
        delete form;
        form = new QWidget;
        provider->packet.fields.clear();
        ds = new DataSet("SClntGnZelto", form);
        ds->SetProvider(provider);
        declare("NMB_ENDP", FieldType::String, 60);
        declare("URL_ENDPOINT", FieldType::String, 60);
        qbe = new TKSDBQbe(form);
        qbe->setDataset(ds);
        ds->SetCommandText("Select * from GN_ZELTO z");

        FakeQbeDialog::Script script;
        FakeQbeDialog::Installed installed(script);
        // Plays the user typing into the fields, which arrive by reference. It fills them only
        // when the first is empty, so on later openings the values seen are those the button
        // carried over.
        script.change = [](QString &, bool &, bool &, selection::QbeFilterValues &, QString &,
                           QList<selection::TArCampos> &campos) {
            if (campos.at(0).lStValoCampo.isEmpty()) {
                campos[0].lStValoCampo = "%pago%";
                campos[1].lStValoCampo = "%api%";
            }
        };
        qbe->Click();
        qbe->Click();
        QCOMPARE(script.calls[1].campos.at(0).lStNombCampo, QString("z.NMB_ENDP"));
        QCOMPARE(script.calls[1].campos.at(0).lStValoCampo, QString("%pago%"));
        // URL_ENDPOINT has 12 characters after "z." and loses its value; NMB_ENDP has exactly 8
        // and keeps it.
        QCOMPARE(script.calls[1].campos.at(1).lStValoCampo, QString());

        qbe->setRefrescar(true);
        qbe->Click();
        // Refrescar would also offer the company column, but this dataset declares none, so index
        // 0 is still NMB_ENDP.
        QCOMPARE(script.calls[2].campos.at(0).lStValoCampo, QString("%pago%"));
    }

    // A query refused by any layer (the local database, the server's reply, the connection):
    // its message, "Criterio de Busqueda :" and the exact command, separated by carriage
    // returns; the dataset stays closed. A silent abort stays silent.
    void failingQueryReportsTheCommand_data() {
        // The number goes to the provider's failureKind and selects which kind of exception it
        // raises; abortStaysSilent uses 3 for the abort.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("database") << 0 << "no such column: XX";
        QTest::newRow("server reply") << 1 << "SQL refused by the server: no such column: XX";
        QTest::newRow("general") << 2 << "Connection lost";
    }
    void failingQueryReportsTheCommand() {
        QFETCH(int, kind);
        QFETCH(QString, failure);
        ds->SetCommandText("Select * from GN_ZELTO");
        qbe->setCodEmpr("3");
        qbe->Inicializar(false);
        // Set after Inicializar, so the failure belongs to the query alone.
        provider->failure = failure;
        provider->failureKind = kind;
        const QString command = "Select * from GN_ZELTO WHERE COD_EMPR = 3 AND (XX = 1)";
        try {
            qbe->Kquery(" AND (XX = 1)");
            QFAIL("no error");
        } catch (const platform::Abort &) {
            // This handler stands first so that an abort is reported as such and does not reach
            // the general one.
            QFAIL("not an abort");
        } catch (const platform::Exception &e) {
            // Whatever kind was raised, the caller receives a plain Exception. The message joins
            // the three parts with a bare "\r", and mensajeError keeps the same text for later
            // reading.
            QCOMPARE(e.className(), "Exception");
            QCOMPARE(e.message(), failure + "\rCriterio de Busqueda :\r" + command);
            QCOMPARE(qbe->mensajeError(), e.message());
        }
        QVERIFY(!ds->Active());
    }

    void abortStaysSilent() {
        ds->SetCommandText("Select * from GN_ZELTO");
        qbe->Inicializar(false);
        provider->failure = "x";
        provider->failureKind = 3;
        QVERIFY_THROWS_EXCEPTION(platform::Abort, qbe->Kquery(""));
        // An abort passes through with its own type, and no message is stored for it.
        QCOMPARE(qbe->mensajeError(), QString());
    }

    // Clicked by the user, the failure reaches the application's error handler, not Qt's loop.
    void clickFailureGoesToTheHandler() {
        platform::Application app;
        QStringList shown;
        app.setExceptionHandler(
            [&](const std::exception &e) { shown.append(platform::exceptionMessage(e)); });
        FakeQbeDialog::Script script;
        FakeQbeDialog::Installed installed(script);
        script.sql = " where (COD_ENDP = x)";
        ds->SetCommandText("Select * from GN_ZELTO");
        provider->failure = "no such column: x";
        // A real mouse event, because the exception would otherwise travel through Qt's event
        // handling, which does not support that; the tests that call Kquery directly catch it
        // themselves.
        QTest::mouseClick(qbe, Qt::LeftButton);
        QCOMPARE(shown, QStringList{"no such column: x\rCriterio de Busqueda :\rSelect * from "
                                    "GN_ZELTO where (COD_ENDP = x)"});
        // The dialog is released even though the query after it failed.
        QVERIFY(script.dialogs[0].isNull());
    }

    // The employee and contract joins limit the rows to the employees whose contracts match.
    void contractJoin() {
        ds->SetCommandText("Select * from GN_ZELTO a");
        qbe->setCodEmpr("3");
        qbe->Inicializar(false);
        qbe->ArmarCampos();
        // Brings NM_CONTR into the join; the values below become conditions on its columns.
        qbe->setFiltroAdicionalContr(true);
        // The form of a value decides its condition. Text is compared with LIKE in upper case; " >
        // 5" starts with an operator and is kept as typed, its blank included, giving "COD_CCOS  >
        // 5"; a plain "12" gives "=12"; a date is quoted, and FFecCont lands on FEC_INGR.
        qbe->filtros()[selection::FCodCarg] = "ger%";
        qbe->filtros()[selection::FCodCcos] = " > 5";
        qbe->filtros()[selection::FCodNiv1] = "12";
        qbe->filtros()[selection::FFecCont] = "01/02/2024";
        // The letters come out as ('A','P'), not in the order given.
        qbe->setValorIndicador("PA");
        QString atSetup = "unset";
        qbe->OnSetupParametros = [&] { atSetup = ds->CommandText(); };
        qbe->KqueryJoin(" order by a.COD_ENDP");

        // The join path writes "=3" without the blank that Kquery puts after the sign. The
        // comparison is exact, so such spacing counts.
        const QString company = " WHERE A.COD_EMPR =3";
        const QString fromList = "from GN_ZELTO a, NM_CONTR"; // the base SQL's own spelling
        const QString join = QString(" AND ") + " " + "a.COD_EMPR = NM_CONTR.COD_EMPR AND" +
                             " a.COD_EMPL = NM_CONTR.COD_EMPL" +
                             " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('ger%'))" +
                             " AND (NM_CONTR.COD_CCOS  > 5)" + " AND (NM_CONTR.COD_NIV1=12)" +
                             " AND (NM_CONTR.FEC_INGR='01/02/2024')" +
                             " AND NM_CONTR.IND_ACTI in ('A','P')";
        // The inner select finds the employees whose contracts match. DISTINCT keeps one row for
        // an employee with several contracts, and the company filter appears both here and in the
        // outer select.
        const QString inner =
            "SELECT DISTINCT a.COD_EMPL" + QString(" ") + fromList + " " + company + " " + join;
        // The order clause passed to KqueryJoin goes after the closing parenthesis, so it sorts
        // the outer rows.
        const QString expected = QString("SELECT a.* ") + " " + "FROM GN_ZELTO" + " " + "a" + " " +
                                 company + " " + " AND " + "a.COD_EMPL IN " + "( " + inner + ")" +
                                 " " + " order by a.COD_ENDP";
        QCOMPARE(provider->commands, QStringList{expected});
        QCOMPARE(atSetup, QString()); // the parameters are set before the text is written
        QCOMPARE(qbe->driver(), QString("MSSQL"));
        QVERIFY(ds->Active());
    }

    // With a contract number among the offered fields the join keeps the contract and the
    // select runs over the joined tables directly; the employee join adds its own conditions.
    void employeeJoinWithContractNumber() {
        // These two come on top of the fields from init, and before ArmarCampos, which has to see
        // NRO_CONT for the join to take its direct form.
        declare("NRO_CONT", FieldType::Int32);
        declare("COD_EMPL", FieldType::Int32);
        ds->SetCommandText("SELECT * FROM GN_ZELTO");
        qbe->setCodEmpr("3");
        qbe->Inicializar(false);
        qbe->ArmarCampos();
        qbe->setFiltroAdicionalEmple(true);
        // The quote has to be doubled in the SQL, 'o''neil', or it would end the literal early.
        qbe->filtros()[selection::FNomEmpl] = "o'neil";
        qbe->filtros()[selection::FFecNaci] = "1980-01-01";
        qbe->setValorIndicador("X"); // not a status letter: no status condition, no contract
        QString atSetup;
        qbe->OnSetupParametros = [&] { atSetup = ds->CommandText(); };
        qbe->KqueryJoin("");

        const QString join = QString(" AND ") + " GN_ZELTO.COD_EMPR = BI_EMPLE.COD_EMPR AND" +
                             " GN_ZELTO.COD_EMPL = BI_EMPLE.COD_EMPL" +
                             " AND (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('o''neil'))" +
                             " AND (BI_EMPLE.FEC_NACI='1980-01-01')";
        const QString base = "SELECT GN_ZELTO.* FROM GN_ZELTO, BI_EMPLE  WHERE GN_ZELTO.COD_EMPR "
                             "=3 " +
                             join;
        // Unlike contractJoin, where the text was still empty at this point, the direct form has
        // its SQL in place when the parameters are set. The final blank in the command below comes
        // before the suffix, which is empty here.
        QCOMPARE(atSetup, base);
        QCOMPARE(provider->commands, QStringList{base + " "});
    }

    // A base SQL with its own WHERE keeps it, as a condition of its own; without a company the
    // WHERE clause still opens correctly.
    void joinWithOwnWhereOrNoCompany() {
        ds->SetCommandText("Select * from GN_ZELTO a where a.IND_ACTI = 'S'");
        qbe->setTag(1);
        qbe->Inicializar(false);
        // A status letter is enough to bring NM_CONTR into the join; neither additional filter is
        // switched on here.
        qbe->setValorIndicador("I");
        qbe->KqueryJoin("");
        const QString command = provider->commands.value(0);
        // The original condition is put in parentheses so that an OR inside it could not mix with
        // the conditions added by AND. It is repeated in the outer and the inner select.
        QVERIFY2(command.startsWith("SELECT a.*  FROM GN_ZELTO a  WHERE (a.IND_ACTI = 'S')  AND "
                                    "a.COD_EMPL IN ( SELECT DISTINCT a.COD_EMPL from GN_ZELTO a, "
                                    "NM_CONTR  WHERE (a.IND_ACTI = 'S') "),
                 qPrintable(command));
        QVERIFY(command.contains(" AND NM_CONTR.IND_ACTI in ('I')"));

        // Emptied so that value(0) below is the command of the second query.
        provider->commands.clear();
        ds->SetCommandText("Select * from GN_ZELTO a");
        qbe->Inicializar(false);
        qbe->KqueryJoin("");
        // With neither a company nor a WHERE of its own, "1=1" gives the conditions that follow,
        // which begin with AND, something to attach to. Tag is still 1 from the first half.
        QVERIFY(provider->commands.value(0).contains(" WHERE 1=1 "));
    }

    // The dialog's additional filters make the click take the join path.
    void clickWithFiltersJoins() {
        FakeQbeDialog::Script script;
        FakeQbeDialog::Installed installed(script);
        // contr and values are references, so what is set here is what the dialog hands back to
        // the button.
        script.change = [](QString &, bool &contr, bool &, selection::QbeFilterValues &values,
                           QString &, QList<selection::TArCampos> &) {
            contr = true;
            values[selection::FTipCont] = "F";
        };
        ds->SetCommandText("Select * from GN_ZELTO a");
        qbe->setCodEmpr("3");
        qbe->Click();
        QVERIFY(qbe->filtroAdicionalContr());
        // "F" has no wildcard but is still compared with LIKE, as other text values are.
        QVERIFY(provider->commands.value(0).contains(
            "AND (UPPER (NM_CONTR.TIP_CONT) LIKE UPPER ('F'))"));
    }

    void missingPieces() {
        // A button with no parent and no dataset: Kquery has to report this as an error that names
        // the component, so the object name is set first. Only the start of the message is
        // compared.
        TKSDBQbe alone;
        alone.setObjectName("KSDBQbe2");
        try {
            alone.Kquery("");
            QFAIL("no error");
        } catch (const platform::Exception &e) {
            QVERIFY(e.message().startsWith(" Error en parametrización de componente [KSDBQbe2]"));
        }
        ds->SetCommandText("Select * from GN_ZELTO");
        // Without a test's dialog the button opens the product's one; cancelled, nothing runs.
        ScriptedDriver driver;
        // The driver has no script for this dialog, so it is cancelled; dialogsSeen still records
        // that it was opened.
        qbe->Click();
        QCOMPARE(driver.dialogsSeen, QStringList{"KQBE"});
        QVERIFY(provider->commands.isEmpty());
    }
};

// The test class is declared in this source file, so its moc output has to be included after it
// for the Q_OBJECT code to be built.
QTEST_MAIN(TstKSDBQbe)
#include "tst_ksdbqbe.moc"
