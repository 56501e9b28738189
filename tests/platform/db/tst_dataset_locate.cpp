/*
 * Searches a dataset of four endpoint records by field value and by bookmark, and checks where the
 * cursor ends up. Locate moves to the first match and leaves the cursor alone when there is none,
 * Lookup returns values without moving, and a bookmark follows its record while others come and
 * go. The codes in COD_ENDP run from 1 to 4 in record order, so after a fresh Open code and record
 * number agree. That no longer holds once a record is deleted or inserted.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QTest>

using namespace platform;

class TstDataSetLocate : public QObject {
    Q_OBJECT

    FakeProvider provider;
    DataSet ds;

private slots:
    void init() {
        provider = FakeProvider();
        makeEndpoints(provider);
        ds.Close();
        ds.SetProvider(&provider);
        // The dataset outlives each test, and locateText installs a handler that refers to its own
        // local counter. It has to be gone before Open, which scrolls.
        ds.AfterScroll = nullptr;
        ds.Open();
    }

    void locateText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<int>("expectedCode"); // 0: not found
        QTest::newRow("exact") << "Nomina" << false << false << 2;
        QTest::newRow("exact wrong case") << "nomina" << false << false << 0;
        QTest::newRow("exact no case") << "nomina" << false << true << 2;
        QTest::newRow("prefix not partial") << "Pag" << false << false << 0;
        QTest::newRow("partial") << "Pag" << true << false << 1;
        // "pag" skips "Pagos" of record 1 because of the capital and matches "pagos web" of record
        // 4.
        QTest::newRow("partial case-sensitive skips") << "pag" << true << false << 4;
        QTest::newRow("partial no case first") << "pag" << true << true << 1;
        QTest::newRow("partial longer than value") << "Pagos y mas" << true << true << 0;
        QTest::newRow("non-ascii key") << "ñandú" << true << true << 3;
        QTest::newRow("non-ascii exact") << "Ñandú Pagos" << false << false << 3;
        // Without partialKey the whole value has to match, so "pagos web" and "Ñandú Pagos" do not
        // count.
        QTest::newRow("exact no case among longer") << "PAGOS" << false << true << 1;
        QTest::newRow("ascii prefix of non-ascii value") << "Ñand" << true << false << 3;
        // Ignoring case does not ignore accents: "pagós" is not a prefix of "Pagos".
        QTest::newRow("non-ascii key, ascii rows only") << "pagós" << true << true << 0;
        QTest::newRow("empty partial matches first") << "" << true << false << 1;
    }
    void locateText() {
        QFETCH(QString, key);
        QFETCH(bool, partial);
        QFETCH(bool, caseInsensitive);
        QFETCH(int, expectedCode);
        // Starting on the last record shows that the search begins at the top, not at the cursor.
        // A failed search must leave code 4 current and cause no scroll. A match on record 4
        // itself still counts as one scroll.
        ds.Last();
        int scrolls = 0;
        ds.AfterScroll = [&](DataSet &) { ++scrolls; };
        const bool found = ds.Locate("NMB_ENDP", Variant(key),
                                     {.partialKey = partial, .caseInsensitive = caseInsensitive});
        QCOMPARE(found, expectedCode != 0);
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), found ? expectedCode : 4);
        QCOMPARE(scrolls, found ? 1 : 0);
    }

    void locateNumbersAndSeveralFields() {
        QVERIFY(ds.Locate("COD_ENDP", Variant(3)));
        QCOMPARE(ds.RecNo(), 3);
        QVERIFY(ds.Locate("COD_ENDP", Variant("2"))); // converted to the field's type
        QCOMPARE(ds.RecNo(), 2);
        // A value that matches no record gives false and leaves the cursor on record 2. A value
        // that cannot be converted, or an unknown field name, raises instead, as the last two
        // checks show.
        QVERIFY(!ds.Locate("COD_ENDP", Variant(42)));
        QCOMPARE(ds.RecNo(), 2);
        // Field names are separated by semicolons and the values are paired with them by position,
        // so this looks for COD_EMPR 3 together with COD_ENDP 4.
        QVERIFY(ds.Locate("COD_EMPR;COD_ENDP", Variant::arrayOf({Variant(3), Variant(4)})));
        QCOMPARE(ds.RecNo(), 4);
        QVERIFY(ds.Locate("URL_ENDP", Variant::null())); // null matches null
        QCOMPARE(ds.RecNo(), 2);
        QVERIFY_THROWS_EXCEPTION(ConversionError, ds.Locate("COD_ENDP", Variant("x")));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.Locate("NOPE", Variant(1)));
    }

    // Locate leaves the edited record, so the edit is posted first. The second search then finds
    // the new name, which shows that it reads the posted values.
    void locatePostsPendingEdit() {
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("Editado");
        QVERIFY(ds.Locate("COD_ENDP", Variant(4)));
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.ChangeCount(), 1);
        QVERIFY(ds.Locate("NMB_ENDP", Variant("editado"), {.caseInsensitive = true}));
        QCOMPARE(ds.RecNo(), 1);
    }

    void lookupDoesNotMove() {
        ds.Last();
        QCOMPARE(ds.Lookup("COD_ENDP", Variant(2), "NMB_ENDP"), Variant("Nomina"));
        // Several result fields come back as one array in the order they were named. A single one
        // comes back as a plain value, and no match gives null.
        const Variant both = ds.Lookup("COD_ENDP", Variant(1), "NMB_ENDP;URL_ENDP");
        QCOMPARE(both.at(0), Variant("Pagos"));
        QCOMPARE(both.at(1), Variant("https://a"));
        QVERIFY(ds.Lookup("COD_ENDP", Variant(9), "NMB_ENDP").isNull());
        QCOMPARE(ds.RecNo(), 4);
    }

    void bookmarksSurviveDeletesOfOtherRows() {
        ds.Locate("COD_ENDP", Variant(3));
        const Bookmark third = ds.GetBookmark();
        ds.First();
        const Bookmark first = ds.GetBookmark();
        ds.Delete(); // rows shift
        QVERIFY(!ds.BookmarkValid(first));
        QVERIFY(ds.BookmarkValid(third));
        ds.Last();
        ds.GotoBookmark(third);
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 3);
        // Record 1 is gone, so code 3 has moved up from record 3 to record 2 and the bookmark has
        // followed it.
        QCOMPARE(ds.RecNo(), 2);
        try {
            ds.GotoBookmark(first);
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Record not found"));
        }
        // A refused bookmark must not move the cursor.
        QCOMPARE(ds.RecNo(), 2);
        // Inserts before it do not move it either.
        ds.First();
        ds.Insert();
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("COD_ENDP").SetAsInteger(10);
        ds.FieldByName("NMB_ENDP").SetAsString("Antes");
        ds.Post();
        // The order of codes is now 10, 2, 3, 4, so the same bookmark leads to the third record.
        ds.GotoBookmark(third);
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 3);
        // CancelUpdates brings the deleted row back, and its bookmark with it.
        ds.CancelUpdates();
        QVERIFY(ds.BookmarkValid(first));
        ds.GotoBookmark(first);
        QCOMPARE(ds.RecNo(), 1);
        ds.Close();
        // Closing drops the records, and the bookmarks to them stop being valid.
        QVERIFY(!ds.BookmarkValid(third));
    }
};

QTEST_GUILESS_MAIN(TstDataSetLocate)
#include "tst_dataset_locate.moc"
