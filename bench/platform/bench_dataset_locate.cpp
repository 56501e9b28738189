// Client memory and Locate speed of a dataset holding 100,000 GN_DEAPI rows.
//
// Memory: heap growth while the dataset holds the rows (glibc mallinfo2), against the size of
// the same values written as text (UTF-8; date-times in the wire form), and against the rows
// kept as the packet's lists of variants. Goal: at most 2.5 times the text size.
// Locate: median time of a partial-key, case-insensitive Locate that scans every row, against
// the same search over the packet's variants in the same run. Goal: at most 10 ms.

#include "platform/core/Variant.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

template <typename F> double medianMs(int runs, F &&f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = 51;

    // Memory. The provider's packet is built first and counted in neither figure.
    PacketProvider provider;
    const std::size_t beforePacket = heapInUse();
    provider.packet = deapiRows(rows);
    const std::size_t packetBytes = heapInUse() - beforePacket;
    const std::size_t text = textBytes(provider.packet);

    DataSet ds(QStringLiteral("SClntGnDeapiElements"));
    ds.SetProvider(&provider);
    const std::size_t beforeOpen = heapInUse();
    const auto openStart = std::chrono::steady_clock::now();
    ds.Open();
    const double openMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart)
            .count();
    const std::size_t datasetBytes = heapInUse() - beforeOpen;

    std::printf("rows: %d (%d columns of GN_DEAPI)\n", ds.RecordCount(), ds.FieldCount());
    std::printf("Open from the packet (conversion and encoding): %.1f ms\n", openMs);
    std::printf("values as text:              %10zu bytes (%.1f per row)\n", text,
                double(text) / rows);
    if (datasetBytes == 0 || packetBytes == 0) {
        std::printf("heap figures unavailable (allocator statistics not kept in this build)\n");
    } else {
        std::printf("dataset rows in memory:      %10zu bytes (%.1f per row)  ratio %.2f x text "
                    "(goal <= 2.5)\n",
                    datasetBytes, double(datasetBytes) / rows, double(datasetBytes) / text);
        std::printf("reference, packet variants:  %10zu bytes (%.1f per row)  ratio %.2f x text\n",
                    packetBytes, double(packetBytes) / rows, double(packetBytes) / text);
    }

    // Locate: a key only the last row starts with (case differs), and one no row has: both scan
    // every row.
    const QString lastName = provider.packet.rows.last()[6].toString();
    const QString lastKey = lastName.toUpper();
    const QString missingKey = QStringLiteral("zzNoSuchItem");
    const LocateOptions opts{.partialKey = true, .caseInsensitive = true};
    bool ok = true;
    const double foundMs = medianMs(runs, [&] {
        ds.First();
        ok = ok && ds.Locate("NMB_ITEM", Variant(lastKey), opts) && ds.RecNo() == rows;
    });
    const double missingMs =
        medianMs(runs, [&] { ok = ok && !ds.Locate("NMB_ITEM", Variant(missingKey), opts); });
    // Reference: the same scan over the packet's variants with Qt's case-insensitive prefix test.
    int refHit = -1;
    const double refMs = medianMs(runs, [&] {
        refHit = -1;
        for (int i = 0; i < provider.packet.rows.size(); ++i) {
            const Variant &v = provider.packet.rows[i][6];
            if (!v.isNull() && v.toString().startsWith(lastKey, Qt::CaseInsensitive)) {
                refHit = i;
                break;
            }
        }
    });
    // Non-ASCII keys take the general path; measure it too.
    const double nonAsciiMs = medianMs(
        runs, [&] { ok = ok && !ds.Locate("NMB_ITEM", Variant(QStringLiteral("ñandú")), opts); });
    ok = ok && refHit == rows - 1;
    std::printf("Locate partial+case-insensitive, found at last row: median %.3f ms (goal <= 10)\n",
                foundMs);
    std::printf("Locate partial+case-insensitive, not found:         median %.3f ms\n", missingMs);
    std::printf("Locate with a non-ASCII key, not found:             median %.3f ms\n", nonAsciiMs);
    std::printf("reference scan over packet variants:                median %.3f ms  ratio "
                "%.2f\n",
                refMs, foundMs / refMs);
    std::printf("results %s\n", ok ? "correct" : "WRONG");
    return ok ? 0 : 1;
}
