#include "CatalogNodes.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/StoredRecords.h"

#include <charconv>
#include <string>
#include <string_view>

namespace catalog {

// The rows are read where they are stored, without moving the cursor: a scroll would run the
// dataset's after-scroll handlers (the notes button asks the server) once per row. They are read
// in their stored form (numbers as numbers, texts as their UTF-8 bytes), without a variant per
// value.

namespace {

/// A data field of the dataset holding an integer code.
const platform::Field &codeField(const platform::StoredRecords &records, platform::DataSet &ds,
                                 const char *name) {
    const platform::Field &f = ds.FieldByName(QString::fromLatin1(name));
    records.checkField(f);
    switch (f.DataType()) {
    case platform::FieldType::Int16:
    case platform::FieldType::Int32:
    case platform::FieldType::Int64:
        return f;
    default:
        throw platform::DatabaseError(
            QStringLiteral("Field '%1' is not an integer field").arg(f.FieldName()));
    }
}

/// A data field of the dataset holding a text.
const platform::Field &textField(const platform::StoredRecords &records, platform::DataSet &ds,
                                 const char *name) {
    const platform::Field &f = ds.FieldByName(QString::fromLatin1(name));
    records.checkField(f);
    if (!platform::isTextType(f.DataType()) || f.DataType() == platform::FieldType::Blob)
        throw platform::DatabaseError(
            QStringLiteral("Field '%1' is not a text field").arg(f.FieldName()));
    return f;
}

qint32 codeAt(const platform::StoredRecords &records, int recNo, const platform::Field &f) {
    return records.isNull(recNo, f) ? 0 : qint32(records.integer(recNo, f));
}

QString textAt(const platform::StoredRecords &records, int recNo, const platform::Field &f) {
    const std::string_view t = records.text(recNo, f);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

} // namespace

QList<NodeRow<TRecInfoGrupo>> groupNodesOf(platform::DataSet &groups) {
    if (!groups.Active())
        return {};
    const platform::StoredRecords records(groups);
    const platform::Field &code = codeField(records, groups, "COD_GRUP");
    const platform::Field &name = textField(records, groups, "NMB_GRUP");
    QList<NodeRow<TRecInfoGrupo>> nodes;
    const int count = records.count();
    nodes.reserve(count);
    for (int recNo = 1; recNo <= count; ++recNo) {
        TRecInfoGrupo rec{codeAt(records, recNo, code), textAt(records, recNo, name)};
        // "code:(name)"; a group without a code shows none.
        QString caption;
        caption.reserve(rec.NbmGrup.size() + 14);
        if (!records.isNull(recNo, code)) {
            char digits[12];
            const char *end = std::to_chars(digits, digits + sizeof digits, rec.CodGrup).ptr;
            caption += QLatin1String(digits, end);
        }
        caption += QLatin1String(":(");
        caption += rec.NbmGrup;
        caption += QLatin1Char(')');
        nodes.append({std::move(rec), std::move(caption)});
    }
    return nodes;
}

QList<NodeRow<TRecInfoEndpoint>> endpointNodesOf(platform::DataSet &endpoints, qint32 company) {
    if (!endpoints.Active())
        return {};
    const platform::StoredRecords records(endpoints);
    const platform::Field &group = codeField(records, endpoints, "COD_GRUP");
    const platform::Field &code = codeField(records, endpoints, "COD_ENDP");
    const platform::Field &name = textField(records, endpoints, "NMB_ENDP");
    const platform::Field &url = textField(records, endpoints, "URL_ENDP");
    const platform::Field &resource = textField(records, endpoints, "RES_ENDP");
    QList<NodeRow<TRecInfoEndpoint>> nodes;
    const int count = records.count();
    nodes.reserve(count);
    std::string text; // "[URL/resource]" as UTF-8
    for (int recNo = 1; recNo <= count; ++recNo) {
        TRecInfoEndpoint rec;
        rec.CodEmpr = company;
        rec.CodGrup = codeAt(records, recNo, group);
        rec.CodEndp = codeAt(records, recNo, code);
        text.assign(1, '[');
        text += records.text(recNo, url);
        text += '/';
        text += records.text(recNo, resource);
        text += ']';
        rec.NbmEndp = textAt(records, recNo, name);
        rec.UrlEndp = QString::fromUtf8(text.data(), qsizetype(text.size()));
        QString caption = endpointCaption(rec);
        nodes.append({std::move(rec), std::move(caption)});
    }
    return nodes;
}

} // namespace catalog
