/*
 * Checks how a DataSource passes the state and data changes of a DataSet on to its listeners, and
 * how a FieldDataLink carries a control's value back into a field. Notifications run from dataset
 * to source to link; edits run the other way, with Post asking the link to write what is pending.
 * The tests share one dataset, which init closes and connects to fresh endpoint rows. Sources and
 * links are local to a test, so they attach to the dataset anew.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDataLink.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;

class TstDataSource : public QObject {
    Q_OBJECT

    FakeProvider provider;
    DataSet ds;

private slots:
    // Qt Test runs this before each test function. The dataset is closed first so that the next
    // Open fetches from the refilled provider.
    void init() {
        provider = FakeProvider();
        makeEndpoints(provider);
        ds.Close();
        ds.SetProvider(&provider);
    }

    void notifications() {
        DataSource source;
        source.SetDataSet(&ds);
        QSignalSpy state(&source, &DataSource::stateChanged);
        QSignalSpy data(&source, &DataSource::dataChanged);
        QCOMPARE(source.State(), DataSetState::Inactive);
        ds.Open();
        QCOMPARE(source.State(), DataSetState::Browse);
        // A lower bound, as opening may pass through more than one state change. The later steps
        // clear their spy first and expect exactly one signal.
        QVERIFY(state.count() >= 1);
        data.clear();
        ds.Next();
        QCOMPARE(data.count(), 1);
        state.clear();
        ds.Edit();
        QCOMPARE(state.count(), 1);
        data.clear();
        ds.FieldByName("NMB_ENDP").SetAsString("x");
        QCOMPARE(data.count(), 1);
        // The signal for a field write names the field that changed, so a listener can tell it
        // from a change of the whole record.
        QCOMPARE(data[0][0].value<Field *>(), &ds.FieldByName("NMB_ENDP"));
        ds.Cancel();
        source.SetEnabled(false);
        // A disabled source reports Inactive although the dataset itself is still open, and it
        // passes no data changes on.
        QCOMPARE(source.State(), DataSetState::Inactive);
        data.clear();
        ds.Next();
        QCOMPARE(data.count(), 0);
    }

    // DisableControls calls nest. After two of them the first EnableControls still sends nothing,
    // and the second sends one signal of each kind for the three moves and the Edit together.
    void disableControlsDefersUntilEnable() {
        DataSource source;
        source.SetDataSet(&ds);
        ds.Open();
        QSignalSpy data(&source, &DataSource::dataChanged);
        ds.DisableControls();
        ds.DisableControls();
        for (int i = 0; i < 3; ++i)
            ds.Next();
        QSignalSpy state(&source, &DataSource::stateChanged);
        ds.Edit();
        ds.EnableControls();
        QCOMPARE(data.count(), 0);
        QCOMPARE(state.count(), 0);
        ds.EnableControls();
        QCOMPARE(data.count(), 1);
        QCOMPARE(state.count(), 1); // the state changed meanwhile
        QCOMPARE(source.State(), DataSetState::Edit);
    }

    // The control's typed value reaches the field when the dataset posts, also with the
    // controls disabled.
    void linkWritesOnPost() {
        DataSource source;
        source.SetDataSet(&ds);
        FieldDataLink link;
        link.SetDataSource(&source);
        // The field name is set while the dataset is closed, so there is no field to bind to yet.
        // The link resolves the name when Open activates it, without being told again.
        link.SetFieldName("NMB_ENDP");
        QVERIFY(!link.Field());
        QSignalSpy active(&link, &FieldDataLink::activeChanged);
        QSignalSpy editing(&link, &FieldDataLink::editingChanged);
        QSignalSpy data(&link, &FieldDataLink::dataChanged);
        ds.Open();
        QCOMPARE(active.count(), 1);
        QVERIFY(link.Field());
        QCOMPARE(link.Field()->AsString(), QString("Pagos"));
        QVERIFY(link.Edit()); // AutoEdit puts the dataset into edit mode
        QCOMPARE(ds.State(), DataSetState::Edit);
        QCOMPARE(editing.count(), 1);
        // Held by the link as a pending value. Post fetches it from there, which is why the field
        // has the new text only after the post and the link is then no longer modified.
        link.SetControlValue(Variant("Tecleado"));
        ds.DisableControls();
        ds.Post();
        ds.EnableControls();
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Tecleado"));
        QVERIFY(!link.IsModified());
        QCOMPARE(ds.ChangeCount(), 1);
        data.clear();
        ds.Next();
        QCOMPARE(data.count(), 1);
    }

    // A write that fails (conversion, validation) aborts the post; the edit stays.
    void failingWriteAbortsPost() {
        DataSource source;
        source.SetDataSet(&ds);
        FieldDataLink link;
        link.SetDataSource(&source);
        link.SetFieldName("COD_ENDP");
        ds.Open();
        link.Edit();
        // Post calls this handler to move the control's value into the field. "abc" cannot become
        // an integer, so the ConversionError leaves through Post before a change is counted.
        link.OnUpdateData = [&] { link.Field()->SetAsString("abc"); };
        link.Modified();
        QVERIFY_THROWS_EXCEPTION(ConversionError, ds.Post());
        QCOMPARE(ds.State(), DataSetState::Edit);
        QCOMPARE(ds.ChangeCount(), 0);
        QVERIFY(link.IsModified()); // still pending: what the user typed is not dropped
        // Modified is not called again: the pending mark survived the failed post, so the second
        // Post runs the new handler and stores 12.
        link.OnUpdateData = [&] { link.Field()->SetAsString("12"); };
        ds.Post();
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 12);
    }

    void readOnlyFieldCannotBeEdited() {
        DataSource source;
        source.SetDataSet(&ds);
        source.SetAutoEdit(false);
        FieldDataLink link;
        link.SetDataSource(&source);
        link.SetFieldName("NMB_ENDP");
        ds.Open();
        QVERIFY(!link.Edit()); // AutoEdit off
        QCOMPARE(ds.State(), DataSetState::Browse);
        source.SetAutoEdit(true);
        // With AutoEdit back on, the field's own flag is now the reason for the refusal.
        link.Field()->SetReadOnly(true);
        QVERIFY(!link.CanModify());
        QVERIFY(!link.Edit());
        // The dataset is shared with the other tests, so the flag is put back.
        link.Field()->SetReadOnly(false);
    }

    // Data modules own their datasets and sources and find them by name and property.
    void componentsByName() {
        QObject module;
        // The module is the parent of both objects and deletes them. The constructor's name also
        // serves as the object name, which is what findChild searches by.
        auto *groups = new DataSet(QStringLiteral("SClntGnGiapi"), &module);
        auto *source = new DataSource(&module);
        source->setObjectName("SDtsGnGiapi");
        source->SetDataSet(groups);
        groups->SetProvider(&provider);
        QCOMPARE(module.findChild<DataSet *>("SClntGnGiapi"), groups);
        QCOMPARE(groups->Name(), QString("SClntGnGiapi"));
        auto *found = module.findChild<QObject *>("SDtsGnGiapi");
        QCOMPARE(found->property("DataSet").value<DataSet *>(), groups);
        // setProperty returns false for a property the class does not declare, so a true result
        // shows that Active is a declared property. Setting it opens the dataset.
        QVERIFY(groups->setProperty("Active", true));
        QCOMPARE(groups->State(), DataSetState::Browse);
        QCOMPARE(groups->property("ChangeCount").toInt(), 0);
    }

    void dataSetDestroyedFirst() {
        DataSource source;
        FieldDataLink link;
        {
            // Lives in an inner scope so that it is destroyed while the source and the link still
            // refer to it. Both must then let go of it: the source reads as Inactive and the link
            // has no field.
            DataSet local;
            local.AddField("A", FieldType::Int32);
            local.CreateDataSet();
            source.SetDataSet(&local);
            link.SetDataSource(&source);
            link.SetFieldName("A");
            QVERIFY(link.Field());
        }
        QVERIFY(!source.DataSet());
        QCOMPARE(source.State(), DataSetState::Inactive);
        QVERIFY(!link.Field());
        QVERIFY(!link.Active());
    }
};

QTEST_GUILESS_MAIN(TstDataSource)
#include "tst_data_source.moc"
