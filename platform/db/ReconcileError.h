#pragma once

#include "platform/core/Variant.h"
#include "platform/db/UpdateKind.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace platform {

class DataSet;

/// What to do with a change the provider refused (the toolkit's reconcile actions).
/// Skip: keep the change in the log, go on. Abort: keep this and every later failed change in
/// the log and stop reconciling. Merge: the wire carries no current server values, so the change
/// stays in the log for another apply, as with Skip. Correct: keep the change in the log with the
/// values the handler set through ReconcileError::SetNewValue. Cancel: undo the change locally
/// (the row gets its original values back, an insert disappears, a delete comes back).
/// Refresh: as Cancel (the row shows what was fetched).
enum class ReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };

/// One column of a failed change as the update-error dialog shows it.
struct ReconcileField {
    QString name;
    QString displayLabel;
    Variant originalValue; // empty for an insert
    Variant newValue;      // empty for a delete; for a modify, empty when the column did not change
    Variant currentValue;  // the server's current value: empty, the wire does not carry it
    bool secret = false;   // a credential: shown masked, not corrected in the dialog
};

/// A refused change handed to OnReconcileError.
class ReconcileError {
public:
    ReconcileError(QString message, UpdateKind kind, QList<ReconcileField> fields)
        : m_message(std::move(message)), m_kind(kind), m_fields(std::move(fields)) {}

    const QString &Message() const noexcept { return m_message; }
    UpdateKind Kind() const noexcept { return m_kind; }
    const QList<ReconcileField> &Fields() const noexcept { return m_fields; }
    const ReconcileField *FindField(const QString &name) const;

    /// For the Correct action: the value the change carries into the next apply.
    void SetNewValue(const QString &name, const Variant &value);
    bool HasCorrections() const noexcept { return m_corrected; }

private:
    QString m_message;
    UpdateKind m_kind;
    QList<ReconcileField> m_fields;
    bool m_corrected = false;
};

/// The OnReconcileError event: dataset, error, update kind, in-out action (Skip on entry).
using ReconcileErrorEvent =
    std::function<void(DataSet &, ReconcileError &, UpdateKind, ReconcileAction &)>;

} // namespace platform
