// The client dataset's XML packet: every field type written and read back to the same fields
// and values (texts that need escaping, nulls, empty texts), the declared fields of a dataset
// filled by name, and packets that are not valid refused with where and why.
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/XmlDataPacket.h"

#include <QBuffer>
#include <QTest>

using platform::DataSet;
using platform::Field;
using platform::FieldKind;
using platform::FieldType;
using platform::Variant;
using platform::XmlDataPacket;

namespace {

/// A dataset of every field type with three records and a calculated field.
void fill(DataSet &ds) {
    // The required flag is written to the packet and compared after loading.
    ds.AddField("COD_EMPR", FieldType::Int16).SetRequired(true);
    ds.AddField("NUM_CONS", FieldType::Int32);
    ds.AddField("COD_EMPL", FieldType::Int64);
    ds.AddField("NIT_EMPR", FieldType::Float);
    ds.AddField("FEC_ALER", FieldType::DateTime);
    ds.AddField("IND_ACTI", FieldType::Boolean);
    ds.AddField("NOM_EMPR", FieldType::String, 40);
    ds.AddField("INI_EMPR", FieldType::FixedChar, 10);
    ds.AddField("LIT_NOTA", FieldType::Memo);
    ds.AddField("BMP_REPO", FieldType::Blob);
    // Declared last, so that the ten data fields have indexes 0 to 9, the same as the columns of
    // the rows below.
    ds.AddField("dtfCalc", FieldType::String, 10, FieldKind::Calculated);
    ds.OnCalcFields = [](DataSet &d) { d.FieldByName("dtfCalc").SetValue(Variant("calc")); };
    ds.CreateDataSet();
    // The values are chosen for what can go wrong in text form: an integer beyond 32 bits,
    // fractions and a very small number, markup characters and quotes, spaces at both ends, and
    // nulls. The line breaks and the tab must be escaped, because an XML parser turns literal ones
    // in an attribute into spaces.
    const QList<QList<Variant>> rows{
        {Variant(std::int16_t(1)), Variant(7), Variant(std::int64_t(9000000000LL)),
         Variant(900123456.5), Variant(QDateTime(QDate(2026, 12, 24), QTime(10, 30, 5, 120))),
         Variant(true), Variant("Quillón & <Hijos> \"SA\""), Variant("QH"),
         Variant("línea 1\r\nlínea 2\tfin"), Variant("AAEC/w==")},
        {Variant(std::int16_t(-2)), Variant::null(), Variant::null(), Variant(-0.1),
         Variant(QDateTime(QDate(1999, 1, 2), QTime(0, 0))), Variant(false), Variant(" a "),
         Variant::null(), Variant::null(), Variant::null()},
        {Variant(std::int16_t(3)), Variant(0), Variant(std::int64_t(0)), Variant(1e-300),
         Variant::null(), Variant::null(), Variant::null(), Variant("'"), Variant("]]>"),
         Variant::null()},
    };
    for (const QList<Variant> &row : rows) {
        ds.Append();
        // Nulls are skipped and not assigned, since a field of a new record is null already.
        for (int i = 0; i < row.size(); ++i)
            if (!row.at(i).isNull())
                ds.FieldAt(i)->SetValue(row.at(i));
        ds.Post();
    }
}

// Returns the packet as bytes, so tests can search it and feed it to a load.
QByteArray written(DataSet &ds) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlDataPacket::write(ds, buffer);
    return buffer.data();
}

} // namespace

class TestXmlDataPacket : public QObject {
    Q_OBJECT

private slots:
    void roundTrip() {
        DataSet source;
        fill(source);
        // The cursor is put on a middle record to show, after writing, that the writer visits all
        // records and returns to where it was.
        source.SetRecNo(2);
        const QByteArray xml = written(source);
        QCOMPARE(source.RecNo(), 2);
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        QVERIFY(xml.contains("<FIELD attrname=\"COD_EMPR\" fieldtype=\"i2\" required=\"true\"/>"));
        QVERIFY(xml.contains("<FIELD attrname=\"INI_EMPR\" fieldtype=\"string\" "
                             "SUBTYPE=\"FixedChar\" WIDTH=\"10\"/>"));
        // The milliseconds follow the seconds directly with no separator: 10:30:05 and 120 ms
        // become "10:30:05120".
        QVERIFY(xml.contains("FEC_ALER=\"20261224T10:30:05120\""));
        // Calculated fields are left out altogether, both from the field list and from the rows.
        QVERIFY(!xml.contains("dtfCalc"));

        DataSet copy;
        QBuffer in;
        // QBuffer takes its data only while it is closed, so setData comes before open.
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        XmlDataPacket::load(copy, in);
        // Loaded rows count as the base state and not as inserts, and the cursor starts on the
        // first record.
        QCOMPARE(copy.ChangeCount(), 0);
        QCOMPARE(copy.RecNo(), 1);
        // The source has eleven fields; the calculated one was not written. No field was declared
        // in the copy, so the packet defines them.
        QCOMPARE(copy.FieldCount(), 10);
        for (int i = 0; i < 10; ++i) {
            const Field *a = source.FieldAt(i);
            const Field *b = copy.FieldAt(i);
            QCOMPARE(b->FieldName(), a->FieldName());
            // Types are compared because a value alone would not show the difference between, say,
            // String and FixedChar.
            QCOMPARE(int(b->DataType()), int(a->DataType()));
            QCOMPARE(b->Size(), a->Size());
            QCOMPARE(b->Required(), a->Required());
        }
        QCOMPARE(copy.RecordCount(), 3);
        for (int rec = 1; rec <= 3; ++rec)
            for (int i = 0; i < 10; ++i) {
                // Records are addressed by number, so neither dataset has to be moved in step with
                // the other.
                const Variant a = source.ValueAt(rec, *source.FieldAt(i));
                const Variant b = copy.ValueAt(rec, *copy.FieldAt(i));
                // Null is compared on its own, because a null and an empty text could look the
                // same once turned into text. Values that are not null are compared by their text.
                QVERIFY2(a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString()),
                         qPrintable(QStringLiteral("record %1 field %2: %3 / %4")
                                        .arg(rec)
                                        .arg(source.FieldAt(i)->FieldName(), platform::varToStr(a),
                                             platform::varToStr(b))));
            }
    }

    void declaredFieldsFilledByName() {
        DataSet source;
        fill(source);
        const QByteArray xml = written(source);
        DataSet copy;
        copy.AddField("NOM_EMPR", FieldType::String, 5); // narrower: cut, as fields cut
        // The packet has this field as a 16-bit integer; the wider declared type takes the value.
        copy.AddField("COD_EMPR", FieldType::Int32);
        QBuffer in;
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        XmlDataPacket::load(copy, in);
        // The packet's eight other fields are ignored, and the declared ones are matched by name
        // although their order is reversed.
        QCOMPARE(copy.FieldCount(), 2);
        QCOMPARE(copy.FieldByName("COD_EMPR").AsInteger(), 1);
        QCOMPARE(copy.FieldByName("NOM_EMPR").AsString(), QStringLiteral("Quill"));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        // Declares one 32-bit integer field N and leaves DATAPACKET open, so each row that uses it
        // adds the row data and the closing tag itself.
        const QByteArray head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                                "<FIELD attrname=\"N\" fieldtype=\"i4\"/></FIELDS></METADATA>";
        // Text that is not XML is reported with the line where the parser stopped.
        QTest::newRow("not xml") << QByteArray("hello") << "line 1";
        QTest::newRow("another document")
            << QByteArray("<ROWS/>") << "the document is not a DATAPACKET";
        QTest::newRow("no fields") << QByteArray("<DATAPACKET/>") << "declares no fields";
        QTest::newRow("unknown type")
            << QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" "
                          "fieldtype=\"blob.x\"/></FIELDS></METADATA></DATAPACKET>")
            << "unknown type 'blob.x'";
        // A string field needs a width, since its size is taken from there.
        QTest::newRow("string without width")
            << QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" "
                          "fieldtype=\"string\"/></FIELDS></METADATA></DATAPACKET>")
            << "no valid WIDTH";
        // The message gives both the text and the field, so a bad value can be found in a large
        // file.
        QTest::newRow("bad number") << head + "<ROWDATA><ROW N=\"12a\"/></ROWDATA></DATAPACKET>"
                                    << "'12a' is not a value of field 'N'";
        // The first row is complete and valid, but the closing tags are missing. The load must
        // fail at the end of the data and not keep the row already read.
        QTest::newRow("cut short") << head + "<ROWDATA><ROW N=\"1\"/>"
                                   << "line 1";
    }
    void refused() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        QBuffer in;
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        DataSet ds;
        try {
            XmlDataPacket::load(ds, in);
            QFAIL("no error");
        } catch (const platform::ConversionError &e) {
            // Each refusal opens with the same words and then gives its own reason, so the two
            // parts are checked separately.
            QVERIFY2(e.message().startsWith(QLatin1String("Not a valid XML data packet")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // A refused packet leaves the dataset closed, even when the error comes after the fields
        // or some rows were read.
        QVERIFY(!ds.Active());
    }

    void unwritableValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // A field name becomes an attribute name in the packet, and XML allows no parentheses or
        // asterisk there.
        QTest::newRow("name") << "COUNT(*)"
                              << "x"
                              << "Field 'COUNT(*)' cannot be written as an XML attribute name";
        // XML 1.0 has no way to carry this character, not even as a numeric escape, so the writer
        // must refuse it.
        QTest::newRow("control character")
            << "NOM" << QStringLiteral("a\x01")
            << "Field 'NOM' holds a control character (code 1) that an XML file cannot carry";
    }
    void unwritableValues() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, message);
        DataSet ds;
        ds.AddField(name, FieldType::String, 10);
        ds.CreateDataSet();
        ds.Append();
        // The dataset itself accepts such names and values; only writing them as XML is refused.
        ds.FieldAt(0)->SetValue(Variant(value));
        ds.Post();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        try {
            XmlDataPacket::write(ds, out);
            QFAIL("no error");
        } catch (const platform::ConversionError &e) {
            // The whole message is compared, because it has to name the field and the reason.
            QCOMPARE(e.message(), message);
        }
    }
};

// Builds main() without a GUI application, as a packet test needs no display.
QTEST_GUILESS_MAIN(TestXmlDataPacket)
#include "tst_xml_data_packet.moc"
