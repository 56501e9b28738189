/*
 * Keeps a list of parameters in which CreateParam never adds a second entry for a name that
 * differs only in case. All look-ups go through one linear search, with ParamByName turning a miss
 * into an exception.
 */
#include "platform/db/Params.h"

#include "platform/core/Exception.h"

namespace platform {

Param &Params::CreateParam(FieldType type, const QString &name) {
    if (Param *existing = FindParam(name)) {
        // The existing parameter is retyped in place and keeps its value if that converts.
        existing->SetDataType(type);
        return *existing;
    }
    // Appending may move the items, so references and pointers obtained earlier must not be used
    // afterwards.
    m_items.append(Param(name, type));
    return m_items.last();
}

Param *Params::FindParam(const QString &name) {
    for (Param &p : m_items) {
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const Param *Params::FindParam(const QString &name) const {
    return const_cast<Params *>(this)->FindParam(name);
}

Param &Params::ParamByName(const QString &name) {
    if (Param *p = FindParam(name))
        return *p;
    throw DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

const Param &Params::ParamByName(const QString &name) const {
    return const_cast<Params *>(this)->ParamByName(name);
}

} // namespace platform
