#include "catalog/template/GroupedTemplateSource.h"

#include <algorithm>
#include <limits>

namespace catalog {

GroupedTemplateSource::GroupedTemplateSource(QList<TemplateItem> endpointRows)
    : m_elements(endpointRows), m_rows(std::move(endpointRows)) {
    group();
}

GroupedTemplateSource::GroupedTemplateSource(TemplateRows elementRows,
                                             QList<TemplateItem> endpointRows)
    : m_elements(std::move(elementRows)), m_rows(std::move(endpointRows)) {
    group();
}

void GroupedTemplateSource::group() {
    // A counting sort of the row positions by parent: stable, so each parent's children keep the
    // server's order. Parents are indexed directly over the range of item numbers the rows use (at
    // most the 65,536 values of a 16-bit number; in practice about as many as the endpoint has).
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    for (const TemplateItem &row : std::as_const(m_rows)) {
        if (row.SEC_ITCT) {
            lowest = std::min<int>(lowest, *row.SEC_ITCT);
            highest = std::max<int>(highest, *row.SEC_ITCT);
        }
    }
    if (lowest > highest)
        return;
    m_lowest = lowest;
    m_groupStarts.assign(size_t(highest - lowest + 2), 0);
    for (const TemplateItem &row : std::as_const(m_rows)) {
        if (row.SEC_ITCT)
            ++m_groupStarts[size_t(*row.SEC_ITCT - lowest + 1)];
    }
    for (size_t i = 1; i < m_groupStarts.size(); ++i)
        m_groupStarts[i] += m_groupStarts[i - 1];
    m_positions.resize(m_groupStarts.back());
    std::vector<qsizetype> next(m_groupStarts.begin(), m_groupStarts.end() - 1);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const std::optional<qint16> &parent = m_rows.at(i).SEC_ITCT;
        if (parent)
            m_positions[next[size_t(*parent - lowest)]++] = i;
    }
}

TemplateRows GroupedTemplateSource::elementRows() {
    return m_elements;
}

TemplateRows GroupedTemplateSource::childrenOf(qint16 secItem) {
    const int index = secItem - m_lowest;
    if (index < 0 || size_t(index) + 1 >= m_groupStarts.size())
        return {};
    const qsizetype from = m_groupStarts[size_t(index)];
    return TemplateRows(m_rows, m_positions, from, m_groupStarts[size_t(index) + 1] - from);
}

} // namespace catalog
