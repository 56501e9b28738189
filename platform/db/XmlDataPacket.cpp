/*
 * Converts the stored rows of a dataset into an XML data packet and such a packet back into rows.
 * Writing goes from the dataset through StoredRecords into Out, which gathers the text and hands
 * it to the device in large pieces. Reading walks the elements once: FIELD elements build the
 * column list, and each ROW becomes a list of values in the same column order. Loading parses the
 * whole packet first and only then declares fields and appends records. The type names written
 * here must stay in step with the ones fieldDef() reads back.
 */
#include "platform/db/XmlDataPacket.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/StoredRecords.h"

#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QXmlStreamReader>

#include <charconv>
#include <string_view>

namespace platform {

namespace {

constexpr qsizetype kFlushAt = 1 << 16;

// Some types share a name, so the name alone does not bring the type back: String and FixedChar
// both give "string", Memo and Blob both give "bin.hex". The SUBTYPE from subtypeName() keeps each
// pair apart.
const char *typeName(FieldType t) {
    switch (t) {
    case FieldType::Int16:
        return "i2";
    case FieldType::Int32:
        return "i4";
    case FieldType::Int64:
        return "i8";
    case FieldType::Float:
        return "r8";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::DateTime:
        return "dateTime";
    case FieldType::String:
    case FieldType::FixedChar:
        return "string";
    case FieldType::Memo:
    case FieldType::Blob:
        return "bin.hex";
    }
    return "string";
}

const char *subtypeName(FieldType t) {
    switch (t) {
    case FieldType::FixedChar:
        return "FixedChar";
    case FieldType::Memo:
        return "Text";
    case FieldType::Blob:
        return "Binary";
    default:
        return nullptr;
    }
}

bool nameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0xC0;
}

/// Whether the field name can be an XML attribute name (ASCII rules, any letter beyond).
bool isXmlName(const QString &name) {
    // The first character has the stricter rule: "A1" passes and "1A" does not. "Order No" fails
    // in the loop because of its space.
    if (name.isEmpty() || !nameStart(name.at(0).unicode()))
        return false;
    for (QChar c : name)
        if (!nameStart(c.unicode()) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    return true;
}

/// The buffer the packet is written through, in pieces of kFlushAt bytes.
class Out {
public:
    explicit Out(QIODevice &device) : m_device(device) { m_buffer.reserve(2 * kFlushAt); }
    void append(const char *s) { m_buffer.append(s); }
    void append(const QByteArray &s) { m_buffer.append(s); }
    void append(char c) { m_buffer.append(c); }
    QByteArray &buffer() { return m_buffer; }
    /// UTF-8 text escaped for an attribute value.
    void appendEscaped(std::string_view utf8, const Field &field) {
        // The pointer run marks the start of the text not yet copied. Plain characters only move p
        // on; an escaped one copies the run before it, then its entity, and starts a new run
        // behind itself. For the text a<b that means: copy "a", append the entity, and copy "b"
        // after the loop.
        const char *p = utf8.data();
        const char *end = p + utf8.size();
        const char *run = p;
        for (; p != end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const char *entity = nullptr;
            switch (c) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            // An XML reader turns an unescaped tab or line break in an attribute value into a
            // space; written as character references they come back unchanged.
            case '\t':
                entity = "&#9;";
                break;
            case '\n':
                entity = "&#10;";
                break;
            case '\r':
                entity = "&#13;";
                break;
            default:
                // Bytes from 0x80 up belong to UTF-8 sequences and join the run as they are; c is
                // unsigned so that they do not compare as below 0x20.
                if (c < 0x20)
                    throw ConversionError(
                        QStringLiteral("Field '%1' holds a control character (code %2) that an "
                                       "XML file cannot carry")
                            .arg(field.FieldName())
                            .arg(int(c)));
                continue;
            }
            m_buffer.append(run, p - run);
            m_buffer.append(entity);
            run = p + 1;
        }
        m_buffer.append(run, end - run);
    }
    void flushIfFull() {
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    // Nothing flushes on destruction, so the writer must call this at the end or the last piece is
    // lost. A device that takes only part of a piece counts as failed.
    void flush() {
        if (m_buffer.isEmpty())
            return;
        if (m_device.write(m_buffer) != m_buffer.size())
            throw InOutError(m_device.errorString());
        m_buffer.clear();
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
};

/// A non-text stored value as the packet writes it.
void appendValue(Out &o, const StoredRecords &records, int rec, const Field &f) {
    switch (f.DataType()) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
        // cannot run out of room and its error code needs no check.
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, records.integer(rec, f));
        o.buffer().append(digits, r.ptr - digits);
        break;
    }
    case FieldType::Float:
        // The shortest digits that read back as the same double: 0.1 becomes "0.1", with a point
        // in every locale.
        o.append(QByteArray::number(records.real(rec, f), 'g', QLocale::FloatingPointShortest));
        break;
    case FieldType::Boolean:
        o.append(records.boolean(rec, f) ? "TRUE" : "FALSE");
        break;
    case FieldType::DateTime: {
        qint64 day = 0;
        int ms = 0;
        records.dateTime(rec, f, day, ms);
        StoredRecords::appendDateTime(o.buffer(), day, ms, true);
        break;
    }
    default:
        break;
    }
}

[[noreturn]] void badPacket(const QXmlStreamReader &xml, const QString &why) {
    throw ConversionError(QStringLiteral("Not a valid XML data packet (line %1, column %2): %3")
                              .arg(xml.lineNumber())
                              .arg(xml.columnNumber())
                              .arg(why));
}

FieldDef fieldDef(QXmlStreamReader &xml) {
    const QXmlStreamAttributes a = xml.attributes();
    FieldDef def;
    def.name = a.value(QLatin1String("attrname")).toString();
    if (def.name.isEmpty())
        badPacket(xml, QStringLiteral("a FIELD without attrname"));
    const QString type = a.value(QLatin1String("fieldtype")).toString();
    const QString subtype = a.value(QLatin1String("SUBTYPE")).toString();
    def.required =
        a.value(QLatin1String("required")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // Unsigned types go to a wider signed one where their range needs it: ui2 reaches 65535, past
    // the 32767 of Int16, so it becomes Int32, and ui4 reaches 4294967295, so it becomes Int64.
    // ui1 ends at 255 and fits Int16.
    if (type == QLatin1String("i1") || type == QLatin1String("ui1") || type == QLatin1String("i2"))
        def.type = FieldType::Int16;
    else if (type == QLatin1String("ui2") || type == QLatin1String("i4"))
        def.type = FieldType::Int32;
    else if (type == QLatin1String("ui4") || type == QLatin1String("i8"))
        def.type = FieldType::Int64;
    else if (type == QLatin1String("r8") || type == QLatin1String("r4") ||
             type == QLatin1String("fixed"))
        def.type = FieldType::Float;
    else if (type == QLatin1String("boolean"))
        def.type = FieldType::Boolean;
    else if (type == QLatin1String("dateTime") || type == QLatin1String("date"))
        def.type = FieldType::DateTime;
    else if (type == QLatin1String("string") || type == QLatin1String("string.uni"))
        def.type = subtype == QLatin1String("FixedChar") ? FieldType::FixedChar : FieldType::String;
    else if (type == QLatin1String("bin.hex"))
        def.type = subtype == QLatin1String("Text") ? FieldType::Memo : FieldType::Blob;
    else
        badPacket(xml, QStringLiteral("field '%1' has the unknown type '%2'").arg(def.name, type));
    // A missing WIDTH fails in toInt() and is refused like a negative one. Other types keep the
    // size a new FieldDef has.
    if (def.type == FieldType::String || def.type == FieldType::FixedChar) {
        bool ok = false;
        def.size = a.value(QLatin1String("WIDTH")).toInt(&ok);
        if (!ok || def.size < 0)
            badPacket(xml, QStringLiteral("field '%1' has no valid WIDTH").arg(def.name));
    }
    return def;
}

// A case that can read the text returns at once; one that cannot leaves the switch and ends in
// badPacket(). An empty attribute is therefore an error for a number, boolean or date, but a valid
// text.
Variant parseValue(QXmlStreamReader &xml, const FieldDef &def, QStringView text) {
    bool ok = true;
    switch (def.type) {
    case FieldType::Int16:
    case FieldType::Int32: {
        const int v = text.toInt(&ok);
        if (ok)
            return def.type == FieldType::Int16 ? Variant(std::int16_t(v)) : Variant(v);
        break;
    }
    case FieldType::Int64: {
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return Variant(std::int64_t(v));
        break;
    }
    case FieldType::Float: {
        const double v = text.toDouble(&ok);
        if (ok)
            return Variant(v);
        break;
    }
    case FieldType::Boolean:
        if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return Variant(true);
        if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return Variant(false);
        ok = false;
        break;
    case FieldType::DateTime: {
        // Three forms are tried, from the fullest to the shortest. "20261224T10:30:15250" is
        // 10:30:15.250, the milliseconds following the seconds without a point; the second form
        // has no milliseconds, and a bare "20261224" means midnight.
        const QString t = text.toString();
        QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyyMMdd'T'HH:mm:sszzz"));
        if (!dt.isValid())
            dt = QDateTime::fromString(t, QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyyMMdd")), QTime(0, 0));
        if (dt.isValid())
            return Variant(dt);
        ok = false;
        break;
    }
    default:
        return Variant(text.toString());
    }
    badPacket(xml, QStringLiteral("'%1' is not a value of field '%2'").arg(text, def.name));
}

} // namespace

void XmlDataPacket::write(DataSet &dataSet, QIODevice &out) {
    // Names are checked before Out exists, so a refused name raises before anything reaches the
    // device.
    QList<Field *> fields;
    for (Field *f : dataSet.Fields())
        if (f->Kind() == FieldKind::Data) {
            if (!isXmlName(f->FieldName()))
                throw ConversionError(
                    QStringLiteral("Field '%1' cannot be written as an XML attribute name")
                        .arg(f->FieldName()));
            fields << f;
        }
    Out o(out);
    o.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    // The start of each attribute (space, name, equals sign, quote) is built once and not per
    // record, at the same index as its field. It needs no escaping, since isXmlName() admits no
    // quote, ampersand or angle bracket.
    QList<QByteArray> names;
    for (const Field *f : fields) {
        names << ' ' + f->FieldName().toUtf8() + "=\"";
        o.append("<FIELD attrname=\"");
        o.append(f->FieldName().toUtf8());
        o.append("\" fieldtype=\"");
        o.append(typeName(f->DataType()));
        o.append('"');
        if (const char *sub = subtypeName(f->DataType())) {
            o.append(" SUBTYPE=\"");
            o.append(sub);
            o.append('"');
        }
        if (f->DataType() == FieldType::String || f->DataType() == FieldType::FixedChar) {
            o.append(" WIDTH=\"");
            o.append(QByteArray::number(f->Size()));
            o.append('"');
        }
        if (f->Required())
            o.append(" required=\"true\"");
        o.append("/>");
    }
    o.append("</FIELDS><PARAMS/></METADATA><ROWDATA>");
    const StoredRecords records(dataSet);
    for (int rec = 1; rec <= records.count(); ++rec) {
        o.append("<ROW");
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const Field &f = *fields.at(i);
            // A null is told by the missing attribute; an empty text that is not null is still
            // written, as an empty pair of quotes.
            if (records.isNull(rec, f))
                continue;
            o.append(names.at(i));
            if (isTextType(f.DataType()))
                o.appendEscaped(records.text(rec, f), f);
            else
                appendValue(o, records, rec, f);
            o.append('"');
        }
        o.append("/>");
        o.flushIfFull();
    }
    o.append("</ROWDATA></DATAPACKET>\r\n");
    o.flush();
}

DataPacket XmlDataPacket::read(QIODevice &in) {
    QXmlStreamReader xml(&in);
    DataPacket packet;
    QHash<QString, qsizetype> byName;
    bool inPacket = false, sawFields = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (!inPacket) {
            if (name != QLatin1String("DATAPACKET"))
                badPacket(xml, QStringLiteral("the document is not a DATAPACKET"));
            inPacket = true;
        } else if (name == QLatin1String("FIELD")) {
            FieldDef def = fieldDef(xml);
            if (byName.contains(def.name))
                badPacket(xml, QStringLiteral("field '%1' is declared twice").arg(def.name));
            // Taken before the append, the size is the index the new field gets: 0 for the first.
            // The same index finds the field's value in a row.
            byName.insert(def.name, packet.fields.size());
            packet.fields << def;
            sawFields = true;
        } else if (name == QLatin1String("ROW")) {
            // Each column starts as null, so a field whose attribute is missing from the ROW stays
            // null.
            QList<Variant> row(packet.fields.size(), Variant::null());
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                const auto it = byName.constFind(a.name().toString());
                if (it == byName.constEnd())
                    continue; // RowState and other attributes of the format
                row[*it] = parseValue(xml, packet.fields.at(*it), a.value());
            }
            packet.rows << row;
        }
    }
    // The loop also ends when the XML is malformed or cut short, since atEnd() is true after an
    // error. This test comes first so that such input reports the reader's own message and not a
    // lack of fields.
    if (xml.hasError())
        badPacket(xml, xml.errorString());
    if (!inPacket || !sawFields)
        badPacket(xml, QStringLiteral("the packet declares no fields"));
    return packet;
}

void XmlDataPacket::load(DataSet &dataSet, QIODevice &in) {
    if (dataSet.Active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // Parsing comes before any change to the dataset, so a bad packet leaves it closed and its
    // fields as they were.
    const DataPacket packet = read(in);
    bool declared = false;
    for (const Field *f : dataSet.Fields())
        declared = declared || f->Kind() == FieldKind::Data;
    if (!declared)
        for (const FieldDef &def : packet.fields)
            dataSet.AddField(def.name, def.type, def.size).SetRequired(def.required);
    // Runs parallel to packet.fields; a null pointer marks a column without a data field of that
    // name, whose values are dropped below.
    QList<Field *> targets;
    for (const FieldDef &def : packet.fields) {
        Field *f = dataSet.FindField(def.name);
        targets << (f && f->Kind() == FieldKind::Data ? f : nullptr);
    }
    dataSet.CreateDataSet();
    // Logging is off while the rows are appended, so that they do not count as changes. The old
    // setting is put back on both ways out of the loop, the normal one and the exception.
    const bool logging = dataSet.LogChanges();
    dataSet.SetLogChanges(false);
    try {
        for (const QList<Variant> &row : packet.rows) {
            dataSet.Append();
            for (qsizetype i = 0; i < targets.size(); ++i)
                if (targets.at(i) && !row.at(i).isNull())
                    targets.at(i)->SetValue(row.at(i));
            dataSet.Post();
        }
    } catch (...) {
        // The dataset was closed on entry, so a row that fails closes it again and does not leave
        // it partly filled.
        dataSet.SetLogChanges(logging);
        dataSet.Close();
        throw;
    }
    dataSet.SetLogChanges(logging);
    dataSet.First();
}

} // namespace platform
