/*
 * Stores run-time components in guarded slots, so one deleted by its parent turns null without
 * moving the others' indices. Name and class queries both go through the two look-ups, and
 * destruction goes through the same clearing routine that callers can use.
 */
#include "framework/TKListComponents.h"

#include "platform/core/TextUtils.h"

#include <QMetaObject>
#include <QObject>

namespace framework {

namespace {

// Both sides of a name comparison pass through here, so " kList " and "KLIST" are equal.
QString nameKey(const QString &name) {
    return platform::upperAscii(platform::trim(name));
}

} // namespace

TKListComponents::TKListComponents() = default;

TKListComponents::~TKListComponents() {
    Clear();
}

int TKListComponents::Add() {
    return Add(new QObject);
}

int TKListComponents::Add(QObject *component) {
    m_items.append(QPointer<QObject>(component));
    return Count() - 1;
}

QObject *TKListComponents::Item(int index) const {
    return index >= 0 && index < Count() ? m_items.at(index).data() : nullptr;
}

QObject *TKListComponents::ItemByName(const QString &aName) const {
    const QString key = nameKey(aName);
    for (const QPointer<QObject> &item : m_items) {
        // A blank name matches the first live component that has no name, such as one made by the
        // parameterless Add.
        if (item && nameKey(item->objectName()) == key)
            return item.data();
    }
    return nullptr;
}

bool TKListComponents::ItemIs(const QString &aName, const QMetaObject &aClass) const {
    const QObject *found = ItemByName(aName);
    return found && found->metaObject()->inherits(&aClass);
}

bool TKListComponents::ItemIs(int Index, const QMetaObject &aClass) const {
    const QObject *found = Item(Index);
    return found && found->metaObject()->inherits(&aClass);
}

// Each slot is read just before its delete: if freeing one component also frees another as its
// child, that slot is already null and deleting null does nothing.
void TKListComponents::Clear() {
    // Destructors do not throw in C++, so freeing one slot cannot stop the others; a slot whose
    // component was freed elsewhere is simply empty.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i)
        delete m_items.at(i).data();
    m_items.clear();
}

} // namespace framework
