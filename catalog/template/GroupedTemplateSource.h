#pragma once

#include "catalog/template/TemplateSource.h"

#include <vector>

namespace catalog {

/// A template source over rows fetched once: every GN_DEAPI row of the endpoint in the server's
/// order, grouped by SEC_ITCT in memory without copying a row. The children of each parent keep
/// their relative order, so they come out as a per-parent query over the same table order returns
/// them (see docs/ARCHITECTURE.md for what the fetching query must guarantee).
class GroupedTemplateSource : public TemplateSource {
public:
    /// The element dataset is the same list as the endpoint's rows.
    explicit GroupedTemplateSource(QList<TemplateItem> endpointRows);
    /// The element dataset as the client holds it, and the endpoint's rows fetched for the
    /// children.
    GroupedTemplateSource(TemplateRows elementRows, QList<TemplateItem> endpointRows);

    TemplateRows elementRows() override;
    TemplateRows childrenOf(qint16 secItem) override;

private:
    void group();

    TemplateRows m_elements;
    QList<TemplateItem> m_rows;
    QList<qsizetype> m_positions;         ///< positions in m_rows of the nested rows, by parent
    std::vector<qsizetype> m_groupStarts; ///< where parent m_lowest + i starts in m_positions
    int m_lowest = 0;
};

} // namespace catalog
