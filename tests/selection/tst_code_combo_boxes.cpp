#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "selection/TDBCmbCodigoBox.h"
#include "selection/TKsCmbCodigo.h"

#include <QTest>

using platform::DataSet;
using platform::DataSource;
using platform::FieldType;
using selection::TDBCmbCodigoBox;
using selection::TKsCmbCodigo;

// The code combo boxes: items shown, codes kept, with alert priorities "0", "1", "2".
class TstCodeComboBoxes : public QObject {
    Q_OBJECT

    DataSet *ds = nullptr;
    DataSource *src = nullptr;

    void addRow(int number, const QString &priority) {
        ds->Append();
        ds->FieldByName("NRO_NOTA").SetAsInteger(number);
        ds->FieldByName("PRI_NOTA").SetAsString(priority);
        ds->Post();
    }

    void bind(TDBCmbCodigoBox &combo, bool codesFirst = true) {
        if (codesFirst)
            combo.setCodigos({"0", "1", "2"});
        combo.setItems({"Alta", "Media", "Baja"});
        if (!codesFirst)
            combo.setCodigos({"0", "1", "2"});
        combo.setDataSource(src);
        combo.setDataField("PRI_NOTA");
    }

private slots:
    void init() {
        ds = new DataSet("SClntGnNotas");
        ds->AddField("NRO_NOTA", FieldType::Int32);
        ds->AddField("PRI_NOTA", FieldType::String, 1);
        ds->CreateDataSet();
        addRow(1, "1");
        addRow(2, "7");
        addRow(3, "");
        addRow(4, "2");
        ds->First();
        src = new DataSource;
        src->SetDataSet(ds);
    }
    void cleanup() {
        delete src;
        delete ds;
    }

    void plainComboReadsTheCode() {
        TKsCmbCodigo combo;
        combo.addItems({"Empresa uno", "Empresa dos", "Sin código"});
        combo.setCodigos({"1", "12"});
        QCOMPARE(combo.property("Codigos").toStringList(), (QStringList{"1", "12"}));
        QCOMPARE(combo.codigo(), QString("1"));
        combo.setCurrentIndex(1);
        QCOMPARE(combo.codigo(), QString("12"));
        combo.setCurrentIndex(2); // Codigos shorter than the items
        QCOMPARE(combo.codigo(), QString());
        combo.setCurrentIndex(-1);
        QCOMPARE(combo.codigo(), QString());
    }

    // The field's code selects its item; an unlisted or empty code selects nothing.
    void fieldSelectsTheItem() {
        TDBCmbCodigoBox combo;
        bind(combo);
        QCOMPARE(combo.currentIndex(), 1);
        ds->Next();
        QCOMPARE(combo.currentIndex(), -1);
        ds->Next();
        QCOMPARE(combo.currentIndex(), -1);
        ds->Next();
        QCOMPARE(combo.currentIndex(), 2);
        combo.setDataSource(nullptr);
        QCOMPARE(combo.currentIndex(), -1);
    }

    // Assigning Codigos after Items re-selects the item for the field's current code; codes
    // without items select nothing.
    void codigosAfterItemsReselects() {
        TDBCmbCodigoBox combo;
        combo.setItems({"Alta", "Media", "Baja"});
        combo.setDataSource(src);
        combo.setDataField("PRI_NOTA");
        QCOMPARE(combo.currentIndex(), -1);
        combo.setCodigos({"0", "1", "2"});
        QCOMPARE(combo.currentIndex(), 1);
        combo.setCodigos({"9", "8", "7", "1"}); // "1" has no item
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(combo.property("Codigos").toStringList().size(), 4);
    }

    // Choosing an item edits the record and writes the item's code on post; an unlisted code
    // stays as it is when the user does not touch the control.
    void choosingWritesTheCode() {
        TDBCmbCodigoBox combo;
        bind(combo, false);
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(ds->State(), platform::DataSetState::Edit);
        QCOMPARE(combo.currentIndex(), 2);
        ds->Post();
        QCOMPARE(ds->FieldByName("PRI_NOTA").AsString(), QString("2"));

        ds->Next();
        ds->Edit();
        ds->FieldByName("NRO_NOTA").SetAsInteger(20);
        ds->Post();
        QCOMPARE(ds->FieldByName("PRI_NOTA").AsString(), QString("7"));
    }

    // Codigos shorter than Items: an item without a code cannot be saved; the field keeps its
    // code and the record stays in edit mode.
    void itemWithoutCodeIsRefused() {
        TDBCmbCodigoBox combo;
        combo.setItems({"Alta", "Media", "Baja"});
        combo.setCodigos({"0", "1"});
        combo.setDataSource(src);
        combo.setDataField("PRI_NOTA");
        QCOMPARE(combo.currentIndex(), 1);
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(combo.currentIndex(), 2);
        try {
            ds->Post();
            QFAIL("no error");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("List index out of bounds (2)"));
        }
        QCOMPARE(ds->State(), platform::DataSetState::Edit);
        QCOMPARE(ds->FieldByName("PRI_NOTA").AsString(), QString("1"));
        QTest::keyClick(&combo, Qt::Key_Up);
        ds->Post();
        QCOMPARE(ds->FieldByName("PRI_NOTA").AsString(), QString("1"));
    }

    // A field that cannot be modified: the arrow keys change nothing.
    void readOnlyIgnoresArrows() {
        ds->FieldByName("PRI_NOTA").SetReadOnly(true);
        TDBCmbCodigoBox combo;
        bind(combo);
        QTest::keyClick(&combo, Qt::Key_Down);
        QCOMPARE(combo.currentIndex(), 1);
        QCOMPARE(ds->State(), platform::DataSetState::Browse);
    }
};

QTEST_MAIN(TstCodeComboBoxes)
#include "tst_code_combo_boxes.moc"
