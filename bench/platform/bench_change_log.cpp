// Appends per second into an in-memory dataset with the change log on, against the same appends
// with the log off in the same run: bench_change_log [rows]. Goal: logging costs a constant
// factor, not a factor growing with the number of logged rows. Also the time to build the
// delta of those changes (what ApplyUpdates sends) and to cancel them.

#include "platform/core/Variant.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace {

double appendsPerSecond(int rows, bool logChanges, double *deltaMs = nullptr,
                        double *cancelMs = nullptr) {
    DataSet ds;
    Field &code = ds.AddField(QStringLiteral("COD_ITEM"), FieldType::Int32);
    Field &name = ds.AddField(QStringLiteral("NMB_ITEM"), FieldType::String, 60);
    ds.CreateDataSet();
    ds.SetLogChanges(logChanges);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        code.SetAsInteger(i);
        name.SetAsString(QStringLiteral("item %1").arg(i));
        ds.Post();
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (ds.RecordCount() != rows || ds.ChangeCount() != (logChanges ? rows : 0)) {
        std::fprintf(stderr, "unexpected result: %d rows, %d changes\n", ds.RecordCount(),
                     ds.ChangeCount());
        std::exit(1);
    }
    if (deltaMs) {
        const auto d0 = std::chrono::steady_clock::now();
        const qsizetype changes = ds.Delta().size();
        *deltaMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - d0)
                       .count();
        if (changes != rows)
            std::exit(1);
    }
    if (cancelMs) {
        const auto c0 = std::chrono::steady_clock::now();
        ds.CancelUpdates();
        *cancelMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0)
                        .count();
        if (ds.RecordCount() != 0)
            std::exit(1);
    }
    return rows / std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

int main(int argc, char **argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Best of three, alternating, so a busy machine disturbs both sides alike.
    double off = 0, on = 0, deltaMs = 0, cancelMs = 0;
    for (int run = 0; run < 3; ++run) {
        off = std::max(off, appendsPerSecond(rows, false));
        double ms = 0, cancel = 0;
        on = std::max(on, appendsPerSecond(rows, true, &ms, run == 0 ? &cancel : nullptr));
        deltaMs = run == 0 ? ms : std::min(deltaMs, ms);
        if (run == 0)
            cancelMs = cancel;
    }
    std::printf("%d appends, change log off: %.0f appends/s\n", rows, off);
    std::printf("%d appends, change log on:  %.0f appends/s\n", rows, on);
    std::printf("log on / log off: %.2f\n", on / off);
    std::printf("Delta() of the %d logged inserts: %.1f ms\n", rows, deltaMs);
    std::printf("CancelUpdates() of the %d logged inserts: %.1f ms\n", rows, cancelMs);
    return 0;
}
