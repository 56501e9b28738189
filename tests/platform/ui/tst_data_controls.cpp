/*
 * Drives the data-bound edit, memo, check box, combo box and text controls with simulated keys and
 * clicks, and checks what reaches the dataset behind them. A control is tied to one field through
 * the shared DataSource: user input puts the dataset into Edit state if that is allowed, and the
 * tests post before they look at the stored value. Moving the cursor or closing the dataset
 * travels the other way and refreshes the control. QtTest runs init and cleanup around each test
 * function and each data row, so a case starts with three fresh rows, standing on the first in
 * Browse state.
 */
#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBComboBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DBText.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

// A small in-memory table of API groups: code, name, one-letter state, a yes/no flag, notes.
class TstDataControls : public QObject {
    Q_OBJECT

    DataSet *ds = nullptr;
    // Controls reach ds through this source. Some tests turn its automatic editing off and need
    // not restore it, since init builds a new one.
    DataSource *src = nullptr;

    // Leaves OBS_GIAP and IND_PUBL unset, which is why the memo and Boolean tests start from null.
    // The cursor stays on the row just added.
    void addRow(int code, const QString &name, const QString &state, const QString &flag) {
        ds->Append();
        ds->FieldByName("COD_GIAP").SetAsInteger(code);
        ds->FieldByName("NMB_GIAP").SetAsString(name);
        ds->FieldByName("EST_GIAP").SetAsString(state);
        ds->FieldByName("IND_ACTI").SetAsString(flag);
        ds->Post();
    }

private slots:
    void init() {
        ds = new DataSet("SClntGnGiapi");
        ds->AddField("COD_GIAP", FieldType::Int16);
        ds->AddField("NMB_GIAP", FieldType::String, 10);
        ds->AddField("EST_GIAP", FieldType::String, 1);
        ds->AddField("IND_ACTI", FieldType::String, 1);
        ds->AddField("OBS_GIAP", FieldType::Memo);
        ds->AddField("IND_PUBL", FieldType::Boolean);
        ds->CreateDataSet();
        addRow(1, "Pagos", "A", "S");
        addRow(2, "Nomina", "I", "N");
        // "Z" is neither A nor I, so this row gives the combo tests a code that matches no item.
        addRow(3, "Raro", "Z", "x");
        // The cursor stands on "Raro" after the appends; the tests expect to begin on "Pagos".
        ds->First();
        src = new DataSource;
        src->SetDataSet(ds);
    }
    void cleanup() {
        // The source refers to the dataset, so it goes first and does not outlive it.
        delete src;
        delete ds;
    }

    // Typing into a browsing dataset starts editing; the text reaches the field on post; the
    // field's size bounds the typing; Escape gives the field's text back.
    void editTypesIntoField() {
        DBEdit edit;
        edit.setDataSource(src);
        edit.setDataField("NMB_GIAP");
        QCOMPARE(edit.text(), QString("Pagos"));
        QCOMPARE(edit.maxLength(), 10);
        edit.selectAll();
        // The first key replaces the selected text. The typed string has 21 characters and the
        // field holds 10, so input stops after "Pagos Inte".
        QTest::keyClicks(&edit, "Pagos Internacionales");
        QCOMPARE(ds->State(), DataSetState::Edit);
        QCOMPARE(edit.text(), QString("Pagos Inte"));
        ds->Post();
        QCOMPARE(ds->FieldByName("NMB_GIAP").AsString(), QString("Pagos Inte"));

        QTest::keyClicks(&edit, "X");
        QCOMPARE(edit.text(), QString("Pagos Inte")); // full
        // Shortens the text to "Pagos Int", so that Escape has a change to undo.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Escape);
        QCOMPARE(edit.text(), QString("Pagos Inte"));
        ds->Next();
        QCOMPARE(edit.text(), QString("Nomina"));
    }

    // Without automatic editing, or with a read-only field, keys are dropped.
    void editRefusesKeys_data() {
        QTest::addColumn<bool>("autoEdit");
        QTest::addColumn<bool>("fieldReadOnly");
        // Each row closes one way only: here the field is writable and the source refuses, in the
        // next the source would edit but the field refuses.
        QTest::newRow("auto edit off") << false << false;
        QTest::newRow("read-only field") << true << true;
    }
    void editRefusesKeys() {
        QFETCH(bool, autoEdit);
        QFETCH(bool, fieldReadOnly);
        src->SetAutoEdit(autoEdit);
        ds->FieldByName("NMB_GIAP").SetReadOnly(fieldReadOnly);
        DBEdit edit;
        edit.setDataSource(src);
        edit.setDataField("NMB_GIAP");
        // Puts the cursor after the last letter with nothing selected. At position 0 Backspace
        // would have nothing to delete, and the check would pass for the wrong reason.
        edit.end(false);
        QTest::keyClicks(&edit, "zz");
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QString("Pagos"));
        QCOMPARE(ds->State(), DataSetState::Browse);
        QCOMPARE(ds->FieldByName("NMB_GIAP").AsString(), QString("Pagos"));
    }

    // An error raised while the control starts editing goes to the application's handler; the
    // key is dropped and nothing crosses the event loop.
    void editErrorGoesToHandler() {
        Application app;
        QStringList errors;
        app.setExceptionHandler([&](const std::exception &e) { errors.append(e.what()); });
        // Throws before the dataset has left Browse, so the state checked below must still be
        // Browse.
        ds->BeforeEdit = [](DataSet &) { throw Exception("KGNZELTO0001: registro bloqueado"); };
        DBEdit edit;
        edit.setDataSource(src);
        edit.setDataField("NMB_GIAP");
        QTest::keyClicks(&edit, "x");
        QCOMPARE(errors, QStringList{"KGNZELTO0001: registro bloqueado"});
        QCOMPARE(edit.text(), QString("Pagos"));
        QCOMPARE(ds->State(), DataSetState::Browse);
        ds->BeforeEdit = nullptr;
    }

    // A value the field refuses on focus-out goes to the handler, and the focus stays.
    void refusedValueKeepsFocus() {
        Application app;
        QStringList errors;
        app.setExceptionHandler([&](const std::exception &e) { errors.append(e.what()); });
        // Refuses only texts that start with "?", so the stored "Pagos" stays valid and the typed
        // "?x" fails.
        ds->FieldByName("NMB_GIAP").OnValidate = [](Field &f) {
            if (f.AsString().startsWith("?"))
                throw Exception("KGNZELTO0002: nombre no válido");
        };
        QWidget form;
        auto *edit = new DBEdit(&form);
        auto *other = new QLineEdit(&form);
        edit->setDataSource(src);
        edit->setDataField("NMB_GIAP");
        form.show();
        // Focus changes reach widgets only in an active window, so the form must really be shown
        // and activated before the focus is moved.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "?x");
        // Leaving the edit makes it hand "?x" to the field, where the validator throws. The checks
        // follow without a turn of the event loop, so the focus must be back by the time this call
        // returns.
        other->setFocus();
        QCOMPARE(errors, QStringList{"KGNZELTO0002: nombre no válido"});
        QVERIFY(edit->hasFocus());
        QCOMPARE(ds->FieldByName("NMB_GIAP").AsString(), QString("Pagos"));
        ds->FieldByName("NMB_GIAP").OnValidate = nullptr;
    }

    // Return must enter the text as a line break and not be swallowed as a command. The field is
    // null in every row, so the memo is empty at the start and again after moving to the second
    // row.
    void memoKeepsLines() {
        DBMemo memo;
        memo.setDataSource(src);
        memo.setDataField("OBS_GIAP");
        QCOMPARE(memo.toPlainText(), QString());
        QTest::keyClicks(&memo, "uno");
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, "dos");
        QCOMPARE(ds->State(), DataSetState::Edit);
        ds->Post();
        QCOMPARE(ds->FieldByName("OBS_GIAP").AsString(), QString("uno\ndos"));
        ds->Next();
        QCOMPARE(memo.toPlainText(), QString());
    }

    // Checked and unchecked values of the suite's flags; a value that is neither shows
    // unchecked; a click writes the other value.
    void checkBoxValues_data() {
        // The first two columns configure the box, the next two choose what is stored beforehand,
        // and the last two are the expected state before the click and the stored text after it.
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("unchecked");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("afterClick");
        QTest::newRow("S/N yes") << "S"
                                 << "N"
                                 << "IND_ACTI"
                                 << "S" << true << "N";
        QTest::newRow("S/N no") << "S"
                                << "N"
                                << "IND_ACTI"
                                << "N" << false << "S";
        QTest::newRow("A/I active") << "A"
                                    << "I"
                                    << "EST_GIAP"
                                    << "A" << true << "I";
        // Matching ignores case: a stored "a" counts as "A" and shows checked, so the click writes
        // "I".
        QTest::newRow("A/I lower case") << "A"
                                        << "I"
                                        << "EST_GIAP"
                                        << "a" << true << "I";
        QTest::newRow("neither") << "A"
                                 << "I"
                                 << "EST_GIAP"
                                 << "Z" << false << "A";
        // Semicolons separate alternatives: "Y" matches the second entry of "S;Y", so the box
        // shows checked and the click writes "N".
        QTest::newRow("list") << "S;Y"
                              << "N"
                              << "IND_ACTI"
                              << "Y" << true << "N";
        QTest::newRow("null") << "S"
                              << "N"
                              << "IND_ACTI"
                              << "" << false << "S";
    }
    void checkBoxValues() {
        QFETCH(QString, checked);
        QFETCH(QString, unchecked);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, shown);
        QFETCH(QString, afterClick);
        // The value is posted before the box exists, which returns the dataset to Browse. The Edit
        // state seen after the click is then the box's own doing.
        ds->Edit();
        ds->FieldByName(field).SetAsString(value);
        ds->Post();
        DBCheckBox box;
        box.setText("Activo");
        box.show();
        // Both values are set before the field is linked, so the first display already compares
        // against them.
        box.setValueChecked(checked);
        box.setValueUnchecked(unchecked);
        box.setDataSource(src);
        box.setDataField(field);
        QCOMPARE(box.isChecked(), shown);
        // Created after linking, so loading the field is not counted. Exactly one signal shows
        // that writing the value does not make the box toggle a second time.
        QSignalSpy toggled(&box, &QCheckBox::toggled);
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(ds->State(), DataSetState::Edit);
        ds->Post();
        QCOMPARE(ds->FieldByName(field).AsString(), afterClick);
    }

    // A Boolean field works without checked and unchecked values being set: null shows unchecked
    // and a click stores true.
    void checkBoxBooleanAndBrowseOnly() {
        DBCheckBox box;
        box.setText("Publicado");
        box.show();
        box.setDataSource(src);
        box.setDataField("IND_PUBL");
        QVERIFY(!box.isChecked()); // null
        QTest::mouseClick(&box, Qt::LeftButton);
        ds->Post();
        QCOMPARE(ds->FieldByName("IND_PUBL").AsBoolean(), true);

        // The post above left the dataset in Browse. With automatic editing off, a click may
        // neither untick the box nor start an edit.
        src->SetAutoEdit(false);
        QTest::mouseClick(&box, Qt::LeftButton);
        QVERIFY(box.isChecked());
        QCOMPARE(ds->State(), DataSetState::Browse);
    }

    // The combo box shows the item of the field's code and writes the first letter back.
    void comboKeepsFirstLetter() {
        // The field is linked before the items exist, so "A" matches nothing at first; setting the
        // items must look the code up again and select index 0.
        DBComboBox combo;
        combo.setDataSource(src);
        combo.setDataField("EST_GIAP");
        QCOMPARE(combo.currentIndex(), -1); // items not yet there
        combo.setItems({"A-Activo", "I-Inactivo"});
        QCOMPARE(combo.currentIndex(), 0);
        ds->Next();
        QCOMPARE(combo.currentText(), QString("I-Inactivo"));
        ds->Next();
        QCOMPARE(combo.currentIndex(), -1); // "Z" is not listed

        ds->First();
        // Down moves from "A-Activo" to "I-Inactivo". Only "I" is written, which is all that the
        // one-character field can hold.
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(combo.currentIndex(), 1);
        QCOMPARE(ds->State(), DataSetState::Edit);
        ds->Post();
        QCOMPARE(ds->FieldByName("EST_GIAP").AsString(), QString("I"));
    }

    // A code that is not listed stays as it is unless the user changes the control.
    void comboUnlistedCodeKept() {
        // Stands on the "Z" row and edits another field. The combo has no selection there, and
        // posting must not replace "Z" with an empty code.
        DBComboBox combo;
        combo.setItems({"A-Activo", "I-Inactivo"});
        combo.setDataSource(src);
        combo.setDataField("EST_GIAP");
        ds->Last();
        ds->Edit();
        ds->FieldByName("NMB_GIAP").SetAsString("Raro 2");
        ds->Post();
        QCOMPARE(ds->FieldByName("EST_GIAP").AsString(), QString("Z"));
    }

    void comboArrowsInBrowseOnlyDataSet() {
        src->SetAutoEdit(false);
        DBComboBox combo;
        combo.setItems({"A-Activo", "I-Inactivo"});
        combo.setDataSource(src);
        combo.setDataField("EST_GIAP");
        QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
        QTest::keyClick(&combo, Qt::Key_Down);
        // In an ordinary combo box either key would move from index 0 to 1, so both routes are
        // tried.
        QTest::keyClick(&combo, Qt::Key_End);
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(ds->State(), DataSetState::Browse);
        // Once the dataset edits, the arrows work.
        ds->Edit();
        // Automatic editing is still off; the explicit Edit call is enough to let the key through.
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(combo.currentIndex(), 1);
    }

    // The label has no input of its own: it follows the cursor and goes blank when the dataset
    // closes, though it stays linked.
    void textFollowsRecord() {
        DBText text;
        text.setDataSource(src);
        text.setDataField("NMB_GIAP");
        QCOMPARE(text.text(), QString("Pagos"));
        ds->Last();
        QCOMPARE(text.text(), QString("Raro"));
        ds->Close();
        QCOMPARE(text.text(), QString());
    }
};

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstDataControls)
#include "tst_data_controls.moc"
