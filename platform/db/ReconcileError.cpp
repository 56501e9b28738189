/*
 * Looks up the columns of a refused change by name, ignoring case, and records the values a
 * handler corrects.
 */
#include "platform/db/ReconcileError.h"

#include "platform/core/Exception.h"

namespace platform {

const ReconcileField *ReconcileError::FindField(const QString &name) const {
    for (const ReconcileField &f : m_fields) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

void ReconcileError::SetNewValue(const QString &name, const Variant &value) {
    for (ReconcileField &f : m_fields) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            f.newValue = value;
            // Set only after a column matched; an unknown name throws and leaves the values and
            // this flag untouched.
            m_corrected = true;
            return;
        }
    }
    throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

} // namespace platform
