#pragma once

// Test fixture: the worked example of the JSON request template, GN_DEAPI rows written compactly,
// and a stand-in for the server's table that answers the per-parent query the way a table scan
// does (rows in the table's order), counting queries.

#include "catalog/template/TemplateSource.h"

#include <QList>
#include <QString>

#include <stdexcept>

/// The template of the worked example: element nombre with the value Ana, element token whose
/// value comes from the endpoint named Login, and the array items holding codigo with the value 5.
inline QString workedExampleText() {
    return QStringLiteral("{\r\n"
                          "\t\"nombre\":\"Ana\",\r\n"
                          "\t\"token\":\"Login\",\r\n"
                          "\t\"items\":[\r\n"
                          "\t\t{\r\n"
                          "\t\t\t\"codigo\":\"5\"\r\n"
                          "\t\t}\r\n"
                          "\r\n"
                          "\t]\r\n"
                          "\r\n"
                          "}");
}

/// The nested object of the worked example's array items (the text of its item 2).
inline QString workedExampleItemsText() {
    return QStringLiteral("\t\t{\r\n\t\t\t\"codigo\":\"5\"\r\n\t\t}\r\n");
}

struct Row {
    catalog::TemplateItem item;

    Row(qint16 sec, const QString &name, const QString &type) {
        item.SEC_ITEM = sec;
        item.NMB_ITEM = name;
        item.TYP_DATA = type;
    }
    Row &value(const QString &v) {
        item.VAL_ITEM = v;
        return *this;
    }
    Row &use(const QString &flag) {
        item.USE_ENDP = flag;
        return *this;
    }
    Row &parent(qint16 sec) {
        item.SEC_ITCT = sec;
        return *this;
    }
    /// Value from endpoint `code`; `name` is the calculated column (absent for table rows).
    Row &endpoint(qint16 code, std::optional<QString> name = std::nullopt) {
        item.USE_ENDP = QStringLiteral("S");
        item.END_CODE = code;
        item.NMB_ENDP = name;
        return *this;
    }
    operator catalog::TemplateItem() const { return item; }
};

inline QList<catalog::TemplateItem> rows(std::initializer_list<Row> list) {
    QList<catalog::TemplateItem> out;
    for (const Row &r : list)
        out.append(r.item);
    return out;
}

/// One query per call, over `table` in its stored order. `elements` is the client's element
/// dataset; by default the same rows as the table.
class TableSource : public catalog::TemplateSource {
public:
    explicit TableSource(QList<catalog::TemplateItem> table) : m_table(table), m_elements(table) {}
    TableSource(QList<catalog::TemplateItem> elements, QList<catalog::TemplateItem> table)
        : m_table(std::move(table)), m_elements(std::move(elements)) {}

    catalog::TemplateRows elementRows() override { return m_elements; }
    catalog::TemplateRows childrenOf(qint16 secItem) override {
        ++queries;
        if (failAfter >= 0 && queries > failAfter)
            throw std::runtime_error("server unreachable");
        QList<catalog::TemplateItem> out;
        for (const catalog::TemplateItem &row : std::as_const(m_table)) {
            if (row.SEC_ITCT && *row.SEC_ITCT == secItem)
                out.append(row);
        }
        return out;
    }
    /// The single query for every row of the endpoint.
    QList<catalog::TemplateItem> allRows() {
        ++queries;
        return m_table;
    }

    int queries = 0;
    int failAfter = -1; ///< queries answered before the "server" fails; -1 never fails

private:
    QList<catalog::TemplateItem> m_table;
    QList<catalog::TemplateItem> m_elements;
};
