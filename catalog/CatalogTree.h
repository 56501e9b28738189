#pragma once

#include "CatalogNodes.h"

#include <QList>
#include <QSet>
#include <QTreeWidget>

#include <optional>
#include <utility>

class QMenu;

namespace catalog {

/// The explorer's tree (the component `VirtualStringTree`): group nodes at the top level, each
/// expandable into its endpoint nodes. Every node owns its record; its image index (1 group,
/// 2 endpoint) tells its kind. The records are also readable through the item data roles below,
/// so that tests and tools that see only Qt's classes can read them.
class CatalogTree : public QTreeWidget {
    Q_OBJECT

public:
    /// Item data roles: the image index (int) and the record's fields by name (QVariantMap).
    enum Role { ImageIndexRole = Qt::UserRole, RecordRole = Qt::UserRole + 1 };

    explicit CatalogTree(QWidget *parent = nullptr);
    ~CatalogTree() override;

    /// The menu shown on a right click and on the keyboard's context-menu keys.
    void setPopupMenu(QMenu *menu) { m_popup = menu; }
    QMenu *popupMenu() const { return m_popup; }

    /// Inserts group nodes as the first root nodes, each in front of the ones before it, so the
    /// last of `nodes` ends at the top; each shows an expand button before it is filled.
    void insertGroupNodes(const QList<NodeRow<TRecInfoGrupo>> &nodes);
    /// Appends endpoint nodes as the last children of `parent`.
    void appendEndpointNodes(QTreeWidgetItem *parent,
                             const QList<NodeRow<TRecInfoEndpoint>> &nodes);
    /// Removes and frees the children of `node`.
    static void deleteChildren(QTreeWidgetItem *node);

    static int imageIndex(const QTreeWidgetItem *node);
    /// The node's record when it is a node of that kind, else null.
    static const TRecInfoGrupo *groupOf(const QTreeWidgetItem *node);
    static const TRecInfoEndpoint *endpointOf(const QTreeWidgetItem *node);

    QTreeWidgetItem *findGroup(qint32 codGrup) const;
    static QTreeWidgetItem *findEndpoint(QTreeWidgetItem *group, qint32 codEndp);

    /// What the user sees of the tree that a rebuild would lose: the expanded groups and the
    /// selected node (by codes, as nodes do not outlive a rebuild).
    struct ViewState {
        QList<qint32> expandedGroups;
        std::optional<qint32> selectedGroup;
        std::optional<qint32> selectedEndpoint;
    };
    ViewState viewState() const;
    /// Expands the groups of `state` that still exist (filling them as an expansion does) and
    /// selects the node it names, or its group when the endpoint is gone.
    void restoreViewState(const ViewState &state);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QMenu *m_popup = nullptr;
    QList<QIcon> m_images;
};

} // namespace catalog
