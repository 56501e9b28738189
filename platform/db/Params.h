#pragma once

#include "platform/db/Param.h"

#include <QList>
#include <QString>

namespace platform {

/// The parameter list of a dataset. Names compare without regard to letter case.
class Params {
public:
    Param &CreateParam(FieldType type, const QString &name);
    /// Raises DatabaseError "Parameter '<name>' not found" when absent.
    Param &ParamByName(const QString &name);
    const Param &ParamByName(const QString &name) const;
    Param *FindParam(const QString &name);
    const Param *FindParam(const QString &name) const;

    int Count() const noexcept { return static_cast<int>(m_items.size()); }
    Param &operator[](int index) { return m_items[index]; }
    const Param &operator[](int index) const { return m_items[index]; }
    void Clear() { m_items.clear(); }

    QList<Param>::const_iterator begin() const { return m_items.cbegin(); }
    QList<Param>::const_iterator end() const { return m_items.cend(); }

private:
    QList<Param> m_items;
};

} // namespace platform
