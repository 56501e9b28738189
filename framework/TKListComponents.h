#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QObject;
struct QMetaObject;

namespace framework {

/// A list of components created at run time that owns what it holds: destroying the list frees
/// every component still alive, from the last slot to the first. A component freed elsewhere
/// (by its parent, say) leaves an empty slot, which the look-ups skip.
class TKListComponents {
public:
    TKListComponents();
    ~TKListComponents();
    TKListComponents(const TKListComponents &) = delete;
    TKListComponents &operator=(const TKListComponents &) = delete;

    /// Creates an owner-less bare component, appends it and returns its index.
    int Add();
    /// Appends `component` (the list frees it) and returns its index.
    int Add(QObject *component);
    int Count() const { return static_cast<int>(m_items.size()); }
    /// The component in slot `index`; null for an empty slot or an index out of range.
    QObject *Item(int index) const;

    /// The first held component whose name, trimmed and upper-cased, equals `aName` trimmed and
    /// upper-cased; null when none does.
    QObject *ItemByName(const QString &aName) const;
    /// Whether ItemByName finds a component of class `aClass` or a descendant.
    bool ItemIs(const QString &aName, const QMetaObject &aClass) const;
    /// Whether slot `Index` holds a component of class `aClass` or a descendant.
    bool ItemIs(int Index, const QMetaObject &aClass) const;

    /// Frees every held component, last slot first, and empties the list.
    void Clear();

private:
    QList<QPointer<QObject>> m_items;
};

} // namespace framework
