/*
 * Follows one grid link from click to opened address against a single-row dataset. The test stores
 * an encoded address for COD_ENDP, calls followLink, and catches the result in a replaced
 * openWebAddress, so no browser starts. Decoding what follows "K=" shows the parameters the grid
 * rebuilt. The parameter library is then asked for the last text it received.
 */
#include "controls/LinkObfuscation.h"
#include "controls/TTandorDBgrid.h"
#include "platform/core/Library.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"

#include <QTest>

using namespace platform;

// A web-linked title with the suite's parameter library next to the program: SetParams gets
// the suite's text, then the address with the company and condition is opened.
class TstGridWebLink : public QObject {
    Q_OBJECT

private slots:
    // In both rows the stored "3emp" gives way to another company and the row's condition is
    // appended: 7 comes from the record's COD_EMPR, 12 from the application's tag when the dataset
    // lacks that field.
    void followsWebLink_data() {
        QTest::addColumn<bool>("companyField");
        QTest::addColumn<QString>("expected");
        QTest::newRow("company of the row") << true << "usr=ana&p=1&7emp&\"AND COD_ENDP=5\"";
        QTest::newRow("company in force") << false << "usr=ana&p=1&12emp&\"AND COD_ENDP=5\"";
    }
    void followsWebLink() {
        QFETCH(bool, companyField);
        QFETCH(QString, expected);
        Application app;
        app.setTag(12);
        DataSet ds("SClntCaptura");
        if (companyField)
            ds.AddField("COD_EMPR", FieldType::Int16);
        ds.AddField("COD_ENDP", FieldType::Int32);
        ds.CreateDataSet();
        ds.Append();
        if (companyField)
            ds.FieldByName("COD_EMPR").SetAsInteger(7);
        ds.FieldByName("COD_ENDP").SetAsInteger(5);
        ds.Post();
        DataSource src;
        src.SetDataSet(&ds);
        controls::TTandorDBgrid grid;
        grid.setDataSource(&src);
        QString opened;
        grid.openWebAddress = [&](const QString &a) {
            opened = a;
            return true;
        };
        const controls::LinkObfuscation o;
        grid.CrearVinculos({"COD_ENDP"},
                           {"http://rrhh.example/app?K=" + *o.encode("usr=ana&p=1&3emp")});
        // Held here too, so what the grid's call left in it is still there afterwards.
        Library params = Library::load("WlxParams.dll");
        QVERIFY2(params.isLoaded(), qPrintable(params.errorString()));
        // The index is looked up because COD_ENDP is field 1 when COD_EMPR precedes it and field 0
        // otherwise.
        grid.followLink(ds.FindField("COD_ENDP")->Index());
        QVERIFY(opened.startsWith("http://rrhh.example/app?K="));
        QCOMPARE(o.decode(opened.mid(opened.indexOf("K=") + 2)), std::optional(expected));

        auto last = params.function<const char16_t *(*)()>("gn_tst_last_params");
        QVERIFY(last);
        QCOMPARE(QString::fromUtf16(last()), QString("Tandor by Miravel V14.0"));
    }
};

QTEST_MAIN(TstGridWebLink)
#include "tst_grid_weblink.moc"
