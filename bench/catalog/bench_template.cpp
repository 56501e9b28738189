// The request template of a large endpoint (2,000 elements, 200 of them arrays nested up to 6
// deep), rendered three ways in one run:
//   reference   the same rows already in memory, one list per parent as the per-parent queries
//               return them;
//   grouped     the endpoint's rows as one flat list in table order (what one query returns),
//               grouped (GroupedTemplateSource) and rendered, then freed;
//   per-parent  one in-memory "query" per array, each scanning the flat list (the data access
//               pattern of one query per array, without the network).
// Each way is a Google Benchmark case with a "ratio" counter against the reference; the grouped
// way also in parts (grouping alone, grouping and rendering, and with the fetched rows freed).
// Exits 1 if a way's text differs from the reference's.
// Usage: bench_template [Google Benchmark options]

#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "catalog/template/TemplateSource.h"

#include "bench/support/Ratio.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QRandomGenerator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using catalog::GroupedTemplateSource;
using catalog::JsonRequestBuilder;
using catalog::TemplateItem;

namespace {

QList<TemplateItem> makeEndpoint(QRandomGenerator &rng) {
    QList<TemplateItem> items;
    auto add = [&](const QString &type, std::optional<qint16> parent) {
        TemplateItem item;
        item.SEC_ITEM = qint16(items.size());
        item.NMB_ITEM = QStringLiteral("campo_%1").arg(items.size());
        item.TYP_DATA = type;
        item.SEC_ITCT = parent;
        if (type != u"A") {
            if (rng.bounded(5) == 0) {
                item.USE_ENDP = QStringLiteral("S");
                item.END_CODE = qint16(rng.bounded(1, 50));
            } else {
                item.USE_ENDP = QStringLiteral("N");
                item.VAL_ITEM = QStringLiteral("valor \"%1\"").arg(rng.bounded(100000));
            }
        }
        items.append(item);
        return item.SEC_ITEM;
    };
    // 200 arrays by depth 1..6; each below an array of the depth above.
    const int perDepth[] = {60, 50, 40, 25, 15, 10};
    std::vector<std::vector<qint16>> arrays(6);
    for (int depth = 0; depth < 6; ++depth) {
        for (int i = 0; i < perDepth[depth]; ++i) {
            std::optional<qint16> parent;
            if (depth > 0)
                parent = arrays[depth - 1][rng.bounded(int(arrays[depth - 1].size()))];
            arrays[depth].push_back(add(QStringLiteral("A"), parent));
        }
    }
    std::vector<qint16> all;
    for (const auto &level : arrays)
        all.insert(all.end(), level.begin(), level.end());
    static const QString scalarTypes[] = {"S", "I", "F", "D"};
    while (items.size() < 2000) {
        std::optional<qint16> parent;
        if (rng.bounded(6) != 0)
            parent = all[rng.bounded(int(all.size()))];
        add(scalarTypes[rng.bounded(4)], parent);
    }
    std::shuffle(items.begin(), items.end(), rng); // the table's order is not the item order
    return items;
}

class PerParentScan : public catalog::TemplateSource {
public:
    explicit PerParentScan(const QList<TemplateItem> &table) : m_table(table) {}
    catalog::TemplateRows elementRows() override { return m_table; }
    catalog::TemplateRows childrenOf(qint16 secItem) override {
        ++queries;
        QList<TemplateItem> out;
        for (const TemplateItem &row : m_table) {
            if (row.SEC_ITCT && *row.SEC_ITCT == secItem)
                out.append(row);
        }
        return out;
    }
    int queries = 0;

private:
    const QList<TemplateItem> &m_table;
};

// The same rows already in memory as the per-parent queries would have returned them.
class InMemoryLists : public catalog::TemplateSource {
public:
    explicit InMemoryLists(const QList<TemplateItem> &table) : m_table(table) {
        for (const TemplateItem &row : table) {
            if (row.SEC_ITCT)
                m_children[*row.SEC_ITCT].append(row);
        }
    }
    catalog::TemplateRows elementRows() override { return m_table; }
    catalog::TemplateRows childrenOf(qint16 secItem) override { return m_children.value(secItem); }

private:
    QList<TemplateItem> m_table;
    QHash<qint16, QList<TemplateItem>> m_children;
};

QString endpointName(qint16 code) {
    return QStringLiteral("Endpoint %1").arg(code);
}

/// The endpoint's table and the reference's text, built once for the run.
struct Fixture {
    QList<TemplateItem> table;
    InMemoryLists inMemory;
    QString expected;
    int perParentQueries = 0;

    Fixture() : table(makeTable()), inMemory(table) {
        expected = JsonRequestBuilder(inMemory, endpointName).buildJsonRequest();
        PerParentScan scan(table);
        JsonRequestBuilder(scan, endpointName).buildJsonRequest();
        perParentQueries = scan.queries;
    }
    static QList<TemplateItem> makeTable() {
        QRandomGenerator rng(2000);
        return makeEndpoint(rng);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

bool g_differ = false;

/// Marks the run failed when a way's text is not the reference's.
void check(benchmark::State &state, const QString &text) {
    if (text != fixture().expected) {
        g_differ = true;
        state.SkipWithError("the text differs from the reference's");
    }
}

/// Each build gets rows of its own, as each query returns new ones.
QList<TemplateItem> fetchedRows() {
    QList<TemplateItem> fetched = fixture().table;
    fetched.detach();
    return fetched;
}

using Clock = std::chrono::steady_clock;

// The reference: the rows already in memory, one list per parent.
void BM_RowsInMemoryByParent(benchmark::State &state) {
    Fixture &f = fixture();
    QString text;
    bench::reference(state, "in memory", [&] {
        text = JsonRequestBuilder(f.inMemory, endpointName).buildJsonRequest();
    });
    check(state, text);
    state.counters["round_trips"] = 0;
}

// The flat list grouped; the builder not run (the fetched rows freed untimed).
void BM_FlatListGroupOnly(benchmark::State &state) {
    bench::againstManually(state, "in memory", [] {
        QList<TemplateItem> fetched = fetchedRows();
        const auto start = Clock::now();
        std::optional<GroupedTemplateSource> source(std::in_place, std::move(fetched));
        const double seconds = bench::secondsSince(start);
        benchmark::DoNotOptimize(source);
        return seconds;
    });
}

// The flat list grouped and rendered (the fetched rows freed untimed).
void BM_FlatListGroupRender(benchmark::State &state) {
    QString text;
    bench::againstManually(state, "in memory", [&] {
        QList<TemplateItem> fetched = fetchedRows();
        const auto start = Clock::now();
        std::optional<GroupedTemplateSource> source(std::in_place, std::move(fetched));
        text = JsonRequestBuilder(*source, endpointName).buildJsonRequest();
        return bench::secondsSince(start);
    });
    check(state, text);
    state.counters["round_trips"] = 2; // the element dataset and all rows
}

// The flat list grouped, rendered and the fetched rows freed: the whole grouped build.
void BM_FlatListGroupRenderFree(benchmark::State &state) {
    QString text;
    bench::againstManually(state, "in memory", [&] {
        QList<TemplateItem> fetched = fetchedRows();
        const auto start = Clock::now();
        {
            std::optional<GroupedTemplateSource> source(std::in_place, std::move(fetched));
            text = JsonRequestBuilder(*source, endpointName).buildJsonRequest();
        }
        return bench::secondsSince(start);
    });
    check(state, text);
    state.counters["round_trips"] = 2;
}

// One scan of the flat list per array, as one query per array reads the rows.
void BM_OneScanPerArray(benchmark::State &state) {
    Fixture &f = fixture();
    QString text;
    bench::against(state, "in memory", [&] {
        PerParentScan source(f.table);
        text = JsonRequestBuilder(source, endpointName).buildJsonRequest();
    });
    check(state, text);
    state.counters["round_trips"] = 1 + f.perParentQueries;
}

BENCHMARK(BM_RowsInMemoryByParent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatListGroupOnly)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FlatListGroupRender)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FlatListGroupRenderFree)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_OneScanPerArray)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
#ifdef __GLIBC__
    // Each build allocates and frees the fetched rows; with glibc's default thresholds that memory
    // goes back to the system and comes back as fresh pages, whose faults would land in whichever
    // way happens to touch them first. Fixed thresholds keep the comparison about the code.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    benchmark::Initialize(&argc, argv);
    const Fixture &f = fixture();
    std::printf("endpoint: %lld elements, 200 arrays up to 6 deep; template %lld characters\n",
                static_cast<long long>(f.table.size()), static_cast<long long>(f.expected.size()));
    std::printf("round trips per build: grouped 2 (element dataset + all rows), per-parent %d\n",
                1 + f.perParentQueries);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_differ) {
        std::fprintf(stderr, "bench_template: the texts differ\n");
        return 1;
    }
    return 0;
}
