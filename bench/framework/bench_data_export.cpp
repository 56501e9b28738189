// The process form's data export of 100,000 records (a request-structure-like table: three
// integers, four texts, a date-time and an audit letter) as text and as the XML packet, each
// against writing the same bytes with a plain buffered writer (stdio) from the same values
// held in plain structs, in one run. Goal: at most 2x the reference. Memory: the export's peak
// above the process before it (VmHWM reset through /proc/self/clear_refs), against the rows'
// text (the text export's size). Goal: at most 1.5x.
//
// Usage: bench_data_export [--rows=N] [Google Benchmark options]
#include "bench/support/ProcessMemory.h"
#include "bench/support/Ratio.h"

#include "framework/DataExport.h"

#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using framework::DataExport;
using platform::FieldType;
using platform::Variant;

namespace {

// Read by the Fixture constructor, so main must set it before the first call to fixture().
int g_rows = 100000;

// The values both references write from. minute counts from midnight of Fixture::base, and an
// empty value stands for a field left unset in the dataset.
struct Row {
    int empr, endp, item;
    std::string name, type, value, user;
    int minute;
    std::string state;
};

// Holds the same records twice, as plain structs and as a dataset, and takes a memory reading
// between the two fills so that the dataset's share can be told apart.
struct Fixture {
    QTemporaryDir dir;
    std::vector<Row> rows;
    platform::DataSet ds;
    QDateTime base{QDate(2026, 12, 24), QTime(0, 0)};
    long rowsKb = 0;    // the process after the plain rows
    long dataSetKb = 0; // what the dataset added
    Fixture() {
        // The order here fixes the FieldAt indexes used below and the column order of both
        // references. Names, types and widths are repeated in the metadata of referenceXml, so a
        // changed field must be changed there too.
        ds.AddField("COD_EMPR", FieldType::Int16);
        ds.AddField("COD_ENDP", FieldType::Int16);
        ds.AddField("SEC_ITEM", FieldType::Int32);
        ds.AddField("NMB_ITEM", FieldType::String, 50);
        ds.AddField("TYP_ITEM", FieldType::String, 1);
        ds.AddField("VAL_ITEM", FieldType::String, 255);
        ds.AddField("ACT_USUA", FieldType::FixedChar, 8);
        ds.AddField("ACT_HORA", FieldType::DateTime);
        ds.AddField("ACT_ESTA", FieldType::String, 1);
        ds.CreateDataSet();
        ds.SetLogChanges(false);
        rows.reserve(g_rows);
        // Row 1001, for example, gets endp 2, type E (1001 % 3 is 2), value "valor de prueba 7007
        // & <", user ANA and minute 1001, which is 16:41. The & and < make the XML path do real
        // escaping.
        for (int i = 0; i < g_rows; ++i)
            rows.push_back(Row{1, 1 + i / 1000, i, "elemento_" + std::to_string(i),
                               i % 3 ? "E" : "H",
                               i % 5 ? "valor de prueba " + std::to_string(i * 7) + " & <" : "",
                               i % 2 ? "ANA" : "LUIS", i % 1440, "A"});
        // Read after the plain rows are filled and before the first Append, so the difference
        // taken after the loop leaves the plain rows out.
        rowsKb = bench::processMemoryKb("VmRSS");
        for (const Row &r : rows) {
            ds.Append();
            ds.FieldAt(0)->SetValue(Variant(std::int16_t(r.empr)));
            ds.FieldAt(1)->SetValue(Variant(std::int16_t(r.endp)));
            ds.FieldAt(2)->SetValue(Variant(std::int32_t(r.item)));
            ds.FieldAt(3)->SetValue(Variant(QString::fromStdString(r.name)));
            ds.FieldAt(4)->SetValue(Variant(QString::fromStdString(r.type)));
            // Every fifth row skips this field. The text then has nothing between two tabs, and
            // the XML row has no VAL_ITEM attribute.
            if (!r.value.empty())
                ds.FieldAt(5)->SetValue(Variant(QString::fromStdString(r.value)));
            ds.FieldAt(6)->SetValue(Variant(QString::fromStdString(r.user)));
            ds.FieldAt(7)->SetValue(Variant(base.addSecs(60 * r.minute)));
            ds.FieldAt(8)->SetValue(Variant(QString::fromStdString(r.state)));
            ds.Post();
        }
        dataSetKb = bench::processMemoryKb("VmRSS") - rowsKb;
        ds.First();
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
};

// Built on the first call and kept until the program exits, when QTemporaryDir also removes the
// files written under it.
Fixture &fixture() {
    static Fixture f;
    return f;
}

/// The plain writer: stdio's buffer, integers by to_chars.
class Plain {
public:
    // setvbuf has to come before any other operation on the stream. The buffer is 65,536 bytes, so
    // the many small puts below reach the system in large blocks.
    explicit Plain(const QString &path) : m_f(std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::setvbuf(m_f, nullptr, _IOFBF, 1 << 16);
    }
    // fclose writes out what is still buffered, so a file is complete only once its Plain is gone.
    // Plain is a local of each reference function, which puts that last write inside the timed
    // call.
    ~Plain() { std::fclose(m_f); }
    void put(const std::string &s) { std::fwrite(s.data(), 1, s.size(), m_f); }
    void put(const char *s) { std::fputs(s, m_f); }
    void put(char c) { std::fputc(c, m_f); }
    // to_chars writes no terminating zero, so the length comes from the returned pointer. The
    // longest int, -2147483648, takes 11 of the 16 characters.
    void put(int v) {
        char b[16];
        const auto r = std::to_chars(b, b + sizeof b, v);
        std::fwrite(b, 1, r.ptr - b, m_f);
    }
    // Minute 1001 gives 2026-12-24T16:41:00.000 for the text and 20261224T16:41:00000 for the XML.
    // The date is fixed in the formats and must stay equal to Fixture::base; minute must be 0 to
    // 1439, which i % 1440 ensures.
    void time(int minute, bool xml) {
        char b[32];
        const int n =
            xml ? std::snprintf(b, sizeof b, "20261224T%02d:%02d:00000", minute / 60, minute % 60)
                : std::snprintf(b, sizeof b, "2026-12-24T%02d:%02d:00.000", minute / 60,
                                minute % 60);
        std::fwrite(b, 1, n, m_f);
    }
    // Working byte by byte is correct for UTF-8 too, since the four characters replaced are ASCII
    // and never occur inside a multibyte sequence.
    void escaped(const std::string &s) {
        for (char c : s)
            switch (c) {
            case '&':
                put("&amp;");
                break;
            case '<':
                put("&lt;");
                break;
            case '>':
                put("&gt;");
                break;
            case '"':
                put("&quot;");
                break;
            default:
                put(c);
            }
    }

private:
    std::FILE *m_f;
};

// Writes nine columns with a tab between them and CRLF after the last. The comma operator runs the
// puts from left to right, so the output order is the reading order. Values go out unescaped,
// unlike in the XML.
void referenceText(const Fixture &f, const QString &path) {
    Plain out(path);
    for (const Row &r : f.rows) {
        out.put(r.empr), out.put('\t'), out.put(r.endp), out.put('\t'), out.put(r.item);
        out.put('\t'), out.put(r.name), out.put('\t'), out.put(r.type), out.put('\t');
        out.put(r.value), out.put('\t'), out.put(r.user), out.put('\t');
        out.time(r.minute, false), out.put('\t'), out.put(r.state), out.put("\r\n");
    }
}

void referenceXml(const Fixture &f, const QString &path) {
    Plain out(path);
    // These literals mirror the AddField calls of Fixture; a difference of a single byte makes
    // sameOutput fail.
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"COD_EMPR\" fieldtype=\"i2\"/>"
            "<FIELD attrname=\"COD_ENDP\" fieldtype=\"i2\"/>"
            "<FIELD attrname=\"SEC_ITEM\" fieldtype=\"i4\"/>"
            "<FIELD attrname=\"NMB_ITEM\" fieldtype=\"string\" WIDTH=\"50\"/>"
            "<FIELD attrname=\"TYP_ITEM\" fieldtype=\"string\" WIDTH=\"1\"/>"
            "<FIELD attrname=\"VAL_ITEM\" fieldtype=\"string\" WIDTH=\"255\"/>"
            "<FIELD attrname=\"ACT_USUA\" fieldtype=\"string\" SUBTYPE=\"FixedChar\" "
            "WIDTH=\"8\"/>"
            "<FIELD attrname=\"ACT_HORA\" fieldtype=\"dateTime\"/>"
            "<FIELD attrname=\"ACT_ESTA\" fieldtype=\"string\" WIDTH=\"1\"/>"
            "</FIELDS><PARAMS/></METADATA><ROWDATA>");
    for (const Row &r : f.rows) {
        out.put("<ROW COD_EMPR=\""), out.put(r.empr), out.put("\" COD_ENDP=\""), out.put(r.endp);
        out.put("\" SEC_ITEM=\""), out.put(r.item), out.put("\" NMB_ITEM=\""), out.escaped(r.name);
        out.put("\" TYP_ITEM=\""), out.escaped(r.type);
        // Leaves the attribute out altogether, rather than writing an empty one, to match the
        // field that was never set.
        if (!r.value.empty())
            out.put("\" VAL_ITEM=\""), out.escaped(r.value);
        out.put("\" ACT_USUA=\""), out.escaped(r.user), out.put("\" ACT_HORA=\"");
        out.time(r.minute, true), out.put("\" ACT_ESTA=\""), out.escaped(r.state);
        out.put("\"/>");
    }
    out.put("</ROWDATA></DATAPACKET>\r\n");
}

QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Whether the export and the reference wrote the same bytes (checked once, not timed).
bool sameOutput(int kind) {
    Fixture &f = fixture();
    const bool text = kind == DataExport::Texto;
    const QString mine = f.path(text ? "check.txt" : "check.xml");
    const QString theirs = f.path(text ? "check-ref.txt" : "check-ref.xml");
    DataExport::ExportarDatos(&f.ds, kind, mine, true);
    // The reference closes its file on returning, so the comparison below reads the whole of it.
    text ? referenceText(f, theirs) : referenceXml(f, theirs);
    return contents(mine) == contents(theirs);
}

void BM_TextReference(benchmark::State &state) {
    Fixture &f = fixture();
    // The "text" key is the one BM_TextExport passes too, pairing the two cases for the ratio.
    bench::reference(state, "text", [&] { referenceText(f, f.path("ref.txt")); });
}

void BM_TextExport(benchmark::State &state) {
    Fixture &f = fixture();
    // The comparison stays outside the measured lambda, because it writes two more files and reads
    // them both back.
    if (!sameOutput(DataExport::Texto))
        state.SkipWithError("the export and the reference differ");
    bench::against(state, "text", [&] {
        DataExport::ExportarDatos(&f.ds, DataExport::Texto, f.path("export.txt"), true);
    });
}

void BM_XmlReference(benchmark::State &state) {
    Fixture &f = fixture();
    // Building the path is part of the measured work here, as it is in BM_XmlExport, so it weighs
    // on both sides.
    bench::reference(state, "xml", [&] { referenceXml(f, f.path("ref.xml")); });
}

void BM_XmlExport(benchmark::State &state) {
    Fixture &f = fixture();
    if (!sameOutput(DataExport::Xml))
        state.SkipWithError("the export and the reference differ");
    bench::against(state, "xml", [&] {
        DataExport::ExportarDatos(&f.ds, DataExport::Xml, f.path("export.xml"), true);
    });
}

// Google Benchmark runs cases in the order they are registered by default, which times each
// reference just before its export.
BENCHMARK(BM_TextReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlExport)->Unit(benchmark::kMillisecond);

/// The export's peak memory above the process before it, in KiB.
long exportPeakKb(int kind) {
    Fixture &f = fixture();
    // On Linux, writing 5 here lowers the peak counter VmHWM to the current resident size. Without
    // it the figure would include the highest point of everything run earlier, such as filling the
    // fixture.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // A result of -1 means the peak could not be reset, not a measured size.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    // QFile buffers the write, so closing it is what makes sure the reset reaches the kernel
    // before the first reading.
    clear.close();
    const long before = bench::processMemoryKb("VmRSS");
    DataExport::ExportarDatos(&f.ds, kind, f.path("memory.out"), true);
    // With 200,000 KiB resident before and a peak of 203,000 KiB, the result is 3,000 KiB.
    return bench::processMemoryKb("VmHWM") - before;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Must come before fixture(), which fills as many rows as g_rows holds at that moment.
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    // Builds the rows and the dataset now, so that the first benchmark case does not pay for it.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Fixture &f = fixture();
    // The size of this text export is the yardstick for every memory ratio printed below,
    // including the XML one.
    DataExport::ExportarDatos(&f.ds, DataExport::Texto, f.path("size.txt"), true);
    const double textKb = double(QFile(f.path("size.txt")).size()) / 1024.0;
    const long textPeak = exportPeakKb(DataExport::Texto);
    const long xmlPeak = exportPeakKb(DataExport::Xml);
    std::printf("rows %d, their text %.0f KiB; the dataset holds them in %ld KiB (%.3fx)\n", g_rows,
                textKb, f.dataSetKb, double(f.dataSetKb) / textKb);
    std::printf("peak above the process before the export: text %ld KiB (%.3fx the rows' text), "
                "xml %ld KiB (%.3fx)\n",
                textPeak, double(textPeak) / textKb, xmlPeak, double(xmlPeak) / textKb);
    return 0;
}
