#pragma once

#include <QString>

namespace platform {
class DataSet;
}

namespace catalog {

/// The record of a group node of the explorer's tree.
struct TRecInfoGrupo {
    qint32 CodGrup = 0;
    QString NbmGrup;
};

/// The record of an endpoint node: the endpoint's keys, its name and its "[URL/resource]" text.
struct TRecInfoEndpoint {
    qint32 CodEmpr = 0;
    qint32 CodGrup = 0;
    qint32 CodEndp = 0;
    QString NbmEndp;
    QString UrlEndp;
};

/// A node's image index in the tree's image list tells its kind.
enum NodeImage : int { ImageNone = 0, ImageGroup = 1, ImageEndpoint = 2 };

/// A group node's record and caption ("12:(Pagos)") from the current row of a groups dataset.
TRecInfoGrupo groupRecordOf(const platform::DataSet &groups);
QString groupCaption(const platform::DataSet &groups);

/// An endpoint node's record from the current row of an endpoints dataset; the caption is the
/// name followed directly by "[URL/resource]".
TRecInfoEndpoint endpointRecordOf(const platform::DataSet &endpoints, qint32 company);
inline QString endpointCaption(const TRecInfoEndpoint &rec) {
    return rec.NbmEndp + rec.UrlEndp;
}

} // namespace catalog
