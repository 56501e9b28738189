/*
 * Builds the tree's items out of node rows prepared elsewhere and answers questions about them by
 * their codes. Groups go in as top-level items first; endpoints are then hung under a group that
 * the caller passes in. An item keeps its record in a variant, and the static lookups turn a plain
 * Qt item back into that record after checking its type. Before a rebuild the caller takes a view
 * state, and after it hands the state back, so that expansion and selection are found again by
 * code and not by item pointer.
 */
#include "CatalogTree.h"

#include "resources/Bitmaps.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QVariantMap>

#include <variant>

namespace catalog {

namespace {

/// A node and the record it owns.
class CatalogNode : public QTreeWidgetItem {
public:
    using Record = std::variant<TRecInfoGrupo, TRecInfoEndpoint>;
    // The type UserType marks the item as a CatalogNode; nodeOf relies on this mark before it
    // casts.
    CatalogNode(Record record, const QString &caption, const QIcon &icon)
        : QTreeWidgetItem(QStringList{caption}, QTreeWidgetItem::UserType),
          m_record(std::move(record)) {
        setIcon(0, icon);
    }
    const Record &record() const { return m_record; }

    // The two custom roles are answered from the record, whatever the column; other roles fall
    // through to Qt's own storage, which holds the caption and the icon.
    QVariant data(int column, int role) const override {
        if (role == CatalogTree::ImageIndexRole)
            return imageIndex();
        if (role == CatalogTree::RecordRole)
            return recordMap();
        return QTreeWidgetItem::data(column, role);
    }
    int imageIndex() const {
        return std::holds_alternative<TRecInfoGrupo>(m_record) ? ImageGroup : ImageEndpoint;
    }

private:
    // The keys repeat the struct's field names, so renaming a field means changing its key here
    // and in the readers of RecordRole.
    QVariantMap recordMap() const {
        if (const auto *g = std::get_if<TRecInfoGrupo>(&m_record))
            return {{QStringLiteral("CodGrup"), g->CodGrup},
                    {QStringLiteral("NbmGrup"), g->NbmGrup}};
        const auto &e = std::get<TRecInfoEndpoint>(m_record);
        return {{QStringLiteral("CodEmpr"), e.CodEmpr},
                {QStringLiteral("CodGrup"), e.CodGrup},
                {QStringLiteral("CodEndp"), e.CodEndp},
                {QStringLiteral("NbmEndp"), e.NbmEndp},
                {QStringLiteral("UrlEndp"), e.UrlEndp}};
    }

    // There is no setter: a changed record needs a new node, as the caption was also fixed at
    // construction.
    Record m_record;
};

// The cast is valid only while CatalogNode is the one item class of this tree that uses UserType.
// Null and items of other types give null, which the static lookups pass on.
const CatalogNode *nodeOf(const QTreeWidgetItem *item) {
    return item && item->type() == QTreeWidgetItem::UserType
               ? static_cast<const CatalogNode *>(item)
               : nullptr;
}

} // namespace

CatalogTree::CatalogTree(QWidget *parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("VirtualStringTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt then measures one row and uses its height for all, so the rows must stay equally high.
    setUniformRowHeights(true);
    // The image list of the tree (`ImageListArbol`): 0 is the unset selected-state picture, 1 a
    // group, 2 an endpoint, 3 an open group and 4 a request structure.
    for (const char *name :
         {"arbol_0", "arbol_grupo", "arbol_endpoint", "arbol_grupo_abierto", "arbol_estructura"})
        m_images.append(resources::Bitmaps::icon(QString::fromLatin1(name)));
}

CatalogTree::~CatalogTree() = default;

void CatalogTree::insertGroupNodes(const QList<NodeRow<TRecInfoGrupo>> &nodes) {
    QList<QTreeWidgetItem *> items;
    items.reserve(nodes.size());
    // Walking backwards and inserting the batch at 0 gives the reversed order: rows A, B, C end as
    // C, B, A above the groups already there.
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        auto *node = new CatalogNode(it->first, it->second, m_images.value(ImageGroup));
        // A group has no children yet, and by default Qt would draw no expand button for it.
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        items.append(node);
    }
    insertTopLevelItems(0, items);
}

void CatalogTree::appendEndpointNodes(QTreeWidgetItem *parent,
                                      const QList<NodeRow<TRecInfoEndpoint>> &nodes) {
    QList<QTreeWidgetItem *> items;
    items.reserve(nodes.size());
    for (const auto &[record, caption] : nodes)
        items.append(new CatalogNode(record, caption, m_images.value(ImageEndpoint)));
    parent->addChildren(items);
}

void CatalogTree::deleteChildren(QTreeWidgetItem *node) {
    // takeChildren detaches the children first and passes their ownership here; record pointers
    // obtained from them are dangling afterwards.
    qDeleteAll(node->takeChildren());
}

int CatalogTree::imageIndex(const QTreeWidgetItem *node) {
    const CatalogNode *n = nodeOf(node);
    return n ? n->imageIndex() : ImageNone;
}

// The pointer leads into the node itself, so it is valid only as long as the node lives.
const TRecInfoGrupo *CatalogTree::groupOf(const QTreeWidgetItem *node) {
    const CatalogNode *n = nodeOf(node);
    return n ? std::get_if<TRecInfoGrupo>(&n->record()) : nullptr;
}

const TRecInfoEndpoint *CatalogTree::endpointOf(const QTreeWidgetItem *node) {
    const CatalogNode *n = nodeOf(node);
    return n ? std::get_if<TRecInfoEndpoint>(&n->record()) : nullptr;
}

QTreeWidgetItem *CatalogTree::findGroup(qint32 codGrup) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (const TRecInfoGrupo *g = groupOf(item); g && g->CodGrup == codGrup)
            return item;
    }
    return nullptr;
}

// Searches only the children present now: a group not yet filled gives null, as does a null group.
QTreeWidgetItem *CatalogTree::findEndpoint(QTreeWidgetItem *group, qint32 codEndp) {
    if (!group)
        return nullptr;
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem *item = group->child(i);
        if (const TRecInfoEndpoint *e = endpointOf(item); e && e->CodEndp == codEndp)
            return item;
    }
    return nullptr;
}

CatalogTree::ViewState CatalogTree::viewState() const {
    ViewState state;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = topLevelItem(i);
        if (const TRecInfoGrupo *g = groupOf(item); g && item->isExpanded())
            state.expandedGroups.append(g->CodGrup);
    }
    // With no current item both lookups give null and the selection stays unset.
    const QTreeWidgetItem *current = currentItem();
    if (const TRecInfoGrupo *g = groupOf(current)) {
        state.selectedGroup = g->CodGrup;
    } else if (const TRecInfoEndpoint *e = endpointOf(current)) {
        state.selectedGroup = e->CodGrup;
        state.selectedEndpoint = e->CodEndp;
    }
    return state;
}

void CatalogTree::restoreViewState(const ViewState &state) {
    // Expansion comes before the search for the endpoint, because findEndpoint can find only
    // children that are already in the tree.
    for (qint32 code : state.expandedGroups)
        if (QTreeWidgetItem *group = findGroup(code))
            group->setExpanded(true);
    if (!state.selectedGroup)
        return;
    QTreeWidgetItem *group = findGroup(*state.selectedGroup);
    QTreeWidgetItem *target =
        state.selectedEndpoint ? findEndpoint(group, *state.selectedEndpoint) : nullptr;
    if (!target)
        target = group;
    if (target) {
        setCurrentItem(target);
        scrollToItem(target);
    }
}

void CatalogTree::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_popup)
        return;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key or Shift+F10: under the selected node, or at the tree's corner.
        const QRect rect = currentItem() ? visualItemRect(currentItem()) : QRect();
        at = viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0));
    } else if (QTreeWidgetItem *item = itemAt(event->pos())) {
        // A right click selects the node it is on, as the commands act on the selection.
        setCurrentItem(item);
    }
    m_popup->popup(at);
    // popup returns at once, without waiting for a choice from the menu.
    event->accept();
}

} // namespace catalog
