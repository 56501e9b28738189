#include "CatalogNodes.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

namespace catalog {

namespace {
const platform::Field &field(const platform::DataSet &ds, const char *name) {
    return ds.FieldByName(QString::fromLatin1(name));
}
} // namespace

TRecInfoGrupo groupRecordOf(const platform::DataSet &groups) {
    return {field(groups, "COD_GRUP").AsInteger(), field(groups, "NMB_GRUP").AsString()};
}

QString groupCaption(const platform::DataSet &groups) {
    return QStringLiteral("%1:(%2)").arg(field(groups, "COD_GRUP").AsString(),
                                         field(groups, "NMB_GRUP").AsString());
}

TRecInfoEndpoint endpointRecordOf(const platform::DataSet &endpoints, qint32 company) {
    TRecInfoEndpoint rec;
    rec.CodEmpr = company;
    rec.CodGrup = field(endpoints, "COD_GRUP").AsInteger();
    rec.CodEndp = field(endpoints, "COD_ENDP").AsInteger();
    rec.NbmEndp = field(endpoints, "NMB_ENDP").AsString();
    rec.UrlEndp = QStringLiteral("[%1/%2]").arg(field(endpoints, "URL_ENDP").AsString(),
                                                field(endpoints, "RES_ENDP").AsString());
    return rec;
}

} // namespace catalog
