#include "CatalogNodes.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/core/Variant.h"

namespace catalog {

// The rows are read where they are stored, without moving the cursor: a scroll would run the
// dataset's after-scroll handlers (the notes button asks the server) once per row.

QList<NodeRow<TRecInfoGrupo>> groupNodesOf(platform::DataSet &groups) {
    QList<NodeRow<TRecInfoGrupo>> nodes;
    const int count = groups.RecordCount();
    nodes.reserve(count);
    const QList<platform::Field *> fields{&groups.FieldByName(QStringLiteral("COD_GRUP")),
                                          &groups.FieldByName(QStringLiteral("NMB_GRUP"))};
    for (int recNo = 1; recNo <= count; ++recNo) {
        const QList<platform::Variant> v = groups.ValuesAt(recNo, fields);
        TRecInfoGrupo rec{v[0].toInt(), platform::varToStr(v[1])};
        QString caption = QStringLiteral("%1:(%2)").arg(platform::varToStr(v[0]), rec.NbmGrup);
        nodes.append({std::move(rec), std::move(caption)});
    }
    return nodes;
}

QList<NodeRow<TRecInfoEndpoint>> endpointNodesOf(platform::DataSet &endpoints, qint32 company) {
    QList<NodeRow<TRecInfoEndpoint>> nodes;
    const int count = endpoints.RecordCount();
    nodes.reserve(count);
    const auto field = [&endpoints](const char *name) {
        return &endpoints.FieldByName(QString::fromLatin1(name));
    };
    const QList<platform::Field *> fields{field("COD_GRUP"), field("COD_ENDP"), field("NMB_ENDP"),
                                          field("URL_ENDP"), field("RES_ENDP")};
    for (int recNo = 1; recNo <= count; ++recNo) {
        const QList<platform::Variant> v = endpoints.ValuesAt(recNo, fields);
        TRecInfoEndpoint rec;
        rec.CodEmpr = company;
        rec.CodGrup = v[0].toInt();
        rec.CodEndp = v[1].toInt();
        rec.NbmEndp = platform::varToStr(v[2]);
        rec.UrlEndp =
            QStringLiteral("[%1/%2]").arg(platform::varToStr(v[3]), platform::varToStr(v[4]));
        QString caption = endpointCaption(rec);
        nodes.append({std::move(rec), std::move(caption)});
    }
    return nodes;
}

} // namespace catalog
