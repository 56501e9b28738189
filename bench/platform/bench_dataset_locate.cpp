// Client memory and Locate speed of a dataset holding 100,000 GN_DEAPI rows.
//
// Memory: heap growth while the dataset holds the rows (glibc mallinfo2), against the size of
// the same values written as text (UTF-8; date-times in the wire form), and against the rows
// kept as the packet's lists of variants. Goal: at most 2.5 times the text size.
// Locate: time of a partial-key, case-insensitive Locate that scans every row, against the same
// search over the packet's variants in the same run (ratio). Goal: at most 10 ms.
// Usage: bench_dataset_locate [--rows=N] [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "platform/core/Variant.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"

#include <QDateTime>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace platform;

namespace {

class PacketProvider : public DataProvider {
public:
    DataPacket packet;
    DataPacket getRecords(const QString &, const Params &) override { return packet; }
    ApplyResult applyUpdates(const QString &, const Params &, const QList<DeltaChange> &,
                             int) override {
        return {};
    }
    int execute(const QString &, const Params &) override { return 0; }
};

// Deterministic rows shaped like the request structure items of many endpoints.
DataPacket deapiRows(int count) {
    DataPacket p;
    p.fields = {{"ACT_USUA", FieldType::String, 8, true},
                {"ACT_HORA", FieldType::DateTime},
                {"ACT_ESTA", FieldType::String, 1, true},
                {"COD_EMPR", FieldType::Int16},
                {"COD_ENDP", FieldType::Int16},
                {"SEC_ITEM", FieldType::Int16},
                {"NMB_ITEM", FieldType::String, 100, true},
                {"TYP_ITEM", FieldType::String, 1},
                {"TYP_DATA", FieldType::String, 1},
                {"VAL_ITEM", FieldType::String, 100},
                {"SEC_ITCT", FieldType::Int16},
                {"USE_ENDP", FieldType::String, 1},
                {"END_CODE", FieldType::Int16},
                {"VAL_ENDP", FieldType::String, 20}};
    static const char *const names[] = {"Authorization", "Content-Type", "cliente", "fecha",
                                        "valorTotal",    "idEmpleado",   "nombre",  "items"};
    static const char *const types = "SIFDXA";
    const QDateTime base(QDate(2026, 1, 5), QTime(8, 30, 0));
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    p.rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool fromEndpoint = next() % 4 == 0;
        const bool header = i % 50 < 5;
        QList<Variant> r;
        r << Variant(QStringLiteral("USR%1").arg(next() % 40, 3, 10, QLatin1Char('0')))
          << Variant(base.addSecs(static_cast<qint64>(i) * 37)) << Variant(next() % 3 ? "A" : "M")
          << Variant(std::int16_t(3)) << Variant(static_cast<std::int16_t>(i / 50))
          << Variant(static_cast<std::int16_t>(i % 50))
          << Variant(QStringLiteral("%1%2").arg(QLatin1String(names[next() % 8])).arg(i))
          << Variant(header ? "H" : "E") << Variant(QString(QLatin1Char(types[next() % 6])))
          << (fromEndpoint ? Variant::null()
                           : Variant(QStringLiteral("valor de prueba %1").arg(next())))
          << (header || next() % 3 ? Variant::null()
                                   : Variant(static_cast<std::int16_t>(next() % 50)))
          << Variant(fromEndpoint ? "S" : "N")
          << (fromEndpoint ? Variant(static_cast<std::int16_t>(next() % 2000)) : Variant::null())
          << (fromEndpoint ? Variant("access_token") : Variant::null());
        p.rows.append(r);
    }
    return p;
}

std::size_t textBytes(const DataPacket &p) {
    std::size_t n = 0;
    for (const QList<Variant> &row : p.rows) {
        for (const Variant &v : row) {
            if (v.isNull())
                continue;
            if (v.type() == Variant::Type::DateTime)
                n += 23; // YYYY-MM-DDTHH:MM:SS.mmm
            else
                n += static_cast<std::size_t>(v.toString().toUtf8().size());
        }
    }
    return n;
}

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

int g_rows = 100000;

/// The provider's packet of g_rows rows and a dataset opened from it, built once for the run.
struct Fixture {
    PacketProvider provider;
    DataSet ds{QStringLiteral("SClntGnDeapiElements")};
    std::size_t packetBytes = 0;
    std::size_t datasetBytes = 0;
    std::size_t text = 0;
    QString lastKey;

    Fixture() {
        // Memory. The provider's packet is built first and counted in neither figure.
        const std::size_t beforePacket = heapInUse();
        provider.packet = deapiRows(g_rows);
        packetBytes = heapInUse() - beforePacket;
        text = textBytes(provider.packet);
        ds.SetProvider(&provider);
        const std::size_t beforeOpen = heapInUse();
        ds.Open();
        datasetBytes = heapInUse() - beforeOpen;
        // A key only the last row starts with (case differs).
        lastKey = provider.packet.rows.last()[6].toString().toUpper();
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

const LocateOptions kOptions{.partialKey = true, .caseInsensitive = true};

// Open from the packet (conversion and encoding), with the memory figures of the rows held.
void BM_OpenFromPacket(benchmark::State &state) {
    Fixture &f = fixture();
    DataSet ds(QStringLiteral("SClntGnDeapiElements"));
    ds.SetProvider(&f.provider);
    for (auto _ : state) {
        ds.Open();
        state.PauseTiming();
        if (ds.RecordCount() != g_rows)
            state.SkipWithError("wrong row count");
        ds.Close();
        state.ResumeTiming();
    }
    if (f.datasetBytes == 0 || f.packetBytes == 0) {
        state.SetLabel("heap figures unavailable (allocator statistics not kept)");
        return;
    }
    state.counters["text_bytes_per_row"] = double(f.text) / g_rows;
    state.counters["dataset_x_text"] = double(f.datasetBytes) / double(f.text); // goal <= 2.5
    state.counters["variants_x_text"] = double(f.packetBytes) / double(f.text);
}

// Reference: the same scan over the packet's variants with Qt's case-insensitive prefix test.
void BM_ReferenceScanOfVariants(benchmark::State &state) {
    Fixture &f = fixture();
    int hit = -1;
    bench::reference(state, "scan", [&] {
        hit = -1;
        const QList<QList<Variant>> &rows = f.provider.packet.rows;
        for (int i = 0; i < rows.size(); ++i) {
            const Variant &v = rows[i][6];
            if (!v.isNull() && v.toString().startsWith(f.lastKey, Qt::CaseInsensitive)) {
                hit = i;
                break;
            }
        }
    });
    if (hit != g_rows - 1)
        state.SkipWithError("the reference found the wrong row");
}

// Partial, case-insensitive: found at the last row, not found, a non-ASCII key (the general
// path). Each scans every row. Goal: at most 10 ms.
void BM_LocateFoundAtLastRow(benchmark::State &state) {
    Fixture &f = fixture();
    bool ok = true;
    bench::against(state, "scan", [&] {
        f.ds.First();
        ok = ok && f.ds.Locate("NMB_ITEM", Variant(f.lastKey), kOptions) && f.ds.RecNo() == g_rows;
    });
    if (!ok)
        state.SkipWithError("wrong result");
}

void BM_LocateNotFound(benchmark::State &state) {
    Fixture &f = fixture();
    const Variant key(QStringLiteral("zzNoSuchItem"));
    bool ok = true;
    bench::against(state, "scan", [&] { ok = ok && !f.ds.Locate("NMB_ITEM", key, kOptions); });
    if (!ok)
        state.SkipWithError("wrong result");
}

void BM_LocateNonAsciiKey(benchmark::State &state) {
    Fixture &f = fixture();
    const Variant key(QStringLiteral("ñandú"));
    bool ok = true;
    bench::against(state, "scan", [&] { ok = ok && !f.ds.Locate("NMB_ITEM", key, kOptions); });
    if (!ok)
        state.SkipWithError("wrong result");
}

BENCHMARK(BM_OpenFromPacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceScanOfVariants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateFoundAtLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateNotFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateNonAsciiKey)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    fixture(); // built before any timing, so its memory figures are taken on a quiet heap
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
