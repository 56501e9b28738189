#pragma once

#include <QList>
#include <QString>

#include <utility>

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

/// An endpoint node's caption: the name followed directly by "[URL/resource]".
inline QString endpointCaption(const TRecInfoEndpoint &rec) {
    return rec.NbmEndp + rec.UrlEndp;
}

/// A node to be added to the tree: its record and its caption.
template <typename Record> using NodeRow = std::pair<Record, QString>;

/// The group nodes of every row of a groups dataset, first row to last; the cursor stays, and a
/// closed dataset gives none. The codes and names must be data fields (integer and text).
QList<NodeRow<TRecInfoGrupo>> groupNodesOf(platform::DataSet &groups);
/// The endpoint nodes of every row of an endpoints dataset, first row to last; as above.
QList<NodeRow<TRecInfoEndpoint>> endpointNodesOf(platform::DataSet &endpoints, qint32 company);

} // namespace catalog
