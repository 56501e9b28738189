/*
 * Implements the registrations that the label pass reads: each item pairs a control with a label
 * key and source texts. Items are created with a pointer back to their list, which is how they
 * find their own position.
 */
#include "framework/TKLngGdControlList.h"

#include <algorithm>

namespace framework {

TKLngGdControlItem::TKLngGdControlItem(TKLngGdControlList *collection) : m_collection(collection) {}

void TKLngGdControlItem::SetControl(QWidget *control) {
    m_control = control;
    // The name is copied once; renaming the control later does not change the key.
    if (control && m_etiqueta.trimmed().isEmpty())
        m_etiqueta = control->objectName();
    m_owner = control ? control->parent() : nullptr;
}

QObject *TKLngGdControlItem::Owner() const {
    // Re-read because the control may have been reparented. After the control is destroyed, the
    // last parent seen is returned, or null if that is gone too.
    if (m_control)
        m_owner = m_control->parent();
    return m_owner;
}

QString TKLngGdControlItem::DisplayName() const {
    if (!m_control)
        return QStringLiteral("Control %1").arg(Index());
    if (m_etiqueta.trimmed().isEmpty())
        return m_control->objectName();
    return QStringLiteral("%1 (%2)").arg(m_etiqueta, m_control->objectName());
}

int TKLngGdControlItem::Index() const {
    return m_collection ? m_collection->IndexOf(this) : -1;
}

void TKLngGdControlItem::Assign(const TKLngGdControlItem &other) {
    // Going through SetControl means a blank label here takes the control's name, not the other
    // item's label.
    SetControl(other.Control());
}

TKLngGdControlItem *TKLngGdControlList::Add() {
    m_items.push_back(std::make_unique<TKLngGdControlItem>(this));
    return m_items.back().get();
}

TKLngGdControlItem *TKLngGdControlList::Insert(int index) {
    // With three items, index 9 appends at 3 and index -2 inserts at 0.
    index = std::clamp(index, 0, Count());
    auto it = m_items.insert(m_items.begin() + index, std::make_unique<TKLngGdControlItem>(this));
    return it->get();
}

} // namespace framework
