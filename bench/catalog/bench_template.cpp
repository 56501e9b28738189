// The request template of a large endpoint (2,000 elements, 200 of them arrays nested up to 6
// deep), rendered three ways in one run:
//   reference   the same rows already in memory, one list per parent as the per-parent queries
//               return them;
//   grouped     the endpoint's rows as one flat list in table order (what one query returns),
//               grouped (GroupedTemplateSource) and rendered, then freed;
//   per-parent  one in-memory "query" per array, each scanning the flat list (the data access
//               pattern of one query per array, without the network).
// Prints the median time of each and its ratio to the reference. Exits 1 if the texts differ.

#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "catalog/template/TemplateSource.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRandomGenerator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <optional>
#include <cstdio>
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

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double microseconds(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1000.0;
}

} // namespace

int main() {
#ifdef __GLIBC__
    // Each build allocates and frees the fetched rows; with glibc's default thresholds that memory
    // goes back to the system and comes back as fresh pages, whose faults would land in whichever
    // way happens to touch them first. Fixed thresholds keep the comparison about the code.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    QRandomGenerator rng(2000);
    const QList<TemplateItem> table = makeEndpoint(rng);
    const int runs = 501;

    InMemoryLists inMemory(table);
    QString reference, grouped, perParent;
    int queries = 0;
    std::vector<double> tReference, tGroupOnly, tGrouped, tGroupedFreed, tPerParent;
    // The three ways take turns, so that the machine's load changes affect them alike.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        reference = JsonRequestBuilder(inMemory, endpointName).buildJsonRequest();
        tReference.push_back(microseconds(timer));

        // Each build gets rows of its own, as each query returns new ones.
        QList<TemplateItem> fetched = table;
        fetched.detach();
        timer.start();
        {
            std::optional<GroupedTemplateSource> source(std::in_place, std::move(fetched));
            tGroupOnly.push_back(microseconds(timer));
            grouped = JsonRequestBuilder(*source, endpointName).buildJsonRequest();
            tGrouped.push_back(microseconds(timer));
            source.reset(); // the fetched rows are freed here
            tGroupedFreed.push_back(microseconds(timer));
        }

        timer.start();
        PerParentScan source(table);
        perParent = JsonRequestBuilder(source, endpointName).buildJsonRequest();
        tPerParent.push_back(microseconds(timer));
        queries = source.queries;
    }

    if (grouped != reference || perParent != reference) {
        std::fprintf(stderr, "bench_template: the texts differ\n");
        return 1;
    }
    const double ref = median(tReference);
    std::printf("endpoint: %lld elements, 200 arrays up to 6 deep; template %lld characters; "
                "%d runs\n",
                static_cast<long long>(table.size()), static_cast<long long>(reference.size()),
                runs);
    std::printf("round trips per build: grouped 2 (element dataset + all rows), per-parent %d\n",
                1 + queries);
    std::printf("%-34s %10s %8s\n", "way (median)", "us", "ratio");
    const auto line = [&](const char *name, double t) {
        std::printf("%-34s %10.1f %8.2f\n", name, t, t / ref);
    };
    line("rows in memory, by parent (ref.)", ref);
    line("flat list: group only", median(tGroupOnly));
    line("flat list: group + render", median(tGrouped));
    line("flat list: group + render + free", median(tGroupedFreed));
    line("one scan of the list per array", median(tPerParent));
    return 0;
}
