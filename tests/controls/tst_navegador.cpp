/*
 * Checks the database navigator both as a row of buttons and as a controller of a dataset. The
 * appearance tests look at names, hints, glyphs, visibility and positions. The behaviour tests
 * connect it through a DataSource, click its buttons and compare the dataset's position, state and
 * record count, and they also change the dataset directly to see the buttons' enabled state
 * follow. Message boxes are answered by a scripted driver, and errors are collected through the
 * application's exception handler.
 */
#include "controls/TKNavegador.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "tests/platform/db/FakeProvider.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include <QImage>
#include <QTest>
#include <QToolButton>

using controls::TKNavegador;
using namespace platform;

// Lets MessageButton be used as a column of test data in deleteAsksFirst.
Q_DECLARE_METATYPE(platform::MessageButton)

class TstNavegador : public QObject {
    Q_OBJECT

    DataSet *ds = nullptr;
    // May be null by the time cleanup runs, since one test deletes the source itself.
    DataSource *src = nullptr;

private slots:
    void init() {
        ds = new DataSet("SClntGnNotas");
        ds->AddField("COD_NOTA", FieldType::Int32);
        ds->CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds->Append();
            ds->FieldByName("COD_NOTA").SetAsInteger(i);
            ds->Post();
        }
        // Appending leaves the dataset on the third record; going back to the first gives the
        // tests a known start, with nothing before it and two records after it.
        ds->First();
        src = new DataSource;
        src->SetDataSet(ds);
    }
    void cleanup() {
        // Deleting a null pointer is allowed, so this also works after
        // withoutDataSourceNothingIsEnabled has removed the source.
        delete src;
        delete ds;
    }

    void namesHintsPictures_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("picture");
        // The lists follow the order of the Button enumeration, because the loop below uses one
        // index for the name, the hint and the button. Adding or moving a button means changing
        // both lists at the same place.
        const QStringList names = {"PRIMERO",  "ANTERIOR",  "PROXIMO",         "ULTIMO",
                                   "INSERTAR", "BORRAR",    "EDITAR",          "APLICAR",
                                   "CANCELAR", "REFRESCAR", "APLICAR CAMBIOS", "CANCELAR CAMBIOS"};
        const QStringList hints = {"Primer Registro", "Anterior",        "Siguiente",
                                   "Último Registro", "Insertar",        "Borrar",
                                   "Editar",          "Aplicar",         "Cancelar",
                                   "Refrescar",       "Aplicar Cambios", "Cancelar Cambios"};
        // Indexes 0 to 9 have a picture; 10 and 11, the two pending-update buttons, have none.
        for (int i = 0; i < TKNavegador::ButtonCount; ++i)
            QTest::newRow(qPrintable(names[i])) << i << names[i] << hints[i] << (i < 10);
    }
    void namesHintsPictures() {
        QFETCH(int, button);
        QFETCH(QString, name);
        QFETCH(QString, hint);
        QFETCH(bool, picture);
        QWidget form;
        auto *nav = new TKNavegador(&form);
        nav->setObjectName("KNvgdrElements");
        // Searched from the form, not from the navigator, because the names are what a form's code
        // uses to reach a single button. Several of them contain a space, such as "APLICAR
        // CAMBIOS".
        auto *b = form.findChild<QToolButton *>(name);
        QVERIFY(b);
        QCOMPARE(b, nav->button(TKNavegador::Button(button)));
        QCOMPARE(b->toolTip(), hint);
        // isHidden rather than isVisible: the form is never shown, so isVisible would be false for
        // all of them, while isHidden reports only buttons hidden on their own account.
        QCOMPARE(!b->icon().isNull(), picture);
        // The toolkit's default: first to refresh shown, pending-update buttons hidden.
        QCOMPARE(!b->isHidden(), button < 10);
    }

    // Only insert, delete, edit, post and cancel: those five, side by side at 24-pixel steps.
    void fiveButtons() {
        TKNavegador nav;
        const QList<TKNavegador::Button> five = {TKNavegador::Insert, TKNavegador::Delete,
                                                 TKNavegador::Edit, TKNavegador::Post,
                                                 TKNavegador::Cancel};
        const QStringList hints = {"Insertar", "Borrar", "Editar", "Aplicar", "Cancelar"};
        nav.setVisibleButtons(five);
        nav.resize(nav.sizeHint());
        nav.show();
        // Five buttons of 24 pixels give 120, so the size hint counts only the visible ones.
        QCOMPARE(nav.width(), 120);
        for (int i = 0; i < five.size(); ++i) {
            QToolButton *b = nav.button(five[i]);
            QVERIFY(!b->isHidden());
            // Hidden buttons leave no gap: Insert, the fifth in the full row, starts at 0, and
            // Edit, third of these five, at 48.
            QCOMPARE(b->x(), 24 * i);
            QCOMPARE(b->width(), 24);
            QVERIFY(!b->icon().isNull());
            QCOMPARE(b->toolTip(), hints[i]);
        }
        QVERIFY(nav.button(TKNavegador::First)->isHidden());
    }

    void pendingUpdateButtonsHaveHintsOnly() {
        TKNavegador nav;
        // These two are hidden by default, so they must be asked for. Having no picture, they can
        // be told apart only by their hints.
        nav.setVisibleButtons({TKNavegador::ApplyUpdates, TKNavegador::CancelUpdates});
        for (auto b : {TKNavegador::ApplyUpdates, TKNavegador::CancelUpdates}) {
            QVERIFY(!nav.button(b)->isHidden());
            QVERIFY(nav.button(b)->icon().isNull());
            QVERIFY(!nav.button(b)->toolTip().isEmpty());
        }
    }

    // The disabled glyph is a grey variant of the normal one.
    void disabledGlyphIsGrey() {
        TKNavegador nav;
        const QIcon icon = nav.button(TKNavegador::Insert)->icon();
        // Both states come from the same icon at the same size, so any difference between the
        // images is due to the state.
        const QImage normal = icon.pixmap(QSize(25, 25), QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(25, 25), QIcon::Disabled).toImage();
        QVERIFY(normal != disabled);
        const QColor centre = disabled.pixelColor(12, 12);
        // Grey means equal red, green and blue. The centre pixel of the 25 by 25 glyph is enough
        // to show it, as the normal glyph is visibly green at that point.
        QCOMPARE(centre.red(), centre.green());
        QCOMPARE(centre.green(), centre.blue());
        QVERIFY(normal.pixelColor(12, 12).green() > normal.pixelColor(12, 12).red());
    }

    void buttonsDriveTheDataSet() {
        TKNavegador nav;
        nav.setDataSource(src);
        // The dataset stands on its first record in browse state, so there is nothing to go back
        // to and nothing to post.
        QVERIFY(!nav.button(TKNavegador::First)->isEnabled());
        QVERIFY(!nav.button(TKNavegador::Post)->isEnabled());
        // The clicks build on each other: Next goes from record 1 to 2, Last to 3, Insert opens a
        // fourth, and Cancel drops it, which leaves three.
        QTest::mouseClick(nav.button(TKNavegador::Next), Qt::LeftButton);
        QCOMPARE(ds->RecNo(), 2);
        QVERIFY(nav.button(TKNavegador::First)->isEnabled());
        QTest::mouseClick(nav.button(TKNavegador::Last), Qt::LeftButton);
        QCOMPARE(ds->RecNo(), 3);
        QVERIFY(!nav.button(TKNavegador::Next)->isEnabled());
        QTest::mouseClick(nav.button(TKNavegador::Insert), Qt::LeftButton);
        QCOMPARE(ds->State(), DataSetState::Insert);
        QVERIFY(nav.button(TKNavegador::Post)->isEnabled());
        // Edit is off while inserting, because the record is already open for changes.
        QVERIFY(!nav.button(TKNavegador::Edit)->isEnabled());
        QTest::mouseClick(nav.button(TKNavegador::Cancel), Qt::LeftButton);
        QCOMPARE(ds->State(), DataSetState::Browse);
        QCOMPARE(ds->RecordCount(), 3);
    }

    // Insert, edit and delete are off while the dataset cannot modify, and back when it can.
    void readOnlyDataSetDisablesChanges() {
        TKNavegador nav;
        nav.setDataSource(src);
        const QList<TKNavegador::Button> changes = {TKNavegador::Insert, TKNavegador::Edit,
                                                    TKNavegador::Delete};
        // Shows the three buttons enabled first, so the later checks prove that read-only switched
        // them off.
        for (TKNavegador::Button b : changes)
            QVERIFY(nav.button(b)->isEnabled());
        // No click or move follows before the check: the navigator has to react to the change of
        // the property itself.
        ds->SetReadOnly(true);
        for (TKNavegador::Button b : changes)
            QVERIFY2(!nav.button(b)->isEnabled(), qPrintable(TKNavegador::buttonNames()[b]));
        QVERIFY(nav.button(TKNavegador::Next)->isEnabled()); // browsing stays
        Application app;
        QStringList errors;
        // The refusal is raised as an exception inside btnClick and ends in this handler, so the
        // call returns normally and the text can be compared.
        app.setExceptionHandler([&](const std::exception &e) { errors.append(e.what()); });
        nav.btnClick(TKNavegador::Insert); // also when called by the program: refused
        QCOMPARE(errors, QStringList({"Cannot modify a read-only dataset"}));
        QCOMPARE(ds->State(), DataSetState::Browse);
        QCOMPARE(ds->RecordCount(), 3);
        QTest::mouseClick(nav.button(TKNavegador::Next), Qt::LeftButton);
        QCOMPARE(ds->RecNo(), 2);
        // Moving to another record makes the navigator work out its buttons anew, and that must
        // not switch Edit back on.
        QVERIFY(!nav.button(TKNavegador::Edit)->isEnabled());
        ds->SetReadOnly(false);
        for (TKNavegador::Button b : changes)
            QVERIFY(nav.button(b)->isEnabled());
    }

    void deleteAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<MessageButton>("answer");
        QTest::addColumn<int>("rowsLeft");
        QTest::addColumn<int>("boxes");
        QTest::newRow("refused") << true << MessageButton::Cancel << 3 << 1;
        QTest::newRow("accepted") << true << MessageButton::Ok << 2 << 1;
        // Here the scripted answer is Cancel and the record still goes, which shows that no box
        // was consulted. Two rows are left and the box count is 0.
        QTest::newRow("no confirmation") << false << MessageButton::Cancel << 2 << 0;
    }
    void deleteAsksFirst() {
        QFETCH(bool, confirm);
        QFETCH(MessageButton, answer);
        QFETCH(int, rowsLeft);
        QFETCH(int, boxes);
        ScriptedDriver driver;
        // Must be set before the click, because the box is answered while the click is still being
        // handled.
        driver.answer = answer;
        TKNavegador nav;
        nav.setDataSource(src);
        nav.setConfirmDelete(confirm);
        QTest::mouseClick(nav.button(TKNavegador::Delete), Qt::LeftButton);
        QCOMPARE(ds->RecordCount(), rowsLeft);
        QCOMPARE(driver.boxes.size(), boxes);
        // Without a confirmation the list of boxes is empty, and reading its first entry would be
        // out of range.
        if (boxes) {
            QCOMPARE(driver.boxes[0].text, QString("Delete record?"));
            QCOMPARE(driver.boxes[0].icon, MessageIcon::Question);
        }
    }

    // Refresh reads the rows again from the provider; with pending changes the dataset refuses
    // and the error reaches the application's handler.
    void refreshReadsAgain() {
        FakeProvider provider;
        makeEndpoints(provider);
        DataSet remote("SClntGnDeapi");
        remote.SetProvider(&provider);
        remote.Open();
        DataSource source;
        source.SetDataSet(&remote);
        TKNavegador nav;
        nav.setDataSource(&source);
        QVERIFY(nav.button(TKNavegador::Refresh)->isEnabled());
        remote.SetRecNo(2);
        // Changes the provider's second row behind the dataset's back; the dataset shows the new
        // name only if it really fetches again.
        provider.table.rows[1][2] = Variant("Nomina servidor");
        QTest::mouseClick(nav.button(TKNavegador::Refresh), Qt::LeftButton);
        // One call came from Open and one from the refresh. The position is kept as well: the
        // dataset was on record 2 and is still there.
        QCOMPARE(provider.getRecordsCalls, 2);
        QCOMPARE(remote.RecNo(), 2);
        QCOMPARE(remote.FieldByName("NMB_ENDP").AsString(), QString("Nomina servidor"));

        Application app;
        QStringList errors;
        app.setExceptionHandler([&](const std::exception &e) { errors.append(e.what()); });
        remote.Edit();
        remote.FieldByName("NMB_ENDP").SetAsString("local");
        // Post stores the edit in the dataset but doesn't send it to the provider, so it counts as
        // one pending change.
        remote.Post();
        QTest::mouseClick(nav.button(TKNavegador::Refresh), Qt::LeftButton);
        QCOMPARE(errors.size(), 1);
        // Still 2, so the refusal came before any new fetch, and the local change is kept.
        QCOMPARE(provider.getRecordsCalls, 2);
        QCOMPARE(remote.ChangeCount(), 1);
        // The button is enabled although it is hidden by default: being enabled follows the
        // pending changes, not the choice of visible buttons.
        QVERIFY(nav.button(TKNavegador::ApplyUpdates)->isEnabled());
    }

    void withoutDataSourceNothingIsEnabled() {
        TKNavegador nav;
        for (int i = 0; i < TKNavegador::ButtonCount; ++i)
            QVERIFY(!nav.button(TKNavegador::Button(i))->isEnabled());
        nav.btnClick(TKNavegador::Delete); // no dataset: nothing happens
        nav.setDataSource(src);
        delete src; // the navigator follows the source's end
        // Keeps cleanup from deleting the same source twice.
        src = nullptr;
        QVERIFY(!nav.button(TKNavegador::Next)->isEnabled());
    }
};

QTEST_MAIN(TstNavegador)
#include "tst_navegador.moc"
