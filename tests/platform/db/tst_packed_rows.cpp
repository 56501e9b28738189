/*
 * Checks that a DataSet reads rows delivered in packed form just as it reads plain values.
 * PackedProvider builds three rows with a RowBuilder and hands them over through a shared pointer,
 * either fresh for each call or kept and handed out again. The tests then open datasets on it with
 * dynamic fields, with declared fields that need reordering and cutting, and with fields that
 * cannot be bound. The last test calls the text-cutting function directly.
 */
#include "platform/core/Exception.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/RowCodec.h"

#include <QTest>

#include <memory>

using namespace platform;

namespace {

/// Serves a packet whose rows are already packed, as packets decoded from the wire arrive:
/// a fresh one per call (the dataset owns it alone) or always the same one (shared).
class PackedProvider : public DataProvider {
public:
    // Must be set before the first getRecords call, since rows are kept for later calls only when
    // it is true.
    bool shared = false;
    // Holding this second reference is what makes the rows shared: the dataset is then not their
    // sole owner and must not change them.
    std::shared_ptr<PackedRows> kept;

    DataPacket getRecords(const QString &, const Params &) override {
        DataPacket p;
        p.fields = {{QStringLiteral("COD"), FieldType::Int32, 0, true},
                    {QStringLiteral("NMB"), FieldType::String, 10, false},
                    {QStringLiteral("HORA"), FieldType::DateTime, 0, false},
                    {QStringLiteral("ACT"), FieldType::Boolean, 0, false},
                    {QStringLiteral("DES"), FieldType::Memo, 0, false}};
        // From the second call on, the same row object is handed out; the field descriptions are
        // built anew each time.
        if (shared && kept) {
            p.packed = kept;
            return p;
        }
        auto packed = std::make_shared<PackedRows>();
        // The types stand in the same order as p.fields above, because the builder's calls below
        // address columns by position.
        packed->codec.setLayout({FieldType::Int32, FieldType::String, FieldType::DateTime,
                                 FieldType::Boolean, FieldType::Memo});
        RowBuilder b(packed->codec);
        const QDateTime at(QDate(2026, 12, 22), QTime(10, 30, 0, 5));
        // The rows differ so that nulls can be seen: row 1 has an empty name and row 2 no date,
        // while codes run 10, 11, 12.
        for (int i = 0; i < 3; ++i) {
            b.setInteger(0, 10 + i);
            // An empty text is stored as null, as the tests below expect of the second record.
            b.setText(1, i == 1 ? std::string_view() : std::string_view("Pagos \xc3\xa1gil"));
            // A column that is not set for a row stays null. The builder is reused, so the date of
            // row 1 must not carry over into row 2.
            if (i != 2)
                b.setDateTime(2, RowCodec::dateTimeKey(at.date(), at.time()));
            b.setBoolean(3, i == 0);
            b.setText(4, "una descripci\xc3\xb3n larga");
            // Finishing a row yields its packed form and leaves the builder ready for the next
            // one.
            packed->rows.push_back(b.finish(0));
        }
        p.packed = packed;
        if (shared)
            kept = packed;
        return p;
    }
    // The two overrides below only make the class concrete; these tests never send changes.
    ApplyResult applyUpdates(const QString &, const Params &, const QList<DeltaChange> &,
                             int) override {
        return {};
    }
    int execute(const QString &, const Params &) override { return 0; }
};

} // namespace

// A packet whose rows arrive packed is taken over by the dataset (or copied when it is
// shared) with the same values, cuts and nulls as rows given as values.
class TstPackedRows : public QObject {
    Q_OBJECT

private slots:
    void dynamicFieldsTakeThePacketsRows_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("owned") << false;
        QTest::newRow("shared") << true;
    }
    void dynamicFieldsTakeThePacketsRows() {
        QFETCH(bool, shared);
        PackedProvider provider;
        provider.shared = shared;
        DataSet ds;
        ds.SetProvider(&provider);
        // The second round matters for the shared case: it reads rows that an earlier open has
        // already used, so damage done by the first round would show.
        for (int round = 0; round < 2; ++round) {
            ds.Close();
            ds.Open();
            QCOMPARE(ds.RecordCount(), 3);
            QCOMPARE(ds.FieldByName("COD").Value().type(), Variant::Type::Int32);
            QCOMPARE(ds.FieldByName("COD").AsInteger(), 10);
            QCOMPARE(ds.FieldByName("NMB").AsString(), QString::fromUtf8("Pagos \xc3\xa1gil"));
            QCOMPARE(ds.FieldByName("HORA").Value().toDateTime(),
                     QDateTime(QDate(2026, 12, 22), QTime(10, 30, 0, 5)));
            QVERIFY(ds.FieldByName("ACT").AsBoolean());
            ds.Next();
            QVERIFY(ds.FieldByName("NMB").IsNull());
            QVERIFY(!ds.FieldByName("ACT").AsBoolean());
            ds.Next();
            QVERIFY(ds.FieldByName("HORA").IsNull());
            // The cursor is on the last record, and the search goes back to the first. "pagos"
            // matches "Pagos ágil" only if case is ignored and a leading part is enough.
            QVERIFY(ds.Locate(QStringLiteral("NMB"), Variant(QStringLiteral("pagos")),
                              LocateOptions{true, true}));
            QCOMPARE(ds.RecNo(), 1);
        }
        if (shared) // the provider's rows are untouched by the datasets that copied them
            QCOMPARE(provider.kept->codec.value(provider.kept->rows[1], 0).toInt(), 11);
    }

    // Declared fields in another order, a subset, shorter texts: values are moved to their
    // fields and cut to the fields' sizes; edits of such rows log their original values.
    void declaredFieldsReorderAndCut() {
        PackedProvider provider;
        DataSet ds;
        // The packet's order is COD, NMB, HORA, ACT, DES. Here DES comes first and two fields are
        // left out, so columns cannot be taken over by position. A Memo may bind to a String
        // field.
        ds.AddField("DES", FieldType::String, 5);
        ds.AddField("COD", FieldType::Int32);
        ds.AddField("NMB", FieldType::FixedChar, 7);
        ds.SetProvider(&provider);
        ds.Open();
        QCOMPARE(ds.FieldCount(), 3);
        QCOMPARE(ds.FieldByName("DES").AsString(), QStringLiteral("una d"));
        // Seven units give "Pagos á", which is eight bytes in UTF-8, so the cut counts units here
        // as well.
        QCOMPARE(ds.FieldByName("NMB").AsString(), QString::fromUtf8("Pagos \xc3\xa1"));
        QCOMPARE(ds.FieldByName("COD").AsInteger(), 10);
        ds.Edit();
        ds.FieldByName("COD").SetAsInteger(99);
        ds.Post();
        QCOMPARE(ds.ChangeCount(), 1);
        const QList<DeltaChange> delta = ds.Delta();
        QCOMPARE(delta.size(), 1);
        // The log holds the values of every declared field before the edit, in declared order,
        // with texts as they were cut and not as the packet sent them. COD is still 10, although
        // the record now has 99.
        const QList<FieldValue> original{
            {QStringLiteral("DES"), Variant(QStringLiteral("una d"))},
            {QStringLiteral("COD"), Variant(std::int32_t(10))},
            {QStringLiteral("NMB"), Variant(QString::fromUtf8("Pagos \xc3\xa1"))}};
        QCOMPARE(delta[0].original, original);
    }

    void aMissingOrMistypedFieldIsRefused() {
        PackedProvider provider;
        DataSet missing;
        missing.AddField("NADA", FieldType::Int32);
        missing.SetProvider(&provider);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, missing.Open());
        DataSet mistyped;
        // COD arrives as Int32. Even though a number could be shown as text, a declared String
        // field is a mismatch.
        mistyped.AddField("COD", FieldType::String, 4);
        mistyped.SetProvider(&provider);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, mistyped.Open());
        QVERIFY(!mistyped.Active());
    }

    void cutNeverSplitsACharacter_data() {
        QTest::addColumn<QByteArray>("text");
        // The limit is in UTF-16 units while the text is UTF-8 bytes, so the function has to count
        // units as it walks the bytes.
        QTest::addColumn<int>("units");
        QTest::addColumn<QByteArray>("cut");
        QTest::newRow("ascii") << QByteArray("abcdef") << 3 << QByteArray("abc");
        QTest::newRow("fits") << QByteArray("abc") << 3 << QByteArray("abc");
        // A limit of 0 means no limit, not an empty result.
        QTest::newRow("no limit") << QByteArray("abc") << 0 << QByteArray("abc");
        // Each accented letter takes two bytes but one unit, so a limit of 2 keeps four bytes.
        QTest::newRow("two-byte") << QByteArray("\xc3\xa1\xc3\xa9x") << 2
                                  << QByteArray("\xc3\xa1\xc3\xa9");
        // The four-byte character counts as two units. After "a" only one unit is left, so the
        // whole character is dropped.
        QTest::newRow("pair does not fit")
            << QByteArray("a\xf0\x9f\x98\x80") << 2 << QByteArray("a");
        QTest::newRow("pair fits")
            << QByteArray("a\xf0\x9f\x98\x80") << 3 << QByteArray("a\xf0\x9f\x98\x80");
    }
    void cutNeverSplitsACharacter() {
        QFETCH(QByteArray, text);
        QFETCH(int, units);
        QFETCH(QByteArray, cut);
        // The result is a view with its own length, so the comparison below builds the byte array
        // from pointer and size and does not look for a terminator.
        const std::string_view r =
            cutToUnits(std::string_view(text.constData(), std::size_t(text.size())), units);
        QCOMPARE(QByteArray(r.data(), qsizetype(r.size())), cut);
    }
};

QTEST_GUILESS_MAIN(TstPackedRows)
#include "tst_packed_rows.moc"
