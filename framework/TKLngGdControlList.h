#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace framework {

class TKLngGdControlList;

/// An item of the language component's collections; active from its creation.
class TKLngCollectionItem {
public:
    virtual ~TKLngCollectionItem() = default;
    bool Activo() const noexcept { return m_activo; }
    void SetActivo(bool activo) noexcept { m_activo = activo; }

private:
    bool m_activo = true;
};

/// A control registered for the label pass: its label key (`Etiqueta`) and the source texts of
/// its items, in item order.
class TKLngGdControlItem : public TKLngCollectionItem {
public:
    explicit TKLngGdControlItem(TKLngGdControlList *collection = nullptr);

    QWidget *Control() const { return m_control; }
    /// A blank `Etiqueta` takes the control's name.
    void SetControl(QWidget *control);
    const QString &Etiqueta() const noexcept { return m_etiqueta; }
    void SetEtiqueta(const QString &etiqueta) { m_etiqueta = etiqueta; }
    const QStringList &Strings() const noexcept { return m_strings; }
    QStringList &Strings() noexcept { return m_strings; }
    void SetStrings(const QStringList &strings) { m_strings = strings; }
    /// The control's owner, read afresh while a control is set.
    QObject *Owner() const;
    /// "Control <index>" without a control; the control's name with a blank label; else
    /// "<label> (<control's name>)".
    QString DisplayName() const;
    /// The position in its collection (-1 outside one).
    int Index() const;
    /// Copies the control only.
    void Assign(const TKLngGdControlItem &other);

private:
    TKLngGdControlList *m_collection;
    QPointer<QWidget> m_control;
    QString m_etiqueta;
    QStringList m_strings;
    mutable QPointer<QObject> m_owner;
};

/// A collection that owns its items and counts the active ones.
template <typename Item> class TKLngOwnedCollection {
public:
    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    int CountActivos() const noexcept {
        int n = 0;
        for (const auto &i : m_items)
            n += i->Activo() ? 1 : 0;
        return n;
    }
    /// Null for an index out of range.
    Item *Items(int index) const {
        return index >= 0 && index < Count() ? m_items[std::size_t(index)].get() : nullptr;
    }
    int IndexOf(const Item *item) const {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return int(i);
        return -1;
    }
    void Clear() { m_items.clear(); }

protected:
    std::vector<std::unique_ptr<Item>> m_items;
};

/// The controls registered with a language component.
class TKLngGdControlList : public TKLngOwnedCollection<TKLngGdControlItem> {
public:
    explicit TKLngGdControlList(QObject *owner = nullptr) : m_owner(owner) {}
    QObject *Owner() const { return m_owner; }
    TKLngGdControlItem *Add();
    /// At `index`, clamped to 0..Count().
    TKLngGdControlItem *Insert(int index);

private:
    QObject *m_owner;
};

} // namespace framework
