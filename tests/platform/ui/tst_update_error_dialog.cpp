/*
 * Checks the update error dialog first by itself and then behind a DataSet. A test puts a lambda
 * under the dialog's name in a ScriptedDriver before making the call that opens it; the lambda
 * receives the dialog, inspects or operates its widgets and returns the result code. The
 * stand-alone tests feed runUpdateErrorDialog an error built by endpointError. The dataset tests
 * have FakeProvider refuse a posted edit, so that ApplyUpdates reaches the dialog through
 * OnReconcileError, and then look at the changes still pending.
 */
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/UpdateErrorDialog.h"
#include "tests/platform/db/FakeProvider.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

using namespace platform;

// Test data columns and QFETCH carry values through Qt's meta-type system, so both enums are
// declared to it, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(platform::ReconcileAction)
Q_DECLARE_METATYPE(platform::UpdateKind)

namespace {

// Starts from the values of a modification and reshapes them for the other kinds, so the same
// three columns serve all rows of the display test.
ReconcileError endpointError(UpdateKind kind) {
    // An empty Variant means that no value was supplied, while Variant::null() is a real database
    // null. For a modification URL_ENDP therefore shows "<Null>" as its original and "<Unchanged>"
    // as its new value.
    QList<ReconcileField> fields = {
        {"COD_ENDP", "Código", Variant(std::int16_t(2)), {}, {}},
        {"NMB_ENDP", "Nombre", Variant("Nomina"), Variant("Nomina 2"), {}},
        {"URL_ENDP", "URL_ENDP", Variant::null(), {}, {}},
    };
    if (kind == UpdateKind::Insert) {
        for (ReconcileField &f : fields) {
            // An insert has new values only, so the originals move over and are then cleared.
            // "Nomina" replaces "Nomina 2" in NMB_ENDP, and the null of URL_ENDP has to count as
            // not empty here, or its "<Null>" would be lost.
            f.newValue = f.originalValue.isEmpty() ? f.newValue : f.originalValue;
            f.originalValue = {};
        }
    }
    // A delete keeps only the originals, so the new-value column is expected to be blank, not
    // "<Unchanged>".
    if (kind == UpdateKind::Delete) {
        for (ReconcileField &f : fields)
            f.newValue = {};
    }
    return ReconcileError("Record changed by another user", kind, fields);
}

// Finds the table by its object name; the row and column must hold an item, since the result is
// used unchecked.
QString cell(QDialog &d, int row, int column) {
    return d.findChild<QTableWidget *>("FieldValues")->item(row, column)->text();
}

} // namespace

class TstUpdateErrorDialog : public QObject {
    Q_OBJECT

private slots:
    // The window shows the caption, the kind, the message and each column's values.
    void showsTheRefusedChange_data() {
        QTest::addColumn<UpdateKind>("kind");
        QTest::addColumn<QString>("kindText");
        QTest::addColumn<QStringList>("originals");
        QTest::addColumn<QStringList>("news");
        // The expected lists follow the field order of endpointError: code, name, URL.
        QTest::newRow("modify") << UpdateKind::Modify << "Modified"
                                << QStringList{"2", "Nomina", "<Null>"}
                                << QStringList{"<Unchanged>", "Nomina 2", "<Unchanged>"};
        QTest::newRow("insert") << UpdateKind::Insert << "Inserted" << QStringList{"", "", ""}
                                << QStringList{"2", "Nomina", "<Null>"};
        QTest::newRow("delete") << UpdateKind::Delete << "Deleted"
                                << QStringList{"2", "Nomina", "<Null>"} << QStringList{"", "", ""};
    }
    void showsTheRefusedChange() {
        QFETCH(UpdateKind, kind);
        QFETCH(QString, kindText);
        QFETCH(QStringList, originals);
        QFETCH(QStringList, news);
        ScriptedDriver driver;
        driver.scripts["UpdateErrorDialog"] = [&](QDialog &d) {
            // On failure QCOMPARE and QVERIFY leave the enclosing function with a bare return,
            // which a lambda returning int cannot do. The inner void lambda takes that return, and
            // the outer one still hands back a result code.
            [&] {
                QCOMPARE(d.windowTitle(), QString("Update Error"));
                QCOMPARE(d.findChild<QLabel *>("UpdateType")->text(), kindText);
                QCOMPARE(d.findChild<QPlainTextEdit *>("ErrorMessage")->toPlainText(),
                         QString("Record changed by another user"));
                auto *table = d.findChild<QTableWidget *>("FieldValues");
                QCOMPARE(table->rowCount(), 3);
                QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("New Value"));
                QCOMPARE(cell(d, 1, 0), QString("Nombre"));
                for (int r = 0; r < 3; ++r) {
                    QCOMPARE(cell(d, r, 1), originals[r]);
                    QCOMPARE(cell(d, r, 2), news[r]);
                    QCOMPARE(cell(d, r, 3), QString()); // the server's values are not sent
                }
                // Every action of the toolkit's dialog is offered; Skip is preselected.
                for (const char *name : {"Skip", "Cancel", "Correct", "Refresh", "Merge", "Abort"})
                    QVERIFY2(d.findChild<QRadioButton *>(name), name);
                QVERIFY(d.findChild<QRadioButton *>("Skip")->isChecked());
            }();
            // Rejecting is how this script gets out of the dialog, hence the Abort expected below
            // although Skip is the checked button.
            return int(QDialog::Rejected);
        };
        ReconcileError error = endpointError(kind);
        QCOMPARE(runUpdateErrorDialog(error, kind), ReconcileAction::Abort);
        QCOMPARE(driver.dialogsSeen, QStringList{"UpdateErrorDialog"});
    }

    // OK returns the chosen action; Cancel and closing the window count as Abort.
    void chosenAction_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("button");
        QTest::addColumn<ReconcileAction>("expected");
        QTest::newRow("skip") << "Skip"
                              << "OKBtn" << ReconcileAction::Skip;
        QTest::newRow("cancel") << "Cancel"
                                << "OKBtn" << ReconcileAction::Cancel;
        QTest::newRow("correct") << "Correct"
                                 << "OKBtn" << ReconcileAction::Correct;
        QTest::newRow("refresh") << "Refresh"
                                 << "OKBtn" << ReconcileAction::Refresh;
        QTest::newRow("merge") << "Merge"
                               << "OKBtn" << ReconcileAction::Merge;
        QTest::newRow("abort") << "Abort"
                               << "OKBtn" << ReconcileAction::Abort;
        // Merge is chosen first in this row and the next, so the result shows that a selected
        // action is dropped unless OK confirms it.
        QTest::newRow("cancel button") << "Merge"
                                       << "CancelBtn" << ReconcileAction::Abort;
        QTest::newRow("closed") << "Merge"
                                << "" << ReconcileAction::Abort;
    }
    void chosenAction() {
        QFETCH(QString, radio);
        QFETCH(QString, button);
        QFETCH(ReconcileAction, expected);
        ScriptedDriver driver;
        driver.scripts["UpdateErrorDialog"] = [&](QDialog &d) {
            QTest::mouseClick(d.findChild<QRadioButton *>(radio), Qt::LeftButton);
            // A row without a button name closes the window itself.
            if (button.isEmpty())
                d.close();
            else
                QTest::mouseClick(d.findChild<QPushButton *>(button), Qt::LeftButton);
            // The click or close has already finished the dialog, so its own result is passed on
            // and not one picked by the script.
            return d.result();
        };
        ReconcileError error = endpointError(UpdateKind::Modify);
        QCOMPARE(runUpdateErrorDialog(error, UpdateKind::Modify), expected);
        // No cell was edited, so even Correct and Merge must leave the error without corrections.
        QVERIFY(!error.HasCorrections());
    }

    // Through a dataset: a refused change shows the dialog; a value typed into the new-value
    // column with Correct is what the next apply sends, and the server then accepts it.
    void correctThroughDataSet() {
        // The provider is declared before the dataset that holds its address, so it is destroyed
        // after it.
        FakeProvider provider;
        makeEndpoints(provider);
        DataSet ds("SClntGnDeapi");
        ds.SetProvider(&provider);
        ds.Open();
        ds.OnReconcileError = updateErrorDialogHandler();
        QVERIFY(ds.Locate("COD_ENDP", Variant(2)));
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("Nomina 2");
        // Post only records the change locally; it goes to the provider with ApplyUpdates.
        ds.Post();
        // Index 0 is the single pending change, and the text is the reason for refusing it.
        provider.failIndex[0] = "Name already in use";

        ScriptedDriver driver;
        driver.scripts["UpdateErrorDialog"] = [&](QDialog &d) {
            auto *table = d.findChild<QTableWidget *>("FieldValues");
            // The row is looked up by its caption, which here is the field name because this
            // dataset's field shows no separate label, unlike "Nombre" in endpointError.
            int nameRow = -1;
            for (int r = 0; r < table->rowCount(); ++r) {
                if (table->item(r, 0)->text() == "NMB_ENDP")
                    nameRow = r;
            }
            // Setting the item's text makes the table emit its change signal just as typing does,
            // which is what the dialog has to react to.
            table->item(nameRow, 2)->setText("Nomina Central");
            // Typing a correction selects Correct.
            if (!d.findChild<QRadioButton *>("Correct")->isChecked())
                return int(QDialog::Rejected);
            QTest::mouseClick(d.findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
            return d.result();
        };
        // The refusal counts as one error even though the user corrected it; the correction waits
        // for the next apply.
        QCOMPARE(ds.ApplyUpdates(-1), 1);
        QCOMPARE(driver.dialogsSeen.size(), 1);
        // The correction replaces the value within the pending change, so there is still one
        // change and not two.
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Nomina Central"));

        // With the refusal lifted, the same call sends "Nomina Central", reports no error and
        // empties the list of changes.
        provider.failIndex.clear();
        QCOMPARE(ds.ApplyUpdates(-1), 0);
        QCOMPARE(ds.ChangeCount(), 0);
        // Row index 1 is the record with code 2 located above.
        QCOMPARE(provider.table.rows[1][2], Variant("Nomina Central"));
        // The count is still that of the first apply, so the accepted one opened no dialog.
        QCOMPARE(driver.dialogsSeen.size(), 1);
    }

    // Cancel undoes the change locally; Abort keeps it for another apply.
    void cancelAndAbortThroughDataSet_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("changesLeft");
        QTest::addColumn<QString>("nameAfter");
        // The edit turned "Nomina" into "Nomina 2". Cancel leaves 0 changes and the old name,
        // Abort leaves 1 change and the new name.
        QTest::newRow("cancel") << "Cancel" << 0 << "Nomina";
        QTest::newRow("abort") << "Abort" << 1 << "Nomina 2";
    }
    void cancelAndAbortThroughDataSet() {
        QFETCH(QString, radio);
        QFETCH(int, changesLeft);
        QFETCH(QString, nameAfter);
        FakeProvider provider;
        makeEndpoints(provider);
        DataSet ds("SClntGnDeapi");
        ds.SetProvider(&provider);
        ds.Open();
        ds.OnReconcileError = updateErrorDialogHandler();
        QVERIFY(ds.Locate("COD_ENDP", Variant(2)));
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("Nomina 2");
        ds.Post();
        provider.failIndex[0] = "refused";
        ScriptedDriver driver;
        driver.scripts["UpdateErrorDialog"] = [&](QDialog &d) {
            QTest::mouseClick(d.findChild<QRadioButton *>(radio), Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
            return d.result();
        };
        // The error count is not looked at here; the two actions are told apart by what remains in
        // the dataset.
        ds.ApplyUpdates(-1);
        QCOMPARE(ds.ChangeCount(), changesLeft);
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), nameAfter);
    }
};

// The dialog needs a widget application, which this macro creates; the moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstUpdateErrorDialog)
#include "tst_update_error_dialog.moc"
