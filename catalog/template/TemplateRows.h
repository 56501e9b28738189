#pragma once

#include "catalog/template/TemplateItem.h"

#include <QList>

namespace catalog {

/// Rows handed to the template builder: a list of its own, or a selection (by position) of the
/// rows of a shared list, so that a source holding every row of the endpoint hands out each
/// parent's children without copying them. Cheap to copy: both lists are implicitly shared.
class TemplateRows {
public:
    TemplateRows() = default;
    TemplateRows(QList<TemplateItem> rows) : m_rows(std::move(rows)), m_count(m_rows.size()) {}
    /// The rows of `table` at positions `positions[from]` to `positions[from + count - 1]`.
    TemplateRows(QList<TemplateItem> table, QList<qsizetype> positions, qsizetype from,
                 qsizetype count)
        : m_rows(std::move(table)), m_positions(std::move(positions)), m_from(from), m_count(count),
          m_selected(true) {}

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const TemplateItem &at(qsizetype i) const {
        return m_selected ? m_rows.at(m_positions.at(m_from + i)) : m_rows.at(i);
    }
    QList<TemplateItem> toList() const {
        if (!m_selected)
            return m_rows;
        QList<TemplateItem> out;
        out.reserve(m_count);
        for (qsizetype i = 0; i < m_count; ++i)
            out.append(at(i));
        return out;
    }

private:
    QList<TemplateItem> m_rows;
    QList<qsizetype> m_positions;
    qsizetype m_from = 0;
    qsizetype m_count = 0;
    bool m_selected = false;
};

} // namespace catalog
